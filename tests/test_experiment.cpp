// The gas built from settings, the collision virial, and the block rows of the experiment.
#include "bistabil.hpp"
#include "experiment.hpp"
#include "hardspheres.hpp"
#include "speeds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

TEST(Settings, TheDefaultsBuildTheFixedRunsGas) {
    settings s;
    s.seed = 31;
    bistabil a(s), b(31);
    ASSERT_EQ(a.n, N);
    EXPECT_EQ(a.dt, dt);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(a.r.x[i], b.r.x[i]);
        ASSERT_EQ(a.r.z[i], b.r.z[i]);
        ASSERT_EQ(a.v.y[i], b.v.y[i]);
    }
}

TEST(Settings, BuildAGasOfTheirShape) {
    settings s;
    s.particles = 123;
    s.radius = 0.2;
    s.xmax = 3;
    s.ymax = 4;
    s.zmax = 5;
    s.speed = 2.5;
    s.dt = 0.003;
    s.seed = 8;
    bistabil gas(s);
    EXPECT_EQ(gas.n, 123);
    EXPECT_EQ(gas.R, 0.2);
    EXPECT_EQ(gas.dt, 0.003);
    double vmax = 0, zmax = 0;
    for (int i = 0; i < gas.n; ++i) {
        EXPECT_TRUE(gas.r.x[i] >= 0 && gas.r.x[i] <= 3 && gas.r.y[i] >= 0 && gas.r.y[i] <= 4 &&
                    gas.r.z[i] >= 0 && gas.r.z[i] <= 5)
            << i;
        EXPECT_TRUE(gas.v.x[i] >= 0 && gas.v.x[i] <= 2.5) << i;
        vmax = std::fmax(vmax, gas.v.x[i]);
        zmax = std::fmax(zmax, gas.r.z[i]);
    }
    EXPECT_GT(vmax, 2.0);
    EXPECT_GT(zmax, 4.0);
    for (int t = 0; t < 50; ++t) {
        gas.step(); // a gas of its own size runs through the contact search
    }
    EXPECT_GT(gas.bum, 0);
}

// G = sum m r . v changes in a step by exactly three terms: the collisions' virial (positions
// do not move while velocities change), the walls' r_d dp_d, and the flight's 2 Ek dt. The
// walls' term is read off the velocities before and after the walls.
struct wallterm {
    bistabil& gas;
    std::vector<double> vx, vy, vz;
    double term = 0;

    void begin() {}
    void collided() {
        vx.assign(gas.v.x.get(), gas.v.x.get() + gas.n);
        vy.assign(gas.v.y.get(), gas.v.y.get() + gas.n);
        vz.assign(gas.v.z.get(), gas.v.z.get() + gas.n);
    }
    void reflected(int from, int to) {
        for (int i = from; i < to; ++i) {
            term += m * (gas.r.x[i] * (gas.v.x[i] - vx[i]) + gas.r.y[i] * (gas.v.y[i] - vy[i]) +
                         gas.r.z[i] * (gas.v.z[i] - vz[i]));
        }
    }
    void moved() {}
};

long double virialsum(const bistabil& gas) {
    long double g = 0;
    for (int i = 0; i < gas.n; ++i) {
        g += static_cast<long double>(m) * (static_cast<long double>(gas.r.x[i]) * gas.v.x[i] +
                                            static_cast<long double>(gas.r.y[i]) * gas.v.y[i] +
                                            static_cast<long double>(gas.r.z[i]) * gas.v.z[i]);
    }
    return g;
}

TEST(Virial, TheChangeOfSumMRVIsCollisionsPlusWallsPlusFlight) {
    bistabil gas(4);
    for (int t = 0; t < 500; ++t) {
        gas.step(); // past the start, where every sphere overlaps some
    }
    const long double before = virialsum(gas);
    long double collisions = 0, walls = 0, flight = 0;
    for (int t = 0; t < 2000; ++t) {
        wallterm w{gas, {}, {}, {}, 0};
        gas.step(w);
        collisions += gas.vir;
        walls += w.term;
        flight += 2 * gas.Ek * gas.dt;
    }
    const long double change = virialsum(gas) - before;
    EXPECT_GT(collisions, 0);
    EXPECT_GT(flight, 0);
    EXPECT_LT(walls, 0); // walls push the centres back in
    EXPECT_LT(std::fabs(static_cast<double>(change - (collisions + walls + flight))),
              1e-10 * static_cast<double>(flight));
}

TEST(Experiment, ABlockRowAddsUpItsSteps) {
    bistabil gas(12);
    gas.bum = 0;
    runlength one;
    one.blocks = 1;
    one.steps = 200;
    experiment run(gas, one);
    double P1 = 0;
    run.afterstep = [&] { P1 = P1 + gas.wallpressure(); };
    ASSERT_TRUE(run.run());
    ASSERT_EQ(run.rows().size(), 1u);
    const blockrow row = run.rows()[0];
    EXPECT_EQ(row.collisions, gas.bum / 200);
    EXPECT_EQ(row.P1, P1 / 200);
    EXPECT_EQ(row.Ek, gas.Ek);
    EXPECT_NEAR((row.P1x + row.P1y + row.P1z) / 3, row.P1, 1e-12 * row.P1);
    const double V = gas.xmax * gas.ymax * gas.zmax;
    EXPECT_NEAR(row.P2, (2.0 / 3.0) * gas.Ek / V, 1e-12 * row.P2);
    EXPECT_GT(row.Pvir, row.P2); // hard spheres push each other apart
}

// A step of 10^100 time units holds more events than any run can wait for: the gas's halt,
// once set, stops it inside the step (before, an interrupt waited for the step's end, which
// never came), and the run stops there with the step and its block undone.
TEST(Experiment, AHaltStopsAnExactStepInsideItAndLeavesItsBlockUndone) {
    settings s;
    s.particles = 10;
    s.exact = true;
    s.dt = 1e100;
    s.seed = 1;
    bistabil gas(s);
    const std::atomic<int> halt{2};
    gas.halt = &halt;
    experiment run(gas, runlength{0, 2, 3});
    int steps = 0;
    run.afterstep = [&] { ++steps; };
    EXPECT_FALSE(run.step());
    EXPECT_TRUE(gas.halted);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(run.blocksdone(), 0);
    EXPECT_TRUE(run.rows().empty());
    EXPECT_FALSE(run.run()); // stopped: no further step is taken
    EXPECT_EQ(steps, 0);
}

// A halt that is not set changes no bit, the piston's speed changing inside a step included.
TEST(Experiment, AHaltNotSetChangesNoBitOfAnExactRun) {
    settings s;
    s.particles = 300;
    s.exact = true;
    s.seed = 4;
    s.piston = schedule({{0, 100}, {0.255, 90}});
    const auto rows = [&](const std::atomic<int>* halt) {
        bistabil gas(s);
        gas.halt = halt;
        experiment run(gas, runlength{0, 2, 40});
        EXPECT_TRUE(run.run());
        EXPECT_FALSE(gas.halted);
        return run.rows();
    };
    const std::atomic<int> never{0};
    const std::vector<blockrow> with = rows(&never), without = rows(nullptr);
    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    for (std::size_t b = 0; b < 2; ++b) {
        for (double blockrow::*x :
             {&blockrow::P1, &blockrow::P2, &blockrow::collisions, &blockrow::Ek, &blockrow::P1z,
              &blockrow::Pvir, &blockrow::volume, &blockrow::work}) {
            EXPECT_EQ(with[b].*x, without[b].*x);
        }
        EXPECT_GT(with[b].collisions, 0);
    }
}

TEST(Theory, TheBulkDensityHoldsEverySphereAndThinsAtTheWalls) {
    const double n = 2000, sigma = 0.78;
    const double accessible = (10 - sigma) * (10 - sigma) * (100 - sigma);
    const double bulk = bulkdensity(n, sigma, 10, 10, 100);
    EXPECT_LT(bulk, n / accessible);
    EXPECT_GT(bulk, 0.95 * n / accessible);
    EXPECT_NEAR(bulkdensity(n, 1e-6, 10, 10, 100), n / 10000, 1e-6); // points fill the box
    const expectation e = expect(n, 1e-6, 10, 10, 100, 0.5);
    EXPECT_NEAR(e.P1 / e.ideal, 1.0, 1e-6); // points: the ideal gas
}

TEST(Speeds, AHistogramHoldsEverySphereAndFollowsMaxwellOnceSettled) {
    bistabil gas(6);
    for (int t = 0; t < 3000; ++t) {
        gas.step();
    }
    const std::vector<speedbin> h = speedhistogram(gas, 20);
    ASSERT_EQ(h.size(), 20u);
    double count = 0, expected = 0, chi2 = 0;
    for (const speedbin& b : h) {
        count += b.count;
        expected += b.maxwell;
        if (b.maxwell > 5) {
            chi2 += (b.count - b.maxwell) * (b.count - b.maxwell) / b.maxwell;
        }
    }
    EXPECT_EQ(count, N);
    EXPECT_NEAR(expected, N, 1e-9 * N);
    EXPECT_LT(chi2, 45); // about 16 bins: far above the 0.1 % point only if not Maxwellian
    EXPECT_NEAR(maxwellbelow(1e9, 1.0, 1.0), 1.0, 1e-15);
    EXPECT_EQ(maxwellbelow(0, 1.0, 1.0), 0.0);
}

} // namespace
