#include "hardspheres.hpp"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

double packing(double n, double sigma) {
    return pi * n * sigma * sigma * sigma / 6.0;
}

double boxpacking(double count, double sigma, double lx, double ly, double lz) {
    return packing(count / (lx * ly * lz), sigma);
}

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

double reachablearea(double lx, double ly, double lz, double reach) {
    const double fx = 1 - 2 * reach / lx, fy = 1 - 2 * reach / ly, fz = 1 - 2 * reach / lz;
    return (fy * fz + fx * fz + fx * fy) / 3.0;
}

double bulkdensity(double n, double sigma, double lx, double ly, double lz) {
    const double ax = lx - sigma, ay = ly - sigma, az = lz - sigma;
    const double volume = ax * ay * az;
    const double area = 2 * (ax * ay + ay * az + ax * az);
    const double a = pi * sigma * sigma * sigma * sigma / 4 * area;
    // the positive root of a b^2 + volume b - n = 0, in the form that keeps its digits
    return 2 * n / (volume + std::sqrt(volume * volume + 4 * a * n));
}

expectation expect(double n, double sigma, double lx, double ly, double lz, double kT) {
    expectation e;
    e.bulk = bulkdensity(n, sigma, lx, ly, lz);
    e.eta = packing(e.bulk, sigma);
    if (!(e.eta < fluidlimit)) {
        const double none = std::nan("");
        e.Z = e.wall = e.P1 = none;
        e.ideal = n * kT / (lx * ly * lz);
        return e;
    }
    e.Z = carnahanstarling(e.eta);
    e.wall = e.bulk * kT * e.Z;
    e.P1 = e.wall * reachablearea(lx, ly, lz, sigma / 2);
    e.ideal = n * kT / (lx * ly * lz);
    return e;
}
