#include "experiment.hpp"

#include <cmath>

block::block(bistabil& g) : gas(g), bumbefore(g.bum) {
    replan(gas);
    gas.P1 = 0;
    gas.P2 = 0;
}

void block::step() {
    gas.step();
    px += std::fabs(gas.px1) + std::fabs(gas.px2);
    py += std::fabs(gas.py1) + std::fabs(gas.py2);
    pz += std::fabs(gas.pz1) + std::fabs(gas.pz2);
    virial += gas.vir;
    energy += gas.Ek;
    ++taken;
}

// - The per-axis wall pressures divide the momentum of the two walls of an axis by their
//   area and by dt; their average is P1 up to rounding.
// - W over the block is the sum of the collision virials divided by the block's time; the
//   virial pressure adds its third to (2/3) Ek and divides by the volume. Ek is summed over
//   the block's steps, so that the two terms are averages over the same time.
blockrow block::close() {
    const double time = taken * gas.dt;
    const double volume = gas.xmax * gas.ymax * gas.zmax;
    blockrow row;
    publish(gas);
    gas.P1 = gas.P1 / taken;
    gas.P2 = gas.P2 * (1.0 / taken);
    row.P1 = gas.P1;
    row.P2 = gas.P2;
    row.collisions = (gas.bum - bumbefore) / taken;
    row.Ek = gas.Ek;
    row.P1x = px / (2 * gas.ymax * gas.zmax) / time;
    row.P1y = py / (2 * gas.xmax * gas.zmax) / time;
    row.P1z = pz / (2 * gas.xmax * gas.ymax) / time;
    row.Pvir = ((2.0 / 3.0) * energy / taken + virial / (3.0 * time)) / volume;
    return row;
}

blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep) {
    block b(gas);
    for (int t = 0; t < steps; ++t) {
        b.step();
        if (afterstep) {
            afterstep();
        }
    }
    return b.close();
}

namespace {

template <class F>
std::vector<double> column(const std::vector<blockrow>& rows, F pick) {
    std::vector<double> c;
    c.reserve(rows.size());
    for (const blockrow& r : rows) {
        c.push_back(pick(r));
    }
    return c;
}

} // namespace

runaverages average(const std::vector<blockrow>& rows) {
    const auto P1 = column(rows, [](const blockrow& r) { return r.P1; });
    const auto P2 = column(rows, [](const blockrow& r) { return r.P2; });
    const auto Pvir = column(rows, [](const blockrow& r) { return r.Pvir; });
    runaverages a;
    a.P1 = blockmean(P1);
    a.P2 = blockmean(P2);
    a.difference = blockdifference(P1, P2);
    a.ratio = blockratio(P1, P2);
    a.Pvir = blockmean(Pvir);
    a.virratio = blockratio(Pvir, P2);
    a.collisions = blockmean(column(rows, [](const blockrow& r) { return r.collisions; }));
    return a;
}
