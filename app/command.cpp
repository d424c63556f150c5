/*
 * Parses the command line and passes the options to `job`, whose result becomes the exit status;
 * perform is the job that chooses by the action.
 */
#include "command.hpp"

#include "options.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <iostream>
#include <string>
#include <vector>

int perform(const options& o) {
    switch (o.what) {
    case options::action::resume:
        return resume(o);
    case options::action::sweep:
        return runsweep(o);
    // Help and version do not get here through command, which answers them itself.
    default:
        return runexperiment(o);
    }
}

int command(int argc, const char* const argv[], performer job, bool speaking) {
    options o;
    try {
        o = parseoptions(argc, argv);
    } catch (const usageerror& e) {
        if (speaking) {
            std::cerr << "gas: " << e.what() << '\n';
        }
        return 2;
    }
    if (o.what == options::action::help || o.what == options::action::version) {
        if (!speaking) {
            return 0;
        }
        std::cout << o.text;
        return checkwritten(std::cout, "standard output");
    }
    // The conditional makes a temporary vector, which the loop keeps alive until it ends.
    for (const std::string& w : speaking ? o.warnings : std::vector<std::string>{}) {
        std::cerr << "gas: warning: " << w << '\n';
    }
    return job(o);
}
