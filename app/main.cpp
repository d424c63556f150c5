// Without arguments: the fixed run of the experiment and its report; exits 1 if the gas
// cannot be set up or the report cannot be written. With arguments: the command line, whose
// sweeps are shared among the ranks of an MPI job when a launcher started the program.
#include "bistabil.hpp"
#include "command.hpp"
#include "eventdriven.hpp"
#include "largepages.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#ifdef GAS_MPI
#include "mpisweep.hpp"
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A standard stream the caller closed (`2>&-`) is held by /dev/null opened for reading alone:
// otherwise the first file a run opens takes its number, and what goes to standard error (the
// seed, a stopped run's line) goes into the report or the checkpoint. Writing to it still
// fails, as it did.
void holdclosedstreams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY); // the lowest free number: fd
            if (held > fd) {
                close(held);
            }
        }
    }
#endif
}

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
    largepageadvice = advisehugepages;
    if (argc <= 1) {
        return fixedrun();
    }
    holdclosedstreams();
#ifdef GAS_MPI
    if (launchedbympi()) {
        return command(argc, argv, mpicommand, launchrank() == 0);
    }
#endif
    return command(argc, argv);
}
