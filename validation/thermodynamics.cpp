#include "thermodynamics.hpp"

#include "verdict.hpp"

#include "bistabil.hpp"
#include "blockstats.hpp"
#include "experiment.hpp"
#include "hardspheres.hpp"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr double sigmas = 3.0;      // tolerance in standard errors
constexpr double startkT = 1.0 / 3; // the default gas: components uniform in [0, 10]
constexpr std::uint32_t seed = 20240601;

long long stepsfor(double time, double dt) {
    return std::llround(time / dt);
}

void run(bistabil& gas, double time) {
    for (long long k = stepsfor(time, gas.dt); k > 0; --k) {
        gas.step();
    }
}

// Runs f(0) ... f(count - 1) side by side, one thread each.
void together(int count, const std::function<void(int)>& f) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(f, i);
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// The default gas, brought to rest at kT = 1/3: six thermal walls turn the start's drift into
// heat within a few wall transits, then reflect again and the gas settles on its own.
settings gasof(double radius, bool exact, std::uint32_t s) {
    settings c;
    c.radius = radius;
    c.exact = exact;
    c.dt = exact ? 0.1 : 0.01; // exact mode: only the sampling interval
    c.seed = s;
    c.walltemperature = schedule({{0, startkT}});
    c.thermalwalls = allwalls;
    return c;
}

void calm(bistabil& gas) {
    run(gas, 20);
    gas.thermal = 0;
    gas.heating = schedule();
    run(gas, 20);
}

// ---------------------------------------------------------------- 7. adiabat

// Compressed to half its length in `time` with every wall reflecting: the energy the piston
// gives is all the gas gains, so kT before and after are exact, no average needed.
double compress(const settings& c, double time) {
    bistabil gas(c);
    calm(gas);
    const double before = kTof(gas.Ek, gas.n);
    const double t0 = gas.clock();
    gas.piston = schedule({{t0, gas.zmax}, {t0 + time, gas.zmax / 2}});
    run(gas, time);
    return kTof(gas.Ek, gas.n) / before;
}

struct adiabatrow {
    double radius;
    bool exact;
    int seeds;
    double time;
    std::vector<double> ratios; // kT after / kT before, one per seed
};

// The theory leaves out the line tension along the box's twelve edges, which a rough estimate
// (the walls' tension times a diameter, along 470 units of edge) puts at about 0.1 % of the
// heating at R = 0.39: a measurement is held to three combined errors, its standard error and
// that allowance in quadrature.
constexpr double adiabatallowance = 1e-3;

void printadiabat(const std::vector<adiabatrow>& rows) {
    std::printf("7. Adiabat: the default gas at rest (kT = 1/3), every wall reflecting, compressed "
                "by the piston from z = 100 to 50\n");
    std::printf("  %6s %10s %5s %6s %20s %9s %9s %11s\n", "R", "dynamics", "seeds", "time",
                "kT after / before", "2^(2/3)", "theory", "off theory");
    for (const adiabatrow& r : rows) {
        const estimate measured = blockmean(r.ratios);
        const double sigma = 2 * r.radius;
        const walledgas a = walled(N, sigma, 10, 10, 100, 1), b = walled(N, sigma, 10, 10, 50, 1);
        const double theory = std::exp((a.entropy - b.entropy) / 1.5);
        const double off = measured.value / theory - 1;
        const double allowed = std::hypot(measured.error / theory, adiabatallowance);
        std::printf("  %6g %10s %5d %6g %10.5f +- %.5f %9.5f %9.5f %+8.3f %%\n", r.radius,
                    r.exact ? "exact" : "dt = 0.01", r.seeds, r.time, measured.value,
                    measured.error, std::pow(2.0, 2.0 / 3), theory, 100 * off);
        if (r.exact) {
            verdict(std::fabs(off) <= sigmas * allowed,
                    r.radius < 0.2 ? "exact, R = 0.1: T V^(2/3) constant, with the spheres' reach "
                                     "and size, within 3 combined errors"
                                   : "exact, R = 0.39: the hard-sphere adiabat, within 3 combined "
                                     "errors");
        }
    }
    std::printf("  (theory: (3/2) ln kT + S / N k constant, S of the walled gas from Carnahan-"
                "Starling and the walls' tension, good to about 0.1 %%;\n   the ideal gas in the "
                "volume the centres reach alone gives %.5f at R = 0.1 and %.5f at R = 0.39)\n\n",
                std::pow(99.8 / 49.8, 2.0 / 3), std::pow(99.22 / 49.22, 2.0 / 3));
}

// ---------------------------------------------------------------- 8. thermal walls

struct relaxation {
    bool exact;
    double dt;
    bool judged;            // a verdict, or shown for what the step does
    std::vector<double> kT; // of each block
};

// The gas of the fixed run, six thermal walls at kT_w from the start; kT of blocks of 2 time
// units once it has had 10 to relax.
void relax(double kTw, int blocks, relaxation& r) {
    settings c;
    c.exact = r.exact;
    c.dt = r.dt;
    c.seed = seed;
    c.walltemperature = schedule({{0, kTw}});
    c.thermalwalls = allwalls;
    bistabil gas(c);
    run(gas, 10);
    const long long per = stepsfor(2, gas.dt);
    for (int b = 0; b < blocks; ++b) {
        double energy = 0;
        for (long long k = 0; k < per; ++k) {
            gas.step();
            energy += gas.Ek;
        }
        r.kT.push_back(kTof(energy / static_cast<double>(per), gas.n));
    }
}

void printthermal(const std::vector<relaxation>& runs, double kTw) {
    std::printf(
        "8. Thermal walls: the default gas (kT = 1/3 and a drift) between six walls at kT_w "
        "= %g, %zu blocks of 2 time units after 10\n",
        kTw, runs[0].kT.size());
    for (const relaxation& r : runs) {
        const estimate e = blockmean(r.kT);
        char name[32];
        std::snprintf(name, sizeof name, r.exact ? "exact" : "dt = %g", r.dt);
        std::printf("  %-12s kT = %.5f +- %.5f (%+.1f SE from kT_w)\n", name, e.value, e.error,
                    deviation(e, kTw));
        if (r.judged) {
            verdict(std::fabs(deviation(e, kTw)) <= sigmas,
                    "the gas's kT relaxes to the walls' kT_w, within 3 SE");
        }
    }
    std::printf("  (at dt = 0.01 the step leaves the gas about 0.5 %% above kT_w: measured over "
                "three seeds of 100 blocks, gone at dt = 0.0025)\n\n");
}

// ---------------------------------------------------------------- 9. isotherm

// Exact, R = 0.39, the piston from 100 to 50 between a thermal floor and a thermal piston (side
// walls that reflect keep the gas from shearing as it flows with the piston): block by block,
// P1 V against the walled gas's theory at the block's mean height and own kT.
std::vector<blockrow> isotherm(double time, double blocktime) {
    settings c = gasof(0.39, true, seed);
    bistabil gas(c);
    calm(gas);
    gas.heating = schedule({{0, startkT}});
    gas.thermal = floorwall | 1u << pistonwall;
    const double t0 = gas.clock();
    gas.piston = schedule({{t0, 100}, {t0 + time, 50}});
    experiment e(gas, runlength{0, static_cast<int>(time / blocktime),
                                static_cast<int>(stepsfor(blocktime, gas.dt))});
    e.run();
    return e.rows();
}

void printisotherm(const std::vector<blockrow>& rows, double time, bool full) {
    std::printf("9. Isotherm: exact, R = 0.39, floor and piston thermal at kT = 1/3, the piston "
                "from 100 to 50 in %g time units, %zu blocks\n",
                time, rows.size());
    std::printf("  %8s %10s %12s %12s %10s\n", "height", "kT", "P1 V / N kT", "theory", "ratio");
    std::vector<double> ratio;
    int b = 0;
    for (const blockrow& r : rows) {
        const double height = r.volume / 100;
        const walledgas w = walled(N, 0.78, 10, 10, height, r.kT);
        const double measured = r.P1 * r.volume / (N * r.kT);
        const double theory = w.P1 * r.volume / (N * r.kT);
        ratio.push_back(measured / theory);
        if (b++ % (full ? 20 : 8) == 0 || b == static_cast<int>(rows.size())) {
            std::printf("  %8.3f %10.5f %12.5f %12.5f %10.4f\n", height, r.kT, measured, theory,
                        measured / theory);
        }
    }
    const estimate all = blockmean(ratio);
    const walledgas first = walled(N, 0.78, 10, 10, 100, startkT);
    const walledgas last = walled(N, 0.78, 10, 10, 50, startkT);
    std::printf("  theory P1 V / N kT from %.4f at z = 100 to %.4f at z = 50 (ideal gas: 1); "
                "measured / theory over all blocks %.4f +- %.4f (%+.1f SE)\n",
                first.P1 * 1e4 / (N * startkT), last.P1 * 5e3 / (N * startkT), all.value, all.error,
                deviation(all, 1.0));
    verdict(std::fabs(deviation(all, 1.0)) <= sigmas,
            "P1 V follows the hard-sphere equation of state of the walled box, within 3 SE");
}

// ---------------------------------------------------------------- 10. bookkeeping

// Ek(t) - Ek(0) against the work and heat the walls gave, at every step of a run that
// compresses, expands and heats and cools through its walls; rounding alone may part them.
void checkbookkeeping(bool full) {
    std::printf("10. Energy bookkeeping: piston 100 -> 60 -> 90 -> 70, floor thermal from kT 0.2 "
                "to 0.8 and back\n");
    bool pass = true;
    for (const bool exact : {false, true}) {
        settings c;
        c.seed = seed;
        c.exact = exact;
        c.piston = schedule({{0, 100}, {20, 60}, {50, 90}, {80, 70}});
        c.walltemperature = schedule({{0, 0.2}, {40, 0.8}, {80, 0.2}});
        bistabil gas(c);
        double start = 0;
        for (int i = 0; i < gas.n; ++i) {
            start += kinetic(gas.v.x[i], gas.v.y[i], gas.v.z[i], m);
        }
        double work = 0, heat = 0, worst = 0;
        const long long steps = stepsfor(full ? 100 : 90, gas.dt);
        for (long long k = 0; k < steps; ++k) {
            gas.step();
            work += gas.work;
            heat += gas.heat;
            worst = std::fmax(worst, std::fabs(gas.Ek - start - work - heat));
        }
        std::printf("  %-10s %lld steps: work %.4f, heat %.4f, Ek %.4f from %.4f; largest |Ek - "
                    "Ek(0) - work - heat| / Ek(0) = %.2e\n",
                    exact ? "exact" : "time step", steps, work, heat, gas.Ek, start, worst / start);
        // every Ek is a sum of N terms, each tally one of the step's contacts: some N eps
        pass = pass && worst <= 1e-12 * start;
    }
    verdict(pass, "Ek(t) - Ek(0) = work + heat at every step, to rounding (1e-12 of Ek(0))");
}

} // namespace

// Every long run at once, one thread each, then the tables in order.
int checkthermodynamics(bool full) {
    const int before = failures;
    std::vector<adiabatrow> adiabats = {{0.1, true, full ? 8 : 4, full ? 2000.0 : 1000.0, {}},
                                        {0.39, true, full ? 4 : 2, full ? 1000.0 : 400.0, {}}};
    if (full) {
        adiabats.push_back({0.1, false, 4, 1000.0, {}});
    }
    const double kTw = 0.5;
    const int blocks = full ? 100 : 20;
    std::vector<relaxation> relaxations = {
        {true, 0.1, true, {}}, {false, 0.0025, true, {}}, {false, 0.01, false, {}}};
    const double isotime = full ? 1000 : 400;
    std::vector<blockrow> isorows;

    std::vector<std::function<void()>> jobs;
    for (adiabatrow& r : adiabats) {
        r.ratios.resize(r.seeds);
        for (int i = 0; i < r.seeds; ++i) {
            jobs.emplace_back(
                [&r, i] { r.ratios[i] = compress(gasof(r.radius, r.exact, seed + i), r.time); });
        }
    }
    for (relaxation& r : relaxations) {
        jobs.emplace_back([&r, kTw, blocks] { relax(kTw, blocks, r); });
    }
    jobs.emplace_back([&] { isorows = isotherm(isotime, 10); });
    together(static_cast<int>(jobs.size()), [&](int i) { jobs[i](); });

    printadiabat(adiabats);
    printthermal(relaxations, kTw);
    printisotherm(isorows, isotime, full);
    checkbookkeeping(full);
    return failures - before;
}
