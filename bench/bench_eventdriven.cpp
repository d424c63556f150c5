// The rate of exact dynamics. An event here is a collision or a wall contact, the physical
// events; cell crossings are counted apart (they cost time but change nothing).
// - ExactStep: the default gas as the program runs it in exact mode (no trajectory), one
//   sampling interval of dt = 0.01 per iteration through step(), after 5 time units of
//   settling.
// - ExactEngine/n/eta: the engine alone on its own arrays over the grid of sizes and packing
//   fractions; n spheres of sigma = 0.78 in the default box's shape (1 : 1 : 10) grown or
//   shrunk to give the packing fraction eta (in units of 1e-4, by the whole box), started on a
//   face-centred cubic lattice with velocity components uniform in [-10, 10] (the default gas's
//   energy without its drift). Prints collisions and events per second, and crossings,
//   neighbour lists made anew, plans found stale and wall contacts per collision.
// - ExactSkin/n/eta/skin: the same gases on the cells or on neighbour lists of a given skin.
#include "bistabil.hpp"
#include "eventdriven.hpp"
#include "largepages.hpp"
#include "placement.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

// the engine's large arrays in pages of 2 MB, as the program asks for them
[[maybe_unused]] const bool advised = (largepageadvice = advisehugepages, true);

constexpr double R = 0.39;

void count(benchmark::State& state, double events, double crossings) {
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    // the inverse of the rate: seconds per event, shown with an SI prefix (n for 1e-9)
    state.counters["time/event"] =
        benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["crossings/event"] = crossings / events;
}

void BM_ExactStep(benchmark::State& state) {
    settings s;
    s.seed = 1;
    s.exact = true;
    bistabil gas(s);
    gas.lazy = true;
    for (int t = 0; t < 500; ++t) {
        gas.step();
    }
    double events = 0, crossings = 0;
    for (auto _ : state) {
        gas.step();
        events += gas.events->tally.collisions + gas.events->tally.bounces;
        crossings += gas.events->tally.crossings;
    }
    count(state, events, crossings);
}
BENCHMARK(BM_ExactStep)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A gas of n spheres on a face-centred cubic lattice inside the planes R from the walls
// (the start of --start lattice), in the default box's shape grown or shrunk to packing
// fraction eta by the whole box, velocity components uniform in [-10, 10].
struct latticegas {
    int n;
    double box[3];
    bit r, v;

    latticegas(int n, double eta) : n(n) {
        const double volume = n * pi * 8 * R * R * R / 6 / eta;
        const double edge = std::cbrt(volume / 10);
        box[0] = box[1] = edge;
        box[2] = 10 * edge;
        for (bit* b : {&r, &v}) {
            b->x = std::make_unique<double[]>(n);
            b->y = std::make_unique<double[]>(n);
            b->z = std::make_unique<double[]>(n);
        }
        placelattice(n, box, R, r);
        std::mt19937 generator(1);
        std::uniform_real_distribution<double> uniform(-10.0, 10.0);
        for (int i = 0; i < n; ++i) {
            v.x[i] = uniform(generator);
            v.y[i] = uniform(generator);
            v.z[i] = uniform(generator);
        }
    }

    statearrays arrays() const {
        return {r.x.get(), r.y.get(), r.z.get(), v.x.get(), v.y.get(), v.z.get()};
    }
};

// Settles the engine for `percollision` collisions per sphere; returns the length of time that
// holds about `events` events.
double settle(eventdriven& engine, int n, double percollision, double events) {
    double time = 0;
    const double interval = 0.01 * 2000.0 / n;
    while (engine.tally.collisions < percollision * n) {
        engine.advance(interval);
        time += interval;
    }
    const double rate = (engine.tally.collisions + engine.tally.bounces) / time;
    engine.tally = {};
    return events / rate;
}

// A gas of the grid, settled; kept while Google Benchmark runs its case again and again to
// find the number of iterations, since settling 2 x 10^6 spheres takes a minute.
struct settledgas {
    int n;
    double eta;
    latticegas g;
    eventdriven engine;
    double interval;

    settledgas(int n, double eta)
        : n(n), eta(eta), g(n, eta), engine(n, g.box[0], g.box[1], g.box[2], R, m, g.arrays()),
          interval(settle(engine, n, n >= 2000000 ? 5.0 : 20.0, 5000.0)) {}
};

// The settled gas of the benchmark's size (range 0) and packing fraction (range 1, in units of
// 10^-4), kept in `kept` from one case to the next of the same gas: settling it takes longer
// than a case.
settledgas& settledfor(std::unique_ptr<settledgas>& kept, const benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double eta = static_cast<double>(state.range(1)) / 10000.0;
    if (!kept || kept->n != n || kept->eta != eta) {
        kept.reset();
        kept = std::make_unique<settledgas>(n, eta);
    }
    return *kept;
}

// The grid of sizes and packing fractions: each iteration is an interval holding about 5000
// events, after 20 collisions per sphere of settling (5 for 2 x 10^6 spheres, where 20 would
// take minutes).
void BM_ExactEngine(benchmark::State& state) {
    static std::unique_ptr<settledgas> gas;
    settledgas& kept = settledfor(gas, state);
    eventdriven& engine = kept.engine;
    engine.tally = {};
    for (auto _ : state) {
        engine.advance(kept.interval);
    }
    const eventdriven::tallies& t = engine.tally;
    count(state, t.collisions + t.bounces, t.crossings);
    state.counters["collisions/s"] = benchmark::Counter(t.collisions, benchmark::Counter::kIsRate);
    state.counters["crossings/collision"] = t.crossings / t.collisions;
    state.counters["relists/collision"] = t.relists / t.collisions;
    state.counters["stale/collision"] = t.stale / t.collisions;
    state.counters["bounces/collision"] = t.bounces / t.collisions;
}
BENCHMARK(BM_ExactEngine)
    ->ArgNames({"n", "eta_e4"})
    ->ArgsProduct({{2000, 20000, 200000, 2000000}, {500, 1000, 2000, 3000, 4000, 4500}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// The skin of the neighbour lists (in hundredths of a diameter; 0: the cells) over the
// packing fractions where lists may pay, at 2 x 10^3 to 2 x 10^5 spheres; each case planned
// afresh from the settled gas, which is kept for all skins.
void BM_ExactSkin(benchmark::State& state) {
    static std::unique_ptr<settledgas> gas;
    settledgas& kept = settledfor(gas, state);
    eventdriven& engine = kept.engine;
    engine.publish();
    engine.uselists(static_cast<double>(state.range(2)) / 100.0);
    engine.advance(kept.interval);
    engine.tally = {};
    for (auto _ : state) {
        engine.advance(kept.interval);
    }
    const eventdriven::tallies& t = engine.tally;
    count(state, t.collisions + t.bounces, t.crossings + t.relists);
    state.counters["collisions/s"] = benchmark::Counter(t.collisions, benchmark::Counter::kIsRate);
    state.counters["relists/collision"] = t.relists / t.collisions;
}
BENCHMARK(BM_ExactSkin)
    ->ArgNames({"n", "eta_e4", "skin_e2"})
    ->ArgsProduct({{2000, 20000, 200000}, {2000, 3000, 4000, 4500}, {0, 20, 40, 60, 80, 100}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

} // namespace
