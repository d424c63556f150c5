// The browser's way into the gas: a handful of C functions over one gas, for the page's
// JavaScript. The page draws and plots what these hand it; every number it shows is computed
// here, by the same code as the console program, so a seed gives the same block values there.
//
// - gas_make builds a gas from checked parameters; gas_run advances it by whole steps and
//   closes a block whenever its last step is done.
// - Positions are read in place through gas_x/y/z (n doubles each, valid until the next
//   gas_make). The frame's averages, the block rows and the speed histogram are filled into
//   arrays of doubles whose layouts are the enums below.
#include "bistabil.hpp"

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Averages over the steps of the last gas_run, and the state after it.
enum frame { steps, time, P1, P2, collisions, Ek, kT, blocksdone, framesize };

// One closed block, as the console program reports it.
enum row { rowP1, rowP2, rowcollisions, rowEk, rowsize };

// The speed histogram: bins of equal width over [0, top), measured and Maxwell-Boltzmann.
constexpr int bins = 40;

struct session {
    std::unique_ptr<bistabil> gas;
    int blocksteps = 0;             // steps of one block
    int instep = 0;                 // steps of the open block done
    double bum0 = 0;                // collisions before the open block
    double stepsdone = 0;           // steps since the gas was made
    double frame[framesize] = {};   // see enum frame
    std::vector<double> rows;       // rowsize doubles per closed block
    double histogram[2 * bins + 1]; // measured counts, expected counts, then the top speed
    std::string error;              // why the last gas_make failed
    std::string csv;                // the last formatted block row
};

session s;

// The block's averages go out as in the console program: the sums over the block divided by
// its steps, the kinetic energy as the block leaves it.
void closeblock() {
    bistabil& g = *s.gas;
    const double P1 = g.P1 / s.blocksteps;
    const double P2 = g.P2 * (1.0 / s.blocksteps);
    const double hits = (g.bum - s.bum0) / s.blocksteps;
    s.rows.insert(s.rows.end(), {P1, P2, hits, g.Ek});
    g.P1 = 0;
    g.P2 = 0;
    s.bum0 = g.bum;
    s.instep = 0;
}

bool fail(const std::string& message) {
    s.error = message;
    return false;
}

bool checked(int particles, double radius, double speed, double step, int blocksteps) {
    if (particles != N || speed != 10 || step != dt) {
        return fail("this build has 2000 spheres, initial speed 10 and time step 0.01");
    }
    if (!(radius > 0 && radius <= 2.5)) {
        return fail("radius must be above 0 and at most 2.5");
    }
    if (blocksteps < 1 || blocksteps > 1000000) {
        return fail("steps per block must be 1 ... 1000000");
    }
    return true;
}

// Share of a Maxwell-Boltzmann gas at temperature kT (with the sphere mass m) slower than v.
double slowershare(double v, double kT) {
    const double u = v / std::sqrt(2 * kT / m);
    constexpr double twooversqrtpi = 1.1283791670955126;
    return std::erf(u) - twooversqrtpi * u * std::exp(-u * u);
}

} // namespace

extern "C" {

// A new gas from the seed, with spheres of the given radius, reported in blocks of
// `blocksteps` steps. Returns 1, or 0 with the reason in gas_error() and the old gas kept.
EMSCRIPTEN_KEEPALIVE int gas_make(int particles, double radius, double speed, double step,
                                  std::uint32_t seed, int blocksteps) {
    if (!checked(particles, radius, speed, step, blocksteps)) {
        return 0;
    }
    s.gas = std::make_unique<bistabil>(seed);
    s.gas->R = radius;
    s.blocksteps = blocksteps;
    s.instep = 0;
    s.bum0 = 0;
    s.stepsdone = 0;
    s.rows.clear();
    for (double& f : s.frame) {
        f = 0;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* gas_error() {
    return s.error.c_str();
}

EMSCRIPTEN_KEEPALIVE int gas_count() {
    return N;
}
EMSCRIPTEN_KEEPALIVE double gas_xmax() {
    return s.gas->xmax;
}
EMSCRIPTEN_KEEPALIVE double gas_ymax() {
    return s.gas->ymax;
}
EMSCRIPTEN_KEEPALIVE double gas_zmax() {
    return s.gas->zmax;
}
EMSCRIPTEN_KEEPALIVE double gas_radius() {
    return s.gas->R;
}
EMSCRIPTEN_KEEPALIVE const double* gas_x() {
    return s.gas->r.x.get();
}
EMSCRIPTEN_KEEPALIVE const double* gas_y() {
    return s.gas->r.y.get();
}
EMSCRIPTEN_KEEPALIVE const double* gas_z() {
    return s.gas->r.z.get();
}
EMSCRIPTEN_KEEPALIVE const double* gas_vx() {
    return s.gas->v.x.get();
}
EMSCRIPTEN_KEEPALIVE const double* gas_vy() {
    return s.gas->v.y.get();
}
EMSCRIPTEN_KEEPALIVE const double* gas_vz() {
    return s.gas->v.z.get();
}

// k steps; the frame's averages are those of these k steps.
EMSCRIPTEN_KEEPALIVE const double* gas_run(int k) {
    bistabil& g = *s.gas;
    double p1 = 0, p2 = 0;
    const double bum = g.bum;
    for (int t = 0; t < k; ++t) {
        const double before1 = g.P1, before2 = g.P2;
        g.step();
        p1 += g.P1 - before1;
        p2 += g.P2 - before2;
        s.stepsdone += 1;
        if (++s.instep == s.blocksteps) {
            closeblock();
        }
    }
    const double steps = k > 0 ? k : 1;
    s.frame[frame::steps] = s.stepsdone;
    s.frame[frame::time] = s.stepsdone * dt;
    s.frame[frame::P1] = p1 / steps;
    s.frame[frame::P2] = p2 / steps;
    s.frame[frame::collisions] = (g.bum - bum) / steps;
    s.frame[frame::Ek] = g.Ek;
    s.frame[frame::kT] = g.Ek * (2.0 / 3.0) / N;
    s.frame[frame::blocksdone] = static_cast<double>(s.rows.size() / rowsize);
    return s.frame;
}

EMSCRIPTEN_KEEPALIVE int gas_blocks() {
    return static_cast<int>(s.rows.size() / rowsize);
}
EMSCRIPTEN_KEEPALIVE const double* gas_block(int b) {
    return s.rows.data() + b * rowsize;
}

// Block b as a line of the console program's CSV: block,P1,P2,P1-P2,collisions,Ek.
EMSCRIPTEN_KEEPALIVE const char* gas_blockcsv(int b) {
    const double* r = gas_block(b);
    char line[256];
    std::snprintf(line, sizeof line, "%d,%.17g,%.17g,%.17g,%.17g,%.17g", b + 1, r[rowP1], r[rowP2],
                  r[rowP1] - r[rowP2], r[rowcollisions], r[rowEk]);
    s.csv = line;
    return s.csv.c_str();
}

// The speeds in `bins` bins up to three times the most probable speed of the gas's
// temperature, and beside them the counts a Maxwell-Boltzmann gas of that temperature has.
EMSCRIPTEN_KEEPALIVE const double* gas_speeds() {
    const bistabil& g = *s.gas;
    const double kT = g.Ek * (2.0 / 3.0) / N;
    const double top = 3 * std::sqrt(2 * kT / m);
    double* counts = s.histogram;
    double* expected = s.histogram + bins;
    for (int b = 0; b < 2 * bins; ++b) {
        counts[b] = 0;
    }
    s.histogram[2 * bins] = top;
    if (!(top > 0)) {
        return s.histogram; // no step yet: no temperature
    }
    for (int i = 0; i < N; ++i) {
        const double speed =
            std::sqrt(g.v.x[i] * g.v.x[i] + g.v.y[i] * g.v.y[i] + g.v.z[i] * g.v.z[i]);
        const double at = speed / top * bins;
        if (at < bins) {
            counts[static_cast<int>(at)] += 1;
        }
    }
    for (int b = 0; b < bins; ++b) {
        expected[b] = N * (slowershare(top * (b + 1) / bins, kT) - slowershare(top * b / bins, kT));
    }
    return s.histogram;
}

} // extern "C"
