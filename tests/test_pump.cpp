// The particle pump: a gas goes on with more or fewer spheres, the old ones as they were and
// the new ones entering through the floor.
#include "pump.hpp"

#include "gasfixture.hpp"
#include "hardspheres.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace {

settings small(bool exact) {
    settings s;
    s.particles = 600;
    s.xmax = 12;
    s.ymax = 10;
    s.zmax = 30;
    s.seed = 11;
    s.exact = exact;
    return s;
}

// A gas that has run a while, its lid moved down and its floor thermal.
std::unique_ptr<bistabil> running(const settings& s, int steps) {
    auto gas = std::make_unique<bistabil>(s);
    gas->piston = schedule({{0, s.zmax}, {2, 0.8 * s.zmax}});
    gas->heating = schedule({{0, 0.7}});
    gas->thermal = floorwall;
    for (int t = 0; t < steps; ++t) {
        gas->step();
    }
    return gas;
}

double energy(const bistabil& gas) {
    double sum = 0;
    for (int i = 0; i < gas.n; ++i) {
        sum = sum + kinetic(gas.v.x[i], gas.v.y[i], gas.v.z[i], m);
    }
    return sum;
}

struct pumpcase {
    bool exact;
    int count;
};

void PrintTo(const pumpcase& c, std::ostream* out) {
    *out << (c.exact ? "exact, " : "time-stepped, ") << c.count << " spheres";
}

class pumping : public ::testing::TestWithParam<pumpcase> {};

TEST_P(pumping, KeepsTheOldSpheresAndCarriesTheStateOver) {
    const pumpcase c = GetParam();
    const auto old = running(small(c.exact), 150);
    const pumped p = pump(*old, c.count, small(c.exact).zmax);
    const bistabil& gas = *p.gas;
    ASSERT_EQ(gas.n, c.count);
    const int kept = std::min(old->n, c.count);
    for (int i = 0; i < kept; ++i) {
        for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(samebits(position(gas, i)[a], position(*old, i)[a])) << i;
            ASSERT_TRUE(samebits(velocity(gas, i)[a], velocity(*old, i)[a])) << i;
        }
    }
    for (int i = kept; i < c.count; ++i) {
        EXPECT_EQ(gas.r.z[i], gas.R) << i;
        EXPECT_GE(gas.r.x[i], gas.R);
        EXPECT_LE(gas.r.x[i], gas.xmax - gas.R);
        EXPECT_GE(gas.r.y[i], gas.R);
        EXPECT_LE(gas.r.y[i], gas.ymax - gas.R);
        EXPECT_GT(gas.v.z[i], 0) << "into the box";
    }
    EXPECT_EQ(gas.stepsdone, old->stepsdone);
    EXPECT_EQ(gas.bum, old->bum);
    EXPECT_EQ(gas.zmax, old->zmax);
    EXPECT_EQ(gas.piston.at().size(), 2u);
    EXPECT_EQ(gas.thermal, floorwall);
    EXPECT_EQ(gas.heating.value(gas.clock()), 0.7);
    EXPECT_EQ(gas.events != nullptr, c.exact);
    // the bookkeeping: what the gas had, less what left, plus what came in
    EXPECT_NEAR(gas.Ek, energy(*old) - p.removed + p.added, 1e-12 * gas.Ek);
    EXPECT_EQ(gas.Ek, energy(gas));
    EXPECT_EQ(p.removed == 0, c.count >= old->n);
    EXPECT_EQ(p.added == 0, c.count <= old->n);
}

INSTANTIATE_TEST_SUITE_P(Counts, pumping,
                         ::testing::Values(pumpcase{false, 1000}, pumpcase{false, 120},
                                           pumpcase{false, 600}, pumpcase{false, 1},
                                           pumpcase{true, 660}, pumpcase{true, 120}));

TEST(Pump, TheSameGasAndCountGiveTheSameNewGas) {
    for (const bool exact : {false, true}) {
        const auto a = running(small(exact), 40);
        const auto b = running(small(exact), 40);
        const pumped pa = pump(*a, 640, 30);
        const pumped pb = pump(*b, 640, 30);
        for (int t = 0; t < 30; ++t) {
            pa.gas->step();
            pb.gas->step();
        }
        for (int i = 0; i < 640; ++i) {
            for (int q = 0; q < 3; ++q) {
                ASSERT_TRUE(samebits(position(*pa.gas, i)[q], position(*pb.gas, i)[q])) << exact;
                ASSERT_TRUE(samebits(velocity(*pa.gas, i)[q], velocity(*pb.gas, i)[q])) << exact;
            }
        }
    }
}

// Nothing pumped in or out, the time-stepped gas goes on to the same bits as the old one: the
// generator the thermal floor draws from, the piston and the clock all carried over.
TEST(Pump, TheSameCountGoesOnAsTheOldGas) {
    settings s = small(false);
    s.threads = 3;
    const auto old = running(s, 100);
    const pumped p = pump(*old, old->n, 30);
    EXPECT_EQ(p.gas->crew.size(), 3);
    for (int t = 0; t < 200; ++t) {
        old->step();
        p.gas->step();
    }
    EXPECT_EQ(p.gas->zmax, old->zmax);
    EXPECT_TRUE(samebits(p.gas->Ek, old->Ek));
    EXPECT_TRUE(samebits(p.gas->heat, old->heat));
    for (int i = 0; i < old->n; ++i) {
        ASSERT_TRUE(samebits(p.gas->v.z[i], old->v.z[i])) << i;
    }
}

// New spheres come as from a reservoir behind the floor: the flux-weighted distribution
// carries 2 kT each, kT / 2 in each tangential component and kT in the normal one.
TEST(Pump, NewSpheresEnterFluxWeightedAtTheFloorsTemperatureOrTheGass) {
    for (const bool thermalfloor : {true, false}) {
        settings s = small(false);
        s.particles = 100;
        s.zmax = 2000;
        bistabil gas(s);
        gas.step();
        if (thermalfloor) {
            gas.heating = schedule({{0, 2.5}});
            gas.thermal = floorwall;
        }
        const double kT = thermalfloor ? 2.5 : kTof(energy(gas), gas.n);
        const int more = 40000;
        const pumped p = pump(gas, gas.n + more, s.zmax);
        double normal = 0;
        for (int i = gas.n; i < p.gas->n; ++i) {
            normal += 0.5 * m * p.gas->v.z[i] * p.gas->v.z[i];
        }
        EXPECT_NEAR(p.added / more / kT, 2.0, 0.03) << thermalfloor;
        EXPECT_NEAR(normal / more / kT, 1.0, 0.03) << thermalfloor;
    }
}

TEST(Pump, NewSpheresInExactModeOverlapNothing) {
    const auto old = running(small(true), 20);
    const pumped p = pump(*old, old->n + 60, 30);
    const bistabil& gas = *p.gas;
    for (int i = old->n; i < gas.n; ++i) {
        for (int j = 0; j < i; ++j) {
            ASSERT_GE(centredistance(gas.r, i, j), gas.sigma) << i << " " << j;
        }
    }
    // and the engine takes them: energy moves only through the thermal floor
    const double before = energy(gas);
    double heat = 0, work = 0;
    for (int t = 0; t < 100; ++t) {
        p.gas->step();
        heat += p.gas->heat;
        work += p.gas->work;
    }
    EXPECT_NEAR(p.gas->Ek, before + heat + work, 1e-9 * before);
}

TEST(Pump, RefusesWhatCannotBe) {
    const auto old = running(small(true), 10);
    EXPECT_THROW(pump(*old, 0, 30), std::invalid_argument);
    EXPECT_THROW(pump(*old, 10, old->zmax / 2), std::invalid_argument);
    // new spheres enter at one height: the floor of 12 x 10 has room for some 120 of radius
    // 0.39 side by side
    EXPECT_THROW(pump(*old, old->n + 300, 30), overcrowded);
}

} // namespace
