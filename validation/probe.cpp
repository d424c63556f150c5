#include "probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Cells of the local temperature: about 25 particles each, small enough that a flow of the
// gas as a whole (sloshing between the walls) is taken out of the thermal motion.
constexpr int cellsx = 2;
constexpr int cellsy = 2;
constexpr int cellsz = 20;
constexpr int cells = cellsx * cellsy * cellsz;

int cellindex(double c, double length, int count) {
    const int i = static_cast<int>(c / length * count);
    return std::clamp(i, 0, count - 1);
}

bool inside(double c, double lo, double hi) {
    return c >= lo && c <= hi;
}

} // namespace

struct probe::sums {
    double wall = 0, formula = 0, idealwall = 0, idealstep = 0, patch = 0;
    double collisions = 0, bulkpairs = 0;
    double density = 0, kTbox = 0, kTlocal = 0, shape = 0;
};

probe::probe(bistabil& gas, double margin)
    : gas(gas), h(gas.dt), margin(margin), vx(gas.n), vy(gas.n), vz(gas.n), cellv(cells),
      celln(cells) {
    changed.reserve(gas.n);
    if (gas.events) {
        const double lo[3] = {margin, margin, margin};
        const double hi[3] = {gas.xmax - margin, gas.ymax - margin, gas.zmax - margin};
        gas.events->middle(lo, hi);
    }
}

void probe::settle(int steps) {
    sums s;
    for (int t = 0; t < steps; ++t) {
        step(s);
    }
}

void probe::measure(int blocks, int steps) {
    const double bulkvolume =
        (gas.xmax - 2 * margin) * (gas.ymax - 2 * margin) * (gas.zmax - 2 * margin);
    for (int b = 0; b < blocks; ++b) {
        sums s;
        for (int t = 0; t < steps; ++t) {
            step(s);
        }
        series.wall.push_back(s.wall / steps);
        series.formula.push_back(s.formula / steps);
        series.idealwall.push_back(s.idealwall / steps);
        series.idealstep.push_back(s.idealstep / steps);
        series.patch.push_back(s.patch / steps);
        series.rate.push_back(s.collisions / (steps * h));
        series.bulkrate.push_back(s.bulkpairs / (steps * h * bulkvolume));
        series.density.push_back(s.density / steps);
        series.kTbox.push_back(s.kTbox / steps);
        series.kTlocal.push_back(s.kTlocal / steps);
        series.shape.push_back(s.shape / steps);
    }
}

// The gas's own step, read between its operations.
struct probe::watch {
    probe& p;
    sums& s;
    double bumbefore = 0;

    void begin() {
        p.keepvelocities();
        bumbefore = p.gas.bum;
    }
    void collided() {
        p.collisions(s, bumbefore);
        p.keepvelocities();
        p.hits = {};
    }
    void reflected(int from, int to) { p.walls(from, to); }
    void moved() {
        if (p.gas.events) {
            p.events(s);
        } else {
            p.pressureonpatch(s);
        }
        p.sample(s);
    }
};

void probe::step(sums& s) {
    watch w{*this, s};
    gas.step(w);
    s.wall += gas.wallpressure();
    s.formula += gas.idealpressure();
    if (rounding.steps == 0) {
        rounding.ekfirst = gas.Ek;
    }
    rounding.steps += 1;
    rounding.ekdrift = std::max(rounding.ekdrift, std::fabs(gas.Ek - rounding.ekfirst));
}

void probe::keepvelocities() {
    std::copy(gas.v.x.get(), gas.v.x.get() + gas.n, vx.begin());
    std::copy(gas.v.y.get(), gas.v.y.get() + gas.n, vy.begin());
    std::copy(gas.v.z.get(), gas.v.z.get() + gas.n, vz.begin());
}

// After changespeed():
// - the momentum change of the pass, summed in long double over the changed particles, so
//   that the sum itself adds (next to) no rounding; a collision's own rounding is at most a few
//   eps times the speeds of its pair, hence the unit eps * vmax per collision;
// - the pairs: two changed particles that touch and were closing in collided with each other;
//   their midpoint says whether the collision happened in the bulk.
void probe::collisions(sums& s, double bumbefore) {
    const bit& v = gas.v;
    const double count = gas.bum - bumbefore;
    s.collisions += count;
    rounding.collisions += count;

    // momentum
    changed.clear();
    long double dx = 0, dy = 0, dz = 0;
    double v2max = 0;
    for (int i = 0; i < gas.n; ++i) {
        v2max = std::max(v2max, vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
        if (v.x[i] != vx[i] || v.y[i] != vy[i] || v.z[i] != vz[i]) {
            changed.push_back(i);
            dx += static_cast<long double>(v.x[i]) - vx[i];
            dy += static_cast<long double>(v.y[i]) - vy[i];
            dz += static_cast<long double>(v.z[i]) - vz[i];
        }
    }
    rounding.vmax = std::max(rounding.vmax, std::sqrt(v2max));
    const long double change = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)});
    const double unit =
        std::numeric_limits<double>::epsilon() * rounding.vmax * std::max(count, 1.0);
    rounding.momentumrel = std::max(rounding.momentumrel, static_cast<double>(change / unit));

    // pairs
    const bit& r = gas.r;
    double found = 0;
    for (std::size_t a = 0; a < changed.size(); ++a) {
        for (std::size_t b = a + 1; b < changed.size(); ++b) {
            const int i = changed[a];
            const int j = changed[b];
            if (!(centredistance(r, i, j) <= 2.0 * gas.R)) {
                continue;
            }
            const double closing = (vx[i] - vx[j]) * (r.x[i] - r.x[j]) +
                                   (vy[i] - vy[j]) * (r.y[i] - r.y[j]) +
                                   (vz[i] - vz[j]) * (r.z[i] - r.z[j]);
            if (!(closing < 0)) {
                continue;
            }
            found += 1;
            const double cx = 0.5 * (r.x[i] + r.x[j]);
            const double cy = 0.5 * (r.y[i] + r.y[j]);
            const double cz = 0.5 * (r.z[i] + r.z[j]);
            if (inside(cx, margin, gas.xmax - margin) && inside(cy, margin, gas.ymax - margin) &&
                inside(cz, margin, gas.zmax - margin)) {
                s.bulkpairs += 1;
            }
        }
    }
    rounding.found += found;
    rounding.unmatched += std::fabs(found - count);
}

// Exact mode has no phases to watch: the engine has counted the collisions in the bulk and
// the momentum the middle of the walls took, with the same bounds.
void probe::events(sums& s) {
    const eventdriven::tallies& t = gas.events->tally;
    const double count = t.collisions;
    s.collisions += count;
    rounding.collisions += count;
    rounding.found += count;
    s.bulkpairs += t.middlehits;
    const double xlo = margin, xhi = gas.xmax - margin;
    const double ylo = margin, yhi = gas.ymax - margin;
    const double zlo = margin, zhi = gas.zmax - margin;
    s.patch += (t.middlewall[0] / (2 * (yhi - ylo) * (zhi - zlo)) +
                t.middlewall[1] / (2 * (xhi - xlo) * (zhi - zlo)) +
                t.middlewall[2] / (2 * (xhi - xlo) * (yhi - ylo))) /
               3.0 / h;
}

// After the walls of particles from ... to - 1: a reversed component handed 2 m |v| to its
// wall. Only the hits at least `margin` from the wall's edges count for the pressure on the
// middle of the walls.
void probe::walls(int from, int to) {
    const bit& r = gas.r;
    const bit& v = gas.v;
    const double xlo = margin, xhi = gas.xmax - margin;
    const double ylo = margin, yhi = gas.ymax - margin;
    const double zlo = margin, zhi = gas.zmax - margin;
    for (int i = from; i < to; ++i) {
        if (v.x[i] != vx[i] && inside(r.y[i], ylo, yhi) && inside(r.z[i], zlo, zhi)) {
            hits[0] += kick * std::fabs(v.x[i]);
        }
        if (v.y[i] != vy[i] && inside(r.x[i], xlo, xhi) && inside(r.z[i], zlo, zhi)) {
            hits[1] += kick * std::fabs(v.y[i]);
        }
        if (v.z[i] != vz[i] && inside(r.x[i], xlo, xhi) && inside(r.y[i], ylo, yhi)) {
            hits[2] += kick * std::fabs(v.z[i]);
        }
    }
}

// After all the walls: the momentum of the middle of the walls, per area and time.
void probe::pressureonpatch(sums& s) const {
    const double xlo = margin, xhi = gas.xmax - margin;
    const double ylo = margin, yhi = gas.ymax - margin;
    const double zlo = margin, zhi = gas.zmax - margin;
    s.patch +=
        (hits[0] / (2 * (yhi - ylo) * (zhi - zlo)) + hits[1] / (2 * (xhi - xlo) * (zhi - zlo)) +
         hits[2] / (2 * (xhi - xlo) * (yhi - ylo))) /
        3.0 / h;
}

// After the flight: the state the next step starts from.
void probe::sample(sums& s) {
    sampleideal(s);
    samplebulk(s);
    samplelocal(s);
    s.kTbox += kTof(gas.Ek, gas.n);
}

// Ideal-gas pressures from the velocities: a sphere bouncing along an axis between turning
// points a gap apart hands m v^2 / gap to each of the two walls per unit time. The turning
// points lie R inside the walls; a sphere is turned back at the first step that finds it
// within reach, on average |v| h / 2 farther out at each wall, so the step adds |v| h to the gap.
void probe::sampleideal(sums& s) const {
    const bit& v = gas.v;
    const double lx = gas.xmax, ly = gas.ymax, lz = gas.zmax, R = gas.R;
    double wx = 0, wy = 0, wz = 0, sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < gas.n; ++i) {
        wx += m * v.x[i] * v.x[i] / (lx - 2 * R);
        wy += m * v.y[i] * v.y[i] / (ly - 2 * R);
        wz += m * v.z[i] * v.z[i] / (lz - 2 * R);
        sx += m * v.x[i] * v.x[i] / (lx - 2 * R + std::fabs(v.x[i]) * h);
        sy += m * v.y[i] * v.y[i] / (ly - 2 * R + std::fabs(v.y[i]) * h);
        sz += m * v.z[i] * v.z[i] / (lz - 2 * R + std::fabs(v.z[i]) * h);
    }
    s.idealwall += (wx / (ly * lz) + wy / (lx * lz) + wz / (lx * ly)) / 3.0;
    s.idealstep += (sx / (ly * lz) + sy / (lx * lz) + sz / (lx * ly)) / 3.0;
}

// Number density of the centres farther than `margin` from every wall.
void probe::samplebulk(sums& s) const {
    const bit& r = gas.r;
    const double lx = gas.xmax, ly = gas.ymax, lz = gas.zmax;
    int bulk = 0;
    for (int i = 0; i < gas.n; ++i) {
        if (inside(r.x[i], margin, lx - margin) && inside(r.y[i], margin, ly - margin) &&
            inside(r.z[i], margin, lz - margin)) {
            ++bulk;
        }
    }
    s.density += bulk / ((lx - 2 * margin) * (ly - 2 * margin) * (lz - 2 * margin));
}

// Temperature of the motion relative to the gas around: the mean velocity of each cell is
// taken out, and the spread about it is divided by the degrees of freedom left (one velocity
// per cell goes into its mean). The same peculiar velocities give the shape of the
// distribution, 5/3 for a Maxwell distribution.
void probe::samplelocal(sums& s) {
    const bit& r = gas.r;
    const bit& v = gas.v;
    const double lx = gas.xmax, ly = gas.ymax, lz = gas.zmax;

    // mean velocity per cell
    std::fill(cellv.begin(), cellv.end(), std::array<double, 3>{});
    std::fill(celln.begin(), celln.end(), 0.0);
    home.resize(gas.n);
    for (int i = 0; i < gas.n; ++i) {
        const int c =
            (cellindex(r.z[i], lz, cellsz) * cellsy + cellindex(r.y[i], ly, cellsy)) * cellsx +
            cellindex(r.x[i], lx, cellsx);
        home[i] = c;
        cellv[c][0] += v.x[i];
        cellv[c][1] += v.y[i];
        cellv[c][2] += v.z[i];
        celln[c] += 1;
    }
    double dof = 0;
    for (int c = 0; c < cells; ++c) {
        if (celln[c] > 0) {
            cellv[c][0] /= celln[c];
            cellv[c][1] /= celln[c];
            cellv[c][2] /= celln[c];
            dof += celln[c] - 1;
        }
    }

    // spread about it
    double c2 = 0, c4 = 0;
    for (int i = 0; i < gas.n; ++i) {
        const int c = home[i];
        const double ux = v.x[i] - cellv[c][0];
        const double uy = v.y[i] - cellv[c][1];
        const double uz = v.z[i] - cellv[c][2];
        const double u2 = ux * ux + uy * uy + uz * uz;
        c2 += u2;
        c4 += u2 * u2;
    }
    s.kTlocal += m * c2 / (3.0 * dof);
    const double count = gas.n;
    s.shape += c4 / count / ((c2 / count) * (c2 / count));
}
