#include "command.hpp"

#include "options.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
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
    std::ofstream file;
    std::string name = "standard output";
    if (!o.output.empty()) {
        file.open(o.output, std::ios::binary);
        if (!file) {
            return failure("cannot create " + o.output + ": " + std::strerror(errno));
        }
        name = o.output;
    }
    std::ostream& out = o.output.empty() ? std::cout : file;
    return o.what == options::action::sweep ? runsweep(o, out, name) : runexperiment(o, out, name);
}
