// The cost of each operation of a time step, measured inside a running gas: every iteration
// is one real step, and only the operation under test is timed, so that its inputs (and the
// branches they take) are those of a real run, never the same state over and over.
#include "bistabil.hpp"
#include "experiment.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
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

enum class phase { allpairs, grid, walls, flight };

// One step as the run takes it, timing one phase of it.
double timedstep(bistabil& gas, phase timed) {
    gas.px1 = gas.px2 = gas.py1 = gas.py2 = gas.pz1 = gas.pz2 = gas.Ek = 0;
    const auto t0 = clock::now();
    if (timed == phase::allpairs) {
        gas.changespeedallpairs();
    } else {
        gas.changespeed();
    }
    const auto t1 = clock::now();
    gas.changespeedwall();
    const auto t2 = clock::now();
    gas.Verle(dt);
    const auto t3 = clock::now();
    benchmark::DoNotOptimize(gas.Ek);
    const auto span = timed == phase::walls ? t2 - t1 : timed == phase::flight ? t3 - t2 : t1 - t0;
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
BENCHMARK_CAPTURE(BM_Step, contacts_grid, phase::grid)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, walls, phase::walls)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Step, flight, phase::flight)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One whole step as the page takes it, through the experiment's block: the native figure
// beside the browser's (web/bench.mjs times the same steps of the same gas in WebAssembly).
void BM_BlockStep(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    block b(gas);
    for (auto _ : state) {
        b.step();
    }
    benchmark::DoNotOptimize(gas.P1);
}
BENCHMARK(BM_BlockStep)->Unit(benchmark::kMicrosecond);

// Swallows the report of a whole run.
struct nullbuf : std::streambuf {
    int overflow(int c) override { return c; }
};

void BM_WholeRun(benchmark::State& state, bool allpairs) {
    nullbuf discard;
    std::streambuf* const shown = std::cout.rdbuf(&discard);
    for (auto _ : state) {
        bistabil gas(1);
        gas.allpairs = allpairs;
        gas.cycle();
        benchmark::DoNotOptimize(gas.Psum);
    }
    std::cout.rdbuf(shown);
}
BENCHMARK_CAPTURE(BM_WholeRun, grid, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_WholeRun, allpairs, true)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
