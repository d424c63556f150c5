// The rate of exact dynamics. An event here is a collision or a wall contact, the physical
// events; cell crossings are counted apart (they cost time but change nothing).
// - ExactStep: the default gas as the program runs it in exact mode, one sampling interval
//   of dt = 0.01 per iteration through step(), after 5 time units of settling.
// - ExactEngine/n/eta: the engine alone on its own arrays, one interval of 0.01 per
//   iteration; n spheres of sigma = 0.78 in the default box's shape (1 : 1 : 10) grown or
//   shrunk to give the packing fraction eta (in units of 1e-4, by the whole box), started on a
//   face-centred cubic lattice with velocity components uniform in [-10, 10] (the default gas's
//   energy without its drift) and settled for 2 time units.
#include "bistabil.hpp"
#include "eventdriven.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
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

// A gas of n spheres on a face-centred cubic lattice inside the planes R from the walls.
struct latticegas {
    int n;
    double box[3];
    std::vector<double> x, y, z, vx, vy, vz;

    latticegas(int n, double eta) : n(n), x(n), y(n), z(n), vx(n), vy(n), vz(n) {
        const double volume = n * pi * 8 * R * R * R / 6 / eta;
        const double edge = std::cbrt(volume / 10);
        box[0] = box[1] = edge;
        box[2] = 10 * edge;
        double cell = std::cbrt(volume / n * 4) * 1.2; // four lattice points per cube
        while (!fill(cell)) {
            cell *= 0.995;
        }
        if (cell / std::sqrt(2.0) < 2 * R) {
            throw std::runtime_error("the lattice does not fit this packing fraction");
        }
        std::mt19937 generator(1);
        std::uniform_real_distribution<double> uniform(-10.0, 10.0);
        for (int i = 0; i < n; ++i) {
            vx[i] = uniform(generator);
            vy[i] = uniform(generator);
            vz[i] = uniform(generator);
        }
    }

    // Places the lattice of cubes of side `cell` from the planes R inside the walls; false if
    // fewer than n points fit.
    bool fill(double cell) {
        static const double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
        const double room[3] = {box[0] - 2 * R, box[1] - 2 * R, box[2] - 2 * R};
        int placed = 0;
        for (int k = 0; k * cell <= room[2] && placed < n; ++k) {
            for (int j = 0; j * cell <= room[1] && placed < n; ++j) {
                for (int i = 0; i * cell <= room[0] && placed < n; ++i) {
                    for (const auto& b : basis) {
                        const double c[3] = {(i + b[0]) * cell, (j + b[1]) * cell,
                                             (k + b[2]) * cell};
                        if (placed < n && c[0] <= room[0] && c[1] <= room[1] && c[2] <= room[2]) {
                            x[placed] = R + c[0];
                            y[placed] = R + c[1];
                            z[placed] = R + c[2];
                            ++placed;
                        }
                    }
                }
            }
        }
        return placed == n;
    }

    statearrays arrays() { return {x.data(), y.data(), z.data(), vx.data(), vy.data(), vz.data()}; }
};

void BM_ExactEngine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double eta = static_cast<double>(state.range(1)) / 10000.0;
    latticegas g(n, eta);
    eventdriven engine(n, g.box[0], g.box[1], g.box[2], R, m, g.arrays());
    for (int t = 0; t < 200; ++t) {
        engine.advance(0.01);
    }
    engine.tally = {};
    for (auto _ : state) {
        engine.advance(0.01);
    }
    count(state, engine.tally.collisions + engine.tally.bounces, engine.tally.crossings);
    state.counters["collisions/event"] =
        engine.tally.collisions / (engine.tally.collisions + engine.tally.bounces);
}
// The default gas's packing fraction by the whole box: 2000 (4/3) pi R^3 / 10^4 = 0.0497, and
// 2000 spheres at 0.0497 fill exactly the default box.
BENCHMARK(BM_ExactEngine)
    ->ArgNames({"n", "eta_e4"})
    ->Args({2000, 497})
    ->Args({20000, 497})
    ->Args({200000, 497})
    ->Args({2000000, 497})
    ->Args({2000, 1000})
    ->Args({2000, 2000})
    ->Args({2000, 3000})
    ->Args({2000, 4000})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

} // namespace
