// Runs the real executable as a user does, through the command interpreter: its standard
// output, its exit status, and whatever it wrote to files.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace program {

#ifdef _WIN32
// Windows writes standard output and standard error in text mode: every line end the program
// writes arrives as carriage return and line feed. The pipe and the files are read in binary
// mode, so the tests see the bytes as written.
inline const std::string lineend = "\r\n";

// cmd.exe /c drops the first and the last quote of its command line when there are more than
// two: one more pair around the whole keeps the quoted paths inside intact.
inline FILE* openpipe(const std::string& command) {
    return _popen(("\"" + command + "\"").c_str(), "rb");
}
inline int closepipe(FILE* pipe) {
    return _pclose(pipe); // the exit status itself, or -1
}
#else
inline const std::string lineend = "\n";

inline FILE* openpipe(const std::string& command) {
    return popen(command.c_str(), "r");
}
inline int closepipe(FILE* pipe) {
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// A path as the command interpreter takes it, quoted.
inline std::string quoted(const std::string& path) {
#ifdef _WIN32
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return '"' + native + '"';
#else
    return '"' + path + '"';
#endif
}

struct outcome {
    std::string out; // standard output
    int status = -1; // exit status
};

inline outcome run(const std::string& command) {
    outcome o;
    FILE* pipe = openpipe(command);
    if (pipe == nullptr) {
        return o;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) {
        o.out.append(buf, n);
    }
    o.status = closepipe(pipe);
    return o;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a text whose line ends are this platform's; a last line without line end
// counts too. Any other carriage return or line feed stays in its line for the tests to see.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(lineend, start);
        result.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? end : end + lineend.size();
    }
    return result;
}

inline bool haslineend(const std::string& line) {
    return line.find_first_of("\r\n") != std::string::npos;
}

} // namespace program
