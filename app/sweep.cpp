#include "sweep.hpp"

#include "experiment.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "run.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

settings sweepsettings(const options& o, int index) {
    const double x = o.sweep.values[index];
    settings s = withvalue(o.gas, o.sweep.parameter, x);
    if (o.sweep.parameter == "dt") {
        const double steps = std::round(o.gas.steps * o.gas.dt / x);
        s.steps = steps < 1 ? 1 : steps > 2147483647.0 ? 2147483647 : static_cast<int>(steps);
    }
    std::seed_seq seq{o.gas.seed, static_cast<std::uint32_t>(index)};
    std::uint32_t seed = 0;
    seq.generate(&seed, &seed + 1);
    s.seed = seed;
    return s;
}

namespace {

// The row of one value from the run as it ended: its blocks, and the gas it ran.
sweepresult summarise(const experiment& run, double value) {
    const bistabil& gas = run.gas();
    sweepresult row;
    row.value = value;
    row.seed = gas.seed;
    const runaverages a = average(run.rows());
    row.P1 = a.P1;
    row.P2 = a.P2;
    row.ratio = a.ratio;
    row.Pvir = a.Pvir;
    row.collisions = a.collisions.value;
    row.eta = boxpacking(gas.n, gas.sigma, gas.xmax, gas.ymax, gas.zmax);
    row.theory = expect(gas.n, gas.sigma, gas.xmax, gas.ymax, gas.zmax, kTof(gas.Ek, gas.n));
    return row;
}

// A run's whole work in particle-steps, for the progress line.
double workof(const settings& s) {
    return (s.settle + s.blocks) * static_cast<double>(s.steps) * s.particles;
}

// The shared state of a sweep: the next run to hand out, the rows done, and whether to stop.
struct board final : sweepfeed {
    const options& o;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<sweepresult> rows;
    std::vector<bool> done;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::atomic<long long> work{0}; // particle-steps done, for the progress line
    bool outofmemory = false;
    std::string crowded; // why a gas of exact mode could not be set up

    explicit board(const options& sweep)
        : o(sweep), rows(sweep.sweep.values.size()), done(sweep.sweep.values.size(), false) {}

    int take() override {
        if (stop) {
            return -1;
        }
        const int i = next++;
        return i < static_cast<int>(rows.size()) ? i : -1;
    }
    // A run of another process: its work counts once it is back.
    void give(int index, const runoutcome& outcome) override {
        if (outcome.what == runoutcome::end::done) {
            work += static_cast<long long>(workof(sweepsettings(o, index)));
        }
        record(index, outcome);
    }
    bool stopping() override { return stop; }

    void record(int index, const runoutcome& outcome) {
        const std::lock_guard<std::mutex> hold(lock);
        switch (outcome.what) {
        case runoutcome::end::done:
            rows[index] = outcome.row;
            done[index] = true;
            break;
        case runoutcome::end::outofmemory:
            outofmemory = true;
            stop = true;
            break;
        case runoutcome::end::overcrowded:
            crowded = outcome.reason;
            stop = true;
            break;
        case runoutcome::end::stopped:
            break;
        }
        changed.notify_all();
    }
};

void worker(const options& o, board& b) {
    for (int i = b.take(); i >= 0; i = b.take()) {
        b.record(i, runsweepone(o, i, [&](long long work) {
                     b.work += work;
                     return !b.stop;
                 }));
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    b.changed.notify_all();
}

// The rows in order, as they are done; stops the sweep when the report cannot be written.
int writerows(const options& o, std::ostream& out, const std::string& name, board& b, progress& bar,
              double totalwork) {
    const int count = static_cast<int>(o.sweep.values.size());
    reportwriter report(out, o.form);
    report.sweephead(o.sweep.parameter, o.gas);
    if (!out) {
        b.stop = true;
        return checkwritten(out, name);
    }
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(b.lock);
        while (!b.done[i] && !b.stop) {
            b.changed.wait_for(hold, std::chrono::milliseconds(200));
            bar.update(static_cast<double>(b.work) / totalwork * count);
        }
        if (!b.done[i]) {
            report.cut();
            if (!b.crowded.empty()) {
                std::cerr << "gas: " << b.crowded << '\n';
                return 2;
            }
            return b.outofmemory ? failure("cannot allocate memory for the particles") : 1;
        }
        const sweepresult row = b.rows[i];
        hold.unlock();
        bar.clear();
        report.sweeprow(row);
        if (!out) {
            b.stop = true;
            return checkwritten(out, name);
        }
    }
    report.sweepend();
    return checkwritten(out, name);
}

} // namespace

runoutcome runsweepone(const options& o, int index,
                       const std::function<bool(long long work)>& goon) {
    runoutcome outcome;
    const settings s = sweepsettings(o, index);
    try {
        bistabil gas(s);
        experiment run(gas, lengthof(s));
        const long long work = static_cast<long long>(s.steps) * s.particles;
        run.afterblock = [&](const blockrow&, bool) { return goon(work); };
        if (run.run()) {
            outcome.what = runoutcome::end::done;
            outcome.row = summarise(run, o.sweep.values[index]);
        }
    } catch (const std::bad_alloc&) {
        outcome.what = runoutcome::end::outofmemory;
    } catch (const overcrowded& e) {
        outcome.what = runoutcome::end::overcrowded;
        outcome.reason = e.what();
    }
    return outcome;
}

int runsweep(const options& o, int threads, const sweepelsewhere& elsewhere) {
    const int count = static_cast<int>(o.sweep.values.size());
    double totalwork = 0, largest = 0;
    for (int i = 0; i < count; ++i) {
        const settings s = sweepsettings(o, i);
        totalwork += workof(s);
        largest = std::max(largest, static_cast<double>(s.particles));
    }
    if (threads <= 0) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        threads = std::min(count, o.sweep.threads > 0 ? o.sweep.threads : static_cast<int>(cores));
    }
    if (!fitsinmemory(bytesfor(largest, o.gas.exact) * threads)) {
        return failure("cannot allocate memory for the particles");
    }
    reportout report;
    if (const int status = report.open(o.output)) {
        return status;
    }
    board b(o);
    progress bar(count);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(worker, std::cref(o), std::ref(b));
    }
    int status = 0;
    if (elsewhere) {
        // the caller's thread hands runs on (MPI wants its calls there); the rows go out beside
        std::thread writer(
            [&] { status = writerows(o, *report.stream, report.name, b, bar, totalwork); });
        elsewhere(b);
        writer.join();
    } else {
        status = writerows(o, *report.stream, report.name, b, bar, totalwork);
    }
    b.stop = b.stop || status != 0;
    for (std::thread& t : pool) {
        t.join();
    }
    return status;
}
