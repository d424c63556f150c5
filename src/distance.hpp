// The one expression for the distance between two centres, summed over x, y, z in that order.
// Every pair search calls it, so all of them find the same contacts. It does not depend on
// the order of the two particles: a - b is exactly -(b - a), and the squares are equal.
#pragma once

#include <cmath>

inline double centredistance(double xi, double yi, double zi, double xj, double yj, double zj) {
    const double dx = xi - xj;
    const double dy = yi - yj;
    const double dz = zi - zj;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
