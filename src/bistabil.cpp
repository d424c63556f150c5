#include "bistabil.hpp"

#include "experiment.hpp"
#include "placement.hpp"
#include "report.hpp"

#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {

settings seeded(std::uint32_t seed) {
    settings s;
    s.seed = seed;
    return s;
}

// Draws of a whole set-up in exact mode before the gas counts as too dense: random sequential
// addition fills about 38 % of a volume at most, and long before that almost every draw
// lands on a sphere already placed.
constexpr double drawspersphere = 1000.0;

std::string crowdedmessage(int placedsofar, int wanted, const double (&box)[3], double R) {
    std::ostringstream text;
    text << "exact mode: only " << placedsofar << " of " << wanted << " spheres of radius " << R
         << " could be placed apart from each other and the walls of the box " << box[0] << " x "
         << box[1] << " x " << box[2]
         << " in reasonable time; the gas is too dense for a start without overlaps";
    return text.str();
}

// Random sequential addition of centre i: draws x, y, z again while the centre lies nearer
// than R to a wall or nearer than sigma to a centre placed before; counts the draws.
template <class Draw>
void placeapart(Draw& draw, placed& apart, bit& r, int i, int n, const double (&box)[3], double R,
                double& draws) {
    const double most = drawspersphere * n + 1e6;
    double c[3];
    bool fits = false;
    while (!fits) {
        if (++draws > most) {
            throw overcrowded(crowdedmessage(i, n, box, R));
        }
        for (int a = 0; a < 3; ++a) {
            c[a] = draw() * box[a] / 32767.0;
        }
        fits = c[0] >= R && c[0] <= box[0] - R && c[1] >= R && c[1] <= box[1] - R && c[2] >= R &&
               c[2] <= box[2] - R && apart.clear(r, c);
    }
    r.x[i] = c[0];
    r.y[i] = c[1];
    r.z[i] = c[2];
    apart.add(i, c);
}

} // namespace

bistabil::bistabil() : bistabil(static_cast<std::uint32_t>(std::time(nullptr))) {}

bistabil::bistabil(std::uint32_t seed) : bistabil(seeded(seed)) {}

bistabil::bistabil(const settings& s)
    : xmax(s.xmax), ymax(s.ymax), zmax(s.zmax), R(s.radius), n(s.particles), dt(s.dt) {
    r.x = std::make_unique<double[]>(n);
    r.y = std::make_unique<double[]>(n);
    r.z = std::make_unique<double[]>(n);
    v.x = std::make_unique<double[]>(n);
    v.y = std::make_unique<double[]>(n);
    v.z = std::make_unique<double[]>(n);

    // Draws 0 ... 32767, the top 15 of the generator's 32 bits; the far wall and a component
    // of `speed` are both reachable. Written out rather than std::uniform_int_distribution,
    // whose algorithm each standard library chooses: the same seed must give the same gas in
    // every build (GNU's library, and the browser build's LLVM one, which draws other bits).
    std::mt19937 generator(s.seed);
    const auto draw = [&] { return static_cast<double>(generator() >> 17); };
    const double box[3] = {xmax, ymax, zmax};
    std::unique_ptr<placed> apart;
    double draws = 0;
    if (s.lattice) {
        placelattice(n, box, R, r);
    } else if (s.exact) {
        apart = std::make_unique<placed>(n, box, 2 * R);
    }
    if (s.exact) {
        const statearrays state{r.x.get(), r.y.get(), r.z.get(), v.x.get(), v.y.get(), v.z.get()};
        events = std::make_unique<eventdriven>(n, xmax, ymax, zmax, R, m, state);
    }
    for (int i = 0; i < n; ++i) {
        if (apart) {
            placeapart(draw, *apart, r, i, n, box, R, draws);
        } else if (!s.lattice) {
            r.x[i] = draw() * xmax / 32767.0;
            r.y[i] = draw() * ymax / 32767.0;
            r.z[i] = draw() * zmax / 32767.0;
        }
        v.x[i] = draw() * s.speed / 32767.0;
        v.y[i] = draw() * s.speed / 32767.0;
        v.z[i] = draw() * s.speed / 32767.0;
    }
}

// For equal masses an elastic collision swaps the velocity parts along the line of
// centres and leaves the parts across it:
// - e is the unit vector from j towards i; a and b are the parts of i and j along it;
// - the pair collides only if it touches (rast <= 2R) and closes in (a - b < 0), so a pair
//   that has just exchanged and still overlaps is not turned back into itself;
// - coincident centres have no line of centres and do not collide; nor do centres closer
//   than 2^-511, whose squared distance falls below the normal doubles and keeps too few
//   bits to give a unit direction (an e that is not unit would change the pair's energy).
// - i receives the momentum m (b - a) along e, and r_i - r_j = rast e: the pair adds
//   rast m (b - a) to the collision virial.
// Leaves the scratch fields, bum and vir untouched unless the pair collides.
void bistabil::collide(int i, int j, double rast) {
    constexpr double unresolved = 0x1p-511; // square root of the smallest normal double
    if (!(rast <= 2.0 * R) || rast < unresolved) {
        return;
    }
    const double nx = (r.x[i] - r.x[j]) / rast;
    const double ny = (r.y[i] - r.y[j]) / rast;
    const double nz = (r.z[i] - r.z[j]) / rast;
    const double a = v.x[i] * nx + v.y[i] * ny + v.z[i] * nz;
    const double b = v.x[j] * nx + v.y[j] * ny + v.z[j] * nz;
    if (!(a - b < 0.0)) {
        return;
    }
    bum = bum + 1;
    vir = vir + rast * m * (b - a);
    ex = nx;
    ey = ny;
    ez = nz;
    v1x = a * ex;
    v1y = a * ey;
    v1z = a * ez;
    v2x = b * ex;
    v2y = b * ey;
    v2z = b * ez;
    v1px = v.x[i] - v1x;
    v1py = v.y[i] - v1y;
    v1pz = v.z[i] - v1z;
    v2px = v.x[j] - v2x;
    v2py = v.y[j] - v2y;
    v2pz = v.z[j] - v2z;
    v.x[i] = v1px + v2x;
    v.y[i] = v1py + v2y;
    v.z[i] = v1pz + v2z;
    v.x[j] = v2px + v1x;
    v.y[j] = v2py + v1y;
    v.z[j] = v2pz + v1z;
}

void bistabil::changespeedallpairs() {
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            collide(i, j, centredistance(r, i, j));
        }
    }
}

// The same pairs as the all-pairs loop, in the same order, with the same arithmetic:
// positions do not change here, so the touching pairs can be found first and then treated
// in ascending i, then ascending j, each with the velocities the pairs before it left.
void bistabil::changespeed() {
    if (allpairs) {
        changespeedallpairs();
        return;
    }
    grid.build(r.x.get(), r.y.get(), r.z.get(), xmax, ymax, zmax, 2.0 * R);
    grid.pairs([&](int i, int j) { collide(i, j, centredistance(r, i, j)); });
}

// Six tests per particle, in the order y = 0, y = ymax, x = xmax, x = 0, z = zmax, z = 0;
// each sees the velocity the earlier ones left. A wall turns back a component only when
// the sphere reaches it (bounds inclusive) and moves towards it, so a sphere outside the
// box is turned back once and then flies back in, and a NaN never hits.
void bistabil::changespeedwall() {
    for (int i = 0; i < n; ++i) {
        reflect(i);
    }
}

void bistabil::reflect(int i) {
    if (r.y[i] - R <= 0 && v.y[i] < 0) {
        v.y[i] = -v.y[i];
        py1 = py1 + v.y[i] * kick;
    }
    if (r.y[i] + R >= ymax && v.y[i] > 0) {
        v.y[i] = -v.y[i];
        py2 = py2 + v.y[i] * kick;
    }
    if (r.x[i] + R >= xmax && v.x[i] > 0) {
        v.x[i] = -v.x[i];
        px1 = px1 + v.x[i] * kick;
    }
    if (r.x[i] - R <= 0 && v.x[i] < 0) {
        v.x[i] = -v.x[i];
        px2 = px2 + v.x[i] * kick;
    }
    if (r.z[i] + R >= zmax && v.z[i] > 0) {
        v.z[i] = -v.z[i];
        pz1 = pz1 + v.z[i] * kick;
    }
    if (r.z[i] - R <= 0 && v.z[i] < 0) {
        v.z[i] = -v.z[i];
        pz2 = pz2 + v.z[i] * kick;
    }
}

void bistabil::Verle(double t) {
    // A local sum, added in the same order, lets the loop keep it in a register.
    double sum = Ek;
    for (int i = 0; i < n; ++i) {
        sum = sum + flight(r, v, i, t);
    }
    Ek = sum;
}

void bistabil::zerotallies() {
    px1 = 0;
    px2 = 0;
    py1 = 0;
    py2 = 0;
    pz1 = 0;
    pz2 = 0;
    Ek = 0;
    vir = 0;
}

// - the engine plans the gas anew from r and v when they were changed from outside since
//   the last interval (or before the first); a lazy run changes them only between blocks,
//   where it plans anew anyway, and skips the comparison;
// - the walls' tallies keep the time step's names and signs: px2, py1, pz2 are the walls at 0.
void bistabil::fly() {
    eventdriven& e = *events;
    e.tally = {};
    if (!lazy && !e.holds()) {
        e.replan();
    }
    e.advance(dt);
    if (!lazy) {
        e.publish();
    }
    const auto& w = e.tally.wall;
    px2 = w[0][0];
    px1 = w[0][1];
    py1 = w[1][0];
    py2 = w[1][1];
    pz2 = w[2][0];
    pz1 = w[2][1];
    bum = bum + e.tally.collisions;
    vir = e.tally.virial;
    Ek = Ek + e.energy;
}

void publish(bistabil& gas) {
    if (gas.events) {
        gas.events->publish();
    }
}

void replan(bistabil& gas) {
    if (gas.events) {
        gas.events->replan();
    }
}

void bistabil::step() {
    zerotallies();
    if (events) {
        fly();
    } else {
        changespeed();
        wallsandflight(*this, dt);
    }
    addpressures();
}

void bistabil::cycle() {
    Psum = 0;
    Psum2 = 0;
    for (int i = 0; i < blocks; ++i) {
        runblock(*this, blocksteps);
        blockline(std::cout, P1, P2);
        Psum = Psum + P1;
        Psum2 = Psum2 + P2;
    }
    Psum = Psum / blocks;
    Psum2 = Psum2 / blocks;
    bum = bum / (blocks * blocksteps);
    summaryline(std::cout, Psum, Psum2);
    collisionline(std::cout, bum);
}
