// The command line: options into checked settings.
//
// Every value is read as text and converted here, so that a bad one is refused with one line
// that names the option, the value and what is allowed, and where to read more, before
// anything runs. One table of the options gives CLI11 its options and the help; the gas's
// parameters take their ranges and defaults from the core's table (parameters.hpp). The
// arguments are read against the table first, so that a mistyped option (answered with the
// nearest), a repeated one or one without its values is refused in the same style; the
// conversions are strict: the whole text must be the number, and NaN and infinities are
// refused.
#pragma once

#include "settings.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class format { text, csv, json };

// A parameter a sweep runs over, and its values.
struct sweepspec {
    std::string parameter;      // "radius", "particles", "dt" or "speed"
    std::vector<double> values; // in the order given
    int threads = 0;            // runs at once; 0: one per core
    int gasthreads = 1;         // threads of each run's gas; 0: as many as it can use
};

struct options {
    enum class action { run, sweep, resume, help, version };
    action what = action::run;
    std::string text; // the usage or version text, for help and version
    settings gas;     // the experiment, or a sweep's base
    format form = format::text;
    std::string output;     // report file; empty: standard output
    std::string trajectory; // extended XYZ file of the run; empty: none
    int every = 1;          // steps between its frames
    std::string histogram;  // CSV file of the final speed distribution; empty: none
    sweepspec sweep;
    std::string checkpoint;            // checkpoint file of a run, folder of a sweep; empty: none
    int checkpointevery = 1;           // blocks between checkpoints
    std::string resumefrom;            // the checkpoint `gas resume` goes on from
    bool clockseed = false;            // the seed was taken from the clock, not given
    std::vector<std::string> args;     // the command line, without the program's name
    std::vector<std::string> warnings; // for standard error: allowed, but probably unwise
};

// A command line that cannot run: the one line to print, and the exit status 2.
struct usageerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A message or a value as the one line it promises: a control character, a line break above
// all (a file may be named with one), written as an escape (\n, \t, \xHH).
std::string oneline(const std::string& text);

// The program's version, as the build names it.
const char* version();

// Reads argv[1] ... argv[argc - 1]. Throws usageerror for any bad option or value.
options parseoptions(int argc, const char* const argv[]);

// Every name of an option, short and long, and the sweep's.
std::vector<std::string> optionnames();

// The threads a gas of these settings is stepped on when it may take the machine: one per core
// this process may run on, at most one per 10000 spheres; exact mode one.
int defaultthreads(const settings& s);

// The base settings with the swept parameter set to x.
settings withvalue(settings s, const std::string& parameter, double x);

// Bytes a gas of n spheres needs, in exact mode or not, and whether this machine can give them.
double bytesfor(double n, bool exact);
bool fitsinmemory(double bytes);
