// The piston and the thermal walls: single spheres worked out by hand, the draws of a thermal
// wall against the distribution they sample, and the energy bookkeeping of whole runs.
#include "bistabil.hpp"
#include "experiment.hpp"
#include "gasfixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

settings exactgas(int particles) {
    settings s;
    s.particles = particles;
    s.exact = true;
    s.seed = 1;
    return s;
}

TEST(Schedule, IsLinearBetweenItsPointsAndHoldsBeyondThem) {
    const schedule s({{0, 100}, {10, 50}, {30, 90}});
    struct Case {
        double t, value;
    } cases[] = {{-1, 100}, {0, 100}, {2, 90}, {10, 50}, {20, 70}, {25, 80}, {30, 90}, {1e9, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(s.value(c.t), c.value, 1e-12);
    }
    EXPECT_EQ(s.value(10), 50); // a point is met exactly
    EXPECT_EQ(s.lowest(), 50);
    EXPECT_EQ(s.highest(), 100);
    EXPECT_EQ(s.fastest(), 5);
    EXPECT_EQ(s.rate(2, 3), -5);
    EXPECT_NEAR(s.rate(9, 11), -1.5, 1e-12); // -5 for 1, then 2 for 1
    EXPECT_EQ(s.rate(30, 31), 0);
    EXPECT_EQ(schedule({{5, 1}, {6, 2}}).rate(1, 2), 0);
    EXPECT_EQ(s.mean(2, 3), 87.5);
    EXPECT_NEAR(s.mean(8, 12), 53.5, 1e-12); // 55 for 2, then 52 for 2
    EXPECT_EQ(s.mean(30, 40), 90);
    EXPECT_EQ(s.nextchange(10), 30);
    EXPECT_EQ(s.nextchange(30), std::numeric_limits<double>::infinity());
}

TEST(Draws, TheLogarithmAgreesWithTheLibrarysToTheLastBits) {
    std::mt19937 g(5);
    double worst = 0;
    for (int k = 0; k < 100000; ++k) {
        const double x = std::ldexp(uniform(g) + 0.5, static_cast<int>(g() % 2100) - 1070);
        const double want = std::log(x);
        worst = std::fmax(worst, std::fabs(portablelog(x) - want) / std::fabs(want));
    }
    EXPECT_LT(worst, 4e-16);
    EXPECT_EQ(portablelog(1.0), 0.0);
    EXPECT_NEAR(portablelog(0x1p-1074), -744.44007192138126, 1e-12); // the least subnormal
}

// A thermal wall samples p(v_n) ∝ v_n exp(-v_n^2 / 2s^2) into the box and Gaussians along it:
// mean normal speed s sqrt(pi / 2), mean square 2 s^2, P(v_n < s) = 1 - exp(-1/2); tangential
// mean 0 and variance s^2. Each mean is held to five standard errors of its own sample.
TEST(Draws, AThermalWallSendsSpheresBackFluxWeighted) {
    struct Case {
        double kT;
        int normal, side;
        double wallspeed;
    } cases[] = {{0.5, 2, 0, 0}, {2.0, 0, 1, 0}, {1.0, 2, 1, -3.0}};
    constexpr int draws = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kT);
        std::mt19937 g(17);
        const double s = std::sqrt(c.kT / m);
        double n1 = 0, n2 = 0, slow = 0, t1 = 0, t2 = 0, t4 = 0;
        for (int k = 0; k < draws; ++k) {
            double v[3];
            thermalvelocity(g, c.kT, m, c.normal, c.side, c.wallspeed, v);
            const double in = (c.side == 0 ? 1 : -1) * (v[c.normal] - c.wallspeed);
            ASSERT_GE(in, 0);
            n1 += in;
            n2 += in * in;
            slow += in < s ? 1 : 0;
            const double t = v[(c.normal + 1) % 3];
            t1 += t;
            t2 += t * t;
            t4 += v[(c.normal + 2) % 3] * v[(c.normal + 2) % 3];
        }
        const double root = std::sqrt(static_cast<double>(draws));
        const double mean = n1 / draws;
        EXPECT_NEAR(mean, s * std::sqrt(pi / 2), 5 * s * std::sqrt(2 - pi / 2) / root);
        EXPECT_NEAR(n2 / draws, 2 * s * s, 5 * 2 * s * s / root); // v_n^2 / 2s^2 is exponential
        const double p = 1 - std::exp(-0.5);
        EXPECT_NEAR(slow / draws, p, 5 * std::sqrt(p * (1 - p)) / root);
        EXPECT_NEAR(t1 / draws, 0, 5 * s / root);
        EXPECT_NEAR(t2 / draws, s * s, 5 * std::sqrt(2.0) * s * s / root);
        EXPECT_NEAR(t4 / draws, s * s, 5 * std::sqrt(2.0) * s * s / root);
    }
}

// ---------------------------------------------------------------- one sphere, time step

// The piston moving at u: contact at its reach while v_z > u, then v_z' = 2u - v_z; the
// sphere gives the wall 2 m (v_z - u), and the wall does the work 2 m u (u - v_z) on it.
TEST(Piston, ReflectsInItsOwnFrameAndDoesWork) {
    struct Case {
        const char* name;
        double u, vz;
        bool hits;
    } cases[] = {
        {"at rest", 0, 3, true},
        {"approaching", -2, 3, true},
        {"receding, slower than the sphere", 1, 3, true},
        {"receding, faster than the sphere", 4, 3, false},
        {"approaching a sphere that moves away more slowly", -2, -1, true},
        {"approaching a sphere that moves away faster", -2, -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(1);
        park(gas);
        gas.piston = schedule({{0, 100}, {10, 100 + 10 * c.u}});
        place(gas, 0, {5, 5, 100 - gas.R}, {0.5, 0, c.vz});
        const double before = 0.5 * m * (0.25 + c.vz * c.vz);
        gas.step();
        const double vz = c.hits ? 2 * c.u - c.vz : c.vz;
        EXPECT_DOUBLE_EQ(gas.v.z[0], vz);
        EXPECT_EQ(gas.v.x[0], 0.5);
        EXPECT_DOUBLE_EQ(gas.pz1, c.hits ? 2 * m * (c.u - c.vz) : 0.0);
        EXPECT_DOUBLE_EQ(gas.work, c.hits ? 2 * m * c.u * (c.u - c.vz) : 0.0);
        EXPECT_NEAR(gas.Ek - before, gas.work, 1e-15);
        EXPECT_EQ(gas.heat, 0);
        EXPECT_NEAR(gas.zmax, 100 + c.u * gas.dt, 1e-12);
        EXPECT_NEAR(gas.r.z[0], 100 - gas.R + vz * gas.dt, 1e-12);
    }
}

// The pressures of a step take the box of the step: a piston low down has a small volume and
// small side walls. A moving piston stands where the step found it in the time step; in exact
// mode it moves through the interval, and the box is its mean there.
TEST(Piston, PressuresTakeTheBoxOfTheStep) {
    struct Case {
        const char* name;
        bool exact;
        double to;     // the piston's place at time 1, from 80 at time 0
        double height; // of the first step's box
        double gap;    // of the sphere to the reach of the wall x = xmax
    } cases[] = {
        {"standing", false, 80, 80, 0},
        {"moving in, time step", false, 70, 80, 0},
        {"moving in, exact", true, 70, 79.95, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings s;
        s.exact = c.exact;
        s.seed = 1;
        bistabil gas(s);
        park(gas); // the parked spheres reach up to z = 70
        gas.piston = schedule({{0, 80}, {1, c.to}});
        place(gas, 0, {gas.xmax - gas.R - c.gap, 5, 20}, {2, 0, 0});
        gas.step();
        EXPECT_DOUBLE_EQ(gas.zmax, 80 + (c.to - 80) * gas.dt);
        EXPECT_DOUBLE_EQ(gas.wallpressure(), 4 * m / (2 * 10 * c.height) / 3 / gas.dt);
        EXPECT_DOUBLE_EQ(gas.idealpressure(), gas.temp * gas.n * k / (10 * 10 * c.height));
        EXPECT_DOUBLE_EQ(gas.virialpressure(), (2.0 / 3.0) * gas.Ek / (10 * 10 * c.height));
    }
}

// A block the piston moves through: its pressures are the means of its steps' pressures, each
// in the box of its step, and its volume the mean of those boxes, so that the row agrees with
// itself (P1 the mean of its three axes, the virial pressure over the same volumes as P2).
TEST(Piston, ABlockRowTakesEveryPressureInItsStepsBoxes) {
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "time step");
        settings s;
        s.exact = exact;
        s.seed = 3;
        s.piston = schedule({{0, 100}, {2, 70}});
        bistabil gas(s);
        double volume = 0, ideal = 0, virial = 0;
        const auto box = [&](double t) { return 100 * s.piston.value(t); };
        const auto afterstep = [&] {
            const double t = gas.clock() - gas.dt; // the start of the step just taken
            const double V = exact ? (box(t) + box(t + gas.dt)) / 2 : box(t);
            volume += V;
            ideal += gas.n * kTof(gas.Ek, gas.n) / V;
            virial += ((2.0 / 3.0) * gas.Ek + gas.vir / (3 * gas.dt)) / V;
        };
        const blockrow row = runblock(gas, 200, afterstep);
        EXPECT_NEAR(row.volume, volume / 200, 1e-12 * row.volume);
        EXPECT_NEAR(row.P2, ideal / 200, 1e-12 * row.P2);
        EXPECT_NEAR(row.Pvir, virial / 200, 1e-12 * row.Pvir);
        EXPECT_NEAR((row.P1x + row.P1y + row.P1z) / 3, row.P1, 1e-12 * row.P1);
        EXPECT_GT(row.Pvir, row.P2); // hard spheres push each other apart
    }
}

// A sphere at a thermal wall leaves with the generator's next draw; the energy it gains is
// heat, and the wall's tally is the momentum the sphere received across it.
TEST(ThermalWall, DrawsTheOutgoingVelocityAndTalliesTheHeat) {
    struct Case {
        const char* name;
        unsigned walls;
        vec at, v;
        int code; // the wall it meets
    } cases[] = {
        {"floor", floorwall, {5, 5, 0.39}, {1, 2, -3}, 4},
        {"wall x = xmax", allwalls, {10 - 0.39, 5, 50}, {3, -1, 0.5}, 1},
        {"wall y = 0", allwalls, {5, 0.39, 50}, {0.2, -3, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(1);
        park(gas);
        gas.heating = schedule({{0, 0.75}});
        gas.thermal = c.walls;
        place(gas, 0, c.at, c.v);
        std::mt19937 copy = gas.random;
        double want[3];
        thermalvelocity(copy, 0.75, m, c.code / 2, c.code % 2, 0, want);
        gas.step();
        const vec got = velocity(gas, 0);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(got[a], want[a]) << a;
        }
        const double before = 0.5 * m * (c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]);
        EXPECT_NEAR(gas.heat, gas.Ek - before, 1e-15);
        EXPECT_EQ(gas.work, 0);
        const double tally[] = {gas.px2, gas.px1, gas.py1, gas.py2, gas.pz2, gas.pz1};
        EXPECT_DOUBLE_EQ(tally[c.code], m * (want[c.code / 2] - c.v[c.code / 2]));
    }
}

// ---------------------------------------------------------------- one sphere, exact

// A centre meets the moving plane Z(t) - R at (Z0 - R - z0) / (v - u), leaves at 2u - v and
// flies on; the contact's interval and the state after 3 time units follow by hand.
TEST(ExactPiston, MeetsTheMovingPlaneAtItsInstant) {
    const double R = 0.39;
    struct Case {
        const char* name;
        schedule piston;
        double z0, vz;
        double at;    // instant of the contact; none: no contact in 3 time units
        double plane; // where the centre is turned back
        double u;     // the wall's speed then
    };
    const double none = -1;
    const Case cases[] = {
        {"approaching", schedule({{0, 100}, {10, 80}}), 95, 3, (5 - R) / 5,
         100 - 2 * (5 - R) / 5 - R, -2},
        {"receding, slower than the sphere", schedule({{0, 100}, {10, 110}}), 95, 3, (5 - R) / 2,
         100 + (5 - R) / 2 - R, 1},
        {"receding, faster than the sphere", schedule({{0, 100}, {10, 140}}), 95, 3, none, 0, 4},
        {"approaching a sphere that moves away more slowly", schedule({{0, 100}, {10, 80}}), 98, -1,
         2 - R, 100 - 2 * (2 - R) - R, -2},
        {"stopping inside an interval, then met at rest", schedule({{0, 100}, {0.505, 98.99}}),
         95.015, 3, (98.99 - R - 95.015) / 3, 98.99 - R, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings s = exactgas(1);
        s.piston = c.piston;
        bistabil gas(s);
        place(gas, 0, {5, 5, c.z0}, {0, 0, c.vz});
        const double start = 0.5 * m * c.vz * c.vz;
        double work = 0, given = 0;
        for (int t = 0; t < 300; ++t) {
            gas.step();
            const bool contact = c.at != none && t == static_cast<int>(c.at / gas.dt);
            EXPECT_EQ(gas.pz1 != 0, contact) << "step " << t;
            work += gas.work;
            given += gas.pz1;
        }
        const double vz = c.at == none ? c.vz : 2 * c.u - c.vz;
        EXPECT_DOUBLE_EQ(gas.v.z[0], vz);
        const double z = c.at == none ? c.z0 + 3 * c.vz : c.plane + vz * (3 - c.at);
        EXPECT_NEAR(gas.r.z[0], z, 1e-11);
        EXPECT_NEAR(given, c.at == none ? 0 : 2 * m * (c.u - c.vz), 1e-15);
        EXPECT_NEAR(work, gas.Ek - start, 1e-15);
        EXPECT_NEAR(gas.zmax, c.piston.value(3), 1e-12);
    }
}

// A gas made anew and given the state of one whose piston has moved and stopped, as a resumed
// run is: its engine must take the piston where it stands, not where the box began.
TEST(ExactPiston, AGasMadeAnewTakesThePistonWhereItStopped) {
    settings s = exactgas(1000);
    s.radius = 0.3;
    s.piston = schedule({{0, 100}, {2, 80}});
    bistabil first(s), again(s);
    for (int t = 0; t < 300; ++t) {
        first.step();
    }
    for (int i = 0; i < first.n; ++i) {
        place(again, i, position(first, i), velocity(first, i));
    }
    again.stepsdone = first.stepsdone;
    again.movewall(first.zmax);
    for (int t = 0; t < 500; ++t) {
        again.step();
    }
    double top = 0;
    for (int i = 0; i < again.n; ++i) {
        top = std::fmax(top, again.r.z[i]);
    }
    EXPECT_LE(top, 80 - 0.3 + 1e-9);
}

// The thermal floor draws the sphere's velocity at the contact instant, from the gas's
// generator, and the sphere flies on with it from the floor's plane.
TEST(ExactThermalWall, DrawsAtTheContactInstant) {
    settings s = exactgas(1);
    s.walltemperature = schedule({{0, 0.0075}}); // thermal speed 0.87: no other wall is met
    bistabil gas(s);
    place(gas, 0, {5, 5, 0.39 + 1}, {0.5, -0.25, -1}); // meets the floor at t = 1
    std::mt19937 copy = gas.random;
    double want[3];
    thermalvelocity(copy, 0.0075, m, 2, 0, 0, want);
    double heat = 0;
    for (int t = 0; t < 300; ++t) {
        gas.step();
        heat += gas.heat;
    }
    EXPECT_EQ(velocity(gas, 0), vec({want[0], want[1], want[2]}));
    EXPECT_NEAR(gas.r.x[0], 5 + 0.5 + 2 * want[0], 1e-11);
    EXPECT_NEAR(gas.r.z[0], 0.39 + 2 * want[2], 1e-11);
    EXPECT_NEAR(heat, gas.Ek - 0.5 * m * 1.3125, 1e-15);
}

// Two spheres meet the thermal wall x = 0 at the same instant: the draws go in the order of their
// own numbers, although the engine keeps sphere 1, whose cell comes first, before sphere 0.
TEST(ExactThermalWall, DrawsForSpheresAtTheSameInstantInTheOrderOfTheirNumbers) {
    settings s = exactgas(2);
    s.walltemperature = schedule({{0, 0.0075}});
    s.thermalwalls = 1u; // x = 0
    bistabil gas(s);
    place(gas, 0, {0.39 + 0.25, 5, 80}, {-1, 0, 0});
    place(gas, 1, {0.39 + 0.25, 5, 20}, {-1, 0, 0});
    std::mt19937 copy = gas.random;
    double want[2][3];
    thermalvelocity(copy, 0.0075, m, 0, 0, 0, want[0]);
    thermalvelocity(copy, 0.0075, m, 0, 0, 0, want[1]);
    for (int t = 0; t < 50; ++t) {
        gas.step();
    }
    EXPECT_EQ(velocity(gas, 0), vec({want[0][0], want[0][1], want[0][2]}));
    EXPECT_EQ(velocity(gas, 1), vec({want[1][0], want[1][1], want[1][2]}));
}

// Spheres that each meet the thermal floor once leave it with the flux-weighted distribution:
// mean normal speed s sqrt(pi / 2) (a plain half-Gaussian would give s sqrt(2 / pi)) and the
// tangential components' variance s^2, each held to five standard errors of 2000 spheres.
TEST(ThermalWall, SendsSpheresBackFluxWeightedInBothDynamics) {
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "time step");
        settings c = exactgas(N);
        c.exact = exact;
        c.radius = 1e-4; // they do not meet each other
        c.walltemperature = schedule({{0, 0.01}});
        bistabil gas(c);
        std::mt19937 g(3);
        for (int i = 0; i < gas.n; ++i) { // all fall onto the floor within one time unit
            place(gas, i, {0.5 + 9 * uniform(g), 0.5 + 9 * uniform(g), 0.02 + 0.9 * uniform(g)},
                  {0, 0, -1});
        }
        for (int t = 0; t < 150; ++t) {
            gas.step();
        }
        const double s = std::sqrt(0.01 / m), root = std::sqrt(static_cast<double>(gas.n));
        double up = 0, across = 0;
        for (int i = 0; i < gas.n; ++i) {
            ASSERT_GT(gas.v.z[i], 0) << i;
            up += gas.v.z[i];
            across += gas.v.x[i] * gas.v.x[i];
        }
        EXPECT_NEAR(up / gas.n, s * std::sqrt(pi / 2), 5 * s * std::sqrt(2 - pi / 2) / root);
        EXPECT_NEAR(across / gas.n, s * s, 5 * std::sqrt(2.0) * s * s / root);
    }
}

// ---------------------------------------------------------------- whole runs

struct DrivenCase {
    const char* name;
    bool exact;
    unsigned thermal; // 0: every wall reflects
};

settings drivensettings(const DrivenCase& c) {
    settings s;
    s.seed = 21;
    s.exact = c.exact;
    s.piston = schedule({{0, 100}, {4, 70}, {9, 95}, {12, 80}});
    if (c.thermal != 0) {
        s.walltemperature = schedule({{0, 0.2}, {6, 0.6}});
        s.thermalwalls = c.thermal;
    }
    return s;
}

double kinetic(const bistabil& gas) {
    double sum = 0;
    for (int i = 0; i < gas.n; ++i) {
        sum +=
            0.5 * m * (gas.v.x[i] * gas.v.x[i] + gas.v.y[i] * gas.v.y[i] + gas.v.z[i] * gas.v.z[i]);
    }
    return sum;
}

// Ek(t) - Ek(0) is the work and heat the walls gave, to rounding, at every step of a run that
// compresses, expands and heats; the same seed gives the same run to the bit.
TEST(DrivenRun, EnergyIsTheWorkAndHeatTheWallsGave) {
    const DrivenCase cases[] = {{"piston", false, 0},
                                {"piston and heated floor", false, floorwall},
                                {"piston and six heated walls", false, allwalls}};
    for (const DrivenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const settings s = drivensettings(c);
        bistabil gas(s), twin(s);
        const double start = kinetic(gas);
        double work = 0, heat = 0, worst = 0;
        for (int t = 0; t < 1400; ++t) {
            gas.step();
            twin.step();
            work += gas.work;
            heat += gas.heat;
            worst = std::fmax(worst, std::fabs(gas.Ek - start - work - heat));
        }
        EXPECT_LT(worst, 1e-11 * start);
        EXPECT_NE(work, 0);
        EXPECT_EQ(heat != 0, c.thermal != 0);
        EXPECT_NEAR(gas.zmax, 80, 1e-12);
        int differ = 0;
        for (int i = 0; i < gas.n; ++i) {
            for (int a = 0; a < 3; ++a) {
                if (!samebits(axis(gas.r, a)[i], axis(twin.r, a)[i]) ||
                    !samebits(axis(gas.v, a)[i], axis(twin.v, a)[i])) {
                    ++differ;
                }
            }
        }
        EXPECT_EQ(differ, 0) << "components that differ between two runs of one seed";
        for (int i = 0; i < gas.n; ++i) {
            ASSERT_LT(gas.r.z[i], 80 + 1.0) << "a sphere got past the piston";
        }
    }
}

} // namespace
