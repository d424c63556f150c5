// Cost per step of each operation of the gas, on the real gas after it has settled.
#include "bistabil.hpp"

#include <benchmark/benchmark.h>

namespace {

void settle(bistabil& gas) {
    for (int s = 0; s < 200; ++s) {
        gas.step();
    }
}

void BM_AllPairsSearch(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    for (auto _ : state) {
        gas.changespeedallpairs();
    }
}
BENCHMARK(BM_AllPairsSearch)->Unit(benchmark::kMicrosecond);

void BM_GridSearch(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    for (auto _ : state) {
        gas.changespeed();
    }
}
BENCHMARK(BM_GridSearch)->Unit(benchmark::kMicrosecond);

void BM_Walls(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    for (auto _ : state) {
        gas.changespeedwall();
    }
}
BENCHMARK(BM_Walls)->Unit(benchmark::kMicrosecond);

void BM_Verle(benchmark::State& state) {
    bistabil gas(1);
    settle(gas);
    for (auto _ : state) {
        gas.Verle(dt);
        benchmark::DoNotOptimize(gas.Ek);
    }
}
BENCHMARK(BM_Verle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
