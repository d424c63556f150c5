#include "experiment.hpp"

#include <cmath>

// - The per-axis wall pressures divide the momentum of the two walls of an axis by their
//   area and by dt; their average is P1 up to rounding.
// - W over the block is the sum of the collision virials divided by the block's time; the
//   virial pressure adds its third to (2/3) Ek and divides by the volume. Ek is summed over
//   the block's steps, so that the two terms are averages over the same time.
blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep) {
    double px = 0, py = 0, pz = 0, virial = 0, energy = 0;
    const double bumbefore = gas.bum;
    gas.P1 = 0;
    gas.P2 = 0;
    for (int t = 0; t < steps; ++t) {
        gas.step();
        px += std::fabs(gas.px1) + std::fabs(gas.px2);
        py += std::fabs(gas.py1) + std::fabs(gas.py2);
        pz += std::fabs(gas.pz1) + std::fabs(gas.pz2);
        virial += gas.vir;
        energy += gas.Ek;
        if (afterstep) {
            afterstep();
        }
    }
    const double time = steps * gas.dt;
    const double volume = gas.xmax * gas.ymax * gas.zmax;
    blockrow row;
    gas.P1 = gas.P1 / steps;
    gas.P2 = gas.P2 * (1.0 / steps);
    row.P1 = gas.P1;
    row.P2 = gas.P2;
    row.collisions = (gas.bum - bumbefore) / steps;
    row.Ek = gas.Ek;
    row.P1x = px / (2 * gas.ymax * gas.zmax) / time;
    row.P1y = py / (2 * gas.xmax * gas.zmax) / time;
    row.P1z = pz / (2 * gas.xmax * gas.ymax) / time;
    row.Pvir = ((2.0 / 3.0) * energy / steps + virial / (3.0 * time)) / volume;
    return row;
}
