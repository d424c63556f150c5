// A gas stepped on T threads must be the gas stepped on one, to the last bit, for every T:
// positions, velocities, wall tallies, kinetic energy, virial, collision count and scratch.
#include "bistabil.hpp"
#include "checkpoint.hpp"
#include "experiment.hpp"
#include "gasfixture.hpp"
#include "report.hpp"
#include "speeds.hpp"
#include "trajectory.hpp"
#include "walls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
    for (int code = 0; code < 6; ++code) {
        EXPECT_EQ(a.hits[code], b.hits[code]) << "spheres turned back by wall " << code;
    }
    int differ = 0;
    for (int i = 0; i < a.n; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!samebits(axis(a.r, k)[i], axis(b.r, k)[i]) ||
                !samebits(axis(a.v, k)[i], axis(b.v, k)[i])) {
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

// NaN velocities of both signs, a few in one chunk of the energy sum and some in one sphere:
// sums of NaN terms whose sign the order of the additions would decide.
void signednans(bistabil& gas) {
    for (int i = 7; i < gas.n; i += 997) {
        axis(gas.v, i % 3)[i] = i % 2 == 0 ? nan : -nan;
        axis(gas.v, (i + 1) % 3)[i + 1] = i % 4 == 1 ? -nan : nan;
    }
}

// A piston moving in and thermal walls on every side: the walls draw from the gas's generator,
// in ascending index, on one thread.
void driven(settings& s) {
    s.piston = schedule({{0.0, s.zmax}, {0.2, 0.8 * s.zmax}});
    s.walltemperature = schedule({{0.0, 2.0}});
    s.thermalwalls = allwalls;
}

// Energies that lie halfway between two points of their chunk's grid: the first chunk sums
// to about 1.5 x 2^52, where the grid is 1, and every other sphere's energy is 0, 0.5, 1 or 1.5
// (components 0 and 10), each 0.5 a tie that rounds to the even sum.
void ties(bistabil& gas) {
    for (int i = 0; i < gas.n; ++i) {
        gas.v.x[i] = i < 2048 ? 2.57e7 : i % 3 == 0 ? 10.0 : 0.0;
        gas.v.y[i] = i < 2048 ? 0.0 : i % 5 == 0 ? 10.0 : 0.0;
        gas.v.z[i] = i < 2048 ? 0.0 : i % 7 < 3 ? 10.0 : 0.0;
    }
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
        {"NaN velocities of either sign", 12000, 22.0, signednans, 10},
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
        {"NaN velocities of either sign", 12000, 22.0, signednans, 12},
        {"a long box in slabs", 15001, 150.0, [](bistabil&) {}, 12},
        {"energies halfway between grid points", 3 * 2048 + 17, 22.0, ties, 12},
    };
    for (const Case& c : cases) {
        settings s;
        s.seed = 4;
        s.particles = c.particles;
        s.xmax = c.xmax;
        s.resortevery = 0;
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

// What a run shows of a gas kept in cell order: the rows, the energy of every step, the frames
// of the trajectory (every sphere under its own number), the speeds at the end, also when the
// run is resumed from the state saved at a block's end into a gas that is in cell order
// already: the bits of the gas never re-sorted, on one thread and on three.
TEST(Threads, ARunInCellOrderShowsTheBitsOfOwnOrder) {
    struct seen {
        std::vector<double> energies;
        std::string frames, rows, speeds;
        bool sorted = false; // the arrays were in cell order after some step
    };
    const auto watch = [](bistabil& gas, experiment& run, seen& out, int blocks) {
        run.afterstep = [&gas, &out] {
            out.energies.push_back(gas.Ek);
            out.sorted = out.sorted || gas.resorted();
            if (gas.stepsdone % 4 == 0) {
                publish(gas);
                std::ostringstream frame;
                writeframe(frame, gas, gas.clock());
                out.frames += frame.str();
            }
        };
        run.afterblock = [&run, &out, blocks](const blockrow& row, bool) {
            std::ostringstream line;
            csvrow(line, run.blocksdone(), row, true);
            out.rows += line.str();
            return run.blocksdone() < blocks;
        };
    };
    const auto speeds = [](const bistabil& gas) {
        std::ostringstream text;
        text << std::hexfloat;
        for (const speedbin& b : speedhistogram(gas, 30)) {
            text << b.lo << ' ' << b.hi << ' ' << b.count << ' ' << b.maxwell << '\n';
        }
        return text.str();
    };
    const runlength length{0, 3, 10};
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        settings s;
        s.seed = 12;
        s.particles = 20000;
        s.xmax = 22.0;
        s.threads = threads;
        s.resortevery = 0;
        seen plain;
        {
            bistabil gas(s);
            experiment run(gas, length);
            watch(gas, run, plain, length.blocks);
            run.run();
            plain.speeds = speeds(gas);
        }
        s.resortevery = 3;
        seen sorted;
        bistabil first(s);
        experiment part(first, length);
        watch(first, part, sorted, 1);
        part.run();
        ASSERT_EQ(part.blocksdone(), 1);
        const gasstate saved = snapshot(first);
        bistabil again(s);
        for (int t = 0; t < 7; ++t) {
            again.step();
        }
        ASSERT_TRUE(again.resorted());
        restore(saved, again);
        experiment rest(again, length);
        rest.resume(part.blocksdone(), part.rows(), part.bumsettled());
        watch(again, rest, sorted, length.blocks);
        EXPECT_TRUE(rest.run());
        sorted.speeds = speeds(again);
        EXPECT_TRUE(sorted.sorted);
        ASSERT_EQ(sorted.energies.size(), plain.energies.size());
        for (std::size_t t = 0; t < plain.energies.size(); ++t) {
            EXPECT_TRUE(samebits(sorted.energies[t], plain.energies[t])) << "step " << t + 1;
        }
        EXPECT_EQ(sorted.rows, plain.rows);
        EXPECT_EQ(sorted.frames, plain.frames);
        EXPECT_EQ(sorted.speeds, plain.speeds);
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
        int first = 0; // the calling thread's own work, once a run, on that thread
        const std::thread::id caller = std::this_thread::get_id();
        for (int run = 0; run < 100; ++run) {
            crew.run([&](int s) { ++ran[s]; });
            crew.run([&](int s) { ++ran[s]; },
                     [&] { first += std::this_thread::get_id() == caller ? 1 : 1000; });
        }
        for (const auto& r : ran) {
            EXPECT_EQ(r, 200);
        }
        EXPECT_EQ(first, 100);
        EXPECT_EQ(crew.share(0, 1000), 0);
        EXPECT_EQ(crew.share(crew.shares(), 1000), 1000);
        for (int s = 1; s < crew.shares(); ++s) { // aligned, in order
            EXPECT_EQ(crew.share(s, 1000, 64) % 64, 0);
            EXPECT_LE(crew.share(s - 1, 1000, 64), crew.share(s, 1000, 64));
        }
    }
}

// A share that throws (a buffer whose memory cannot be had): the run throws it on the calling
// thread, and only after every other share is over; the crew then runs on.
TEST(Workers, AShareThatThrowsIsThrownByTheRunOnceEveryShareIsOver) {
    for (const int threads : {1, 2, 5}) {
        workers crew(threads);
        const int throwing = crew.shares() - 1;
        std::atomic<int> over{0};
        int seen = -1;
        try {
            crew.run([&](int s) {
                if (s == throwing) {
                    throw std::bad_alloc();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++over;
            });
        } catch (const std::bad_alloc&) {
            seen = over;
        }
        EXPECT_EQ(seen, crew.shares() - 1) << threads << " threads";
        std::atomic<int> ran{0};
        crew.run([&](int) { ++ran; });
        EXPECT_EQ(ran, crew.shares());
    }
}

} // namespace
