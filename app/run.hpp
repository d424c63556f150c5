// One experiment as the command line asks for it: the gas from the settings, the blocks left
// out to settle, the measured blocks written as they are done, the files beside the report.
#pragma once

#include "options.hpp"

#include <fstream>
#include <iostream>
#include <string>

// Where the report goes: standard output, or the file of -o. The file is created only once
// every other file of the run has been, so that a run that cannot start leaves it alone.
struct reportout {
    std::string name = "standard output";
    std::ofstream file;
    std::ostream* stream = &std::cout;

    // Opens the file of -o, if there is one: 0, or 1 with the reason on standard error.
    int open(const std::string& path);
};

// Runs it, writing the report to o.output. Returns the exit status: 0 done, 1 when the gas
// cannot be had or a file cannot be written, with the reason on standard error. A report that
// cannot be written stops the run at the block that failed.
int runexperiment(const options& o);

// The exit status of a report stream that has been written: 0, or 1 with the reason.
int checkwritten(std::ostream& out, const std::string& name);

// One line on standard error, "gas: what"; returns the exit status 1.
int failure(const std::string& what);
