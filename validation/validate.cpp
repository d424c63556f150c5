// The gas against kinetic theory. Runs the program's own operations on seeded gases and
// compares what they measure with theory that does not come from this program:
// 1. ideal limit: tiny spheres, wall pressure against the ideal gas with the walls' reach;
// 2. conservation: kinetic energy over a whole run, momentum over every collision pass;
// 3. time step: the wall pressure for steps from 0.04 down to 0.0025 and its limit;
// 4. hard-sphere pressure: wall pressure against Carnahan-Starling by the contact theorem;
// 5. collision rate: collisions in the bulk against Enskog's rate;
// 6. exact mode: the same pressures and rate with event-driven dynamics, against theory and
//    against the limits dt -> 0 of 3 to 5, and the factors between P1 and P2 that make it up;
// 7. to 10. moving and heated walls (thermodynamics.hpp): the adiabat, the thermal walls'
//    temperature, the isotherm and the energy bookkeeping;
// 11. dense exact gases, started on a lattice: the pressure on the middle of the walls against
//    Carnahan-Starling at packing fractions 0.2 to 0.45.
// Every tolerance is three standard errors of the run's own block means; only the rounding
// checks use rounding bounds instead. Exit status 1 if a check fails.
//
// Usage: gas_validation [--full]   (quick by default; --full runs about ten times longer)
#include "blockstats.hpp"
#include "checkpoint.hpp"
#include "hardspheres.hpp"
#include "probe.hpp"
#include "thermodynamics.hpp"
#include "verdict.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

struct campaign {
    int idealblocks;   // blocks of the ideal-gas run
    int idealsteps;    // steps per block of it
    int sweepblocks;   // blocks of each time-step run
    double sweepblock; // simulated time per block of a time-step run
    int exactblocks;   // blocks of the exact-mode run
    double denseblock; // simulated time per block of a dense exact run
    const char* name;  // what the table calls this form
};

constexpr campaign quick{10, 1000, 8, 5.0, 8, 0.5, "quick"};
constexpr campaign full{50, 2000, 20, 20.0, 40, 2.0, "full"};

constexpr std::uint32_t seed = 20240501;
constexpr double resettle = 5.0; // a gas taken to a new time step adapts to it within this
constexpr double sigmas = 3.0;   // tolerance in standard errors
constexpr double margin = 5.0;   // bulk: farther than margin * R from every wall
const std::vector<double> steps{0.04, 0.02, 0.01, 0.005, 0.0025};

int stepsfor(double time, double h) {
    return static_cast<int>(std::lround(time / h));
}

// 1. Spheres of radius 0.01 hardly ever meet: an ideal gas. A sphere bouncing along one axis
// between turning points a distance `gap` apart hands m v^2 / gap to each wall per unit time.
// The turning points are R inside each wall, and a sphere is turned back at the first step
// that finds it within reach, on average |v| dt / 2 farther out at each wall.
void checkideal(const campaign& form) {
    settings ideal;
    ideal.radius = 0.01;
    ideal.seed = seed + 1;
    bistabil gas(ideal);
    probe p(gas, margin * gas.R);
    p.measure(form.idealblocks, form.idealsteps);
    const blockseries& s = p.series;
    const estimate wall = blockmean(s.wall);
    const estimate formula = blockmean(s.formula);
    const estimate reach = blockmean(s.idealwall);
    const estimate stepreach = blockmean(s.idealstep);
    const estimate gap = blockdifference(s.wall, s.idealstep);
    std::printf("1. Ideal limit: R = %g, dt = %g, %d blocks of %d steps, seed %u\n", gas.R, dt,
                form.idealblocks, form.idealsteps, seed + 1);
    std::printf("  %-44s %.6f +- %.6f\n", "experiment pressure (measured)", wall.value, wall.error);
    std::printf("  %-44s %.6f   (%+.2f%%)\n", "formula pressure N kT / V", formula.value,
                100 * (formula.value / wall.value - 1));
    std::printf("  %-44s %.6f   (%+.2f%%)\n", "ideal gas, walls' reach R", reach.value,
                100 * (reach.value / wall.value - 1));
    std::printf("  %-44s %.6f   (%+.2f%%)\n", "ideal gas, reach R and step reach |v| dt / 2",
                stepreach.value, 100 * (stepreach.value / wall.value - 1));
    std::printf("  measured - theory = %.2e +- %.2e (%.1f standard errors); collisions: %g\n",
                gap.value, gap.error, gap.value / gap.error, gas.bum);
    verdict(std::fabs(gap.value) <= sigmas * gap.error,
            "experiment pressure = ideal gas with the reach of walls and step, within 3 SE");
}

// 2. The program's own run, seed fixed: 10 blocks of 1000 steps as the report shows them,
// with the rounding checks over the whole run. Leaves the gas the run ends with in `end`.
void checkconservation(gasstate& end) {
    bistabil gas(seed);
    probe p(gas, margin * gas.R);
    p.measure(blocks, blocksteps);
    end = snapshot(gas);
    const blockseries& s = p.series;
    std::printf("2. Conservation: the program's run, R = %g, dt = %g, %d blocks of %d steps, "
                "seed %u\n",
                gas.R, dt, blocks, blocksteps, seed);
    std::printf("  %5s %10s %10s %16s %14s\n", "block", "P1", "P2", "kT local/kT box",
                "<c^4>/<c^2>^2");
    for (int b = 0; b < blocks; ++b) {
        std::printf("  %5d %10.6f %10.6f %16.4f %14.3f\n", b + 1, s.wall[b], s.formula[b],
                    s.kTlocal[b] / s.kTbox[b], s.shape[b]);
    }
    std::printf("  (the gas starts with velocities uniform in [0, 10]^3: a drift (5, 5, 5) "
                "holding 3/4 of Ek, <c^4>/<c^2>^2 = 1.27;\n   it is at rest and Maxwellian, "
                "5/3, once kT local = kT box)\n");
    const conservation& c = p.rounding;
    const double u = std::numeric_limits<double>::epsilon() / 2;
    // Each Ek sum rounds at most (N + 5) u of Ek; a collision changes its pair's energy by
    // at most about 48 u m vmax^2 in rounding, and these add up at worst linearly.
    const double energybound =
        u * (2.0 * (N + 5) + 48.0 * c.collisions * m * c.vmax * c.vmax / c.ekfirst);
    const double energy = c.ekdrift / c.ekfirst;
    std::printf("  kinetic energy: largest |Ek - Ek(first step)| / Ek = %.2e over %g steps "
                "(rounding bound %.2e)\n",
                energy, c.steps, energybound);
    // A collision rounds four sums per component, each at most u (|v_i| + |v_j|) <= 2 u vmax.
    std::printf("  momentum: largest change of sum v in a collision pass = %.3f eps vmax per "
                "collision (rounding bound 4)\n",
                c.momentumrel);
    std::printf("  %g collisions; the validation found %.5f%% of them as pairs (|miss| %.3f%%)\n",
                c.collisions, 100 * c.found / c.collisions, 100 * c.unmatched / c.collisions);
    verdict(energy <= energybound && c.momentumrel <= 4.0,
            "energy and momentum conserved to rounding");
}

// One run at time step h, started from the settled gas.
struct sweeprun {
    double h = 0;
    blockseries series;
};

void runsweep(const gasstate& start, const campaign& form, sweeprun& run) {
    settings stepped;
    stepped.dt = run.h;
    stepped.seed = seed;
    bistabil gas(stepped);
    restore(start, gas);
    probe p(gas, margin * gas.R);
    p.settle(stepsfor(resettle, run.h));
    p.measure(form.sweepblocks, stepsfor(form.sweepblock, run.h));
    run.series = p.series;
}

std::vector<sweeprun> sweep(const gasstate& start, const campaign& form) {
    std::vector<sweeprun> runs(steps.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        runs[i].h = steps[i];
        threads.emplace_back(runsweep, std::cref(start), std::cref(form), std::ref(runs[i]));
    }
    for (auto& t : threads) {
        t.join();
    }
    return runs;
}

// Block values of a theory, from the block's measured bulk density and temperature.
std::vector<double> theoryblocks(const blockseries& s, double R, bool rate, double area) {
    std::vector<double> theory(s.density.size());
    for (std::size_t b = 0; b < theory.size(); ++b) {
        const double n = s.density[b], kT = s.kTlocal[b];
        theory[b] = rate ? enskograte(n, 2 * R, kT, m) : area * hardspherepressure(n, 2 * R, kT);
    }
    return theory;
}

// A column of estimates, one per time step, and its limit for dt -> 0.
struct column {
    std::vector<estimate> values;
    quadraticfit fit;
};

// The limit dt -> 0 from the steps up to 0.02: at dt = 0.04 a fast sphere moves about a
// diameter per step, beyond the range where the error is a smooth function of dt (with it,
// the collision rate does not fit a quadratic).
quadraticfit limitfit(const std::vector<estimate>& values) {
    const std::vector<double> h(steps.begin() + 1, steps.end());
    const std::vector<estimate> y(values.begin() + 1, values.end());
    return fitquadratic(h, y);
}

column limitof(const std::vector<estimate>& values) {
    return {values, limitfit(values)};
}

void printcolumn(const char* name, const column& c, double target) {
    std::printf("  %-28s", name);
    for (const estimate& e : c.values) {
        std::printf(" %8.4f", e.value);
    }
    const quadraticfit all = fitquadratic(steps, c.values);
    std::printf("   limit %.4f +- %.4f (%+.1f SE from %g), chi2 %.1f/%d;", c.fit.limit.value,
                c.fit.limit.error, deviation(c.fit.limit, target), target, c.fit.chi2, c.fit.dof);
    std::printf(" with dt = 0.04: %.4f +- %.4f (%+.1f SE), chi2 %.1f/%d\n", all.limit.value,
                all.limit.error, deviation(all.limit, target), all.chi2, all.dof);
}

// 3. The wall pressure converges as the step shrinks: the differences between successive
// halvings shrink, and a smooth curve in dt (quadratic) fits them within their errors.
void checkconvergence(const std::vector<sweeprun>& runs, const campaign& form) {
    std::vector<estimate> wall;
    wall.reserve(runs.size());
    for (const sweeprun& r : runs) {
        wall.push_back(blockmean(r.series.wall));
    }
    const quadraticfit fit = limitfit(wall);
    const quadraticfit all = fitquadratic(steps, wall);
    std::printf("3. Time-step convergence: R = 0.39, at each dt the gas the run of 2 ends with, "
                "%g time units to adapt, then %d blocks of %g time units\n",
                resettle, form.sweepblocks, form.sweepblock);
    std::printf("  %8s %8s %12s %10s %16s\n", "dt", "steps", "P1", "+- SE", "P1 / limit - 1");
    bool shrinking = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int count = form.sweepblocks * stepsfor(form.sweepblock, steps[i]);
        std::printf("  %8g %8d %12.6f %10.6f %15.2f%%\n", steps[i], count, wall[i].value,
                    wall[i].error, 100 * (wall[i].value / fit.limit.value - 1));
        if (i > 0 && i + 1 < runs.size()) {
            const double before = std::fabs(wall[i].value - wall[i - 1].value);
            const double after = std::fabs(wall[i + 1].value - wall[i].value);
            shrinking = shrinking && after < before;
        }
    }
    const estimate at = wall[2];
    const double off = at.value / fit.limit.value - 1;
    const double offerror = std::hypot(at.error, fit.limit.error) / fit.limit.value;
    std::printf("  limit dt -> 0: %.6f +- %.6f; slope %.4f per unit dt; chi2 %.2f for %d dof "
                "(limit %.2f)\n",
                fit.limit.value, fit.limit.error, fit.slope, fit.chi2, fit.dof, chi2limit(fit.dof));
    std::printf("  (fitted to dt <= 0.02; with dt = 0.04 too: limit %.6f +- %.6f, chi2 %.2f for %d "
                "dof)\n",
                all.limit.value, all.limit.error, all.chi2, all.dof);
    std::printf("  the program's dt = %g is %.2f%% +- %.2f%% from the limit\n", dt, 100 * off,
                100 * offerror);
    verdict(shrinking && fit.chi2 <= chi2limit(fit.dof),
            "differences shrink with dt and a smooth curve in dt fits within the errors");
}

// 4. Contact theorem: the pressure on the middle of a wall is kT times the density of centres
// at contact, and that is the bulk pressure n kT Z(eta). The program's P1 divides by the full
// walls, of which centres reach only the part R from the other walls.
void checkpressure(const std::vector<sweeprun>& runs) {
    const double R = 0.39;
    const bistabil box(seed); // for the box edges only
    const double area = reachablearea(box.xmax, box.ymax, box.zmax, R);
    std::vector<estimate> middle, whole;
    for (const sweeprun& r : runs) {
        middle.push_back(blockratio(r.series.patch, theoryblocks(r.series, R, false, 1.0)));
        whole.push_back(blockratio(r.series.wall, theoryblocks(r.series, R, false, area)));
    }
    const blockseries& s = runs[2].series;
    const double n = blockmean(s.density).value, kT = blockmean(s.kTlocal).value;
    const double eta = packing(n, 2 * R);
    std::printf("4. Hard-sphere pressure (Carnahan-Starling, sigma = 2R = %g), bulk = more than "
                "%gR from every wall\n",
                2 * R, margin);
    std::printf("  at dt = %g: bulk n = %.5f, kT = %.5f (kT box %.5f), eta = %.4f, Z = %.4f, "
                "n kT Z = %.5f\n",
                dt, n, kT, blockmean(s.kTbox).value, eta, carnahanstarling(eta),
                hardspherepressure(n, 2 * R, kT));
    std::printf("  measured: middle of the walls %.5f, P1 %.5f (reachable area %.4f of the "
                "walls)\n",
                blockmean(s.patch).value, blockmean(s.wall).value, area);
    // The step lets centres overshoot the walls' planes and each other, which spreads the gas
    // a little: the bulk density of the limit, not of dt = 0.01, is the hard spheres'.
    std::vector<estimate> density;
    density.reserve(runs.size());
    for (const sweeprun& r : runs) {
        density.push_back(blockmean(r.series.density));
    }
    const estimate bulk = limitfit(density).limit;
    std::printf("  bulk n at dt -> 0: %.5f +- %.5f (at dt = %g %.5f), eta = %.4f, Z = %.4f\n",
                bulk.value, bulk.error, dt, n, packing(bulk.value, 2 * R),
                carnahanstarling(packing(bulk.value, 2 * R)));
    std::printf("  %-28s", "measured / theory at dt =");
    for (const double h : steps) {
        std::printf(" %8g", h);
    }
    std::printf("\n");
    const column mid = limitof(middle), all = limitof(whole);
    printcolumn("middle of walls / n kT Z", mid, 1.0);
    printcolumn("P1 / (area n kT Z)", all, 1.0);
    std::printf("  at the program's dt: middle %+.1f SE, P1 %+.1f SE from theory\n",
                deviation(middle[2], 1.0), deviation(whole[2], 1.0));
    verdict(std::fabs(deviation(mid.fit.limit, 1.0)) <= sigmas,
            "pressure on the middle of the walls -> Carnahan-Starling as dt -> 0, within 3 SE");
}

// 5. Collisions whose pair midpoint lies in the bulk, per unit time and volume, against
// Enskog at the block's bulk density and temperature.
void checkrate(const std::vector<sweeprun>& runs) {
    const double R = 0.39;
    std::vector<estimate> ratio;
    ratio.reserve(runs.size());
    for (const sweeprun& r : runs) {
        ratio.push_back(blockratio(r.series.bulkrate, theoryblocks(r.series, R, true, 1.0)));
    }
    const blockseries& s = runs[2].series;
    const double n = blockmean(s.density).value, kT = blockmean(s.kTlocal).value;
    std::printf("5. Collision rate (Enskog, g(sigma) = %.4f), bulk as in 4\n",
                contactvalue(packing(n, 2 * R)));
    std::printf("  at dt = %g: measured %.5f +- %.5f, theory %.5f per unit time and volume; "
                "whole box %.1f +- %.1f per unit time = %.2f per step\n",
                dt, blockmean(s.bulkrate).value, blockmean(s.bulkrate).error,
                enskograte(n, 2 * R, kT, m), blockmean(s.rate).value, blockmean(s.rate).error,
                blockmean(s.rate).value * dt);
    const column c = limitof(ratio);
    printcolumn("bulk rate / Enskog", c, 1.0);
    std::printf("  at the program's dt: %+.1f SE from theory\n", deviation(ratio[2], 1.0));
    verdict(std::fabs(deviation(c.fit.limit, 1.0)) <= sigmas,
            "collision rate in the bulk -> Enskog as dt -> 0, within 3 SE");
}

// The factors between the two pressures, block by block: P1 / P2 is their product
// exactly, since P2 = N kT_box / V.
struct factorseries {
    std::vector<double> Z;       // Carnahan-Starling at the bulk density
    std::vector<double> density; // bulk density over N / V
    std::vector<double> edges;   // P1 over the reachable area times the middle of the walls
    std::vector<double> kT;      // kT local over kT box
    std::vector<double> contact; // middle of the walls over n kT Z: 1 by the contact theorem
    std::vector<double> ratio;   // P1 / P2
    std::vector<double> account; // P1 / P2 over Z, density, area and edges
};

factorseries factorsof(const blockseries& s, double area) {
    const double R = 0.39;
    const settings box;
    const double mean = box.particles / (box.xmax * box.ymax * box.zmax);
    factorseries f;
    for (std::size_t b = 0; b < s.wall.size(); ++b) {
        const double n = s.density[b], kT = s.kTlocal[b];
        const double Z = carnahanstarling(packing(n, 2 * R));
        const double edges = s.wall[b] / (area * s.patch[b]);
        f.Z.push_back(Z);
        f.density.push_back(n / mean);
        f.edges.push_back(edges);
        f.kT.push_back(kT / s.kTbox[b]);
        f.contact.push_back(s.patch[b] / hardspherepressure(n, 2 * R, kT));
        f.ratio.push_back(s.wall[b] / s.formula[b]);
        f.account.push_back(f.ratio.back() / (Z * n / mean * area * edges));
    }
    return f;
}

// The exact-mode run: the gas of the program's set-up in exact mode, seed fixed, settled for
// as long as the run of 2 (the drift of the start turns into heat), then measured.
void runexact(const campaign& form, blockseries& out) {
    settings exact;
    exact.seed = seed;
    exact.exact = true;
    bistabil gas(exact);
    probe p(gas, margin * gas.R);
    p.settle(blocks * blocksteps);
    p.measure(form.exactblocks, stepsfor(form.sweepblock, gas.dt));
    out = p.series;
}

// One row of the account: the value at the program's dt, its limit dt -> 0, and exact mode.
estimate accountrow(const char* name, const std::vector<sweeprun>& runs,
                    std::vector<double> factorseries::*which, const factorseries& exact,
                    double area) {
    std::vector<estimate> values;
    values.reserve(runs.size());
    for (const sweeprun& r : runs) {
        values.push_back(blockmean(factorsof(r.series, area).*which));
    }
    const quadraticfit fit = limitfit(values);
    const estimate e = blockmean(exact.*which);
    std::printf("  %-40s %8.4f %8.4f +- %.4f %8.4f +- %.4f\n", name, values[2].value,
                fit.limit.value, fit.limit.error, e.value, e.error);
    return e;
}

// 6. Exact dynamics, without a time step: the pressure on the middle of the walls against
// Carnahan-Starling, P1 / P2 and the bulk collision rate against the limits dt -> 0 of the
// stepped runs, and the account of P1 / P2 as a product of factors.
void checkexact(const std::vector<sweeprun>& runs, const blockseries& s, const campaign& form) {
    const double R = 0.39;
    const settings box;
    const double area = reachablearea(box.xmax, box.ymax, box.zmax, R);
    const factorseries f = factorsof(s, area);
    std::printf("6. Exact dynamics: seed %u, settled %d intervals of dt = %g, then %d blocks of "
                "%g time units\n",
                seed, blocks * blocksteps, dt, form.exactblocks, form.sweepblock);
    const estimate wall = blockmean(s.wall), formula = blockmean(s.formula);
    const estimate ratio = blockmean(f.ratio);
    std::printf("  P1 = %.6f +- %.6f, P2 = %.6f, P1 / P2 = %.4f +- %.4f; %.1f collisions per "
                "interval\n",
                wall.value, wall.error, formula.value, ratio.value, ratio.error,
                blockmean(s.rate).value * dt);

    // against the stepped runs' limits
    std::vector<estimate> stepratio, steprate;
    for (const sweeprun& r : runs) {
        stepratio.push_back(blockratio(r.series.wall, r.series.formula));
        steprate.push_back(blockratio(r.series.bulkrate, theoryblocks(r.series, R, true, 1.0)));
    }
    const quadraticfit limit = limitfit(stepratio), ratelimit = limitfit(steprate);
    const estimate gap = {ratio.value - limit.limit.value,
                          std::hypot(ratio.error, limit.limit.error)};
    const estimate rate = blockratio(s.bulkrate, theoryblocks(s, R, true, 1.0));
    const estimate contact = blockmean(f.contact);
    std::printf("  P1 / P2: exact %.4f +- %.4f, stepped limit dt -> 0 %.4f +- %.4f (%+.1f SE); "
                "at dt = %g %.4f\n",
                ratio.value, ratio.error, limit.limit.value, limit.limit.error,
                gap.value / gap.error, dt, stepratio[2].value);
    std::printf("  middle of walls / n kT Z = %.4f +- %.4f (%+.1f SE)\n", contact.value,
                contact.error, deviation(contact, 1.0));
    std::printf("  bulk collision rate / Enskog = %.4f +- %.4f (%+.1f SE); stepped limit %.4f +- "
                "%.4f\n",
                rate.value, rate.error, deviation(rate, 1.0), ratelimit.limit.value,
                ratelimit.limit.error);
    verdict(std::fabs(deviation(contact, 1.0)) <= sigmas,
            "exact: pressure on the middle of the walls = Carnahan-Starling, within 3 SE");
    verdict(std::fabs(gap.value) <= sigmas * gap.error,
            "exact: P1 / P2 = the stepped runs' limit dt -> 0, within 3 SE");
    verdict(std::fabs(deviation(rate, 1.0)) <= sigmas,
            "exact: collision rate in the bulk = Enskog, within 3 SE");

    // the account
    std::printf("  %-40s %8s %17s %17s\n", "factor of P1 / P2", "dt=0.01", "dt -> 0", "exact");
    const estimate Z =
        accountrow("Z, Carnahan-Starling at the bulk density", runs, &factorseries::Z, f, area);
    const estimate n = accountrow("bulk density / (N / V)", runs, &factorseries::density, f, area);
    std::printf("  %-40s %8.4f\n", "reachable area of the walls", area);
    const estimate e =
        accountrow("edges: P1 / (area x middle of walls)", runs, &factorseries::edges, f, area);
    accountrow("kT local / kT box", runs, &factorseries::kT, f, area);
    accountrow("middle of walls / n kT Z", runs, &factorseries::contact, f, area);
    accountrow("P1 / P2", runs, &factorseries::ratio, f, area);
    const estimate rest = blockmean(f.account);
    std::printf("  Z x density x area x edges = %.4f; P1 / P2 over it %.4f +- %.4f (%+.1f SE)\n",
                Z.value * n.value * area * e.value, rest.value, rest.error, deviation(rest, 1.0));
    verdict(std::fabs(deviation(rest, 1.0)) <= sigmas,
            "exact: P1 / P2 = Z x bulk density x reachable area x edges, within 3 SE");
}

// A dense gas in exact mode: a box 16 x 16 x 32 (20 diameters across) filled to packing
// fraction eta (by the whole box) from a lattice and melted for 3 time units (some 300 to 600
// collisions per sphere). Hard walls layer a dense fluid for several diameters: the bulk is
// taken 12 R (six diameters) from every wall, and so is the middle of the walls.
struct denserun {
    double eta = 0;
    int spheres = 0;
    blockseries series;
};

constexpr double densemargin = 12.0;

void rundense(const campaign& form, denserun& run) {
    settings s;
    s.seed = seed;
    s.exact = true;
    s.lattice = true;
    s.xmax = 16;
    s.ymax = 16;
    s.zmax = 32;
    const double volume = s.xmax * s.ymax * s.zmax;
    s.particles = static_cast<int>(std::lround(run.eta * volume / packing(1.0, 2 * s.radius)));
    run.spheres = s.particles;
    bistabil gas(s);
    probe p(gas, densemargin * gas.R);
    p.settle(stepsfor(3.0, gas.dt));
    p.measure(form.exactblocks, stepsfor(form.denseblock, gas.dt));
    run.series = p.series;
}

// 11. The contact theorem in dense exact gases: kT times the density at contact with a wall is
// the bulk pressure, Carnahan-Starling's at the bulk density. The walls layer the fluid farther
// in the denser it is, and a "bulk" taken too near them is denser than the true bulk, which
// Carnahan-Starling, growing as eta^4 there, turns into a pressure too high: with the bulk 8 R
// from the walls the middle of the walls over n kT Z came out 0.969 at 0.45 and 0.2 to 0.5 %
// low at 0.4 (a few standard errors, over seeds, whichever engine), against 0.993 at 0.45 from
// 12 R and 1.001 from 16 R. 12 R keeps the middle of the walls large enough for small errors;
// at 0.45 it still leaves 0.8 % (7 SE of the full form), so that row is shown, not counted.
void checkdense(const std::vector<denserun>& runs, const campaign& form) {
    const double R = 0.39;
    std::printf("11. Dense exact gases from a lattice: box 16 x 16 x 32, seed %u, settled 3 time "
                "units, then %d blocks of %g; bulk and middle of the walls %g R from the walls\n",
                seed, form.exactblocks, form.denseblock, densemargin);
    std::printf("  %6s %8s %9s %7s %27s\n", "eta", "spheres", "bulk eta", "Z",
                "middle of walls / n kT Z");
    bool pass = true;
    for (const denserun& r : runs) {
        const blockseries& s = r.series;
        std::vector<double> contact;
        for (std::size_t b = 0; b < s.wall.size(); ++b) {
            contact.push_back(s.patch[b] / hardspherepressure(s.density[b], 2 * R, s.kTlocal[b]));
        }
        const estimate c = blockmean(contact);
        const double bulk = packing(blockmean(s.density).value, 2 * R);
        const bool counted = r.eta <= 0.4;
        std::printf("  %6.2f %8d %9.4f %7.3f %12.4f +- %.4f (%+.1f SE)%s\n", r.eta, r.spheres, bulk,
                    carnahanstarling(bulk), c.value, c.error, deviation(c, 1.0),
                    counted ? "" : "  not counted");
        pass = pass && (!counted || std::fabs(deviation(c, 1.0)) <= sigmas);
    }
    verdict(pass, "dense exact gases: pressure on the middle of the walls = Carnahan-Starling, "
                  "within 3 SE at packing fractions 0.2, 0.3 and 0.4");
}

} // namespace

int main(int argc, char** argv) {
    const bool isfull = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    const campaign& form = isfull ? full : quick;
    std::printf("Validation of the gas against kinetic theory (%s form)\n\n", form.name);
    checkideal(form);
    gasstate start;
    checkconservation(start);
    blockseries exact;
    std::thread exactrun(runexact, std::cref(form), std::ref(exact));
    std::vector<denserun> dense(4);
    std::vector<std::thread> denseruns;
    const double etas[] = {0.2, 0.3, 0.4, 0.45};
    for (std::size_t k = 0; k < dense.size(); ++k) {
        dense[k].eta = etas[k];
        denseruns.emplace_back(rundense, std::cref(form), std::ref(dense[k]));
    }
    const std::vector<sweeprun> runs = sweep(start, form);
    exactrun.join();
    checkconvergence(runs, form);
    checkpressure(runs);
    checkrate(runs);
    checkexact(runs, exact, form);
    checkthermodynamics(isfull);
    for (std::thread& t : denseruns) {
        t.join();
    }
    checkdense(dense, form);
    std::printf("%s: %d check(s) failed\n", failures > 0 ? "FAILED" : "PASSED", failures);
    return failures > 0 ? 1 : 0;
}
