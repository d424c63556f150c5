#include "sweep.hpp"

#include "experiment.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "run.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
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

sweeprow summarise(const settings& s, double value, const std::vector<blockrow>& rows, double kT) {
    sweeprow row;
    row.value = value;
    row.seed = s.seed;
    const runaverages a = average(rows);
    row.P1 = a.P1;
    row.P2 = a.P2;
    row.ratio = a.ratio;
    row.Pvir = a.Pvir;
    row.collisions = a.collisions.value;
    row.eta = packing(s.particles / (s.xmax * s.ymax * s.zmax), 2 * s.radius);
    row.theory = expect(s.particles, 2 * s.radius, s.xmax, s.ymax, s.zmax, kT);
    return row;
}

// The shared state of a sweep: the next run to hand out, the rows done, and whether to stop.
struct board {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<sweeprow> rows;
    std::vector<bool> done;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::atomic<long long> work{0}; // particle-steps done, for the progress line
    bool outofmemory = false;
    std::string crowded; // why a gas of exact mode could not be set up
};

// One run; gives up between blocks once the sweep is stopping.
bool runone(const options& o, int index, board& b, sweeprow& row) {
    const settings s = sweepsettings(o, index);
    bistabil gas(s);
    gas.lazy = true; // only the blocks' averages are read
    std::vector<blockrow> rows;
    for (int blk = 0; blk < s.settle + s.blocks; ++blk) {
        if (b.stop) {
            return false;
        }
        const blockrow r = runblock(gas, s.steps);
        if (blk >= s.settle) {
            rows.push_back(r);
        }
        b.work += static_cast<long long>(s.steps) * s.particles;
    }
    row = summarise(s, o.sweep.values[index], rows, gas.Ek * (2.0 / 3.0) / gas.n);
    return true;
}

void worker(const options& o, board& b) {
    const int count = static_cast<int>(o.sweep.values.size());
    while (!b.stop) {
        const int i = b.next++;
        if (i >= count) {
            break;
        }
        sweeprow row;
        bool ok = false;
        try {
            ok = runone(o, i, b, row);
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> hold(b.lock);
            b.outofmemory = true;
            b.stop = true;
        } catch (const overcrowded& e) {
            const std::lock_guard<std::mutex> hold(b.lock);
            b.crowded = e.what();
            b.stop = true;
        }
        const std::lock_guard<std::mutex> hold(b.lock);
        if (ok) {
            b.rows[i] = row;
            b.done[i] = true;
        }
        b.changed.notify_all();
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    b.changed.notify_all();
}

void textheader(std::ostream& out, const std::string& p) {
    char line[256];
    std::snprintf(line, sizeof line, "%10s %12s %10s %12s %10s %9s %8s %10s %9s %9s\n", p.c_str(),
                  "P1", "+- SE", "P2", "+- SE", "P1/P2", "+- SE", "coll/step", "eta", "theory");
    out << line;
}

void textrow(std::ostream& out, const sweeprow& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%10.6g %12.6g %10.2g %12.6g %10.2g %9.5f %8.5f %10.4g %9.5f "
                  "%9.5f\n",
                  r.value, r.P1.value, r.P1.error, r.P2.value, r.P2.error, r.ratio.value,
                  r.ratio.error, r.collisions, r.eta, r.theory.P1 / r.theory.ideal);
    out << line;
}

void csvheader(std::ostream& out, const std::string& p) {
    out << p
        << ",seed,P1,P1_error,P2,P2_error,P1/P2,P1/P2_error,Pvir,Pvir_error,collisions,eta,"
           "theory_P1,theory_P1/P2\n";
}

void csvrow(std::ostream& out, const sweeprow& r) {
    out << exact(r.value) << ',' << r.seed;
    for (const double x : {r.P1.value, r.P1.error, r.P2.value, r.P2.error, r.ratio.value,
                           r.ratio.error, r.Pvir.value, r.Pvir.error, r.collisions, r.eta,
                           r.theory.P1, r.theory.P1 / r.theory.ideal}) {
        out << ',' << exact(x);
    }
    out << '\n';
}

nlohmann::ordered_json jsonrow(const sweeprow& r) {
    const auto me = [](const estimate& e) {
        return nlohmann::ordered_json{{"mean", e.value}, {"error", e.error}};
    };
    return {{"value", r.value},
            {"seed", r.seed},
            {"P1", me(r.P1)},
            {"P2", me(r.P2)},
            {"P1/P2", me(r.ratio)},
            {"Pvir", me(r.Pvir)},
            {"collisions", r.collisions},
            {"eta", r.eta},
            {"theory",
             {{"P1", r.theory.P1},
              {"P1/P2", r.theory.P1 / r.theory.ideal},
              {"Z", r.theory.Z},
              {"bulk_density", r.theory.bulk}}}};
}

// The rows in order, as they are done; stops the sweep when the report cannot be written.
int writerows(const options& o, std::ostream& out, const std::string& name, board& b, progress& bar,
              double totalwork) {
    const std::string& p = o.sweep.parameter;
    const int count = static_cast<int>(o.sweep.values.size());
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (o.form == format::text) {
        textheader(out, p);
    } else if (o.form == format::csv) {
        csvheader(out, p);
    }
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> hold(b.lock);
        while (!b.done[i] && !b.stop) {
            b.changed.wait_for(hold, std::chrono::milliseconds(200));
            bar.update(static_cast<double>(b.work) / totalwork * count);
        }
        if (!b.done[i] && !b.crowded.empty()) {
            std::cerr << "gas: " << b.crowded << '\n';
            return 2;
        }
        if (!b.done[i]) {
            return b.outofmemory ? failure("cannot allocate memory for the particles") : 1;
        }
        const sweeprow row = b.rows[i];
        hold.unlock();
        bar.clear();
        if (o.form == format::text) {
            textrow(out, row);
        } else if (o.form == format::csv) {
            csvrow(out, row);
        } else {
            rows.push_back(jsonrow(row));
        }
        if (!out.flush()) {
            b.stop = true;
            return checkwritten(out, name);
        }
    }
    if (o.form == format::json) {
        nlohmann::ordered_json doc = {
            {"program", "gas"}, {"sweep", p}, {"base", parametersjson(o.gas)}, {"rows", rows}};
        out << doc.dump(2) << '\n';
    }
    return checkwritten(out, name);
}

} // namespace

int runsweep(const options& o) {
    const int count = static_cast<int>(o.sweep.values.size());
    double totalwork = 0, largest = 0;
    for (int i = 0; i < count; ++i) {
        const settings s = sweepsettings(o, i);
        totalwork += (s.settle + s.blocks) * static_cast<double>(s.steps) * s.particles;
        largest = std::max(largest, static_cast<double>(s.particles));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int threads =
        std::min(count, o.sweep.threads > 0 ? o.sweep.threads : static_cast<int>(cores));
    if (!fitsinmemory(bytesfor(largest, o.gas.exact) * threads)) {
        return failure("cannot allocate memory for the particles");
    }
    reportout report;
    if (const int status = report.open(o.output)) {
        return status;
    }
    board b;
    b.rows.resize(count);
    b.done.assign(count, false);
    progress bar(count);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(worker, std::cref(o), std::ref(b));
    }
    const int status = writerows(o, *report.stream, report.name, b, bar, totalwork);
    b.stop = b.stop || status != 0;
    for (std::thread& t : pool) {
        t.join();
    }
    return status;
}
