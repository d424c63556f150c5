// Walls and flight in one pass must leave exactly what changespeedwall() and then Verle()
// leave: every position, velocity and wall tally, and the kinetic energy, to the last bit.
#include "bistabil.hpp"
#include "gasfixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Spheres at the reach of every wall exactly, one double inside it and one beyond, moving
// towards the wall, away from it, or not at all (zero of either sign), and some with
// velocity components that are not finite.
void atwalls(bistabil& gas) {
    const double R = gas.R;
    const double reach[] = {R, std::nextafter(R, 0.0), std::nextafter(R, 1.0)};
    const double speeds[] = {-2.0, 2.0, 0.0, -0.0, nan, inf, -inf};
    int i = 0;
    for (int a = 0; a < 3; ++a) {
        const double length = a == 0 ? gas.xmax : a == 1 ? gas.ymax : gas.zmax;
        for (double d : reach) {
            for (double u : speeds) {
                for (double at : {d, length - d}) {
                    if (i >= gas.n) {
                        return;
                    }
                    axis(gas.r, a)[i] = at;
                    axis(gas.v, a)[i] = u;
                    i += 3;
                }
            }
        }
    }
}

void hostile(bistabil& gas) {
    const double at[] = {nan, inf, -inf, 1e300, -1e300, 1e6, -30.0};
    for (int i = 3; i < gas.n; i += 29) {
        axis(gas.r, i % 3)[i] = at[i % 7];
    }
    for (int i = 5; i < gas.n; i += 31) {
        axis(gas.v, i % 3)[i] = at[i % 7];
    }
}

void stretched(bistabil& gas) { // the box no longer finite, the end wall at infinity
    gas.movewall(inf);
}

// The end wall at infinity and centres there, moving on out: the far wall's exact test turns
// them back (the flight then makes their coordinate NaN), as it does spheres anywhere.
void atinfinity(bistabil& gas) {
    gas.movewall(inf);
    for (int i = 1; i < gas.n; i += 37) {
        gas.r.z[i] = inf;
        gas.v.z[i] = 2.0;
    }
}

struct Case {
    const char* name;
    void (*spoil)(bistabil&);
    int particles;        // 2000 leaves a tail of 16 past the last whole block of 64
    bool hits = true;     // some wall turns something back
    double radius = 0.39; // of the spheres the gas is built with
};

TEST(WallFlight, OnePassEqualsTheWallsThenTheFlightToTheBit) {
    const Case cases[] = {
        {"random gas", [](bistabil&) {}, N},
        {"exactly at the reach of the walls", atwalls, N},
        {"outside the box, huge and not finite", hostile, N},
        {"fewer particles than a block", atwalls, 63},
        {"a box that is not finite", stretched, N},
        {"centres at the end wall at infinity", atinfinity, N},
        {"a NaN radius: no wall is ever reached", [](bistabil&) {}, N, false, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings s;
        s.seed = 11;
        s.particles = c.particles;
        s.radius = c.radius;
        bistabil one(s), two(s);
        c.spoil(one);
        c.spoil(two);
        for (int t = 0; t < 30; ++t) {
            one.Ek = two.Ek = 1.25; // the flight adds to what Ek holds
            one.wallsandflight(one.dt);
            two.changespeedwall();
            two.Verle(two.dt);
        }
        EXPECT_TRUE(samebits(one.Ek, two.Ek)) << one.Ek << " vs " << two.Ek;
        const double tallies[][2] = {{one.px1, two.px1}, {one.px2, two.px2}, {one.py1, two.py1},
                                     {one.py2, two.py2}, {one.pz1, two.pz1}, {one.pz2, two.pz2}};
        for (const auto& t : tallies) {
            EXPECT_TRUE(samebits(t[0], t[1])) << t[0] << " vs " << t[1];
        }
        EXPECT_EQ(one.py2 != 0, c.hits);
        int differ = 0;
        for (int i = 0; i < one.n; ++i) {
            for (int a = 0; a < 3; ++a) {
                if (!samebits(axis(one.r, a)[i], axis(two.r, a)[i]) ||
                    !samebits(axis(one.v, a)[i], axis(two.v, a)[i])) {
                    ++differ;
                }
            }
        }
        EXPECT_EQ(differ, 0) << "components that differ";
    }
}

} // namespace
