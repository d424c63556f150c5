// The threads of one gas: the caller and T - 1 helpers that run the parallel parts of a step.
//
// - run(task) calls task(s) once for every share s = 0 ... shares() - 1 and returns when all
//   are done. The threads take the shares one after the other as they become free, four
//   shares a thread, so that a thread the system holds back (on a busy machine) delays the
//   others little. A task writes only what belongs to its share (a range of particles, of
//   columns, of pairs), so the result does not depend on which thread runs which share, or
//   when.
// - A step is six such runs a few microseconds apart, and waking a sleeping thread takes
//   the system tens of microseconds: a thread that has finished its shares first waits a
//   little while (`patience`, about 50 microseconds) for the next run, yielding its core to
//   any other thread that wants it, then sleeps on a condition variable. So no thread spins
//   while its gas is not stepping, nor holds a core another thread could use.
// - A gas of one thread starts no helper, and run() is then a plain call. The helpers are
//   started with the gas and joined when it goes.
#pragma once

#include <atomic>
#include <condition_variable>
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

    int size() const { return count; }
    int shares() const { return parts; }

    template <class F>
    void run(F&& task) {
        if (count == 1) {
            task(0);
            return;
        }
        launch(&call<std::remove_reference_t<F>>, &task);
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
    using job = void (*)(void*, int);
    template <class F>
    static void call(void* task, int t) {
        (*static_cast<F*>(task))(t);
    }
    void launch(job j, void* task);
    void serve();
    void take(); // runs shares of the current run until none is left
    // Waits until done() holds: a short while awake, then asleep on `wake`.
    template <class Done>
    void await(Done done, std::atomic<int>& asleep, std::condition_variable& wake);

    int count;
    int parts;
    job current = nullptr; // the run in progress, published by `round`
    void* task = nullptr;
    std::atomic<long long> round{0}; // runs started
    std::atomic<int> next{0};        // the next share of this run to take
    std::atomic<int> done{0};        // shares of this run done
    std::atomic<bool> quit{false};
    std::atomic<int> helpersasleep{0};
    std::atomic<int> callerasleep{0};
    std::mutex lock;
    std::condition_variable started;  // a new run, or the end
    std::condition_variable finished; // the last share of a run is done
    std::vector<std::thread> helpers;
};
