#include "wallflight.hpp"

#include "bistabil.hpp"
#include "lanes.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int block = 64; // particles per flag word

using simd::ints;
using simd::pair;
using simd::pairmask;
using simd::splat;

struct arrays {
    double *rx, *ry, *rz, *vx, *vy, *vz;
};

// Near a wall of an axis: at least `inner` from the middle of the box, which every centre
// within reach of either wall is (the exact tests decide the rest). `inner` is half the box
// less the reach, less a margin far above the rounding of the two sides; a box or radius
// that is not finite flags everything.
struct axis {
    pair middle, inner;

    explicit axis(double length, double R) {
        const double half = length / 2;
        double in = half - R - 1e-9 * (std::fabs(length) + std::fabs(R));
        if (!std::isfinite(in) || !std::isfinite(half)) {
            in = -std::numeric_limits<double>::infinity();
        }
        middle = splat(half);
        inner = splat(in);
    }

    ints near(pair c) const {
        const ints magnitude = {-1, 0x7fffffff, -1, 0x7fffffff}; // all bits but the signs
        const ints distance = pairmask(c - middle) & magnitude;
        return pairmask(reinterpret_cast<pair>(distance) >= inner);
    }
};

// The particles i and i + 1 that may reach a wall, as two bits.
struct walls {
    axis x, y, z;

    unsigned flags(const arrays& a, int i) const {
        return simd::pairbits(x.near(simd::load<pair>(a.rx + i)) |
                              y.near(simd::load<pair>(a.ry + i)) |
                              z.near(simd::load<pair>(a.rz + i)));
    }
};

// Particles i and i + 1 fly on over time t; returns their kinetic energies.
pair fly(const arrays& a, int i, pair t) {
    const auto vx = simd::load<pair>(a.vx + i), vy = simd::load<pair>(a.vy + i);
    const auto vz = simd::load<pair>(a.vz + i);
    simd::store(a.rx + i, simd::load<pair>(a.rx + i) + vx * t);
    simd::store(a.ry + i, simd::load<pair>(a.ry + i) + vy * t);
    simd::store(a.rz + i, simd::load<pair>(a.rz + i) + vz * t);
    return (vx * vx + vy * vy + vz * vz) * m * 0.5;
}

} // namespace

void wallsandflight(bistabil& gas, double t) {
    const arrays a{gas.r.x.get(), gas.r.y.get(), gas.r.z.get(),
                   gas.v.x.get(), gas.v.y.get(), gas.v.z.get()};
    const walls w{axis(gas.xmax, gas.R), axis(gas.ymax, gas.R), axis(gas.zmax, gas.R)};
    const pair step = splat(t);
    const int n = gas.n;
    double sum = gas.Ek;
    int i = 0;
    for (; i + block <= n; i += block) {
        std::uint64_t flagged = 0;
        for (int k = 0; k < block; k += 2) {
            flagged |= std::uint64_t{w.flags(a, i + k)} << k;
        }
        for (; flagged != 0; flagged &= flagged - 1) {
            gas.reflect(i + __builtin_ctzll(flagged));
        }
        for (int k = 0; k < block; k += 2) {
            const pair e = fly(a, i + k, step);
            sum = sum + e[0];
            sum = sum + e[1];
        }
    }
    for (; i < n; ++i) {
        gas.reflect(i);
        sum = sum + flight(gas.r, gas.v, i, t);
    }
    gas.Ek = sum;
}
