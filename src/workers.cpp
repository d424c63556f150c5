#include "workers.hpp"

#include <algorithm>
#include <chrono>

namespace {

// How long a thread that has run out of work waits awake, yielding its core to any other
// thread that wants it, before it sleeps: the next phase of a step comes a few microseconds
// later, and waking a thread that sleeps costs this machine tens of microseconds.
constexpr std::chrono::microseconds patience{50};

// Waits awake, yielding, for done() until patience runs out; whether it came.
template <class Done>
bool awhile(Done done) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (int k = 1; !done(); ++k) {
        if (k % 16 == 0 && std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace

workers::workers(int threads)
    : count(std::max(threads, 1)), parts(count == 1 ? 1 : own * count), seats(new seat[count]) {
    for (int t = 0; t < count; ++t) {
        seats[t].next.store(own, std::memory_order_relaxed); // nothing to take before a run
    }
    helpers.reserve(count - 1);
    for (int t = 1; t < count; ++t) {
        helpers.emplace_back([this, t] { serve(t); });
    }
}

workers::~workers() {
    for (int t = 1; t < count; ++t) {
        {
            const std::lock_guard<std::mutex> hold(seats[t].lock);
            quit.store(true);
        }
        seats[t].wake.notify_one();
    }
    for (std::thread& h : helpers) {
        h.join();
    }
}

void workers::tell(int t, long long r) {
    {
        const std::lock_guard<std::mutex> hold(seats[t].lock);
        seats[t].told = r;
    }
    seats[t].wake.notify_one();
}

// The helpers as a binary tree under the caller: thread t wakes 2 t + 1 and 2 t + 2.
void workers::passon(int t, long long r) {
    for (int c = 2 * t + 1; c <= 2 * t + 2 && c < count; ++c) {
        tell(c, r);
    }
}

// A share is taken by counting a seat's `next` up. The run's `current` and `task` are written
// before the seats are reset (release), and read after a share was taken (acquire): a thread
// that comes late, even from the run before, takes a share of this run, or none. The last
// share done wakes the caller.
void workers::take(int t) {
    for (int k = 0; k < count; ++k) {
        const int from = (t + k) % count;
        seat& s = seats[from];
        for (int i = s.next.fetch_add(1, std::memory_order_acquire); i < own;
             i = s.next.fetch_add(1, std::memory_order_acquire)) {
            try {
                current(task, from * own + i);
            } catch (...) {
                keep(std::current_exception());
            }
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
                { const std::lock_guard<std::mutex> hold(calllock); }
                finished.notify_one();
            }
        }
    }
}

void workers::keep(std::exception_ptr e) {
    const std::lock_guard<std::mutex> hold(faillock);
    if (!failure) {
        failure = std::move(e);
    }
    failed.store(true, std::memory_order_release);
}

void workers::launch(job j, void* t, single f, void* first) {
    current = j;
    task = t;
    done.store(0, std::memory_order_relaxed);
    for (int s = 0; s < count; ++s) {
        seats[s].next.store(0, std::memory_order_release);
    }
    ++round;
    posted.store(round, std::memory_order_release);
    passon(0, round);
    try {
        f(first);
    } catch (...) {
        keep(std::current_exception());
    }
    take(0);
    if (!awhile([this] { return done.load(std::memory_order_acquire) == parts; })) {
        std::unique_lock<std::mutex> hold(calllock);
        finished.wait(hold, [this] { return done.load(std::memory_order_acquire) == parts; });
    }
    if (failed.load(std::memory_order_acquire)) {
        std::exception_ptr e;
        {
            const std::lock_guard<std::mutex> hold(faillock);
            e = std::move(failure);
            failure = nullptr;
            failed.store(false, std::memory_order_relaxed);
        }
        std::rethrow_exception(e);
    }
}

void workers::serve(int t) {
    seat& mine = seats[t];
    long long seen = 0;
    for (;;) {
        // A run posted while it waits awake it takes at once, before its parent tells it: a
        // run it is told of later it has seen already. Every run is posted before it is told.
        if (!awhile([&] { return quit || posted.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock<std::mutex> hold(mine.lock);
            mine.wake.wait(hold, [&] { return quit || mine.told > seen; });
        }
        if (quit) {
            return;
        }
        seen = posted.load(std::memory_order_acquire);
        passon(t, seen);
        take(t);
    }
}
