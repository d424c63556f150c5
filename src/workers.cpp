#include "workers.hpp"

#include <algorithm>
#include <chrono>

namespace {

// How long a thread that has run out of work stays awake for the next run before it sleeps.
constexpr std::chrono::microseconds patience{50};

} // namespace

workers::workers(int threads) : count(std::max(threads, 1)), parts(count == 1 ? 1 : 4 * count) {
    helpers.reserve(count - 1);
    for (int t = 1; t < count; ++t) {
        helpers.emplace_back([this] { serve(); });
    }
}

workers::~workers() {
    quit = true;
    { const std::lock_guard<std::mutex> hold(lock); }
    started.notify_all();
    for (std::thread& h : helpers) {
        h.join();
    }
}

// The flag and the sleeper count are both sequentially consistent: either the sleeper sees
// the flag before it sleeps, or the waker sees the sleeper and wakes it.
template <class Done>
void workers::await(Done done, std::atomic<int>& asleep, std::condition_variable& wake) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (int spins = 0; !done(); ++spins) {
        if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) {
            std::unique_lock<std::mutex> hold(lock);
            ++asleep;
            wake.wait(hold, done);
            --asleep;
            return;
        }
        std::this_thread::yield(); // a thread of another program or run may want the core
    }
}

// A share is taken by counting `next` up: a helper that comes late, even from the run before,
// takes a share of this run, or none, and `current` and `task` are those of this run, written
// before `next` was reset. The last share done wakes the caller if it sleeps.
void workers::take() {
    for (int s = next++; s < parts; s = next++) {
        current(task, s);
        if (++done == parts && callerasleep > 0) {
            { const std::lock_guard<std::mutex> hold(lock); }
            finished.notify_one();
        }
    }
}

// The run is over when its shares are, not when every helper has come: a helper the system
// holds back does not hold back the run.
void workers::launch(job j, void* t) {
    current = j;
    task = t;
    done = 0;
    next = 0;
    ++round;
    if (helpersasleep > 0) {
        { const std::lock_guard<std::mutex> hold(lock); }
        started.notify_all();
    }
    take();
    await([this] { return done == parts; }, callerasleep, finished);
}

void workers::serve() {
    long long seen = 0;
    for (;;) {
        await([&] { return quit || round != seen; }, helpersasleep, started);
        if (quit) {
            return;
        }
        seen = round;
        take();
    }
}
