// A command line written as one string, read by the program's parser as its shell would split
// it at white space (no quoting).
#pragma once

#include "options.hpp"

#include <sstream>
#include <string>
#include <vector>

// The options of `gas` followed by the words of `line`.
inline options parsedwords(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> args{"gas"};
    for (std::string w; words >> w;) {
        args.push_back(w);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return parseoptions(static_cast<int>(argv.size()), argv.data());
}
