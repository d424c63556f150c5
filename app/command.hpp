// The program as the command line asks for it: a run with chosen settings, or a sweep.
#pragma once

#include "options.hpp"

// How a sweep is run: on this machine's threads when none is given, or across the ranks of an
// MPI job.
using sweeprunner = int (*)(const options& o);

// Parses the options, runs, and returns the exit status: 0 done, 1 a failure of the run (a
// gas that cannot be had, a file that cannot be written), 2 a bad command line.
int command(int argc, const char* const argv[], sweeprunner sweep = nullptr);
