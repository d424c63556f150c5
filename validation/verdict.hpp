// The validation's verdicts: every check prints PASS or FAIL and the failures are counted, over
// all sections alike.
#pragma once

#include "blockstats.hpp"

#include <cstdio>

// Checks failed so far in this run of the validation.
inline int failures = 0;

inline void verdict(bool pass, const char* what) {
    std::printf("  %s: %s\n\n", pass ? "PASS" : "FAIL", what);
    if (!pass) {
        ++failures;
    }
}

// Deviation of an estimate from a target in units of its standard error.
inline double deviation(const estimate& e, double target) {
    return (e.value - target) / e.error;
}
