/*
 * Extrapolates the time left from the average pace so far, and remembers whether its line is on
 * screen so that a repeated wipe writes nothing.
 */
#include "progress.hpp"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
constexpr double worthshowing = 2.0; // seconds of work
constexpr double redraw = 0.2;       // seconds between lines
} // namespace

progress::progress(double total) : total(total), terminal(isatty(fileno(stderr)) != 0) {}

progress::~progress() {
    clear();
}

void progress::clear() {
    if (drawn) {
        std::fprintf(stderr, "\r%40s\r", "");
        std::fflush(stderr);
        drawn = false;
    }
}

void progress::update(double done) {
    if (!terminal || done <= 0 || total <= 0) {
        return;
    }
    const auto now = clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // With 2 of 8 units done in 10 s, 10 / 2 * 6 gives 30 s left.
    const double left = elapsed / done * (total - done);
    if (!shown && elapsed + left < worthshowing) {
        return;
    }
    // After clear() the line is redrawn at once, without waiting out the interval.
    if (drawn && std::chrono::duration<double>(now - last).count() < redraw) {
        return;
    }
    last = now;
    shown = true;
    drawn = true;
    // The trailing spaces cover characters left over when the new text is shorter.
    std::fprintf(stderr, "\r%3.0f %% done, %.0f s left   ", 100 * done / total, left);
    std::fflush(stderr);
}
