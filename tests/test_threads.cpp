// A gas stepped on T threads must be the gas stepped on one, to the last bit, for every T:
// positions, velocities, wall tallies, kinetic energy, virial, collision count and scratch.
#include "bistabil.hpp"
#include "gasfixture.hpp"
#include "walls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

void expectsamebits(const bistabil& a, const bistabil& b) {
    const double fields[][2] = {{a.px1, b.px1},
                                {a.px2, b.px2},
                                {a.py1, b.py1},
                                {a.py2, b.py2},
                                {a.pz1, b.pz1},
                                {a.pz2, b.pz2},
                                {a.Ek, b.Ek},
                                {a.vir, b.vir},
                                {a.bum, b.bum},
                                {a.temp, b.temp},
                                {a.wallpressure(), b.wallpressure()},
                                {a.ex, b.ex},
                                {a.ey, b.ey},
                                {a.ez, b.ez},
                                {a.v1x, b.v1x},
                                {a.v1py, b.v1py},
                                {a.v2z, b.v2z},
                                {a.v2px, b.v2px},
                                {a.v2pz, b.v2pz}};
    for (const auto& f : fields) {
        EXPECT_TRUE(samebits(f[0], f[1])) << f[0] << " vs " << f[1];
    }
    int differ = 0;
    for (int i = 0; i < a.n; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!samebits(axis(const_cast<bit&>(a.r), k)[i], axis(const_cast<bit&>(b.r), k)[i]) ||
                !samebits(axis(const_cast<bit&>(a.v), k)[i], axis(const_cast<bit&>(b.v), k)[i])) {
                ++differ;
            }
        }
    }
    EXPECT_EQ(differ, 0) << "components that differ";
}

// Spheres packed into a small cube amid the gas: chains of three and more, which must be
// treated in order on one thread.
void dense(bistabil& gas) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0.0, 3.0);
    for (int i = 0; i < gas.n; i += 4) {
        place(gas, i, {5 + at(random), 5 + at(random), 40 + at(random)}, velocity(gas, i));
    }
}

// Positions outside the box by any amount, not finite, and velocities that are not finite.
void hostile(bistabil& gas) {
    const double at[] = {nan, inf, -inf, 1e300, -1e300, 1e6, -30.0};
    for (int i = 3; i < gas.n; i += 29) {
        axis(gas.r, i % 3)[i] = at[i % 7];
    }
    for (int i = 5; i < gas.n; i += 3001) {
        axis(gas.v, i % 3)[i] = at[i % 7];
    }
}

// A piston moving in and thermal walls on every side: the walls draw from the gas's generator,
// in ascending index, on one thread.
void driven(settings& s) {
    s.piston = schedule({{0.0, s.zmax}, {0.2, 0.8 * s.zmax}});
    s.walltemperature = schedule({{0.0, 2.0}});
    s.thermalwalls = allwalls;
}

struct Case {
    const char* name;
    int particles;
    double xmax; // a long box is cut into slabs
    void (*arrange)(bistabil&);
    int steps;
    void (*configure)(settings&) = nullptr;
};

TEST(Threads, EveryCountOfThreadsGivesTheBitsOfOne) {
    const Case cases[] = {
        {"random gas of ten energy chunks", 20000, 22.0, [](bistabil&) {}, 30},
        {"dense clusters", 12000, 22.0, dense, 20},
        {"hostile positions and velocities", 12000, 22.0, hostile, 20},
        {"a long box in slabs", 15001, 150.0, [](bistabil&) {}, 20},
        {"a piston and thermal walls", 12000, 22.0, [](bistabil&) {}, 30, driven},
        {"fewer spheres than threads", 5, 10.0,
         [](bistabil& g) {
             place(g, 1, position(g, 0), {1, 2, 3});
         },
         50},
    };
    for (const Case& c : cases) {
        settings s;
        s.seed = 3;
        s.particles = c.particles;
        s.xmax = c.xmax;
        if (c.configure != nullptr) {
            c.configure(s);
        }
        bistabil one(s);
        c.arrange(one);
        for (int t = 0; t < c.steps; ++t) {
            one.step();
        }
        for (const int threads : {2, 3, 7, 16}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            s.threads = threads;
            bistabil many(s);
            c.arrange(many);
            for (int t = 0; t < c.steps; ++t) {
                many.step();
            }
            expectsamebits(one, many);
            EXPECT_TRUE(samebits(one.work, many.work) && samebits(one.heat, many.heat));
        }
    }
}

// A gas whose arrays are kept in the grid's column order, re-sorted every few steps, is the
// gas kept in its own order once it has put them back: every sphere under its own number with
// the bits of the gas never re-sorted, on every count of threads (more than one keeps the own
// order) and after a re-sorted run was put back and went on.
TEST(Threads, ArraysInCellOrderGiveTheBitsOfOwnOrder) {
    const Case cases[] = {
        {"random gas", 20000, 22.0, [](bistabil&) {}, 12},
        {"dense clusters", 12000, 22.0, dense, 12},
        {"hostile positions and velocities", 12000, 22.0, hostile, 12},
        {"a long box in slabs", 15001, 150.0, [](bistabil&) {}, 12},
    };
    for (const Case& c : cases) {
        settings s;
        s.seed = 4;
        s.particles = c.particles;
        s.xmax = c.xmax;
        bistabil plain(s);
        c.arrange(plain);
        for (int t = 0; t < c.steps; ++t) {
            plain.step();
        }
        for (const int threads : {1, 3, 16}) {
            for (const int every : {1, 5}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, "
                                                << "re-sorted every " << every << " steps");
                s.threads = threads;
                s.resortevery = every;
                bistabil sorted(s);
                c.arrange(sorted);
                for (int t = 0; t < c.steps; ++t) {
                    sorted.step();
                    if (t == c.steps / 2) {
                        sorted.publish();
                    }
                }
                EXPECT_TRUE(sorted.resorted());
                sorted.publish();
                EXPECT_FALSE(sorted.resorted());
                expectsamebits(plain, sorted);
            }
        }
    }
}

// The kinetic energy of a chunk is added at once only while the sum stays in one binade, and a
// term halfway between two multiples of the binade's grid rounds to the even sum. Components
// of 0 and 10 give energies of exactly 0, 0.5, 1 and 1.5: from a start of 2^52 (a grid of 1)
// every 0.5 is such a tie, and from just below 2^53 the sum crosses into a grid of 2.
TEST(Threads, TheEnergySumRoundsTiesAndCrossesPowersOfTwoAsOnOneThread) {
    settings s;
    s.seed = 9;
    s.particles = 3 * 2048 + 17;
    s.xmax = 22.0;
    bistabil one(s);
    s.threads = 4;
    bistabil four(s);
    for (bistabil* gas : {&one, &four}) {
        for (int i = 0; i < gas->n; ++i) {
            gas->v.x[i] = i % 3 == 0 ? 10.0 : 0.0;
            gas->v.y[i] = i % 5 == 0 ? 10.0 : 0.0;
            gas->v.z[i] = i % 7 < 3 ? 10.0 : 0.0;
        }
    }
    for (int t = 0; t < 24; ++t) {
        const double start = t / 3 % 2 == 0 ? 0x1p52 + t : 0x1p53 - 3000 + t;
        one.Ek = four.Ek = start;
        one.wallsandflight(one.dt);
        four.wallsandflight(four.dt);
        ASSERT_TRUE(samebits(one.Ek, four.Ek)) << one.Ek << " vs " << four.Ek << ", step " << t;
    }
    expectsamebits(one, four);
}

TEST(Workers, EveryShareRunsOnceInEveryRun) {
    for (const int threads : {1, 2, 5}) {
        workers crew(threads);
        std::vector<std::atomic<int>> ran(crew.shares());
        for (int run = 0; run < 100; ++run) {
            crew.run([&](int s) { ++ran[s]; });
        }
        for (const auto& r : ran) {
            EXPECT_EQ(r, 100);
        }
        EXPECT_EQ(crew.share(0, 1000), 0);
        EXPECT_EQ(crew.share(crew.shares(), 1000), 1000);
        for (int s = 1; s < crew.shares(); ++s) { // aligned, in order
            EXPECT_EQ(crew.share(s, 1000, 64) % 64, 0);
            EXPECT_LE(crew.share(s - 1, 1000, 64), crew.share(s, 1000, 64));
        }
    }
}

} // namespace
