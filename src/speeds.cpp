/*
 * Counts the spheres by speed and sets beside each count the number expected from differences of
 * the cumulative Maxwell-Boltzmann distribution at the gas's own temperature.
 */
#include "speeds.hpp"

#include <cmath>

double maxwellbelow(double v, double kT, double mass) {
    // In thermal speeds: x = sqrt(2), the most probable speed, gives 0.843 - 0.415 = 0.428.
    const double x = v / std::sqrt(kT / mass);
    return std::erf(x / std::sqrt(2.0)) - std::sqrt(2.0 / pi) * x * std::exp(-x * x / 2);
}

std::vector<speedbin> speedhistogram(const bistabil& gas, int bins) {
    const double kT = kTof(kineticenergy(gas, 0, gas.n), gas.n);
    // Written negated so that a NaN kT is turned away too.
    if (!(kT > 0) || !std::isfinite(kT) || bins < 1) {
        return {};
    }
    const double top = 4 * std::sqrt(2 * kT / m);
    const double width = top / bins;
    std::vector<speedbin> h(bins);
    for (int b = 0; b < bins; ++b) {
        h[b].lo = b * width;
        h[b].hi = b + 1 == bins ? top : (b + 1) * width;
        // Taking 1 here makes the expectations add up to gas.n, but for rounding.
        const double above = b + 1 == bins ? 1.0 : maxwellbelow(h[b].hi, kT, m);
        h[b].maxwell = gas.n * (above - maxwellbelow(h[b].lo, kT, m));
    }
    for (int i = 0; i < gas.n; ++i) {
        const double speed =
            std::sqrt(gas.v.x[i] * gas.v.x[i] + gas.v.y[i] * gas.v.y[i] + gas.v.z[i] * gas.v.z[i]);
        if (std::isfinite(speed)) {
            // Compared before the cast, as a quotient too large for int would be undefined.
            const int b = speed < top ? static_cast<int>(speed / width) : bins - 1;
            // Just below top the quotient can round up to bins.
            h[b < bins ? b : bins - 1].count += 1;
        }
    }
    return h;
}
