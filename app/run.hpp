// One experiment as the command line asks for it: the gas from the settings, the blocks left
// out to settle, the measured blocks written as they are done, the files beside the report.
//
// - Every file is written aside and put in place when the run is complete (atomicfile.hpp):
//   a run that is refused, fails or is interrupted leaves every existing file as it was.
// - SIGINT, SIGTERM and SIGHUP stop the run after the step in progress: the finished rows stay
//   in the report's FILE.part (JSON closed as a document with "complete": false), one line on
//   standard error says what was kept and how to go on, the exit status is 128 + the signal.
// - With --checkpoint FILE the state is written after every block (or every
//   --checkpoint-every B), and at the start; `gas resume FILE` goes on from it to the outputs
//   the run would have written had it never stopped, standard output included.
#pragma once

#include "bistabil.hpp"
#include "checkpointfile.hpp"
#include "options.hpp"

#include <iosfwd>
#include <string>

// Runs it, writing the report to o.output. Returns the exit status: 0 done, 1 when the gas
// cannot be had or a file cannot be written, with the reason on standard error, 128 + the
// signal when interrupted. A report that cannot be written stops the run at the block that
// failed.
int runexperiment(const options& o);

// `gas resume FILE`: a run or, for a folder, a sweep, from its checkpoint. A checkpoint that
// cannot be read or is damaged is refused (exit status 1) before anything is written.
int resume(const options& command);

// The options of a checkpoint's command line, its file names taken in the current folder (a
// warning among them when the run was started in another): "" or the reason, naming the
// checkpoint `name`.
std::string reopen(const checkpoint& c, const std::string& name, options& o);

// Settings equal to the bit.
bool samesettings(const settings& a, const settings& b);

// The exit status of a report stream that has been written: 0, or 1 with the reason.
int checkwritten(std::ostream& out, const std::string& name);

// One line on standard error, "gas: what"; returns the exit status 1.
int failure(const std::string& what);
