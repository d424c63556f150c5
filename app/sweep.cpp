#include "sweep.hpp"

#include "atomicfile.hpp"
#include "checkpointfile.hpp"
#include "experiment.hpp"
#include "interrupt.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "run.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <memory>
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
// Once interrupted no run is handed out; the runs under way are finished.
struct board final : sweepfeed {
    const options& o;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<sweepresult> rows;
    std::vector<bool> done;
    int next = 0; // the next run to hand out, under the lock
    std::atomic<bool> stop{false};
    std::atomic<long long> work{0}; // particle-steps done, for the progress line
    bool outofmemory = false;
    std::string crowded;     // why a gas of exact mode could not be set up
    std::string failed;      // why a checkpoint could not be written
    std::vector<bool> saved; // the runs that go on from their checkpoints, checked already
    // Under ranks a signal ends the sweep at once: the launcher kills every rank soon after
    // it has passed the signal on, and the runs under way are lost with them.
    bool hurry = false;

    board(const options& sweep, std::vector<bool> checkpoints)
        : o(sweep), rows(sweep.sweep.values.size()), done(sweep.sweep.values.size(), false),
          saved(std::move(checkpoints)) {}

    int take() override {
        const std::lock_guard<std::mutex> hold(lock);
        if (stop || interrupted() != 0 || next >= static_cast<int>(rows.size())) {
            return -1;
        }
        return next++;
    }
    bool fromcheckpoint(int index) override { return saved[index]; }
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
        case runoutcome::end::failed:
            failed = outcome.reason;
            stop = true;
            break;
        case runoutcome::end::stopped:
            break;
        }
        changed.notify_all();
    }
};

std::string runfile(const std::string& folder, int index) {
    return (std::filesystem::path(folder) / ("run-" + std::to_string(index))).string();
}

std::string saverun(const options& o, int index, const experiment& run, const bistabil& gas) {
    checkpoint c;
    c.what = checkpoint::kind::sweeprun;
    c.index = index;
    c.gas = sweepsettings(o, index);
    c.progress.blocksdone = run.blocksdone();
    c.progress.stepsdone = static_cast<std::int64_t>(run.blocksdone()) * c.gas.steps;
    c.progress.bumsettled = run.bumsettled();
    c.progress.rows = run.rows();
    c.particles = snapshot(gas);
    return writecheckpoint(runfile(o.checkpoint, index), c);
}

// One run, from its start or its checkpoint; gives up between blocks when `goon` says so.
// With checkpoints, the state goes to the folder at the start and after the blocks. A finished
// run goes through the same steps with none left to take: its row comes from its rows and the
// gas it ended with.
runoutcome runone(const options& o, int index, bool fromcheckpoint,
                  const std::function<bool(long long work)>& goon, const std::atomic<int>* halt) {
    runoutcome outcome;
    const settings s = sweepsettings(o, index);
    const double value = o.sweep.values[index];
    std::unique_ptr<checkpoint> saved;
    if (fromcheckpoint) {
        // read once more: only the runs under way need their particles in memory
        saved = std::make_unique<checkpoint>();
        try {
            *saved = readcheckpoint(runfile(o.checkpoint, index));
        } catch (const damaged& e) {
            outcome.what = runoutcome::end::failed;
            outcome.reason = runfile(o.checkpoint, index) + ": " + e.what();
            return outcome;
        }
    }
    const checkpoint* from = saved.get();
    settings stepped = s;
    stepped.threads = o.sweep.gasthreads > 0 ? o.sweep.gasthreads : defaultthreads(s);
    bistabil gas(stepped);
    gas.lazy = true; // only the blocks' averages and ends are read
    gas.halt = halt;
    if (from != nullptr) {
        restore(from->particles, gas);
    }
    experiment run(gas, lengthof(s));
    if (from != nullptr) {
        run.resume(static_cast<int>(from->progress.blocksdone), from->progress.rows,
                   from->progress.bumsettled);
    }
    const bool checkpoints = !o.checkpoint.empty();
    const auto save = [&] {
        outcome.reason = saverun(o, index, run, gas);
        outcome.what = outcome.reason.empty() ? outcome.what : runoutcome::end::failed;
        return outcome.reason.empty();
    };
    if (checkpoints && from == nullptr && !save()) {
        return outcome;
    }
    const long long work = static_cast<long long>(s.steps) * s.particles;
    run.afterblock = [&](const blockrow&, bool) {
        if (checkpoints && (run.blocksdone() % o.checkpointevery == 0 || run.ended()) && !save()) {
            return false;
        }
        return goon(work);
    };
    if (run.run() && outcome.what == runoutcome::end::stopped) {
        outcome.what = runoutcome::end::done;
        outcome.row = summarise(run, value);
    }
    return outcome;
}

void worker(const options& o, board& b) {
    for (int i; (i = b.take()) >= 0;) {
        // under ranks the runs under way are given up at an interrupt, inside a step as well
        b.record(i, runsweepone(
                        o, i, b.saved[i],
                        [&](long long work) {
                            b.work += work;
                            return !b.stop && !(b.hurry && interrupted() != 0);
                        },
                        b.hurry ? &interruption() : nullptr));
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    b.changed.notify_all();
}

// The rows in order, as they are done; stops the sweep when the report cannot be written. An
// interrupted sweep writes the rows of the runs under way as they finish, then stops.
int writerows(const options& o, std::ostream& out, const std::string& name, board& b, progress& bar,
              double totalwork, int& written) {
    const int count = static_cast<int>(o.sweep.values.size());
    reportwriter report(out, o.form);
    report.sweephead(o.sweep.parameter, o.gas);
    if (!out) {
        b.stop = true;
        return checkwritten(out, name);
    }
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(b.lock);
        while (!b.done[i] && !b.stop && !(interrupted() != 0 && (i >= b.next || b.hurry))) {
            b.changed.wait_for(hold, std::chrono::milliseconds(200));
            bar.update(static_cast<double>(b.work) / totalwork * count);
        }
        if (!b.done[i]) {
            bar.clear();
            report.cut();
            if (!b.failed.empty()) {
                return failure(b.failed);
            }
            if (interrupted() != 0 && !b.stop) {
                return -interrupted();
            }
            if (!b.crowded.empty()) {
                std::cerr << "gas: " << b.crowded << '\n';
                return 2;
            }
            return b.outofmemory ? failure("cannot allocate memory for the particles") : 1;
        }
        const sweepresult row = b.rows[i];
        hold.unlock();
        bar.clear();
        if (i == 0 && o.clockseed) {
            // the first result is out: from now on the seed is worth keeping
            std::cerr << "gas: seed " << o.gas.seed << " (from the clock)\n";
        }
        report.sweeprow(row);
        if (!out) {
            b.stop = true;
            return checkwritten(out, name);
        }
        written = i + 1;
    }
    report.sweepend();
    return checkwritten(out, name);
}

} // namespace

namespace {

// Starts the folder of a sweep's checkpoints afresh: the runs of an older sweep out, this
// sweep's command line in. The folder may hold the user's own files: one that has the name of
// a sweep's file and is not such a checkpoint is refused before anything is removed.
std::string startfolder(const options& o) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directory(o.checkpoint, error);
    if (error || !fs::is_directory(o.checkpoint)) {
        return "cannot create the folder " + o.checkpoint + ": " +
               (error ? error.message() : "a file of that name is there");
    }
    std::vector<fs::path> oldruns;
    for (const auto& entry : fs::directory_iterator(o.checkpoint, error)) {
        const std::string name = entry.path().filename().string();
        if (!sweepfilename(name)) {
            continue;
        }
        const bool run = name != "sweep";
        // only a regular file is read: a pipe would wait for a writer
        if (!entry.is_regular_file(error) ||
            !ischeckpoint(entry.path().string(),
                          run ? checkpoint::kind::sweeprun : checkpoint::kind::sweep)) {
            return entry.path().string() +
                   ": not a sweep's checkpoint, and a sweep would write over it; move it aside "
                   "or give --checkpoint another folder";
        }
        if (run) {
            oldruns.push_back(entry.path());
        }
    }
    for (const fs::path& old : oldruns) {
        fs::remove(old, error);
    }
    checkpoint c;
    c.what = checkpoint::kind::sweep;
    c.args = o.args;
    c.folder = fs::current_path(error).string();
    return writecheckpoint((fs::path(o.checkpoint) / "sweep").string(), c);
}

// A sweep from its start, or resumed with the runs' checkpoints in `saved`.
int sweep(const options& o, bool resumed, std::vector<bool> saved, int threads,
          const sweepelsewhere& elsewhere) {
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
    atomicfile file;
    std::ostream* out = &std::cout;
    if (!o.output.empty()) {
        if (std::string why = file.create(o.output); !why.empty()) {
            return failure(why);
        }
        out = &file.stream();
    }
    const std::string name = o.output.empty() ? "standard output" : o.output;
    if (!o.checkpoint.empty() && !resumed) {
        if (std::string why = startfolder(o); !why.empty()) {
            return failure(why);
        }
    }
    board b(o, std::move(saved));
    b.hurry = static_cast<bool>(elsewhere);
    progress bar(count);
    catchinterrupts();
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(worker, std::cref(o), std::ref(b));
    }
    int written = 0;
    int status = 0;
    if (elsewhere) {
        // the caller's thread hands runs on (MPI wants its calls there); the rows go out beside
        std::thread writer([&] { status = writerows(o, *out, name, b, bar, totalwork, written); });
        elsewhere(b);
        writer.join();
    } else {
        status = writerows(o, *out, name, b, bar, totalwork, written);
    }
    b.stop = b.stop || status > 0;
    // the rows are kept and the line said before the runs under way are waited for
    if (status < 0) {
        const int signal = -status;
        file.keep();
        std::string line =
            "stopped by " + signalname(signal) + ": " + std::to_string(written) + " of " +
            std::to_string(count) + " rows " +
            (o.output.empty() ? "went to standard output" : "kept in " + file.partname());
        line += o.checkpoint.empty()
                    ? "; run it again to go on (with --checkpoint FOLDER a sweep can be resumed)"
                    : "; go on with: gas resume " + o.checkpoint;
        std::cerr << "gas: " << oneline(line) << std::endl;
    }
    for (std::thread& t : pool) {
        t.join();
    }
    if (status < 0) {
        return 128 - status;
    }
    if (status == 0) {
        if (std::string why = file.commit(); !why.empty()) {
            return failure(why);
        }
    }
    return status;
}

} // namespace

runoutcome runsweepone(const options& o, int index, bool fromcheckpoint,
                       const std::function<bool(long long work)>& goon,
                       const std::atomic<int>* halt) {
    try {
        return runone(o, index, fromcheckpoint, goon, halt);
    } catch (const std::bad_alloc&) {
        runoutcome outcome;
        outcome.what = runoutcome::end::outofmemory;
        return outcome;
    } catch (const overcrowded& e) {
        runoutcome outcome;
        outcome.what = runoutcome::end::overcrowded;
        outcome.reason = e.what();
        return outcome;
    } catch (const unresolved& e) {
        runoutcome outcome;
        outcome.what = runoutcome::end::failed;
        outcome.reason = e.what();
        return outcome;
    }
}

options onranks(options o) {
    o.sweep.gasthreads = o.sweep.threads;
    o.sweep.threads = 1;
    return o;
}

int runsweep(const options& o, int threads, const sweepelsewhere& elsewhere) {
    try {
        return sweep(o, false, std::vector<bool>(o.sweep.values.size()), threads, elsewhere);
    } catch (const std::bad_alloc&) {
        // the report's buffer, before any run: each run catches its own
        return failure("cannot allocate memory for the particles");
    }
}

namespace {

// Only a regular file is read as a sweep's checkpoint: a pipe would wait for a writer.
std::string irregular(const std::string& name) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return name + ": not a sweep's checkpoint: not a regular file";
    }
    return "";
}

// A file of a sweep's checkpoint read into c: what is wrong with it, or "" once read.
std::string readsweepfile(const std::string& name, checkpoint& c) {
    if (std::string why = irregular(name); !why.empty()) {
        return why;
    }
    try {
        c = readcheckpoint(name);
    } catch (const damaged& e) {
        return name + ": " + e.what();
    }
    return "";
}

} // namespace

std::string readsweep(const std::string& folder, options& o, std::vector<bool>& saved) {
    const std::string manifest = (std::filesystem::path(folder) / "sweep").string();
    checkpoint c;
    if (std::string why = readsweepfile(manifest, c); !why.empty()) {
        return why;
    }
    if (c.what != checkpoint::kind::sweep) {
        return manifest + ": the checkpoint of a run, not of a sweep";
    }
    if (std::string why = reopen(c, manifest, o); !why.empty()) {
        return why;
    }
    // every run's file is read and checked before anything runs or is written
    const int count = static_cast<int>(o.sweep.values.size());
    saved.assign(count, false);
    for (int i = 0; i < count; ++i) {
        const std::string name = runfile(o.checkpoint, i);
        std::error_code error;
        if (!std::filesystem::exists(name, error)) {
            continue;
        }
        checkpoint r;
        if (std::string why = readsweepfile(name, r); !why.empty()) {
            return why;
        }
        if (r.what != checkpoint::kind::sweeprun || r.index != i ||
            !samesettings(r.gas, sweepsettings(o, i))) {
            return name + ": not the checkpoint of run " + std::to_string(i) + " of this sweep";
        }
        saved[i] = true;
    }
    return "";
}

int resumesweep(const std::string& folder, int threads, const sweepelsewhere& elsewhere) {
    options o;
    std::vector<bool> saved;
    if (std::string why = readsweep(folder, o, saved); !why.empty()) {
        return failure(why);
    }
    for (const std::string& w : o.warnings) {
        std::cerr << "gas: warning: " << oneline(w) << '\n';
    }
    // handed on to ranks, it is run as they run it
    return sweep(elsewhere ? onranks(o) : o, true, std::move(saved), threads, elsewhere);
}
