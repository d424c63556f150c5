// The threads of one gas: the caller and T - 1 helpers that run the parallel parts of a step.
//
// - run(task) calls task(s) once for every share s = 0 ... shares() - 1 and returns when all
//   are done. A task writes only what belongs to its share (a range of particles, of columns,
//   of pairs), so the result does not depend on which thread runs which share, or when.
// - The shares are four a thread, and thread t takes its own four, 4 t ... 4 t + 3, first:
//   the phases of a step cut the gas alike, so a thread finds in its own caches what it wrote
//   in the phase before. A thread done with its own takes the others' that are left, so that
//   a thread the system holds back (on a busy machine) delays the others little.
// - A step is five such runs a few microseconds apart, and waking a sleeping thread takes the
//   system tens of microseconds: a thread that has nothing to take waits a little while
//   (`patience`, 50 microseconds) for the next run, yielding its core to any other thread that
//   wants it, then sleeps on a condition variable of its own. So no thread spins while its gas
//   is not stepping, nor holds a core another thread could use. A sleeping helper is woken down
//   a binary tree: the caller wakes two, and every helper woken wakes two more before it takes
//   its shares, so that a run reaches all T - 1 in about log2 T wake-ups, none of them waiting
//   on a lock another one holds. The run is over when its shares are, not when every helper
//   has come: the thread that finishes the last share wakes the caller if it sleeps.
// - A gas of one thread starts no helper, and run() is then a plain call. The helpers are
//   started with the gas and joined when it goes.
// - A share that throws (memory for a buffer that cannot be had) is counted done; run() throws
//   its exception on the calling thread once every share is over, so that no share still
//   works on what the caller's unwinding frees.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class workers {
  public:
    explicit workers(int threads);
    ~workers();
    workers(const workers&) = delete;
    workers& operator=(const workers&) = delete;

    int size() const { return count; }   // threads, the caller's among them
    int shares() const { return parts; } // shares of every run

    template <class F>
    void run(F&& task) {
        run(task, [] {});
    }
    // The same, and first() on the calling thread once the helpers are woken, before it takes
    // shares: work of one thread that touches nothing the shares touch, done while they run.
    template <class F, class G>
    void run(F&& task, G&& first) {
        if (count == 1) {
            first();
            task(0);
            return;
        }
        launch(&call<std::remove_reference_t<F>>, address(task),
               &callfirst<std::remove_reference_t<G>>, address(first));
    }

    // Where share s of `total` items begins when they are cut into shares() contiguous ranges,
    // rounded down to a multiple of `align`; share shares() begins at `total`.
    int share(int s, int total, int align = 1) const {
        if (s >= parts) {
            return total;
        }
        const long long at = static_cast<long long>(total) * s / parts;
        return static_cast<int>(at - at % align);
    }

  private:
    static constexpr int own = 4; // shares a thread takes first

    using job = void (*)(void*, int);
    using single = void (*)(void*);
    template <class T>
    static void* address(T& t) { // cast back to T by call and callfirst
        return const_cast<void*>(static_cast<const void*>(&t));
    }
    template <class F>
    static void call(void* task, int t) {
        (*static_cast<F*>(task))(t);
    }
    template <class G>
    static void callfirst(void* first) {
        (*static_cast<G*>(first))();
    }
    void launch(job j, void* task, single f, void* first);
    void serve(int t);
    void take(int t);              // runs shares of the current run until none is left
    void tell(int t, long long r); // wakes helper t for run r
    void passon(int t, long long r);
    void keep(std::exception_ptr e); // the first exception of the run, for the caller

    // One cache line per thread: its own shares and, for a helper, where it sleeps.
    struct alignas(64) seat {
        std::atomic<int> next{0}; // the next of its own shares, 0 ... own
        std::mutex lock;
        std::condition_variable wake;
        long long told = 0; // the last run it was told of, under `lock`
    };

    int count;
    int parts;
    job current = nullptr; // the run in progress, published by resetting the seats' `next`
    void* task = nullptr;
    long long round = 0;              // runs started, on the caller's thread
    std::atomic<long long> posted{0}; // the same, for a helper that waits awake
    std::atomic<int> done{0};         // shares of this run done
    std::atomic<bool> quit{false};
    std::unique_ptr<seat[]> seats;
    std::mutex calllock;
    std::condition_variable finished; // the last share of a run is done
    std::atomic<bool> failed{false};  // a share of this run threw: `failure`, under `faillock`
    std::exception_ptr failure;
    std::mutex faillock;
    std::vector<std::thread> helpers;
};
