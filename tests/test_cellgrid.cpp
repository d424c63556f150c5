// The grid must find exactly the pairs that testing every pair finds, and treat them in the
// same order: velocities, collision scratch and count equal to the last bit.
#include "bistabil.hpp"
#include "gasfixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares everything the collision pass writes.
void expectsame(const bistabil& grid, const bistabil& all) {
    EXPECT_TRUE(samebits(grid.bum, all.bum)) << grid.bum << " vs " << all.bum;
    const double* scratch[][2] = {
        {&grid.ex, &all.ex},     {&grid.ey, &all.ey},     {&grid.ez, &all.ez},
        {&grid.v1x, &all.v1x},   {&grid.v1y, &all.v1y},   {&grid.v1z, &all.v1z},
        {&grid.v1px, &all.v1px}, {&grid.v1py, &all.v1py}, {&grid.v1pz, &all.v1pz},
        {&grid.v2x, &all.v2x},   {&grid.v2y, &all.v2y},   {&grid.v2z, &all.v2z},
        {&grid.v2px, &all.v2px}, {&grid.v2py, &all.v2py}, {&grid.v2pz, &all.v2pz},
    };
    for (const auto& s : scratch) {
        EXPECT_TRUE(samebits(*s[0], *s[1])) << "scratch " << *s[0] << " vs " << *s[1];
    }
    int differ = 0;
    for (int i = 0; i < all.n; ++i) {
        if (!samebits(grid.v.x[i], all.v.x[i]) || !samebits(grid.v.y[i], all.v.y[i]) ||
            !samebits(grid.v.z[i], all.v.z[i]) || !samebits(grid.r.x[i], all.r.x[i]) ||
            !samebits(grid.r.y[i], all.r.y[i]) || !samebits(grid.r.z[i], all.r.z[i])) {
            ++differ;
        }
    }
    EXPECT_EQ(differ, 0) << "particles whose state differs";
}

using layout = std::function<void(bistabil&)>;

struct State {
    const char* name;
    layout arrange; // applied to a gas fresh from its constructor
    double R = 0.39;
    int minimum = 1;   // collisions the state must produce, so the comparison has work to do
    int particles = N; // the gas: its size and the length of its box along x
    double xmax = 10.0;
};

// Spheres packed into a small cube: overlaps everywhere, chains of three and more.
void cluster(bistabil& gas) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(4.0, 6.0);
    for (int i = 0; i < 300; ++i) {
        place(gas, i * 3, {at(random), at(random), 50 + at(random)}, velocity(gas, i * 3));
    }
}

// Most of the gas far outside the box, by any amount, on every side.
void outside(bistabil& gas) {
    const double offsets[] = {-30.0, 25.0, -1e6, 1e9, -1e300, 1e300};
    for (int i = 0; i < N; ++i) {
        const double o = offsets[i % 6];
        axis(gas.r, i / 6 % 3)[i] += i % 7 != 0 ? o : 0.0;
    }
    // a few clusters outside, so that contacts out there are tested too
    for (int i = 0; i < 60; ++i) {
        place(gas, 7 * i, {-30.0 + 0.1 * (i % 4), 50.0 + 0.2 * (i % 3), 1e9}, {1, -1, 0.5});
    }
}

void nonfinite(bistabil& gas) {
    cluster(gas);
    for (int i = 0; i < N; i += 37) {
        gas.r.x[i] = nan;
    }
    for (int i = 5; i < N; i += 53) {
        gas.r.y[i] = i % 2 != 0 ? inf : -inf;
    }
    for (int i = 11; i < N; i += 71) {
        gas.r.z[i] = inf;
        gas.r.x[i] = -inf;
    }
    for (int i = 2; i < N; i += 97) {
        gas.v.z[i] = nan; // a NaN velocity on a touching sphere
    }
}

void coincident(bistabil& gas) {
    for (int i = 0; i + 2 < N; i += 10) {
        place(gas, i + 1, position(gas, i), {-1, 0, 2});
        place(gas, i + 2, position(gas, i), {0, 3, -1});
    }
}

// Pairs exactly 2R apart, and pairs one double farther, each pair alone and approaching.
void atreach(bistabil& gas) {
    park(gas);
    const double beyond = std::nextafter(0.78, 1.0);
    for (int k = 0; k < 40; ++k) {
        const int row = k / 4, col = k % 4;
        const double y = 0.5 + 2.0 * col, z = 1.0 + 2.0 * row;
        place(gas, 2 * k, {0.0, y, z}, {1, 0, 0});
        place(gas, 2 * k + 1, {0.78, y, z}, {-1, 0.5, 0});
    }
    for (int k = 0; k < 10; ++k) {
        place(gas, 200 + 2 * k, {0.0, 1.0 + k, 95.0}, {1, 0, 0});
        place(gas, 201 + 2 * k, {beyond, 1.0 + k, 95.0}, {-1, 0, 0});
    }
}

// Pairs nearer and farther than 2R by parts of the float test's margin (2^-20 of the reach and
// four times the box's longest edge), each pair alone and approaching: the float distance
// decides those well within reach, the doubles those near it on either side.
void acrossmargin(bistabil& gas) {
    park(gas);
    const double margin = 0x1p-20 * (0.78 + 4 * 100.0);
    const double parts[] = {-2.0, -1.0, -0.6, -0.5, -0.45, -0.3, -0.1, 0.0, 0.1, 0.3, 0.5, 1.0};
    int k = 0;
    for (int copy = 0; copy < 3; ++copy) {
        for (const double part : parts) {
            const int row = k / 4; // four spheres to a row along y
            const double y = 1.0 + 2.0 * (k % 4), z = 75.0 + 2.0 * row;
            const double x = 1.1 + 2.9 * copy; // other roundings to float
            place(gas, 2 * k, {x, y, z}, {1, 0, 0});
            place(gas, 2 * k + 1, {x + 0.78 + part * margin, y, z}, {-1, 0, 0});
            ++k;
        }
    }
}

void onespot(bistabil& gas) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    for (int i = 0; i < N; ++i) {
        place(gas, i, {5 + jitter(random), 5 + jitter(random), 5 + jitter(random)},
              velocity(gas, i));
    }
}

// Spheres packed across the boundaries of the slabs of a long box (40 long, three slabs),
// so that pairs are found in the next slab.
void acrossslabs(bistabil& gas) {
    std::mt19937 random(6);
    std::uniform_real_distribution<double> at(-0.6, 0.6);
    for (int i = 0; i < 600; ++i) {
        const double boundary = 40.0 / 3 * (1 + i % 2);
        place(gas, 5 * i, {boundary + at(random), 5 + at(random), 50 + at(random)},
              velocity(gas, 5 * i));
    }
}

settings gasof(const State& s, std::uint32_t seed) {
    settings g;
    g.seed = seed;
    g.particles = s.particles;
    g.xmax = s.xmax;
    g.radius = s.R;
    return g;
}

void expectgridisallpairs(const State& s, std::uint32_t seed) {
    bistabil grid(gasof(s, seed)), all(gasof(s, seed));
    s.arrange(grid);
    s.arrange(all);
    grid.changespeed();
    all.changespeedallpairs();
    EXPECT_GE(all.bum, s.minimum);
    expectsame(grid, all);
}

TEST(CellGrid, FindsAndTreatsTheSamePairsAsTestingAllPairs) {
    const State states[] = {
        {"random gas", [](bistabil&) {}},
        {"dense cluster", cluster, 0.39, 100},
        {"mostly outside the box", outside, 0.39, 20},
        {"NaN and inf coordinates", nonfinite, 0.39, 100},
        {"coincident centres", coincident},
        {"exactly 2R apart", atreach, 0.39, 40},
        {"all in one place", onespot, 0.39, 1000},
        {"tiny radius", cluster, 0.01, 1},
        {"no radius", coincident, 0.0, 0},
        {"radius wider than the box", cluster, 30.0, 100},
        {"infinite radius", nonfinite, inf, 100},
        {"NaN radius", cluster, nan, 0},
        {"a long box: three slabs, a size not a multiple of four", acrossslabs, 0.39, 300, 6001,
         40.0},
    };
    for (const auto& s : states) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << s.name << ", seed " << seed);
            expectgridisallpairs(s, seed);
        }
    }
}

TEST(CellGrid, WholeTrajectoriesAgreeStepByStep) {
    // Collisions feed walls and flight, and those the next collisions: any difference grows.
    struct Run {
        State gas;
        int steps;
    };
    const Run runs[] = {{{"the fixed run's gas", {}}, 300},
                        {{"a long box in two slabs", {}, 0.39, 1, 4001, 30.0}, 150}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.gas.name);
        bistabil grid(gasof(r.gas, 8)), all(gasof(r.gas, 8));
        all.allpairs = true;
        for (int s = 0; s < r.steps; ++s) {
            grid.step();
            all.step();
        }
        EXPECT_GT(all.bum, r.steps * 20);
        expectsame(grid, all);
    }
}

// Found by the search fuzz target: a box whose cross-section has no area (here a negative z
// edge) gave the column width NaN, which dropped the cap that keeps a slab at least a contact
// distance long; the 0.78 of x was cut into three slabs, and a pair 2R apart along x fell into
// two of them that are not searched together.
TEST(CellGrid, ABoxWithANegativeEdgeLosesNoPair) {
    settings s;
    s.particles = 4;
    s.xmax = 0.78;
    s.zmax = -10;
    bistabil grid(s), all(s);
    for (bistabil* gas : {&grid, &all}) {
        place(*gas, 0, {0, 0, 13.26}, {1.625, 0.875, 0.875});
        place(*gas, 1, {0.78, 0, 13.26}, {-1.625, -0.875, -0.875});
        place(*gas, 2, {0, 0, 0}, {1.625, 0.875, 0.875});
        place(*gas, 3, {0, 0, 0}, {0, 0, 0});
    }
    grid.changespeed();
    all.changespeedallpairs();
    EXPECT_EQ(all.bum, 1);
    expectsame(grid, all);
}

// The keys are computed four particles at a time in float vectors; keyof() computes one the
// plain way. Every coordinate class: inside, on the edges, outside by any amount, beyond the
// float range, NaN and infinite, in every lane.
TEST(CellGrid, TheVectorKeysAreTheKeysOfThePlainFunction) {
    const double odd[] = {0.0,    -0.0,  10.0,  std::nextafter(10.0, 11.0),
                          -30.0,  1e6,   -1e9,  1e39,
                          -1e300, nan,   inf,   -inf,
                          0.3899, 99.99, 5e-324};
    for (const int particles : {N, 4001, 7}) { // the last few of 4001 and 7 go one at a time
        SCOPED_TRACE(particles);
        settings s;
        s.seed = 2;
        s.particles = particles;
        s.xmax = particles == 4001 ? 40.0 : 10.0;
        bistabil gas(s);
        for (int i = 0; i < gas.n; i += 2) {
            axis(gas.r, i % 3)[i] = odd[i / 2 % 15];
        }
        workers one(1);
        gas.grid.build(gas.r.x.get(), gas.r.y.get(), gas.r.z.get(), gas.xmax, gas.ymax, gas.zmax,
                       2 * gas.R, one);
        int differ = 0;
        for (int i = 0; i < gas.n; ++i) {
            const cellgrid::entry a = gas.grid.classified(i);
            const cellgrid::entry b = gas.grid.keyof(gas.r.x[i], gas.r.y[i], gas.r.z[i]);
            const auto bits = [](float f) {
                std::uint32_t u = 0;
                std::memcpy(&u, &f, sizeof u);
                return u;
            };
            if (bits(a.x) != bits(b.x) || bits(a.y) != bits(b.y) || bits(a.z) != bits(b.z) ||
                a.key != b.key) {
                ++differ;
            }
        }
        EXPECT_EQ(differ, 0);
    }
}

// The collisions test every pair they are handed, so a pair handed out that does not touch
// would change no velocity: the pairs themselves are compared, on one thread and on three, and
// as listed in cell order.
TEST(CellGrid, HandsOutExactlyTheTouchingPairs) {
    const State states[] = {
        {"within the float test's margin of 2R", acrossmargin},
        {"random gas", [](bistabil&) {}},
        {"dense cluster", cluster},
        {"mostly outside the box", outside},
        {"NaN and inf coordinates", nonfinite},
        {"tiny radius", cluster, 0.01},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        bistabil gas(gasof(s, 1));
        s.arrange(gas);
        std::vector<std::pair<int, int>> touching;
        for (int i = 0; i < gas.n; ++i) {
            for (int j = i + 1; j < gas.n; ++j) {
                if (centredistance(gas.r, i, j) <= gas.sigma) {
                    touching.emplace_back(i, j);
                }
            }
        }
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            workers crew(threads);
            gas.grid.build(gas.r.x.get(), gas.r.y.get(), gas.r.z.get(), gas.xmax, gas.ymax,
                           gas.zmax, gas.sigma, crew);
            std::vector<std::pair<int, int>> found;
            gas.grid.pairs([&](int i, int j) { found.emplace_back(i, j); });
            EXPECT_EQ(found, touching);
        }
        // in cell order on one thread the search lists them as it finds them, each once
        workers one(1);
        gas.grid.ordered = true;
        gas.grid.build(gas.r.x.get(), gas.r.y.get(), gas.r.z.get(), gas.xmax, gas.ymax, gas.zmax,
                       gas.sigma, one);
        gas.grid.ordered = false;
        std::vector<std::pair<int, int>> listed;
        for (const cellgrid::touchingpair& p : gas.grid.found()) {
            listed.emplace_back(std::min(p.i, p.j), std::max(p.i, p.j));
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, touching);
    }
}

TEST(CellGrid, AtReachTheDistanceDecidesBothWays) {
    bistabil gas(1);
    atreach(gas);
    gas.changespeed();
    EXPECT_EQ(gas.v.x[0], -1); // exactly 2R apart: they collide
    EXPECT_EQ(gas.v.x[1], 1);
    EXPECT_EQ(gas.v.x[200], 1); // one double beyond: they do not
    EXPECT_EQ(gas.v.x[201], -1);
}

} // namespace

// ---------------------------------------------------------------- no allocation per step

namespace {
std::atomic<int> allocations{0}; // the gas's threads allocate too
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(CellGrid, RunningGasAllocatesNothing) {
    bistabil gas(4);
    gas.step(); // the first build sizes the buffers
    const int before = allocations;
    for (int s = 0; s < 200; ++s) {
        gas.step();
    }
    EXPECT_EQ(allocations, before);
}

} // namespace
