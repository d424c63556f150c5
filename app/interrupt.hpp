// Interrupts that end a run at the next whole step: SIGINT (Ctrl-C), SIGTERM (kill, a batch
// system's time limit) and SIGHUP (the terminal closed). The handler only records the signal;
// the run loop asks after every step and stops there, keeping what it has finished; an exact
// gas looks at it during its step as well, and a step it cuts short is left undone. A second
// signal of the same kind ends the process at once, as if nothing had been caught.
#pragma once

#include <atomic>
#include <string>

// From now on the three signals are recorded instead of ending the process; one that was
// ignored when the program started (nohup's SIGHUP) stays ignored.
void catchinterrupts();

// The number of the signal received, or 0.
int interrupted();
// The same, for a gas to look at inside its step (bistabil::halt).
const std::atomic<int>& interruption();

// "SIGINT", "SIGTERM", "SIGHUP".
std::string signalname(int signal);
