#include "interrupt.hpp"

#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// Lock-free, so that the handler may write it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void record(int signal) {
    received.store(signal);
}

// The default action comes back after the first signal: a second one ends the process. A
// signal ignored when the program started stays ignored: nohup ignores SIGHUP so that the run
// outlives its terminal, and a shell starts background jobs of a script with SIGINT ignored.
void install(int signal) {
#ifdef _WIN32
    if (std::signal(signal, record) == SIG_IGN) { // Windows resets the handler when it runs
        std::signal(signal, SIG_IGN);
    }
#else
    struct sigaction before = {};
    if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    // a write the signal finds waiting (a reader of the pipe behind, a terminal held with
    // Ctrl-S) goes on instead of failing: the run stops after its step, its row written whole
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(signal, &action, nullptr);
#endif
}

} // namespace

void catchinterrupts() {
    install(SIGINT);
    install(SIGTERM);
#ifdef SIGHUP
    install(SIGHUP);
#endif
}

int interrupted() {
    return received.load();
}

const std::atomic<int>& interruption() {
    return received;
}

std::string signalname(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}
