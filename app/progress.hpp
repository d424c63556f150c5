// A progress line on standard error for long work: percent done and time left, redrawn in
// place and wiped at the end. Only when standard error is a terminal, and only once the work
// looks like it will take more than about two seconds.
#pragma once

#include <chrono>

class progress {
  public:
    explicit progress(double total);
    ~progress();
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    // `done` units of the total are finished.
    void update(double done);
    // Wipes the line, so that other output can go to the terminal; the next update draws it
    // again.
    void clear();

  private:
    using clock = std::chrono::steady_clock;
    double total;
    bool terminal;
    bool shown = false; // the work was found long enough to show
    bool drawn = false; // the line is on the terminal now
    clock::time_point start = clock::now();
    clock::time_point last = start;
};
