// The distribution of the spheres' speeds against Maxwell-Boltzmann's at the gas's temperature.
#pragma once

#include "bistabil.hpp"

#include <vector>

// One bin of the histogram.
struct speedbin {
    double lo = 0; // speeds lo <= |v| < hi fall in the bin
    double hi = 0;
    double count = 0;   // spheres in the bin
    double maxwell = 0; // spheres Maxwell-Boltzmann expects there
};

// The speeds of the gas in `bins` equal bins from 0 to four times the most probable speed
// sqrt(2 kT / m), kT = (2/3) Ek / n; faster spheres are counted in the last bin, and so is the
// tail of the expectation. Empty for a gas at rest or one whose temperature is not finite.
// The gas is read as publish() leaves it.
std::vector<speedbin> speedhistogram(const bistabil& gas, int bins);

// The fraction of a Maxwell-Boltzmann gas at temperature kT, mass `mass`, slower than v.
double maxwellbelow(double v, double kT, double mass);
