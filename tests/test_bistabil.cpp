#include "bistabil.hpp"
#include "gasfixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <limits>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct totals {
    vec momentum{};
    double energy = 0; // sum of squared speeds
};

totals sums(const bistabil& gas) {
    totals s;
    for (int i = 0; i < N; ++i) {
        const vec u = velocity(gas, i);
        for (int a = 0; a < 3; ++a) {
            s.momentum[a] += u[a];
            s.energy += u[a] * u[a];
        }
    }
    return s;
}

// ---------------------------------------------------------------- set-up

TEST(Construction, FillsTheClosedBoxWithNonNegativeVelocities) {
    bistabil gas(12345);
    for (int i = 0; i < N; ++i) {
        const vec r = position(gas, i);
        const vec u = velocity(gas, i);
        EXPECT_TRUE(r[0] >= 0 && r[0] <= gas.xmax) << i;
        EXPECT_TRUE(r[1] >= 0 && r[1] <= gas.ymax) << i;
        EXPECT_TRUE(r[2] >= 0 && r[2] <= gas.zmax) << i;
        for (double c : u) {
            EXPECT_TRUE(c >= 0 && c <= 10.0) << i;
        }
    }
    EXPECT_EQ(gas.bum, 0);
}

TEST(Construction, TheSeedFixesTheGas) {
    bistabil a(7), b(7), c(8);
    int same = 0;
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(position(a, i), position(b, i));
        EXPECT_EQ(velocity(a, i), velocity(b, i));
        if (position(a, i) == position(c, i)) {
            ++same;
        }
    }
    EXPECT_EQ(same, 0);
}

TEST(Construction, SpreadsOverTheWholeRangeOfEachAxis) {
    // Draws reach both ends of 0 ... 32767, so a gas comes within a hair of every wall.
    bistabil gas(99);
    double zmin = gas.zmax, zhigh = 0, vhigh = 0;
    for (int i = 0; i < N; ++i) {
        zmin = std::fmin(zmin, gas.r.z[i]);
        zhigh = std::fmax(zhigh, gas.r.z[i]);
        vhigh = std::fmax(vhigh, gas.v.x[i]);
    }
    EXPECT_LT(zmin, 0.5);
    EXPECT_GT(zhigh, 99.5);
    EXPECT_GT(vhigh, 9.9);
}

// ---------------------------------------------------------------- free flight

struct FlightCase {
    const char* name;
    vec u;
    double t;
    vec moved; // displacement expected
    double Ek; // kinetic energy expected
};

TEST(FreeFlight, MovesByVelocityTimesTimeAndSumsTheEnergy) {
    const FlightCase cases[] = {
        {"(1,2,2) over 10", {1, 2, 2}, 10, {10, 20, 20}, 0.045},
        {"(1,2,2) over half a unit", {1, 2, 2}, 0.5, {0.5, 1, 1}, 0.045},
        {"no time: energy still summed", {1, 2, 2}, 0, {0, 0, 0}, 0.045},
        {"at rest", {0, 0, 0}, 10, {0, 0, 0}, 0},
        {"backwards", {-4, 0, 3}, 2, {-8, 0, 6}, 0.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(1);
        park(gas);
        place(gas, 0, {5, 5, 5}, c.u);
        gas.Ek = 0;
        gas.Verle(c.t);
        const vec r = position(gas, 0);
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(r[a], 5 + c.moved[a]);
        }
        EXPECT_DOUBLE_EQ(gas.Ek, c.Ek);
        EXPECT_EQ(position(gas, 1), vec({3, 2, 30})); // a parked particle stays put
    }
}

TEST(FreeFlight, AddsToEkWithoutResettingIt) {
    bistabil gas(1);
    park(gas);
    place(gas, 0, {5, 5, 5}, {1, 2, 2});
    gas.Ek = 0;
    gas.Verle(1);
    gas.Verle(1);
    EXPECT_DOUBLE_EQ(gas.Ek, 0.09);
    EXPECT_DOUBLE_EQ(gas.r.x[0], 7);
}

TEST(FreeFlight, EnergyOfTheRandomGasIsHalfMassTimesSquaredSpeeds) {
    bistabil gas(3);
    const double expected = 0.5 * m * sums(gas).energy;
    gas.Ek = 0;
    gas.Verle(dt);
    EXPECT_NEAR(gas.Ek, expected, 1e-12 * expected);
}

TEST(FreeFlight, NaNVelocityMakesItsCoordinateAndEkNaN) {
    bistabil gas(1);
    park(gas);
    place(gas, 0, {5, 5, 5}, {0, nan, 0});
    gas.Ek = 0;
    gas.Verle(0);
    EXPECT_TRUE(std::isnan(gas.r.y[0]));
    EXPECT_EQ(gas.r.x[0], 5);
    EXPECT_TRUE(std::isnan(gas.Ek));
}

// ---------------------------------------------------------------- walls

struct tallies {
    double py1, py2, px1, px2, pz1, pz2;
};

struct WallCase {
    const char* name;
    vec r, u;
    vec after;      // velocity after the call
    tallies expect; // in the order y = 0, y = ymax, x = xmax, x = 0, z = zmax, z = 0
};

TEST(Walls, TurnBackOnlyWhatReachesAndApproachesThem) {
    const double R = 0.39;
    const double justout = std::nextafter(R, 1.0); // one step beyond reach of y = 0
    const WallCase cases[] = {
        {"y=0 approaching", {5, R, 5}, {0, -3, 0}, {0, 3, 0}, {0.06, 0, 0, 0, 0, 0}},
        {"y=0 receding", {5, R, 5}, {0, 3, 0}, {0, 3, 0}, {}},
        {"y=0 just out of reach", {5, justout, 5}, {0, -3, 0}, {0, -3, 0}, {}},
        {"y=ymax approaching", {5, 10 - R, 5}, {0, 3, 0}, {0, -3, 0}, {0, -0.06, 0, 0, 0, 0}},
        {"y=ymax receding", {5, 10 - R, 5}, {0, -3, 0}, {0, -3, 0}, {}},
        {"x=xmax approaching", {9.8, 5, 5}, {5, 0, 0}, {-5, 0, 0}, {0, 0, -0.1, 0, 0, 0}},
        {"x=xmax receding", {9.8, 5, 5}, {-5, 0, 0}, {-5, 0, 0}, {}},
        {"x=0 approaching", {R, 5, 5}, {-2, 0, 0}, {2, 0, 0}, {0, 0, 0, 0.04, 0, 0}},
        {"z=zmax approaching", {5, 5, 100 - R}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0, 0, -0.02, 0}},
        {"z=0 approaching", {5, 5, 0.2}, {0, 0, -1}, {0, 0, 1}, {0, 0, 0, 0, 0, 0.02}},
        {"z=0 receding", {5, 5, 0.2}, {0, 0, 1}, {0, 0, 1}, {}},
        {"outside, coming back in", {5, -5, 5}, {0, 1, 0}, {0, 1, 0}, {}},
        {"outside, leaving", {5, -5, 5}, {0, -1, 0}, {0, 1, 0}, {0.02, 0, 0, 0, 0, 0}},
        {"far outside beyond zmax", {5, 5, 1e6}, {0, 0, 2}, {0, 0, -2}, {0, 0, 0, 0, -0.04, 0}},
        {"corner x=0, y=0", {0.1, 0.1, 5}, {-1, -1, 0}, {1, 1, 0}, {0.02, 0, 0, 0.02, 0, 0}},
        {"zero component at the wall", {5, 0, 5}, {0, 0, 0}, {0, 0, 0}, {}},
        {"NaN y, x=0 still tested", {0.1, nan, 5}, {-1, -1, 0}, {1, -1, 0}, {0, 0, 0, 0.02, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(1);
        park(gas);
        place(gas, 0, c.r, c.u);
        gas.changespeedwall();
        EXPECT_EQ(velocity(gas, 0), c.after);
        EXPECT_DOUBLE_EQ(gas.py1, c.expect.py1);
        EXPECT_DOUBLE_EQ(gas.py2, c.expect.py2);
        EXPECT_DOUBLE_EQ(gas.px1, c.expect.px1);
        EXPECT_DOUBLE_EQ(gas.px2, c.expect.px2);
        EXPECT_DOUBLE_EQ(gas.pz1, c.expect.pz1);
        EXPECT_DOUBLE_EQ(gas.pz2, c.expect.pz2);
        // a wall that took momentum counted the hit, by wall code 2 axis + side
        const double took[6] = {c.expect.px2, c.expect.px1, c.expect.py1,
                                c.expect.py2, c.expect.pz2, c.expect.pz1};
        for (int code = 0; code < 6; ++code) {
            EXPECT_EQ(gas.hits[code], took[code] != 0 ? 1 : 0) << code;
        }
        const vec r = position(gas, 0); // walls never move a particle
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(r[a] == c.r[a] || (std::isnan(r[a]) && std::isnan(c.r[a])));
        }
    }
}

TEST(Walls, NaNVelocityNeverHits) {
    bistabil gas(1);
    park(gas);
    place(gas, 0, {0.1, 5, 5}, {nan, 0, 0});
    gas.changespeedwall();
    EXPECT_TRUE(std::isnan(gas.v.x[0]));
    EXPECT_EQ(gas.px2, 0);
}

// A wall's tally is 2 m times the velocity component it sent back: into the box, so never
// negative at the walls at 0 and never positive at the far ones, step after step.
TEST(Walls, TalliesAreNonNegativeAtZeroAndNonPositiveAtTheFarEnds) {
    bistabil gas(5);
    for (int s = 0; s < 50; ++s) {
        gas.py1 = gas.py2 = gas.px1 = gas.px2 = gas.pz1 = gas.pz2 = 0;
        gas.changespeedwall();
        EXPECT_GE(gas.py1, 0);
        EXPECT_GE(gas.px2, 0);
        EXPECT_GE(gas.pz2, 0);
        EXPECT_LE(gas.py2, 0);
        EXPECT_LE(gas.px1, 0);
        EXPECT_LE(gas.pz1, 0);
        gas.Verle(dt);
    }
}

// ---------------------------------------------------------------- collisions

TEST(Collisions, HeadOnPairExchangesVelocities) {
    bistabil gas(1);
    park(gas);
    place(gas, 0, {1, 1, 1}, {2, 0, 0});
    place(gas, 1, {1.5, 1, 1}, {-1, 0, 0});
    gas.changespeed();
    EXPECT_EQ(velocity(gas, 0), vec({-1, 0, 0}));
    EXPECT_EQ(velocity(gas, 1), vec({2, 0, 0}));
    EXPECT_EQ(gas.bum, 1);
    EXPECT_EQ(gas.ex, -1);
    EXPECT_EQ(gas.v1x, 2);
    EXPECT_EQ(gas.v2x, -1);

    // Still overlapping, now separating: the pair is not turned back into itself.
    gas.changespeed();
    EXPECT_EQ(velocity(gas, 0), vec({-1, 0, 0}));
    EXPECT_EQ(gas.bum, 1);
}

TEST(Collisions, SeparatingPairIsLeftAlone) {
    bistabil gas(1);
    park(gas);
    place(gas, 0, {1.5, 1, 1}, {2, 0, 0});
    place(gas, 1, {1, 1, 1}, {-1, 0, 0});
    gas.ex = 42;
    gas.changespeed();
    EXPECT_EQ(velocity(gas, 0), vec({2, 0, 0}));
    EXPECT_EQ(velocity(gas, 1), vec({-1, 0, 0}));
    EXPECT_EQ(gas.bum, 0);
    EXPECT_EQ(gas.ex, 42); // scratch untouched without a collision
}

struct ContactCase {
    const char* name;
    vec ri, rj, ui, uj;
    bool collides;
};

TEST(Collisions, ContactNeedsTouchApproachAndALineOfCentres) {
    const double reach = 0.78;
    const double beyond = std::nextafter(reach, 1.0);
    const ContactCase cases[] = {
        {"exactly 2R apart", {0, 0, 0}, {reach, 0, 0}, {1, 0, 0}, {0, 0, 0}, true},
        {"one double beyond 2R", {0, 0, 0}, {beyond, 0, 0}, {1, 0, 0}, {0, 0, 0}, false},
        {"same centre", {2, 2, 2}, {2, 2, 2}, {1, 0, 0}, {-1, 0, 0}, false},
        {"centres 2^-511 apart", {0x1p-511, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, true},
        {"centres 1e-160 apart", {1e-160, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, false},
        {"NaN coordinate", {nan, 1, 1}, {1.5, 1, 1}, {2, 0, 0}, {-1, 0, 0}, false},
        {"NaN velocity", {1, 1, 1}, {1.5, 1, 1}, {nan, 0, 0}, {-1, 0, 0}, false},
        {"touching, equal velocities", {1, 1, 1}, {1.5, 1, 1}, {1, 2, 3}, {1, 2, 3}, false},
        {"touching, sliding past", {1, 1, 1}, {1.5, 1, 1}, {0, 1, 0}, {0, -1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(1);
        park(gas);
        place(gas, 0, c.ri, c.ui);
        place(gas, 1, c.rj, c.uj);
        gas.changespeed();
        EXPECT_EQ(gas.bum, c.collides ? 1 : 0);
        if (!c.collides) {
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(std::isnan(velocity(gas, 0)[a]), std::isnan(c.ui[a]));
                EXPECT_TRUE(std::isnan(c.ui[a]) || velocity(gas, 0)[a] == c.ui[a]);
                EXPECT_EQ(velocity(gas, 1)[a], c.uj[a]);
            }
        }
    }
}

double dot(vec a, vec b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec minus(vec a, vec b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

TEST(Collisions, ObliquePairConservesMomentumAndEnergyAndReversesTheNormalPart) {
    const vec ri{1, 1, 1}, rj{1.3, 1.4, 1.2}, ui{1, 2, -0.5}, uj{-0.7, 0.1, 0.9};
    bistabil gas(1);
    park(gas);
    place(gas, 0, ri, ui);
    place(gas, 1, rj, uj);
    gas.changespeed();
    ASSERT_EQ(gas.bum, 1);

    const vec wi = velocity(gas, 0), wj = velocity(gas, 1);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(wi[a] + wj[a], ui[a] + uj[a], 1e-14);
    }
    EXPECT_NEAR(dot(wi, wi) + dot(wj, wj), dot(ui, ui) + dot(uj, uj), 1e-13);

    // Along the line of centres the relative velocity flips; across it nothing changes.
    const vec d = minus(ri, rj);
    const double norm = std::sqrt(dot(d, d));
    const vec e{d[0] / norm, d[1] / norm, d[2] / norm};
    EXPECT_NEAR(dot(minus(wi, wj), e), -dot(minus(ui, uj), e), 1e-14);
    const vec before = minus(ui, uj);
    const double across_before = dot(before, before) - std::pow(dot(before, e), 2);
    const vec after = minus(wi, wj);
    EXPECT_NEAR(dot(after, after) - std::pow(dot(after, e), 2), across_before, 1e-13);
}

TEST(Collisions, ThreeInContactAreTreatedInIndexOrder) {
    // In a row, 0 moving right into 1 at rest, 2 moving left; all within 2R of each other.
    // (0,1) passes 3 to 1; (0,2) swaps 0 and 2; (1,2) passes 1's 3 to 2.
    // Any other order ends differently: (1,2) first would give (-3, 3, 0).
    bistabil gas(1);
    park(gas);
    place(gas, 0, {1.0, 1, 1}, {3, 0, 0});
    place(gas, 1, {1.3, 1, 1}, {0, 0, 0});
    place(gas, 2, {1.6, 1, 1}, {-3, 0, 0});
    gas.changespeed();
    EXPECT_EQ(gas.bum, 3);
    EXPECT_EQ(gas.v.x[0], -3);
    EXPECT_EQ(gas.v.x[1], 0);
    EXPECT_EQ(gas.v.x[2], 3);
}

TEST(Collisions, RandomGasKeepsMomentumAndEnergy) {
    bistabil gas(11);
    const totals before = sums(gas);
    gas.changespeed();
    const totals after = sums(gas);
    EXPECT_GT(gas.bum, 10); // overlaps of the random start: the test has work to do
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(after.momentum[a], before.momentum[a], 1e-9);
    }
    EXPECT_NEAR(after.energy, before.energy, 1e-10 * before.energy);
}

// Every pair search must find the contacts the all-pairs loop finds, so a distance must
// not depend on where the compiler evaluates it. 32-bit x86 code may keep intermediates in
// the x87's 64-bit significand and round only when it stores them; the build computes in
// SSE2 instead, where every operation rounds to double. Built for the x87, this test finds
// distances that differ in their last bits.
TEST(Collisions, CentreDistanceRoundsEveryOperationToDouble) {
    bistabil gas(3);
    int close = 0;
    for (int i = 0; i + 1 < N; i += 2) {
        const int j = i + 1;
        // move j to within 2R of i, where the distances decide contacts
        gas.r.x[j] = gas.r.x[i] + (gas.r.x[j] - 5.0) * 0.08;
        gas.r.y[j] = gas.r.y[i] + (gas.r.y[j] - 5.0) * 0.08;
        gas.r.z[j] = gas.r.z[i] + (gas.r.z[j] - 50.0) * 0.008;
        // volatile: each intermediate is stored, so rounded to double, whatever the unit
        volatile double dx = gas.r.x[i] - gas.r.x[j];
        volatile double dy = gas.r.y[i] - gas.r.y[j];
        volatile double dz = gas.r.z[i] - gas.r.z[j];
        volatile double xx = dx * dx;
        volatile double yy = dy * dy;
        volatile double zz = dz * dz;
        volatile double sum = xx + yy;
        sum = sum + zz;
        const double expect = std::sqrt(sum);
        const double d = centredistance(gas.r, i, j);
        EXPECT_EQ(d, expect) << "pair " << i << std::hexfloat << ": " << d << " != " << expect;
        if (expect <= 2 * gas.R) {
            ++close;
        }
    }
    EXPECT_EQ(close, N / 2); // the test has work to do
}

// ---------------------------------------------------------------- one step

TEST(Step, PressuresOfOneWallHit) {
    // Only particle 0 moves: it hits y = 0 with vy = -3 and hands the wall 2 m 3 = 0.06.
    bistabil gas(1);
    park(gas);
    place(gas, 0, {5, 0.39, 5}, {0, -3, 0});
    gas.step();
    EXPECT_DOUBLE_EQ(gas.py1, 0.06);
    EXPECT_DOUBLE_EQ(gas.wallpressure(), 0.06 / (2 * 10 * 100) / 3 / dt);
    EXPECT_DOUBLE_EQ(gas.Ek, 0.5 * m * 9);
    EXPECT_DOUBLE_EQ(gas.idealpressure(), 2.0 / 3.0 * 0.5 * m * 9 / 10000);
    EXPECT_DOUBLE_EQ(gas.r.y[0], 0.39 + 3 * dt);
}

// The sphere at the wall is at rest until a collision of the same step sends it there: the wall
// counts the hit, which no velocity seen before and after the step shows.
TEST(Step, CountsAHitTheStepsCollisionBringsAbout) {
    bistabil gas(1);
    park(gas);
    place(gas, 1, {0.39, 5, 5}, {0, 0, 0});
    place(gas, 0, {1.09, 5, 5}, {-1, 0, 0});
    gas.step();
    EXPECT_EQ(velocity(gas, 0), vec({0, 0, 0}));
    EXPECT_EQ(velocity(gas, 1), vec({1, 0, 0}));
    const double expect[6] = {1, 0, 0, 0, 0, 0};
    for (int code = 0; code < 6; ++code) {
        EXPECT_EQ(gas.hits[code], expect[code]) << code;
    }
    gas.step();
    EXPECT_EQ(gas.hits[0], 0); // per step
}

// Exact mode takes the counts of the engine's wall contacts, each to its wall.
TEST(Step, ExactModeCountsEveryWallContact) {
    settings s;
    s.particles = 500;
    s.seed = 3;
    s.exact = true;
    bistabil gas(s);
    double total = 0;
    for (int t = 0; t < 50; ++t) {
        gas.step();
        const double took[6] = {gas.px2, gas.px1, gas.py1, gas.py2, gas.pz2, gas.pz1};
        double sum = 0;
        for (int code = 0; code < 6; ++code) {
            EXPECT_EQ(gas.hits[code] > 0, took[code] != 0) << code;
            sum += gas.hits[code];
        }
        EXPECT_EQ(sum, gas.events->tally.bounces);
        total += sum;
    }
    EXPECT_GT(total, 100); // the test has work to do
}

// On several threads the hits of every share are counted, each to its wall.
TEST(Step, HitsAreTheSameOnEveryCountOfThreads) {
    settings s;
    s.particles = 12000; // chunks of 2048 particles: a share for each of 4 threads
    s.seed = 8;
    bistabil one(s);
    s.threads = 4;
    bistabil four(s);
    double total = 0;
    for (int t = 0; t < 20; ++t) {
        one.step();
        four.step();
        for (int code = 0; code < 6; ++code) {
            ASSERT_EQ(one.hits[code], four.hits[code]) << t << " " << code;
            total += one.hits[code];
        }
    }
    EXPECT_GT(total, 1000);
}

// Which of two NaN terms a sum keeps is the machine code's choice: a step's NaN energy is the
// one quiet NaN, whatever the signs of the NaN velocities and their order, in own order and
// in cell order, on one thread and on three.
TEST(Step, ANaNEnergyIsTheOneQuietNaN) {
    const struct {
        const char* name;
        vec first, second; // the velocities of spheres 0 and 1, far apart
    } cases[] = {
        {"one -NaN", {0, -nan, 0}, {1, 0, 0}},
        {"-NaN, then NaN", {-nan, 0, 0}, {0, 0, nan}},
        {"NaN, then -NaN", {0, nan, 0}, {0, 0, -nan}},
        {"-NaN and NaN in one sphere", {-nan, nan, 1}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        for (const int threads : {1, 3}) {
            for (const int every : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads"
                                                << (every > 0 ? ", in cell order" : ""));
                settings s;
                s.threads = threads;
                s.resortevery = every;
                bistabil gas(s);
                park(gas);
                place(gas, 0, {3, 3, 3}, c.first);
                place(gas, 1, {7, 7, 70}, c.second);
                for (int t = 0; t < 3; ++t) {
                    gas.step();
                    EXPECT_TRUE(samebits(gas.Ek, nan)) << t;
                    EXPECT_TRUE(samebits(gas.temp, nan)) << t;
                }
            }
        }
    }
}

TEST(Step, ZeroesTheTalliesFirst) {
    bistabil gas(1);
    park(gas);
    gas.px1 = gas.px2 = gas.py1 = gas.py2 = gas.pz1 = gas.pz2 = gas.Ek = 5;
    gas.step();
    EXPECT_EQ(gas.wallpressure(), 0);
    EXPECT_EQ(gas.idealpressure(), 0);
}

} // namespace
