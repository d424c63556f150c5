// A gas for tests that place a handful of particles by hand: every particle is parked at
// rest on a lattice of unit spacing, away from the walls and from particles 0 ... 9, so only
// the particles a test moves take part in anything.
#pragma once

#include "bistabil.hpp"

#include <array>
#include <cstdint>
#include <cstring>

inline void park(bistabil& gas) {
    for (int i = 0; i < N; ++i) {
        gas.r.x[i] = 2.0 + i % 7;
        gas.r.y[i] = 2.0 + (i / 7) % 7;
        const int layer = i / 49; // 7 x 7 particles to a layer
        gas.r.z[i] = 30.0 + layer;
        gas.v.x[i] = 0;
        gas.v.y[i] = 0;
        gas.v.z[i] = 0;
    }
}

using vec = std::array<double, 3>;

inline void place(bistabil& gas, int i, vec r, vec v) {
    gas.r.x[i] = r[0];
    gas.r.y[i] = r[1];
    gas.r.z[i] = r[2];
    gas.v.x[i] = v[0];
    gas.v.y[i] = v[1];
    gas.v.z[i] = v[2];
}

// The array of one axis, 0 for x, 1 for y, 2 for z.
inline double* axis(bit& b, int a) {
    return a == 0 ? b.x.get() : a == 1 ? b.y.get() : b.z.get();
}
inline const double* axis(const bit& b, int a) {
    return a == 0 ? b.x.get() : a == 1 ? b.y.get() : b.z.get();
}

inline vec position(const bistabil& gas, int i) {
    return {gas.r.x[i], gas.r.y[i], gas.r.z[i]};
}
inline vec velocity(const bistabil& gas, int i) {
    return {gas.v.x[i], gas.v.y[i], gas.v.z[i]};
}

// Equal to the last bit, a NaN to the same NaN.
inline bool samebits(double a, double b) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}
