/*
 * Stateless formulas: density and diameter give a packing fraction, whose correction factors scale
 * the ideal-gas pressure and the dilute collision rate.
 */
#include "hardspheres.hpp"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

double packing(double n, double sigma) {
    return pi * n * sigma * sigma * sigma / 6.0;
}

// Needs eta below 1, where gap reaches zero; eta = 0 gives 1, the ideal gas.
double carnahanstarling(double eta) {
    const double gap = 1.0 - eta;
    return (1.0 + eta + eta * eta - eta * eta * eta) / (gap * gap * gap);
}

double contactvalue(double eta) {
    const double gap = 1.0 - eta;
    return (1.0 - eta / 2.0) / (gap * gap * gap);
}

double hardspherepressure(double n, double sigma, double kT) {
    return n * kT * carnahanstarling(packing(n, sigma));
}

double enskograte(double n, double sigma, double kT, double mass) {
    const double relative = 4.0 * std::sqrt(kT / (pi * mass));
    return 0.5 * n * n * pi * sigma * sigma * relative * contactvalue(packing(n, sigma));
}

// Keep reach below half of each side, or two negative factors multiply to a positive share. Sides
// 10, 10, 100 with reach 1 give (0.784 + 0.784 + 0.64) / 3 = 0.736.
double reachablearea(double lx, double ly, double lz, double reach) {
    const double fx = 1 - 2 * reach / lx, fy = 1 - 2 * reach / ly, fz = 1 - 2 * reach / lz;
    return (fy * fz + fx * fz + fx * fy) / 3.0;
}
