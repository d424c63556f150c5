// The browser's way into the gas: a handful of C functions over one gas, for the page's
// JavaScript. The page draws and plots what these hand it; every number it shows is computed
// here, by the same code as the console program, so that a seed gives the same block values in
// both.
//
// - gas_make builds a gas from checked settings; gas_run advances it by whole steps, through
//   the core's run loop (a run without end), which closes a block when its last step is done.
// - Positions and velocities are read in place through gas_x ... gas_vz (n doubles each, valid
//   until the next gas_make). The frame's averages, the block rows and the speed histogram are
//   filled into arrays of doubles laid out as the enums below say.
// - For a lesson: gas_makewith also sets the box's length and exact dynamics; gas_check says
//   whether settings would be refused or warned about, as the command line does; gas_expect
//   gives hard-sphere theory for any number, length and temperature; gas_sample averages the
//   blocks from a given one on, as the console program's run averages; gas_counthits and
//   gas_hits count the spheres' hits on each wall, as the walls tally them step by step.
// - The walls can be driven while the gas runs, from the next step on:
//     gas_setpiston(z, speed)        the lid (the wall z = zmax) moves at constant `speed` from
//                                    where it stands to height z and stops there; z within
//                                    (2R, the box's height at gas_make], speed above 0 and at
//                                    most a radius per step; in exact mode z no lower than
//                                    where the spheres (those waiting to be pumped in too)
//                                    fill the densest hard-sphere fluid (gas_walls'
//                                    densestfluid), as the command line refuses:
//                                    lower, the spheres jam and the collisions between two
//                                    steps grow without end. Compressing heats the gas,
//                                    pulling the lid out cools it. Returns 1, or 0 with the
//                                    reason in gas_error() and the lid's motion unchanged.
//     gas_setwalltemperature(kT, walls)  the walls of bit mask `walls` (1 x = 0, 2 x = xmax,
//                                    4 y = 0, 8 y = ymax, 16 z = 0, the floor, 32 the lid;
//                                    63 all) become thermal walls at temperature kT (in the
//                                    units of the frame's kT), the others reflect; kT = 0
//                                    makes every wall reflect again. Returns 1, or 0 as above.
//     gas_walls()                    the state of the walls, laid out as enum walls below.
//   gas_zmax() follows the lid.
// - The pump: gas_pump(count) makes the gas go on with `count` spheres (pump.hpp): the last
//   ones are taken out, or new ones enter through the floor at the floor's temperature while
//   it is a thermal wall, else at the gas's. In exact mode the new spheres of one go must
//   find room side by side at the floor; those that do not wait behind it, and enter as room
//   is made, at the start of later gas_run calls. The run goes on with the blocks closed so
//   far and starts a fresh block; gas_pumping() is the count the pump is working towards.
//   In exact mode `count` is at most gas_walls' densestcount, as the lid stops at
//   densestfluid: more spheres would jam. Returns the count the gas has now, or 0 with the
//   reason in gas_error() and the gas kept.
#include "experiment.hpp"
#include "hardspheres.hpp"
#include "parameters.hpp"
#include "pump.hpp"
#include "report.hpp"
#include "speeds.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Averages over the steps of the last gas_run, and the state after it.
enum frame { steps, time, P1, P2, Pvir, collisions, Ek, kT, framesize };

// One closed block: the console program's CSV columns after the block number, then the step
// it closed at (counted from gas_make) and the spheres it had.
enum row {
    rowP1,
    rowP2,
    rowcollisions,
    rowEk,
    rowP1x,
    rowP1y,
    rowP1z,
    rowPvir,
    rowend,
    rowcount,
    rowsize
};

// The walls now: the lid's height and speed, the thermal walls' temperature and mask, the box's
// volume, the work and heat the walls have given the gas since gas_make, the kinetic energy
// the pump has brought in less what it took out, and the lid's height below which the spheres
// would fill more of the box than the densest hard-sphere fluid, the last block (from 0) in
// which the lid moved, -1 if it has not (a block a frame closed after the lid stopped in it),
// and the most spheres that fill no more than the densest fluid below the lid where it stands or
// is going, whichever is lower.
enum walls {
    lid,
    lidspeed,
    wallkT,
    thermalmask,
    volume,
    work,
    heat,
    pumpedin,
    densestfluid,
    lastmoved,
    densestcount,
    wallssize
};

// The speed histogram: bins of equal width up to a top speed, measured and Maxwell-Boltzmann.
constexpr int bins = 40;

constexpr int mostparticles = 20000; // the page draws every sphere every frame
constexpr double longestbox = 1000;  // the box's length z, at most

// What gas_check finds: refused or not, and the command line's two warnings (parameters.hpp)
// with their numbers: the packing fraction and its limit, the distance a typical sphere moves in
// a step and the radius (the reach of a wall).
enum check { refused, dense, eta, fluid, coarse, travel, reach, checksize };

// Hard-sphere theory for the page (hardspheres.hpp), as the JSON report quotes it.
enum theory { thkT, thetabox, thbulk, theta, thZ, thwall, thP1, thideal, threach, theorysize };

// Averages of a run of closed blocks with their standard errors (gas_sample).
enum sample {
    count,
    smP1,
    seP1,
    smP2,
    seP2,
    smPvir,
    sePvir,
    smratio,
    seratio,
    smkT,
    sekT,
    smV,
    smN,
    samplesize
};

struct session {
    std::unique_ptr<bistabil> gas;
    std::optional<experiment> run;  // its blocks, one after the other without end
    double stepsdone = 0;           // steps since the gas was made
    double frame[framesize] = {};   // see enum frame
    std::vector<double> flat;       // the closed blocks, rowsize doubles each, for the page
    double histogram[2 * bins + 1]; // measured counts, expected counts, then the top speed
    double top = 0;                 // the box's height at gas_make: the lid's highest place
    double walls[wallssize] = {};   // see enum walls
    double work = 0, heat = 0;      // given by the walls since gas_make
    double pumped = 0;              // kinetic energy the pump brought in less what it took out
    int target = 0;                 // the count the pump works towards
    int batch = 0;                  // new spheres tried next at the floor (exact mode), 0: a layer
    int moved = -1;                 // the last block (from 0) a step of the lid fell in
    std::string error;              // why the last call that can fail failed
    std::string ended;              // why the gas stopped within an event and cannot go on
    std::string csv;                // the last CSV line asked for
    std::string cautions;           // the last gas_check's warnings in words, a line each
    double checks[checksize] = {};  // see enum check
    double theory[theorysize] = {}; // see enum theory
    double sample[samplesize] = {}; // see enum sample
    bool counting = false;          // count the hits on the walls
    bool driven = false;            // walls moved or gave heat: the CSV has their four columns
    double hits[6] = {};            // hits on the walls x = 0, xmax, y = 0, ymax, z = 0, zmax
};

session s;

bool fail(const std::string& message) {
    s.error = message;
    return false;
}

// The settings in the ranges the command line allows (parameters.hpp), the spheres fitting the
// box; and no more spheres than the page can draw every frame.
bool checked(const settings& c) {
    for (const char* name : {"particles", "radius", "speed", "dt", "steps"}) {
        const parameter& p = *parameternamed(name);
        if (!allows(p, p.get(c, 0))) {
            return fail(std::string(p.label) + " must be " + allowed(p));
        }
    }
    if (c.particles > mostparticles) {
        return fail("spheres must be at most " + std::to_string(mostparticles) +
                    ": the page draws every sphere every frame");
    }
    if (const double edge = tooshortedge(c); edge != 0) {
        std::ostringstream text;
        text << "radius must be below half the box's edge " << edge;
        return fail(text.str());
    }
    if (!(c.zmax <= longestbox)) {
        return fail("the box's length must be at most 1000: the page draws the whole box");
    }
    return true;
}

// The spheres the gas has, or is being pumped up to.
int spheres(const bistabil& g) {
    return std::max(g.n, s.target);
}

// The lid's height below which the gas's spheres would fill more of the box than the densest
// hard-sphere fluid.
double densestlid(const bistabil& g) {
    return packing(spheres(g), 2 * g.R) / (fluidlimit * g.xmax * g.ymax);
}

// The most spheres that fill no more of the box than the densest hard-sphere fluid, with the
// lid where it stands or where it is going, whichever is lower: more would jam exact dynamics
// as the lid would below densestlid.
int densestspheres(const bistabil& g) {
    const double lid = g.piston.empty() ? g.zmax : std::min(g.zmax, g.piston.lowest());
    const double most = std::floor(fluidlimit * g.xmax * g.ymax * lid / packing(1, 2 * g.R));
    return most < mostparticles ? static_cast<int>(most) : mostparticles;
}

bool keepblock(const blockrow& r, bool) {
    const bistabil& g = *s.gas;
    s.flat.insert(s.flat.end(), {r.P1, r.P2, r.collisions, r.Ek, r.P1x, r.P1y, r.P1z, r.Pvir,
                                 static_cast<double>(g.stepsdone), static_cast<double>(g.n)});
    return true;
}

settings from(int particles, double radius, double speed, double step, std::uint32_t seed,
              int blocksteps, double length, int exact) {
    settings c;
    c.particles = particles;
    c.radius = radius;
    c.speed = speed;
    c.dt = step;
    c.seed = seed;
    c.steps = blocksteps;
    c.zmax = length;
    c.exact = exact != 0;
    return c;
}

int make(const settings& c) {
    if (!checked(c)) {
        return 0;
    }
    std::unique_ptr<bistabil> gas;
    try {
        gas = std::make_unique<bistabil>(c);
    } catch (const overcrowded& e) {
        return fail(e.what());
    }
    s.run.reset();
    s.gas = std::move(gas);
    s.ended.clear();
    runlength endless;
    endless.blocks = std::numeric_limits<int>::max();
    endless.steps = c.steps;
    s.run.emplace(*s.gas, endless);
    s.run->afterblock = keepblock;
    s.stepsdone = 0;
    s.flat.clear();
    for (double& f : s.frame) {
        f = 0;
    }
    for (double& h : s.hits) {
        h = 0;
    }
    s.top = c.zmax;
    s.work = 0;
    s.heat = 0;
    s.pumped = 0;
    s.target = c.particles;
    s.batch = 0;
    s.moved = -1;
    s.driven = false;
    return 1;
}

// The pump towards s.target: all at once, or in exact mode as many as find room at the floor
// (halving the new spheres until they do). The gas goes on in a new one, and the run with the
// blocks closed so far. False with the reason in s.error if not one more sphere fits.
bool pumptowards() {
    bistabil& g = *s.gas;
    int count = s.target;
    if (g.events) {
        // one layer at the floor holds at most its area over a sphere's cross-section (the
        // centres 2R apart): trying more would build, and throw away, a gas of the full count
        // every frame while the rest wait; and a dense gas leaves room for few more than found
        // it the frame before, so that many are tried first, twice as many, not a whole layer
        // halved again every frame, each half a gas built and thrown away
        int most = static_cast<int>(std::floor(g.xmax * g.ymax / (pi * g.R * g.R)));
        if (s.batch > 0 && s.batch < most) {
            most = s.batch;
        }
        if (count - g.n > most) {
            count = g.n + most;
        }
    }
    std::optional<pumped> p;
    while (!p) {
        try {
            p = pump(g, count, s.top);
        } catch (const overcrowded& e) {
            if (count <= g.n + 1) {
                s.batch = 1;
                return fail(e.what());
            }
            count = g.n + (count - g.n) / 2;
        }
    }
    s.batch = count > g.n ? 2 * (count - g.n) : 0;
    const runlength length = s.run->length();
    const int done = s.run->blocksdone();
    const std::vector<blockrow> rows = s.run->rows();
    const double bumsettled = s.run->bumsettled();
    s.run.reset();
    s.gas = std::move(p->gas);
    s.run.emplace(*s.gas, length);
    s.run->afterblock = keepblock;
    s.run->resume(done, rows, bumsettled);
    s.pumped += p->added - p->removed;
    return true;
}

} // namespace

extern "C" {

// A new gas: `particles` spheres of `radius` in the default box, initial velocity components
// uniform in [0, speed], time step `step`, from `seed`, reported in blocks of `blocksteps`
// steps. Returns 1, or 0 with the reason in gas_error() and the old gas kept.
EMSCRIPTEN_KEEPALIVE int gas_make(int particles, double radius, double speed, double step,
                                  std::uint32_t seed, int blocksteps) {
    return make(from(particles, radius, speed, step, seed, blocksteps, settings().zmax, 0));
}

// The same with the box's length z and the dynamics: exact (event-driven) if `exact` is 1.
EMSCRIPTEN_KEEPALIVE int gas_makewith(int particles, double radius, double speed, double step,
                                      std::uint32_t seed, int blocksteps, double length,
                                      int exact) {
    return make(from(particles, radius, speed, step, seed, blocksteps, length, exact));
}

EMSCRIPTEN_KEEPALIVE const char* gas_error() {
    return s.error.c_str();
}

EMSCRIPTEN_KEEPALIVE int gas_count() {
    return s.gas->n;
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

// k steps; the frame's pressures and collisions are the averages of these k steps.
// Spheres waiting behind the floor enter first, where there is room for them.
// Null, with the reason in gas_error(), if exact dynamics cannot go on (their thermal walls far
// colder than the gas): the gas stopped within an event, and only a new one runs.
EMSCRIPTEN_KEEPALIVE const double* gas_run(int k) {
    if (!s.ended.empty()) {
        fail(s.ended);
        return nullptr;
    }
    if (s.target > s.gas->n && k > 0) {
        pumptowards(); // no room yet: they wait
    }
    const bistabil& g = *s.gas;
    s.driven = s.driven || (k > 0 && g.driven());
    double p1 = 0, p2 = 0, pvir = 0;
    const double bum = g.bum;
    try {
        for (int t = 0; t < k; ++t) {
            if (g.piston.rate(g.clock(), g.clock() + g.dt) != 0) {
                s.moved = static_cast<int>(s.run->rows().size()); // the block this step is part of
            }
            s.run->step();
            if (s.counting) {
                for (int w = 0; w < 6; ++w) {
                    s.hits[w] += g.hits[w];
                }
            }
            p1 += g.wallpressure();
            p2 += g.idealpressure();
            pvir += g.virialpressure();
            s.work += g.work;
            s.heat += g.heat;
        }
    } catch (const unresolved& e) {
        s.ended = std::string(e.what()) + "; make a new gas";
        fail(s.ended);
        return nullptr;
    }
    s.gas->publish(); // the page reads r and v under the spheres' own numbers
    s.stepsdone += k > 0 ? k : 0;
    const double steps = k > 0 ? k : 1;
    s.frame[frame::steps] = s.stepsdone;
    s.frame[frame::time] = s.stepsdone * g.dt;
    s.frame[frame::P1] = p1 / steps;
    s.frame[frame::P2] = p2 / steps;
    s.frame[frame::Pvir] = pvir / steps;
    s.frame[frame::collisions] = (g.bum - bum) / steps;
    // a gas not stepped yet has no step's tally of its energy: its velocities give it
    const double energy = s.stepsdone == 0 ? kineticenergy(g, 0, g.n) : g.Ek;
    s.frame[frame::Ek] = energy;
    s.frame[frame::kT] = kTof(energy, g.n);
    return s.frame;
}

EMSCRIPTEN_KEEPALIVE int gas_setpiston(double z, double speed) {
    bistabil& g = *s.gas;
    if (!(z > 2 * g.R && z <= s.top)) {
        return fail("the lid's height must be above a sphere diameter and at most the box's "
                    "height");
    }
    if (!(speed > 0 && speed * g.dt <= g.R)) {
        return fail("the lid's speed must be above 0 and at most a radius per step");
    }
    if (g.events && z < densestlid(g)) {
        std::ostringstream text;
        text << "in exact dynamics the lid must stay at or above " << densestlid(g) << ": lower, "
             << spheres(g) << " spheres would fill more than " << 100 * fluidlimit
             << " % of the box, the densest hard-sphere fluid, and jam";
        return fail(text.str());
    }
    const double now = g.clock();
    g.piston = schedule({{now, g.zmax}, {now + std::fabs(z - g.zmax) / speed, z}});
    return 1;
}

EMSCRIPTEN_KEEPALIVE int gas_setwalltemperature(double kT, int walls) {
    bistabil& g = *s.gas;
    if (!(kT >= 0 && kT <= 1e6) || walls < 0 || walls > static_cast<int>(allwalls)) {
        return fail("the walls' temperature must be 0 ... 1e6 and the walls a mask 0 ... 63");
    }
    if (kT == 0 || walls == 0) {
        g.heating = schedule();
        g.thermal = 0;
    } else {
        g.heating = schedule({{g.clock(), kT}});
        g.thermal = static_cast<unsigned>(walls);
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE const double* gas_walls() {
    const bistabil& g = *s.gas;
    s.walls[walls::lid] = g.zmax;
    s.walls[walls::lidspeed] = g.piston.rate(g.clock(), g.clock() + g.dt);
    s.walls[walls::wallkT] = g.thermal != 0 ? g.heating.value(g.clock()) : 0;
    s.walls[walls::thermalmask] = g.thermal;
    s.walls[walls::volume] = g.xmax * g.ymax * g.zmax;
    s.walls[walls::work] = s.work;
    s.walls[walls::heat] = s.heat;
    s.walls[walls::pumpedin] = s.pumped;
    s.walls[walls::densestfluid] = densestlid(g);
    s.walls[walls::lastmoved] = s.moved;
    s.walls[walls::densestcount] = densestspheres(g);
    return s.walls;
}

EMSCRIPTEN_KEEPALIVE int gas_pump(int count) {
    if (!s.ended.empty()) {
        return fail(s.ended);
    }
    if (!(count >= 1 && count <= mostparticles)) {
        return fail("the spheres must be 1 ... " + std::to_string(mostparticles));
    }
    if (s.gas->events && count > densestspheres(*s.gas)) {
        std::ostringstream text;
        text << "in exact dynamics the spheres must be at most " << densestspheres(*s.gas)
             << ": more would fill more than " << 100 * fluidlimit
             << " % of the box below the lid, the densest hard-sphere fluid, and jam";
        return fail(text.str());
    }
    const int before = s.target;
    s.target = count;
    s.batch = 0;
    if (count == s.gas->n) {
        return count;
    }
    if (!pumptowards()) {
        s.target = before;
        return 0;
    }
    return s.gas->n;
}

EMSCRIPTEN_KEEPALIVE int gas_pumping() {
    return s.target;
}

EMSCRIPTEN_KEEPALIVE int gas_blocks() {
    return s.run ? static_cast<int>(s.run->rows().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const double* gas_block(int b) {
    return s.flat.data() + b * rowsize;
}

// Whether the walls have moved or exchanged heat since gas_make: the CSV then has the columns
// the console program prints for such a run, the blocks' volume, kT, work and heat.
EMSCRIPTEN_KEEPALIVE int gas_driven() {
    return s.driven ? 1 : 0;
}

// The console program's CSV header, without the line end.
EMSCRIPTEN_KEEPALIVE const char* gas_csvheader() {
    std::ostringstream line;
    csvheader(line, s.driven);
    s.csv = line.str();
    s.csv.pop_back();
    return s.csv.c_str();
}

// Block b (from 0) as the console program's CSV writes it, without the line end.
EMSCRIPTEN_KEEPALIVE const char* gas_blockcsv(int b) {
    std::ostringstream line;
    csvrow(line, b + 1, s.run->rows()[b], s.driven);
    s.csv = line.str();
    s.csv.pop_back();
    return s.csv.c_str();
}

// The speeds in `bins` bins, and beside them the counts a Maxwell-Boltzmann gas of the gas's
// temperature has: bins counts, then bins expected counts, then the top speed; all zero for a
// gas without a temperature.
EMSCRIPTEN_KEEPALIVE const double* gas_speeds() {
    const std::vector<speedbin> h = speedhistogram(*s.gas, bins);
    for (double& x : s.histogram) {
        x = 0;
    }
    for (int b = 0; b < static_cast<int>(h.size()); ++b) {
        s.histogram[b] = h[b].count;
        s.histogram[bins + b] = h[b].maxwell;
        s.histogram[2 * bins] = h[b].hi;
    }
    return s.histogram;
}

// Whether the settings would be refused (the reason in gas_error()) and the command line's
// warnings for them, as numbers the page words in its language: see enum check.
EMSCRIPTEN_KEEPALIVE const double* gas_check(int particles, double radius, double speed,
                                             double step, std::uint32_t seed, int blocksteps,
                                             double length, int exact) {
    const settings c = from(particles, radius, speed, step, seed, blocksteps, length, exact);
    double* r = s.checks;
    r[check::refused] = checked(c) ? 0 : 1;
    r[check::dense] = r[check::coarse] = 0;
    s.cautions.clear();
    for (const caution& w : cautions(c)) {
        const bool density = w.about == parameternamed("radius");
        r[density ? check::dense : check::coarse] = 1;
        r[density ? check::eta : check::travel] = w.measure;
        r[density ? check::fluid : check::reach] = w.limit;
        std::ostringstream line;
        line << w.about->label << ' ' << w.about->get(c, 0) << ": " << w.text;
        s.cautions += line.str() + '\n';
    }
    return r;
}

// The warnings of the last gas_check in the command line's words, the parameter named by its
// label ("time step 0.1: a typical sphere moves ..."), a line each.
EMSCRIPTEN_KEEPALIVE const char* gas_warnings() {
    return s.cautions.c_str();
}

// Hard-sphere theory for n spheres of `radius` in the gas's box with length z = `length`, at
// temperature kT: see enum theory. P1 and Z are NaN beyond the fluid.
EMSCRIPTEN_KEEPALIVE const double* gas_expect(double n, double radius, double length, double kT) {
    const bistabil& g = *s.gas;
    const double sigma = 2 * radius;
    const expectation e = expect(n, sigma, g.xmax, g.ymax, length, kT);
    double* t = s.theory;
    t[theory::thkT] = kT;
    t[theory::thetabox] = packing(n / (g.xmax * g.ymax * length), sigma);
    t[theory::thbulk] = e.bulk;
    t[theory::theta] = e.eta;
    t[theory::thZ] = e.Z;
    t[theory::thwall] = e.wall;
    t[theory::thP1] = e.P1;
    t[theory::thideal] = e.ideal;
    t[theory::threach] = reachablearea(g.xmax, g.ymax, length, radius);
    return t;
}

// The run averages of the closed blocks from block `first` (from 0) on, as the console
// program averages the blocks after its settling ones: each with the standard error of the
// block means. kT is each block's closing temperature, with the spheres the block had; V and N
// are the gas's now.
EMSCRIPTEN_KEEPALIVE const double* gas_sample(int first) {
    const bistabil& g = *s.gas;
    double* r = s.sample;
    for (int i = 0; i < samplesize; ++i) {
        r[i] = std::nan("");
    }
    const std::vector<blockrow>& all = s.run->rows();
    const int total = static_cast<int>(all.size());
    const int begin = first < 0 ? 0 : first;
    r[sample::count] = begin < total ? total - begin : 0;
    if (begin >= total) {
        return r;
    }
    const std::vector<blockrow> rows(all.begin() + begin, all.end());
    const runaverages a = average(rows);
    std::vector<double> kT;
    for (int b = begin; b < total; ++b) {
        kT.push_back(kTof(all[b].Ek, s.flat[b * rowsize + rowcount]));
    }
    const estimate t = blockmean(kT);
    const estimate* pairs[] = {&a.P1, &a.P2, &a.Pvir, &a.ratio, &t};
    for (int i = 0; i < 5; ++i) {
        r[1 + 2 * i] = pairs[i]->value;
        r[2 + 2 * i] = pairs[i]->error;
    }
    r[sample::smV] = g.xmax * g.ymax * g.zmax;
    r[sample::smN] = g.n;
    return r;
}

// Counting the hits on the walls (1) or not (0); either way the counts start again at zero.
EMSCRIPTEN_KEEPALIVE void gas_counthits(int on) {
    s.counting = on != 0;
    for (double& h : s.hits) {
        h = 0;
    }
}

// Hits since counting began: walls x = 0, xmax, y = 0, ymax, z = 0, zmax.
EMSCRIPTEN_KEEPALIVE const double* gas_hits() {
    return s.hits;
}

} // extern "C"
