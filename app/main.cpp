// Without arguments: the fixed run of the experiment and its report; exits 1 if the gas
// cannot be set up or the report cannot be written. With arguments: the command line, whose
// sweeps are shared among the ranks of an MPI job when a launcher started the program.
#include "bistabil.hpp"
#include "command.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#ifdef GAS_MPI
#include "mpisweep.hpp"
#endif

namespace {

int fixedrun() {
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

} // namespace

int main(int argc, char** argv) {
    if (argc <= 1) {
        return fixedrun();
    }
#ifdef GAS_MPI
    if (launchedbympi()) {
        return command(argc, argv, mpicommand, launchrank() == 0);
    }
#endif
    return command(argc, argv);
}
