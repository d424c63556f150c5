// The program as the command line asks for it: a run with chosen settings, a sweep, or one
// resumed.
#pragma once

#include "options.hpp"

// Does what the parsed options ask for, here: a run, a sweep on this machine's threads, or a
// resumed run or sweep. Returns the exit status.
int perform(const options& o);

// Who does it: perform, or the ranks of an MPI job between them.
using performer = int (*)(const options& o);

// Parses the options, runs, and returns the exit status: 0 done, 1 a failure of the run (a
// gas that cannot be had, a file that cannot be written), 2 a bad command line. A process
// that is not `speaking` (every rank of an MPI job but the first, which has said it already)
// prints neither the help, the version, a bad command line's line nor the warnings.
int command(int argc, const char* const argv[], performer job = perform, bool speaking = true);
