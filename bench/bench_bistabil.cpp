// The cost of each operation of a time step, measured inside a running gas: every iteration
// is one real step, and only the operation under test is timed, so that its inputs (and the
// branches they take) are those of a real run, never the same state over and over.
#include "bistabil.hpp"
#include "experiment.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace {

using clock = std::chrono::steady_clock;

// Past the first few hundred steps, when the drift of the initial velocities has gone.
void settle(bistabil& gas) {
    for (int s = 0; s < 500; ++s) {
        gas.step();
    }
}

// The best plain loop over all pairs, to measure the grid against: the squared distance
// first, against a cut a little above (2R)^2 that can only let pairs through, and only then
// the exact distance and the pair's treatment. Same pairs, same order: the same result as
// changespeedallpairs(), which takes the square root of every pair.
void strongallpairs(bistabil& gas) {
    const double reach = 2.0 * gas.R;
    const double quick = reach * reach * (1.0 + 1e-9);
    const double* const x = gas.r.x.get();
    const double* const y = gas.r.y.get();
    const double* const z = gas.r.z.get();
    const int n = gas.n;
    for (int i = 0; i < n - 1; ++i) {
        const double xi = x[i], yi = y[i], zi = z[i];
        for (int j = i + 1; j < n; ++j) {
            const double dx = xi - x[j], dy = yi - y[j], dz = zi - z[j];
            if (dx * dx + dy * dy + dz * dz <= quick) {
                gas.collide(i, j, centredistance(gas.r, i, j));
            }
        }
    }
}

enum class phase { allpairs, strong, grid, walls, flight, onepass, step };

// One step as the run takes it, timing one phase of it (or all of it).
double timedstep(bistabil& gas, phase timed) {
    if (timed == phase::step) {
        const auto t0 = clock::now();
        gas.step();
        return std::chrono::duration<double>(clock::now() - t0).count();
    }
    gas.px1 = gas.px2 = gas.py1 = gas.py2 = gas.pz1 = gas.pz2 = gas.Ek = gas.vir = 0;
    const auto t0 = clock::now();
    if (timed == phase::allpairs) {
        gas.changespeedallpairs();
    } else if (timed == phase::strong) {
        strongallpairs(gas);
    } else {
        gas.changespeed();
    }
    const auto t1 = clock::now();
    if (timed == phase::onepass) {
        gas.wallsandflight(gas.dt);
    } else {
        gas.changespeedwall();
    }
    const auto t2 = clock::now();
    if (timed != phase::onepass) {
        gas.Verle(gas.dt);
    }
    const auto t3 = clock::now();
    benchmark::DoNotOptimize(gas.Ek);
    const auto span = timed == phase::walls || timed == phase::onepass ? t2 - t1
                      : timed == phase::flight                         ? t3 - t2
                                                                       : t1 - t0;
    return std::chrono::duration<double>(span).count();
}

void BM_Step(benchmark::State& state, phase timed) {
    bistabil gas(1);
    settle(gas);
    for (auto _ : state) {
        state.SetIterationTime(timedstep(gas, timed));
    }
}
BENCHMARK_CAPTURE(BM_Step, contacts_allpairs, phase::allpairs)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, contacts_allpairs_squaredfirst, phase::strong)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, contacts_grid, phase::grid)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, walls, phase::walls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, flight, phase::flight)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, walls_and_flight_in_one_pass, phase::onepass)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, whole_step, phase::step)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One whole step as the page takes it, through the experiment's block: the native figure
// beside the browser's (web/bench.mjs times the same steps of the same gas in WebAssembly).
void BM_BlockStep(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    block b(gas);
    for (auto _ : state) {
        b.step();
    }
    benchmark::DoNotOptimize(b.close());
}
BENCHMARK(BM_BlockStep)->Unit(benchmark::kMicrosecond);

// Swallows the report of a whole run.
struct nullbuf : std::streambuf {
    int overflow(int c) override { return c; }
};

// A whole run with the best plain all-pairs loop: every step the same operations as the
// program's, the contact search replaced (the pressures, a few operations a step, left out).
void referencerun(bistabil& gas) {
    for (int t = 0; t < blocks * blocksteps; ++t) {
        gas.px1 = gas.px2 = gas.py1 = gas.py2 = gas.pz1 = gas.pz2 = gas.Ek = 0;
        strongallpairs(gas);
        gas.changespeedwall();
        gas.Verle(gas.dt);
    }
}

bool samestate(const bistabil& a, const bistabil& b) {
    const auto same = [&a](const double* p, const double* q) {
        return std::memcmp(p, q, a.n * sizeof(double)) == 0;
    };
    return same(a.r.x.get(), b.r.x.get()) && same(a.r.y.get(), b.r.y.get()) &&
           same(a.r.z.get(), b.r.z.get()) && same(a.v.x.get(), b.v.x.get()) &&
           same(a.v.y.get(), b.v.y.get()) && same(a.v.z.get(), b.v.z.get());
}

// The program's whole run (report included, into nothing) and the reference run from the
// same seed, side by side in one process; they must end in the same state.
void BM_WholeRun(benchmark::State& state) {
    nullbuf discard;
    std::streambuf* const shown = std::cout.rdbuf(&discard);
    double program = 0, reference = 0;
    for (auto _ : state) {
        bistabil gas(1), plain(1);
        const auto t0 = clock::now();
        gas.cycle();
        const auto t1 = clock::now();
        referencerun(plain);
        const auto t2 = clock::now();
        if (!samestate(gas, plain)) {
            state.SkipWithError("the grid and the all-pairs loop parted");
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        program += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t2 - t1).count();
    }
    std::cout.rdbuf(shown);
    state.counters["allpairs_ms"] = 1e3 * reference / static_cast<double>(state.iterations());
    state.counters["times_faster"] = reference / program;
}
BENCHMARK(BM_WholeRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
