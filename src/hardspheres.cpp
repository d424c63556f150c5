#include "hardspheres.hpp"

#include <cmath>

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

namespace {

// The chemical potential's excess over the ideal gas by Carnahan-Starling, beta mu_ex.
double excessmu(double eta) {
    const double gap = 1 - eta;
    return (8 * eta - 9 * eta * eta + 3 * eta * eta * eta) / (gap * gap * gap);
}

// d(beta P) / dn of Carnahan-Starling: (1 + 4 eta + 4 eta^2 - 4 eta^3 + eta^4) / (1 - eta)^4.
double stiffness(double eta) {
    const double gap = 1 - eta;
    return (1 + 4 * eta + 4 * eta * eta - 4 * eta * eta * eta + eta * eta * eta * eta) /
           (gap * gap * gap * gap);
}

// beta gamma sigma^2 and its derivative in eta.
double walltension(double eta) {
    const double gap = 1 - eta;
    return -9 / (2 * pi) * eta * eta * (1 + eta) / (gap * gap * gap);
}
double walltensionslope(double eta) {
    const double gap = 1 - eta;
    return -9 / (2 * pi) *
           (2 * eta * (1 + eta) / (gap * gap * gap) +
            eta * eta * (4 + 2 * eta) / (gap * gap * gap * gap));
}

} // namespace

// - Gamma = -(d beta gamma / dn) / (d beta mu / dn), and n d(beta mu) = d(beta P);
// - the bulk density by Newton's method from n / V: the excess at the walls is a small part;
// - S = (E - F) / T with F = Omega + mu N and E = (3/2) N kT, for spheres whose thermal
//   wavelength goes as kT^(-1/2): S / (N k) = 5/2 + (3/2) ln kT - ln bulk - beta mu_ex
//   + (beta P V - beta gamma A) / N.
walledgas walled(double n, double sigma, double lx, double ly, double lz, double kT) {
    const double ax = lx - sigma, ay = ly - sigma, az = lz - sigma;
    const double volume = ax * ay * az;
    const double area = 2 * (ax * ay + ay * az + ax * az);
    const double unit = pi * sigma * sigma * sigma / 6; // eta per unit density
    const double s2 = sigma * sigma;
    const auto excess = [&](double b) { // spheres the walls hold in excess, per unit area
        const double eta = b * unit;
        return -(walltensionslope(eta) * unit / s2) * b / stiffness(eta);
    };
    walledgas g;
    double b = n / volume;
    if (!(b * unit < fluidlimit) || !(volume > 0)) {
        g.bulk = g.eta = g.P = g.tension = g.P1 = g.entropy = std::nan("");
        return g;
    }
    for (int k = 0; k < 50; ++k) {
        const double h = 1e-7 * b;
        const double f = b * volume + excess(b) * area - n;
        const double slope = volume + (excess(b + h) - excess(b - h)) / (2 * h) * area;
        const double next = b - f / slope;
        if (!(std::fabs(next - b) > 1e-15 * b)) {
            b = next;
            break;
        }
        b = next;
    }
    g.bulk = b;
    g.eta = b * unit;
    const double betaP = b * carnahanstarling(g.eta);
    const double betagamma = walltension(g.eta) / s2;
    g.P = betaP * kT;
    g.tension = betagamma * kT;
    const double force[3] = {g.P * ay * az - g.tension * 2 * (ay + az),
                             g.P * ax * az - g.tension * 2 * (ax + az),
                             g.P * ax * ay - g.tension * 2 * (ax + ay)};
    g.P1 = (force[0] / (ly * lz) + force[1] / (lx * lz) + force[2] / (lx * ly)) / 3;
    g.entropy = 2.5 - std::log(b) - excessmu(g.eta) + (betaP * volume - betagamma * area) / n;
    return g;
}
