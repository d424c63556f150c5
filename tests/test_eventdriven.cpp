// Exact mode: hand-made encounters whose instants and outcomes follow from geometry alone,
// the start without overlaps, and a long run of the default gas checked for what exact
// dynamics must keep: energy, distances of at least sigma, centres within reach of the walls,
// and the bookkeeping of G = sum m r . v against the collision, wall and flight terms.
#include "bistabil.hpp"
#include "experiment.hpp"
#include "gasfixture.hpp"
#include "placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double sigma = 0.78;

settings exactgas(int particles, std::uint32_t seed = 1) {
    settings s;
    s.particles = particles;
    s.exact = true;
    s.seed = seed;
    return s;
}

struct body {
    vec r, v;
};

// The spheres of `bodies` put in the gas, which is then to run on lists of the given skin.
void start(bistabil& gas, const std::vector<body>& bodies, double skin) {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        place(gas, static_cast<int>(i), bodies[i].r, bodies[i].v);
    }
    gas.events->uselists(skin);
}

struct Encounter {
    const char* name;
    std::vector<body> start;
    double time;             // how long it runs, in steps of dt = 0.01
    std::vector<body> end;   // the state expected then
    double collisions;       // collisions expected
    std::vector<int> atstep; // the step (from 0) in which each collision falls
};

// Contact distances and instants worked out by hand: a sphere at speed 1 reaches one at
// rest a gap g - sigma later; an impact parameter of sigma / 2 meets at sigma cos 30 apart.
// No instant falls on a step's end, so that the step each collision is counted in is sure.
const double c30 = std::sqrt(3.0) / 2;
const double oblique = 3 - sigma * c30; // instant of the oblique contact
const Encounter encounters[] = {
    {"head-on: touch at 1.115, swap velocities",
     {{{3, 5, 5}, {1, 0, 0}}, {{6.01, 5, 5}, {-1, 0, 0}}},
     2.0,
     {{{3.23, 5, 5}, {-1, 0, 0}}, {{5.78, 5, 5}, {1, 0, 0}}},
     1,
     {111}},
    {"moving apart: nothing",
     {{{3, 5, 5}, {-1, 0, 0}}, {{4, 5, 5}, {1, 0, 0}}},
     1.0,
     {{{2, 5, 5}, {-1, 0, 0}}, {{5, 5, 5}, {1, 0, 0}}},
     0,
     {}},
    {"passing at an impact parameter just over sigma: nothing",
     {{{3, 5, 5}, {1, 0, 0}}, {{6, 5 + sigma + 1e-9, 5}, {0, 0, 0}}},
     5.0,
     {{{8, 5, 5}, {1, 0, 0}}, {{6, 5 + sigma + 1e-9, 5}, {0, 0, 0}}},
     0,
     {}},
    {"oblique at impact parameter sigma / 2: 3/4 of the energy handed on along the line",
     {{{3, 5, 5}, {1, 0, 0}}, {{6, 5 + sigma / 2, 5}, {0, 0, 0}}},
     3.0,
     {{{6 - sigma * c30 + 0.25 * (3 - oblique), 5 - c30 / 2 * (3 - oblique), 5},
       {0.25, -c30 / 2, 0}},
      {{6 + 0.75 * (3 - oblique), 5 + sigma / 2 + c30 / 2 * (3 - oblique), 5}, {0.75, c30 / 2, 0}}},
     1,
     {232}},
    {"three in a row: the first stops at 2.225, the second at 4.455, the third goes on",
     {{{2, 5, 5}, {1, 0, 0}}, {{5.005, 5, 5}, {0, 0, 0}}, {{8.015, 5, 5}, {0, 0, 0}}},
     5.0,
     {{{4.225, 5, 5}, {0, 0, 0}}, {{7.235, 5, 5}, {0, 0, 0}}, {{8.56, 5, 5}, {1, 0, 0}}},
     2,
     {222, 445}},
    {"a partner's own collision first: the middle one strikes the one ahead at 1.235, the one "
     "behind reaches it only then, at 1.725, and it strikes the one ahead again at 2.215",
     {{{2.005, 5, 5}, {2, 0, 0}}, {{5, 5, 5}, {1, 0, 0}}, {{7.015, 5, 5}, {0, 0, 0}}},
     2.5,
     {{{5.455, 5, 5}, {0, 0, 0}}, {{7.5, 5, 5}, {1, 0, 0}}, {{8.565, 5, 5}, {2, 0, 0}}},
     3,
     {123, 172, 221}},
    {"a cradle: two at contact, hit at 1.225, both collisions at that instant",
     {{{2, 5, 5}, {1, 0, 0}}, {{4.005, 5, 5}, {0, 0, 0}}, {{4.005 + sigma, 5, 5}, {0, 0, 0}}},
     2.0,
     {{{3.225, 5, 5}, {0, 0, 0}},
      {{4.005, 5, 5}, {0, 0, 0}},
      {{4.005 + sigma + 0.775, 5, 5}, {1, 0, 0}}},
     2,
     {122, 122}},
};

// The skins of the neighbour lists (in diameters) the hand-made cases run with: none (the
// cells), a thin one and one wider than the spheres.
const double skins[] = {0.0, 0.1, 1.5};

TEST(ExactEncounters, InstantsAndOutcomesAsWorkedOutByHand) {
    for (const double skin : skins) {
        for (const Encounter& c : encounters) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(skin);
            bistabil gas(exactgas(static_cast<int>(c.start.size())));
            start(gas, c.start, skin);
            std::vector<int> seen;
            const int steps = static_cast<int>(std::lround(c.time / gas.dt));
            for (int t = 0; t < steps; ++t) {
                const double before = gas.bum;
                gas.step();
                seen.insert(seen.end(), static_cast<int>(gas.bum - before), t);
                EXPECT_DOUBLE_EQ(gas.px1 + gas.px2 + gas.py1 + gas.py2 + gas.pz1 + gas.pz2, 0);
            }
            EXPECT_EQ(gas.bum, c.collisions);
            EXPECT_EQ(seen, c.atstep);
            for (std::size_t i = 0; i < c.end.size(); ++i) {
                const vec r = position(gas, static_cast<int>(i));
                const vec v = velocity(gas, static_cast<int>(i));
                for (int a = 0; a < 3; ++a) {
                    EXPECT_NEAR(r[a], c.end[i].r[a], 1e-12) << "sphere " << i << " axis " << a;
                    EXPECT_NEAR(v[a], c.end[i].v[a], 1e-13) << "sphere " << i << " axis " << a;
                }
            }
        }
    }
}

struct WallCase {
    const char* name;
    vec r, v;
    int axis;     // the wall's axis
    double plane; // where the centre is turned back
    double at;    // instant of the contact
};

// Each wall turns a centre back R inside it, and takes 2 m v with the time step's signs.
TEST(ExactWalls, TurnTheCentreBackOnThePlaneRInside) {
    const double R = 0.39;
    const WallCase cases[] = {
        {"x = 0", {5, 5, 5}, {-2, 0, 0}, 0, R, (5 - R) / 2},
        {"x = xmax", {5, 5, 5}, {2, 0, 0}, 0, 10 - R, (5 - R) / 2},
        {"y = 0", {5, 5, 5}, {0, -4, 0}, 1, R, (5 - R) / 4},
        {"y = ymax", {5, 5, 5}, {0, 4, 0}, 1, 10 - R, (5 - R) / 4},
        {"z = 0", {5, 5, 1.003}, {0, 0, -1}, 2, R, 1.003 - R},
        {"z = zmax", {5, 5, 98.997}, {0, 0, 1}, 2, 100 - R, 100 - R - 98.997},
    };
    for (const double skin : skins) {
        for (const WallCase& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(skin);
            bistabil gas(exactgas(1));
            place(gas, 0, c.r, c.v);
            gas.events->uselists(skin);
            const double speed = std::fabs(c.v[c.axis]);
            const int contactstep = static_cast<int>(c.at / gas.dt);
            double momentum = 0; // summed over the run with the time step's signs
            for (int t = 0; t < 300; ++t) {
                gas.step();
                const double given = gas.px1 + gas.px2 + gas.py1 + gas.py2 + gas.pz1 + gas.pz2;
                EXPECT_EQ(given != 0, t == contactstep) << "step " << t;
                momentum += given;
            }
            const bool low = c.plane < 1;
            EXPECT_DOUBLE_EQ(momentum, (low ? 1 : -1) * 2 * m * speed);
            const double back = 3.0 - c.at; // time flown back from the plane
            // flown in 300 intervals, each rounding at up to 100: a few ulps of 100 each
            EXPECT_NEAR(position(gas, 0)[c.axis], c.plane + (low ? 1 : -1) * speed * back, 1e-11);
            EXPECT_EQ(velocity(gas, 0)[c.axis], -c.v[c.axis]);
        }
    }
}

struct RareCase {
    const char* name;
    std::vector<body> start;
    std::vector<int> xsteps; // the steps with a contact of an x wall
    double yhits;            // contacts of the y walls
    double x;                // where sphere 0 ends, moving at speed 1 along x
};

// Wall contacts far apart in time: the queue, whose buckets are shaped by the rate of events
// it has seen, hands each over in its turn, however much later it comes than the ones before.
TEST(ExactQueue, RareContactsComeInTurn) {
    const double R = 0.39;
    const RareCase cases[] = {
        {"every 9.22 time units, beside contacts every quarter of one and a sphere at rest",
         {{{5.005, 2, 50}, {1, 0, 0}}, {{2, 5, 20}, {0, 37, 0}}, {{5, 5, 80}, {0, 0, 0}}},
         {460, 1382, 2304}, // 4.605, 13.825, 23.045
         120,               // from 4.61 / 37 on, every 9.22 / 37
         10 - R - (30 - 23.045)},
        {"alone, the first contact after 0.005, the next 9.22 later",
         {{{10 - R - 0.005, 5, 50}, {1, 0, 0}}},
         {0, 922, 1844, 2766}, // 0.005, 9.225, 18.445, 27.665
         0,
         R + (30 - 27.665)},
    };
    for (const double skin : skins) {
        for (const RareCase& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(skin);
            bistabil gas(exactgas(static_cast<int>(c.start.size())));
            start(gas, c.start, skin);
            std::vector<int> xsteps;
            double yhits = 0;
            for (int t = 0; t < 3000; ++t) {
                gas.step();
                if (gas.hits[0] + gas.hits[1] > 0) {
                    xsteps.push_back(t);
                }
                yhits += gas.hits[2] + gas.hits[3];
            }
            EXPECT_EQ(xsteps, c.xsteps);
            EXPECT_EQ(yhits, c.yhits);
            EXPECT_NEAR(position(gas, 0)[0], c.x, 1e-9);
            EXPECT_EQ(std::fabs(velocity(gas, 0)[0]), 1);
            EXPECT_EQ(gas.bum, 0);
            for (std::size_t i = 0; i < c.start.size(); ++i) {
                if (c.start[i].v == vec{0, 0, 0}) {
                    EXPECT_EQ(position(gas, static_cast<int>(i)), c.start[i].r) << i;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- the start

TEST(ExactStart, NoOverlapsAndNoCentreWithinROfAWall) {
    bistabil gas(exactgas(N, 5));
    bistabil again(exactgas(N, 5));
    double closest = 1e9;
    for (int i = 0; i < N; ++i) {
        const vec r = position(gas, i);
        EXPECT_TRUE(r[0] >= gas.R && r[0] <= gas.xmax - gas.R) << i;
        EXPECT_TRUE(r[1] >= gas.R && r[1] <= gas.ymax - gas.R) << i;
        EXPECT_TRUE(r[2] >= gas.R && r[2] <= gas.zmax - gas.R) << i;
        for (double c : velocity(gas, i)) {
            EXPECT_TRUE(c >= 0 && c <= 10.0) << i;
        }
        EXPECT_EQ(r, position(again, i));
        EXPECT_EQ(velocity(gas, i), velocity(again, i));
        for (int j = 0; j < i; ++j) {
            closest = std::min(closest, centredistance(gas.r, i, j));
        }
    }
    EXPECT_GE(closest, sigma);
    EXPECT_LT(closest, 0.8); // 2000 spheres in this box come close: the test is not empty
}

TEST(ExactStart, AGasTooDenseToPlaceIsAnError) {
    settings s = exactgas(2000);
    s.xmax = s.ymax = s.zmax = 5; // 2000 spheres of radius 0.39 would fill 4 times the box
    EXPECT_THROW(bistabil{s}, overcrowded);
}

struct LatticeCase {
    const char* name;
    int n;
    double box[3];
    double R;
};

// Every centre R or more inside the walls, none nearer than 2R to another, n of them: in a
// thin gas, at freezing, near close packing, in a slab, and with spheres left over.
TEST(ExactStart, ALatticeHoldsEverySphereApartInsideTheWalls) {
    const LatticeCase cases[] = {
        {"the default gas", 2000, {10, 10, 100}, 0.39},
        {"packing fraction 0.494", 19880, {10, 10, 100}, 0.39},
        {"packing fraction 0.7 of the box", 1000, {9.5, 9.5, 9.5}, 0.5},
        {"a slab one sphere thick", 50, {20, 20, 1.1}, 0.5},
        {"one sphere", 1, {3, 3, 3}, 0.5},
        {"a prime number of spheres", 997, {12, 13, 14}, 0.45},
    };
    for (const LatticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        bit r;
        r.x = std::make_unique<double[]>(c.n);
        r.y = std::make_unique<double[]>(c.n);
        r.z = std::make_unique<double[]>(c.n);
        for (int i = 0; i < c.n; ++i) {
            r.x[i] = r.y[i] = r.z[i] = -1; // a centre never written stays outside
        }
        placelattice(c.n, c.box, c.R, r);
        double closest = 1e9;
        for (int i = 0; i < c.n; ++i) {
            const double at[3] = {r.x[i], r.y[i], r.z[i]};
            for (int a = 0; a < 3; ++a) {
                EXPECT_TRUE(at[a] >= c.R && at[a] <= c.box[a] - c.R) << i;
            }
            for (int j = 0; j < i; ++j) {
                closest = std::min(closest, centredistance(r, i, j));
            }
        }
        EXPECT_GE(closest, 2 * c.R * (1 - 1e-15));
    }
}

TEST(ExactStart, ALatticeDenserThanSpheresPackIsAnError) {
    bit r;
    r.x = std::make_unique<double[]>(30000);
    r.y = std::make_unique<double[]>(30000);
    r.z = std::make_unique<double[]>(30000);
    const double box[3] = {10, 10, 100};
    EXPECT_THROW(placelattice(30000, box, 0.39, r), overcrowded); // 0.745 of the box
    const double thin[3] = {10, 10, 0.7};                         // thinner than a sphere
    EXPECT_THROW(placelattice(10, thin, 0.39, r), overcrowded);
}

// ---------------------------------------------------------------- a long run

struct runrecord {
    double ekdrift = 0;    // largest |Ek - Ek of the first interval| / Ek
    double closest = 1e9;  // smallest centre distance at the sampling instants
    double outside = 0;    // largest distance of a centre beyond its wall plane
    double flight = 0;     // sum of 2 Ek dt
    double imbalance = 0;  // G_end - G_start - (collision + wall + flight terms)
    double collisions = 0; // collisions counted
    double relists = 0;    // neighbour lists made anew
};

double G(const bistabil& gas) {
    long double sum = 0;
    for (int i = 0; i < gas.n; ++i) {
        sum += static_cast<long double>(m) * (static_cast<long double>(gas.r.x[i]) * gas.v.x[i] +
                                              static_cast<long double>(gas.r.y[i]) * gas.v.y[i] +
                                              static_cast<long double>(gas.r.z[i]) * gas.v.z[i]);
    }
    return static_cast<double>(sum);
}

// A wall contact hands the sphere the tally's momentum on the plane: R at the wall at 0,
// L - R at the far wall.
double wallterm(const bistabil& gas) {
    const double R = gas.R;
    return R * gas.px2 + (gas.xmax - R) * gas.px1 + R * gas.py1 + (gas.ymax - R) * gas.py2 +
           R * gas.pz2 + (gas.zmax - R) * gas.pz1;
}

void checkstate(const bistabil& gas, runrecord& rec) {
    const double R = gas.R;
    for (int i = 0; i < gas.n; ++i) {
        const vec r = position(gas, i);
        const double lengths[3] = {gas.xmax, gas.ymax, gas.zmax};
        for (int a = 0; a < 3; ++a) {
            rec.outside = std::max({rec.outside, R - r[a], r[a] - (lengths[a] - R)});
        }
        for (int j = 0; j < i; ++j) {
            rec.closest = std::min(rec.closest, centredistance(gas.r, i, j));
        }
    }
}

runrecord longrun(const settings& s, int steps, int every) {
    bistabil gas(s);
    runrecord rec;
    const double g0 = G(gas);
    double terms = 0, ek0 = 0;
    for (int t = 0; t < steps; ++t) {
        gas.step();
        if (t == 0) {
            ek0 = gas.Ek;
        }
        rec.ekdrift = std::max(rec.ekdrift, std::fabs(gas.Ek - ek0) / ek0);
        rec.flight += 2 * gas.Ek * gas.dt;
        terms += gas.vir + wallterm(gas) + 2 * gas.Ek * gas.dt;
        rec.relists += gas.events->tally.relists;
        if (t % every == every - 1) {
            checkstate(gas, rec);
        }
    }
    rec.imbalance = G(gas) - g0 - terms;
    rec.collisions = gas.bum;
    return rec;
}

// 2000 spheres at a packing fraction of 0.4 of the box, from a lattice: the engine takes
// neighbour lists for them.
settings densegas(std::uint32_t seed) {
    settings s = exactgas(N, seed);
    s.xmax = s.ymax = 5;
    s.zmax = 50;
    s.lattice = true;
    return s;
}

TEST(ExactRun, KeepsEnergyDistancesWallsAndTheBookkeepingOfG) {
    const runrecord rec = longrun(exactgas(N, 11), 3000, 300); // 30 time units, 18 000 collisions
    EXPECT_GT(rec.collisions, 10000);
    EXPECT_LT(rec.ekdrift, 1e-13);
    EXPECT_GE(rec.closest, sigma * (1 - 1e-12));
    EXPECT_LE(rec.outside, 1e-12);
    EXPECT_LT(std::fabs(rec.imbalance), 1e-12 * rec.flight);
}

// The same in a dense gas on neighbour lists, where a pair missed by the lists would overlap.
TEST(ExactRun, OnNeighbourListsKeepsEnergyDistancesWallsAndTheBookkeepingOfG) {
    const runrecord rec = longrun(densegas(12), 300, 50); // 3 time units, 490 000 collisions
    EXPECT_GT(rec.collisions, 300000);
    EXPECT_GT(rec.relists, 10000); // the lists were used, and made anew
    EXPECT_LT(rec.ekdrift, 1e-12);
    EXPECT_GE(rec.closest, sigma * (1 - 1e-12));
    EXPECT_LE(rec.outside, 1e-12);
    EXPECT_LT(std::fabs(rec.imbalance), 1e-12 * rec.flight);
}

// Over the first collision or so per sphere, before rounding has grown to anything, a dense
// gas runs the same on the cells as on lists of any skin: the same collisions, the same state
// but for rounding. The widest skin outgrows the room first given to the lists and the cells.
TEST(ExactRun, NeighbourListsOfAnySkinMeetWhatTheCellsMeet) {
    bistabil cells(densegas(13));
    cells.events->uselists(0);
    for (int t = 0; t < 2; ++t) {
        cells.step();
    }
    EXPECT_GT(cells.bum, 1000);
    for (const double skin : {0.05, 0.5, 3.0}) {
        SCOPED_TRACE(skin);
        bistabil lists(densegas(13));
        lists.events->uselists(skin);
        for (int t = 0; t < 2; ++t) {
            lists.step();
        }
        EXPECT_EQ(lists.bum, cells.bum);
        double apart = 0;
        for (int i = 0; i < N; ++i) {
            const vec a = position(cells, i), b = position(lists, i);
            for (int c = 0; c < 3; ++c) {
                apart = std::max(apart, std::fabs(a[c] - b[c]));
            }
        }
        EXPECT_LT(apart, 1e-9);
    }
}

// ---------------------------------------------------------------- state and future

bool samestate(const bistabil& a, const bistabil& b) {
    for (int i = 0; i < a.n; ++i) {
        const vec ra = position(a, i), rb = position(b, i);
        const vec va = velocity(a, i), vb = velocity(b, i);
        for (int c = 0; c < 3; ++c) {
            if (!samebits(ra[c], rb[c]) || !samebits(va[c], vb[c])) {
                return false;
            }
        }
    }
    return true;
}

bool samerow(const blockrow& a, const blockrow& b) {
    return samebits(a.P1, b.P1) && samebits(a.P2, b.P2) && samebits(a.collisions, b.collisions) &&
           samebits(a.Ek, b.Ek) && samebits(a.Pvir, b.Pvir);
}

// How often the state is written out: never within a block, every step, every 7th step.
TEST(ExactRun, GoesOnTheSameWhetherOrNotTheStateIsWrittenOut) {
    const int looks[] = {0, 1, 7};
    std::vector<std::vector<blockrow>> runs;
    std::vector<std::unique_ptr<bistabil>> gases;
    for (const int every : looks) {
        gases.push_back(std::make_unique<bistabil>(exactgas(500, 3)));
        bistabil& gas = *gases.back();
        gas.lazy = every != 1;
        int step = 0;
        const auto look = [&] {
            if (every > 1 && ++step % every == 0) {
                publish(gas);
            }
        };
        runs.emplace_back();
        for (int b = 0; b < 3; ++b) {
            runs.back().push_back(runblock(gas, 60, look));
        }
    }
    EXPECT_GT(runs[0][2].collisions, 1); // the gas does collide
    for (std::size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(looks[k]);
        for (int b = 0; b < 3; ++b) {
            EXPECT_TRUE(samerow(runs[0][b], runs[k][b])) << "block " << b;
        }
        EXPECT_TRUE(samestate(*gases[0], *gases[k]));
    }
}

// A run saved at a block's end as positions and velocities, and resumed in a new gas,
// goes on to the same bits as the run that never stopped.
TEST(ExactRun, ResumedFromItsStateAtABlockEndGoesOnToTheSameBits) {
    bistabil whole(exactgas(500, 4));
    whole.lazy = true;
    bistabil first(exactgas(500, 4));
    first.lazy = true;
    std::vector<blockrow> rows;
    rows.reserve(3);
    for (int b = 0; b < 3; ++b) {
        rows.push_back(runblock(whole, 80));
    }
    runblock(first, 80);
    settings other = exactgas(500, 99); // another start, overwritten by the saved state
    bistabil resumed(other);
    resumed.lazy = true;
    std::copy(first.r.x.get(), first.r.x.get() + first.n, resumed.r.x.get());
    std::copy(first.r.y.get(), first.r.y.get() + first.n, resumed.r.y.get());
    std::copy(first.r.z.get(), first.r.z.get() + first.n, resumed.r.z.get());
    std::copy(first.v.x.get(), first.v.x.get() + first.n, resumed.v.x.get());
    std::copy(first.v.y.get(), first.v.y.get() + first.n, resumed.v.y.get());
    std::copy(first.v.z.get(), first.v.z.get() + first.n, resumed.v.z.get());
    for (int b = 1; b < 3; ++b) {
        EXPECT_TRUE(samerow(rows[b], runblock(resumed, 80))) << "block " << b;
    }
    EXPECT_TRUE(samestate(whole, resumed));
    EXPECT_FALSE(samerow(rows[1], rows[2])); // the blocks are not all alike
}

// Sorted by cell after nearly every interval or never: each sphere keeps its number, and
// the order of places changes nothing but the order of events at the very same instant.
// On the cells of a thin gas and on the neighbour lists of a dense one.
TEST(ExactRun, SortingTheSpheresByCellChangesNothing) {
    for (const settings& s : {exactgas(2000, 6), densegas(6)}) {
        bistabil sorted(s), unsorted(s);
        SCOPED_TRACE(sorted.events->skin());
        sorted.events->sortevery = 1e-9;
        unsorted.events->sortevery = 1e30;
        const int steps = s.lattice ? 10 : 100;
        for (int b = 0; b < 2; ++b) {
            EXPECT_TRUE(samerow(runblock(sorted, steps), runblock(unsorted, steps)))
                << "block " << b;
        }
        EXPECT_TRUE(samestate(sorted, unsorted));
    }
}

// Arrays in pages the program asked the system for hold what any other arrays do: a gas of
// 2 x 10^4 spheres, whose spheres and plans fill pages of 2 MB, runs to the same bits.
TEST(ExactRun, LargePagesChangeNothing) {
    static int advised = 0, misplaced = 0;
    settings s = exactgas(20000, 4);
    s.xmax = s.ymax = 20.0;
    s.zmax = 500.0;
    bistabil plain(s);
    const blockrow rows[] = {runblock(plain, 20), runblock(plain, 20)};
    // set only while no gas allocates without it: an array is freed as it was allocated
    largepageadvice = [](void* start, std::size_t bytes) {
        ++advised;
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        if (at % (std::size_t{1} << 21) != 0 || bytes % (std::size_t{1} << 21) != 0) {
            ++misplaced;
        }
    };
    {
        bistabil paged(s);
        for (int b = 0; b < 2; ++b) {
            EXPECT_TRUE(samerow(runblock(paged, 20), rows[b])) << "block " << b;
        }
        EXPECT_TRUE(samestate(paged, plain));
    }
    largepageadvice = nullptr;
    EXPECT_GT(advised, 0);
    EXPECT_EQ(misplaced, 0);
}

} // namespace
