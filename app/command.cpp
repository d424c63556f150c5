#include "command.hpp"

#include "options.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <iostream>

int perform(const options& o) {
    switch (o.what) {
    case options::action::resume:
        return resume(o);
    case options::action::sweep:
        return runsweep(o);
    default:
        return runexperiment(o);
    }
}

int command(int argc, const char* const argv[], performer job) {
    options o;
    try {
        o = parseoptions(argc, argv);
    } catch (const usageerror& e) {
        std::cerr << "gas: " << e.what() << '\n';
        return 2;
    }
    if (o.what == options::action::help || o.what == options::action::version) {
        std::cout << o.text;
        return checkwritten(std::cout, "standard output");
    }
    for (const std::string& w : o.warnings) {
        std::cerr << "gas: warning: " << w << '\n';
    }
    return job(o);
}
