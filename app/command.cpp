#include "command.hpp"

#include "options.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <iostream>

int command(int argc, const char* const argv[]) {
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
    if (o.what == options::action::resume) {
        return resume(o);
    }
    return o.what == options::action::sweep ? runsweep(o) : runexperiment(o);
}
