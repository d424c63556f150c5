// Runs the gas experiment and prints its report; exits 1 if the gas cannot be set up or the
// report cannot be written.
#include "bistabil.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

int main() {
    try {
        bistabil gas;
        gas.cycle();
    } catch (const std::bad_alloc&) {
        std::cerr << "gas: cannot allocate memory for the particles\n";
        return 1;
    }
    // A failed write leaves errno from the failing call: nothing after it touches errno.
    if (!std::cout.flush()) {
        std::cerr << "gas: cannot write the report to standard output: " << std::strerror(errno)
                  << '\n';
        return 1;
    }
    return 0;
}
