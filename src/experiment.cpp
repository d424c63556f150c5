#include "experiment.hpp"

#include <cmath>

block::block(bistabil& g) : gas(g), bumbefore(g.bum) {
    replan(gas);
}

void block::step() {
    gas.step();
    volume += gas.xmax * gas.ymax * gas.height; // the box of the step's pressures
    P1 = P1 + gas.wallpressure();
    P2 = P2 + gas.idealpressure();
    work += gas.work;
    heat += gas.heat;
    if (gas.piston.empty()) {
        px += std::fabs(gas.px1) + std::fabs(gas.px2);
        py += std::fabs(gas.py1) + std::fabs(gas.py2);
        virial += gas.vir;
    } else {
        // the side walls and the volume of each step's own box
        px += (std::fabs(gas.px1) + std::fabs(gas.px2)) / gas.height;
        py += (std::fabs(gas.py1) + std::fabs(gas.py2)) / gas.height;
        virial += gas.virialpressure();
    }
    pz += std::fabs(gas.pz1) + std::fabs(gas.pz2);
    energy += gas.Ek;
    ++taken;
}

// - The per-axis wall pressures divide the momentum of the two walls of an axis by their
//   area and by dt; their average is P1 up to rounding.
// - W over the block is the sum of the collision virials divided by the block's time; the
//   virial pressure adds its third to (2/3) Ek and divides by the volume. Ek is summed over
//   the block's steps, so that the two terms are averages over the same time.
// - A moving piston: every pressure is the mean of the steps' pressures, each in the box of
//   its step, as P1 and P2 are; the volume and kT are the means over the steps.
blockrow block::close() {
    const double time = taken * gas.dt;
    const bool fixed = gas.piston.empty();
    blockrow row;
    publish(gas);
    row.volume = fixed ? gas.xmax * gas.ymax * gas.zmax : volume / taken;
    // the fixed run's own arithmetic, kept to the bit: P1 divided, P2 times the reciprocal
    row.P1 = P1 / taken;
    row.P2 = P2 * (1.0 / taken);
    row.collisions = (gas.bum - bumbefore) / taken;
    row.Ek = gas.Ek;
    if (fixed) {
        row.P1x = px / (2 * gas.ymax * gas.zmax) / time;
        row.P1y = py / (2 * gas.xmax * gas.zmax) / time;
        row.Pvir = ((2.0 / 3.0) * energy / taken + virial / (3.0 * time)) / row.volume;
    } else {
        row.P1x = px / (2 * gas.ymax) / time;
        row.P1y = py / (2 * gas.xmax) / time;
        row.Pvir = virial / taken;
    }
    row.P1z = pz / (2 * gas.xmax * gas.ymax) / time;
    row.kT = kTof(energy / taken, gas.n);
    row.work = work;
    row.heat = heat;
    return row;
}

blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep) {
    experiment run(gas, runlength{0, 1, steps});
    run.afterstep = afterstep;
    run.run();
    return run.rows().front();
}

runlength lengthof(const settings& s) {
    return {s.settle, s.blocks, s.steps};
}

experiment::experiment(bistabil& gas, const runlength& length)
    : g(gas), plan(length), bumbefore(gas.bum) {
    open.emplace(g);
}

bool experiment::step() {
    if (stopped || ended()) {
        return false;
    }
    open->step();
    if (g.halted) {
        stopped = true; // the step and its block are not done
        return false;
    }
    if (afterstep) {
        afterstep();
    }
    if (open->steps() < plan.steps) {
        return true;
    }
    const blockrow row = open->close();
    const bool measuring = done >= plan.settle;
    if (measuring) {
        measured.push_back(row);
    }
    ++done;
    if (done == plan.settle) {
        bumbefore = g.bum;
    }
    open.emplace(g);
    stopped = afterblock && !afterblock(row, measuring);
    return !stopped && !ended();
}

bool experiment::run() {
    while (step()) {
    }
    return ended();
}

void experiment::resume(int blocksdone, const std::vector<blockrow>& rows, double bumsettled) {
    done = blocksdone;
    measured = rows;
    bumbefore = done >= plan.settle ? bumsettled : g.bum;
    open.emplace(g);
}

double experiment::collisions() const {
    return (g.bum - bumbefore) / (static_cast<double>(measured.size()) * plan.steps);
}

settings gassettings(const bistabil& gas) {
    settings s;
    s.particles = gas.n;
    s.radius = gas.R;
    s.xmax = gas.xmax;
    s.ymax = gas.ymax;
    s.zmax = gas.zmax;
    s.speed = gas.speed;
    s.dt = gas.dt;
    s.seed = gas.seed;
    s.exact = gas.events != nullptr;
    s.lattice = gas.lattice;
    s.threads = gas.crew.size();
    s.piston = gas.piston;
    s.walltemperature = gas.heating;
    if (gas.thermal != 0) {
        s.thermalwalls = gas.thermal;
    }
    return s;
}

settings ransettings(const experiment& run) {
    settings s = gassettings(run.gas());
    s.blocks = run.length().blocks;
    s.steps = run.length().steps;
    s.settle = run.length().settle;
    return s;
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
