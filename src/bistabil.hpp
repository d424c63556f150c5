// A gas of hard spheres in a closed box and its step: the collisions, the walls, the free flight,
// and what the step leaves to measure the pressure twice, from the momentum the walls receive
// and from the kinetic energy by the ideal gas law. The run of blocks that averages them is in
// experiment.hpp, the report's lines in report.hpp.
#pragma once

#include "cellgrid.hpp"
#include "distance.hpp"
#include "eventdriven.hpp"
#include "hardspheres.hpp"
#include "settings.hpp"
#include "wallflight.hpp"
#include "walls.hpp"
#include "workers.hpp"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

// A gas too dense for its spheres to be placed apart from each other and the walls.
struct overcrowded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One array of doubles per axis, one element per particle; element i belongs to particle i.
struct bit {
    std::unique_ptr<double[]> x;
    std::unique_ptr<double[]> y;
    std::unique_ptr<double[]> z;
};

// Distance between the centres of particles i and j.
inline double centredistance(const bit& r, int i, int j) {
    return centredistance(r.x[i], r.y[i], r.z[i], r.x[j], r.y[j], r.z[j]);
}

// Moves particle i of positions r and velocities v on over time t; returns its kinetic energy.
inline double flight(bit& r, const bit& v, int i, double t) {
    r.x[i] = r.x[i] + v.x[i] * t;
    r.y[i] = r.y[i] + v.y[i] * t;
    r.z[i] = r.z[i] + v.z[i] * t;
    return kinetic(v.x[i], v.y[i], v.z[i], m);
}

// The gas: n hard spheres of radius R in the box, moved on by one step at a time; its fields
// keep the names of the fixed run, and cycle() is the fixed run.
class bistabil {
  public:
    // per-step tallies: momentum delivered to each wall this step
    double py1 = 0; // wall y = 0
    double py2 = 0; // wall y = ymax
    double px1 = 0; // wall x = xmax
    double px2 = 0; // wall x = 0
    double pz1 = 0; // wall z = zmax
    double pz2 = 0; // wall z = 0
    // spheres each wall turned back this step, by wall code 2 axis + side (walls.hpp): x = 0,
    // x = xmax, y = 0, y = ymax, z = 0, z = zmax
    double hits[6] = {};
    double Ek = 0;   // total kinetic energy of this step
    double vir = 0;  // collision virial of this step: sum over its collisions of r_ij . dp_i
    double temp = 0; // temperature of this step, from Ek

    // collision scratch of the last colliding pair (i, j)
    double ex = 0, ey = 0, ez = 0;       // unit vector from j towards i
    double v1x = 0, v1y = 0, v1z = 0;    // normal part of i's velocity
    double v1px = 0, v1py = 0, v1pz = 0; // remaining part of i's velocity
    double v2x = 0, v2y = 0, v2z = 0;    // normal part of j's velocity
    double v2px = 0, v2py = 0, v2pz = 0; // remaining part of j's velocity

    // box: it spans 0 ... xmax, 0 ... ymax, 0 ... zmax; the walls x and y stay where the gas was
    // built, the end wall z = zmax moves only through movewall()
    const double xmax;            // wall x = xmax
    const double ymax;            // wall y = ymax
    const double& zmax = endwall; // wall z = zmax, the piston

    double bum = 0; // collisions since the gas was built

    // the spheres as they were built: fixed for the gas's lifetime
    const double R;     // sphere radius; a wall is reached at R
    const double sigma; // sphere diameter 2R; a sphere is reached at sigma

    // particles: r and v hold sphere i at index i once publish(*this) has put them in the
    // spheres' own order, which every reader of them from outside the step calls first (a gas
    // that fits no cache keeps them in the order of its cells between steps)
    bit r; // positions
    bit v; // velocities

    // the gas as it was built: fixed for its lifetime
    const int n;              // number of spheres; every particle loop runs over 0 ... n - 1
    const double dt;          // length of a time step
    const double speed;       // initial velocity components were uniform in [0, speed]
    const std::uint32_t seed; // of the random start
    const bool lattice;       // the centres started on a lattice (settings.lattice)

    // contact search
    cellgrid grid{n};      // the touching pairs of this step
    bool allpairs = false; // find them by testing every pair instead: the slow reference

    // exact mode
    std::unique_ptr<eventdriven> events; // event-driven dynamics; none for the time step
    // Exact mode: r and v are brought to the present only by publish(), not after every step;
    // for a run that reads them only now and then (a trajectory frame, a block's end).
    bool lazy = false;
    // Exact mode: an interval stops within a few thousand events once *halt is other than 0
    // (eventdriven::halt), for an interrupt that cannot wait for its end; `halted` then says
    // that the last step was cut short: the gas stands inside it, of use only to be thrown away.
    const std::atomic<int>* halt = nullptr;
    bool halted = false;

    // threads
    workers crew{1}; // the threads that step the gas: settings.threads

    // moving and heated walls (walls.hpp); the schedules' clock is stepsdone * dt
    schedule piston;      // position of the wall z = zmax over time; empty: it stays
    schedule heating;     // kT of the thermal walls over time; empty: none
    unsigned thermal = 0; // the thermal walls, bit 2 axis + side; none without `heating`
    double u = 0;         // velocity of the wall z = zmax during this step, outward positive
    // the height of the box for this step's pressures: the wall z = zmax where the step's walls
    // found it, in exact mode its mean over the interval (the wall moves through it)
    double height;
    double kTwall = 0;       // temperature of the thermal walls during this step
    double work = 0;         // energy the moving wall gave the gas this step
    double heat = 0;         // energy the thermal walls gave the gas this step
    long long stepsdone = 0; // steps since the gas was made
    std::mt19937 random;     // the run's generator, carrying on after the set-up's draws

    // A random gas: positions uniform in the closed box, velocity components uniform in
    // [0, speed], overlaps allowed. The fixed run's gas takes the calendar time in seconds as
    // its seed. In exact mode (s.exact) no two spheres overlap and every centre is at least R
    // from the walls, placed one after the other by redrawing any centre that lands too near
    // the spheres placed before it or a wall; throws overcrowded if that cannot be done.
    // With s.lattice the centres sit on a lattice instead (placelattice(), placement.hpp), in
    // either mode, and only the velocities are drawn.
    bistabil();                            // the fixed run's gas, seeded from the clock
    explicit bistabil(std::uint32_t seed); // the fixed run's gas from this seed
    explicit bistabil(const settings& s);  // the gas the settings describe

    // One gas, owned arrays: never copied.
    bistabil(const bistabil&) = delete;
    bistabil& operator=(const bistabil&) = delete;

    // The collisions: every pair of spheres that touch and approach exchanges the parts of
    // its velocities along its line of centres, pair by pair in ascending (i, j); the pairs
    // come from the grid, or from all pairs when `allpairs` is set.
    void changespeed();
    // The same result by testing all N (N - 1) / 2 pairs; kept as the plain reference.
    void changespeedallpairs();
    // Treats the pair i < j at centre distance rast: collides it if it touches and approaches.
    void collide(int i, int j, double rast);

    // The walls: a sphere within reach of a wall and moving towards it (in the wall's frame)
    // has that velocity component reversed, or drawn afresh at a thermal wall, and the wall
    // takes the momentum; tallied per wall, in ascending index.
    void changespeedwall();
    // The same for particle i alone.
    void reflect(int i);

    // Sphere i leaves thermal wall `code` (2 axis + side) with a velocity drawn afresh at
    // kTwall, in the frame of the wall; adds to work and heat. Returns the momentum the sphere
    // received across the wall, as the wall tallies count it.
    double thermalize(int i, int code);

    // Free flight over time t: every centre moves on by v t; adds the kinetic energy to Ek.
    void Verle(double t);

    // changespeedwall() and then Verle(t) in one pass over the arrays, on the gas's threads:
    // to the bit the same (wallflight.hpp). Walls that move or draw random numbers are taken
    // on one thread in ascending index, the flight after them on all.
    void wallsandflight(double t);

    // Exact mode's interval of length dt: every collision and wall contact in it carried out
    // at its instant, then r and v are the state at its end unless `lazy`; leaves the wall
    // tallies, bum, vir and Ek as the time step does. r and v changed from outside since the
    // last interval are planned anew.
    void fly();

    // One time step: zero the tallies, collisions, walls, flight, both pressures; the walls
    // and the flight in one pass. In exact mode the three operations are one interval of fly().
    // The pressures take the box of the step, `height`; a moving piston is then put where it
    // has moved to.
    void step() {
        unwatched none;
        step(none);
    }
    // The same step with an observer that reads the gas between its operations and never
    // writes it: watch.collided() after the collisions, watch.reflected(from, to) after the
    // walls of particles from ... to - 1 and before their flight (wallflight.hpp says on which
    // threads), watch.moved() after the flight. In exact mode, which has no such phases, only
    // watch.begin() and watch.moved().
    template <class Watch>
    void step(Watch& watch);

    // The wall pressure of this step's tallies: the momentum the walls took during dt, per
    // wall area, averaged over the three pairs of opposite walls.
    double wallpressure() const {
        return ((std::fabs(px1) + std::fabs(px2)) / (2 * ymax * height) +
                (std::fabs(py1) + std::fabs(py2)) / (2 * xmax * height) +
                (std::fabs(pz1) + std::fabs(pz2)) / (2 * xmax * ymax)) /
               3.0 / dt;
    }

    // The ideal-gas pressure of this step, from the temperature it leaves in `temp`.
    double idealpressure() const { return (temp * (n * k)) / (xmax * ymax * height); }

    // The virial pressure of this step: the kinetic part (2/3) Ek and a third of the collision
    // virial per unit time, over the volume.
    double virialpressure() const {
        return ((2.0 / 3.0) * Ek + vir / (3.0 * dt)) / (xmax * ymax * height);
    }

    // Moves the end wall z = zmax to z, the box of the pressures with it; the spheres stay
    // where they are.
    void movewall(double z) {
        endwall = z;
        height = z;
    }

    // The fixed run (experiment.hpp): blocks x blocksteps steps, a report line after each
    // block, then the run averages and the collisions per step, on standard output.
    void cycle();

    // Storage in cell order (settings.resortevery): whether r and v are now in storage order,
    // and putting them back in the spheres' own order, which a step without the re-sort, or
    // with an observer, does first, and publish(gas) too.
    bool resorted() const { return shuffled; }
    void publish();
    // A gas of this many spheres or more, whose arrays fit no cache, keeps them in the order
    // of its cells unless told otherwise (settings.resortevery), re-sorted every so many steps.
    static constexpr int cellorderfrom = 500000;
    static constexpr int cellorderevery = 20;

    // The time the schedules have reached: stepsdone steps of dt.
    double clock() const { return static_cast<double>(stepsdone) * dt; }
    // Whether a wall moves or exchanges heat: a piston's schedule, or thermal walls.
    bool driven() const { return !piston.empty() || thermal != 0; }
    // Whether the wall of this code (2 axis + side) is thermal.
    bool isthermal(int code) const { return (thermal >> code & 1u) != 0; }

  private:
    double endwall; // the wall z = zmax

    // The observer of the program's own step: it reads nothing, and costs nothing.
    struct unwatched {
        void begin() {}
        void collided() {}
        void reflected(int, int) {}
        void moved() {}
    };

    // The collision scratch fields, as one value.
    struct parts {
        double ex, ey, ez, v1x, v1y, v1z, v1px, v1py, v1pz, v2x, v2y, v2z, v2px, v2py, v2pz;
    };
    // One touching pair of a share of the collision pass on several threads.
    struct contact {
        int i, j;      // the spheres, i < j
        double virial; // its term of vir, if it collided
        int state;     // apart, collided, or left for the pass in order
    };
    // A share of the collision pass: its pairs in ascending order, and the scratch of the last
    // one that collided, at position `lastat` of the list (for the pairs in chains: of all the
    // pairs, share << 32 | position).
    struct pairshare {
        std::vector<contact> pairs;
        std::vector<int> inchains; // positions in `pairs` of those in chains
        std::vector<int> partners; // scratch of the grid's pairs
        parts last{};
        long long lastat = -1;
    };
    // The pairs in chains: in ascending order (`chain`), and gathered chain by chain, each in
    // ascending order (`bychain`, chain c from chainfirst[c] on).
    struct chained {
        contact* pair; // in its share's list
        long long at;  // share << 32 | position
    };
    std::vector<chained> chain, bychain;
    std::vector<int> chainof, chainfirst, chainat; // by pair in `chain`; by chain; scratch
    // By sphere: -1, in no chain of this pass; else its link towards the root of its chain, and
    // at the root, once the chains are numbered, -2 - the chain's number. `linked`: the spheres
    // linked, set back to -1 after the pass.
    std::vector<int> link, linked;
    std::vector<int> wordcut; // the collision pass's shares of the grid's words
    // The root of sphere i's chain, made a chain of its own if it was in none.
    int rootof(int i);
    // The pairs in chains treated chain by chain, each in ascending order, chains on threads.
    void chainsinorder();
    // The chains of the pairs in `chain` numbered, and their pairs gathered chain by chain.
    void gatherchains();
    // The shares of the grid's words cut anew to hold as many pairs in the next pass.
    void cutwords();
    // Collides the pair if it touches and approaches: changes the velocities, returns true
    // and gives the scratch and the virial term; else leaves everything as it is.
    static bool exchange(const particlearrays& a, double sigma, int i, int j, double rast, parts& p,
                         double& virial);
    // The scratch fields become those of the pair p.
    void keepscratch(const parts& p);
    void changespeed(bool later); // later: bum, vir and the scratch left to the flight
    // The collisions on the crew's threads, pairs on their own at once and chains after.
    void collideonthreads();
    // bum, vir and the scratch from the pairs of collideonthreads(), in ascending order.
    void tallycollisions();
    bool untallied = false; // collideonthreads() was not yet followed by tallycollisions()
    // r and v as the plain arrays of the passes.
    particlearrays arrays() const {
        return {r.x.get(), r.y.get(), r.z.get(), v.x.get(), v.y.get(), v.z.get()};
    }
    // The box as the walls of this step stand, and the reach of a wall.
    wallbox box() const { return {xmax, ymax, zmax, R}; }
    // The walls of the pass's tallies (wallflight.hpp), in their order, as codes 2 axis + side.
    static constexpr int tallycode[6] = {2, 3, 1, 0, 5, 4};

    wallflight onepass{n, 1};           // the state of the walls and flight pass
    std::vector<pairshare> shares;      // the collision pass's shares, on several threads
    std::vector<pairshare> chainshares; // the last collided pair of each share of the chains

    // storage in cell order: slot s of r and v holds sphere ownof[s]
    int resortevery = 0;               // settings.resortevery, as chosen
    int sincesort = 0;                 // steps since the last re-sort, or since the start
    bool shuffled = false;             // r and v are in storage order, ownof not the identity
    bool listed = false;               // the grid's list is of the present storage
    std::vector<int> ownof;            // by slot
    std::vector<int> slotof;           // by own number
    std::unique_ptr<double[]> scratch; // an array of a re-sort or publish(), swapped in
    std::vector<wallflight::chunksum> energychunks; // the energy sum, by chunk of own numbers
    static constexpr int watchable = 64;            // chunks whose energies the pass keeps
    std::vector<int> watched;                       // by chunk: where its energies are kept, or -1
    std::vector<double> watchedenergy; // the kept chunks' energies, chunk by chunk, in own order
    std::vector<int> refolded;         // scratch: the chunks folded again
    struct ownpair {
        int i, j, si, sj; // own numbers i < j, their slots
    };
    struct ownhit {
        int i, wall;     // own number; the wall in the order of the tallies (wallflight.hpp)
        double momentum; // the wall's tally takes it
    };
    struct ownterm {
        std::uint64_t key; // own numbers i < j as i 2^32 + j
        double virial;
    };
    // What one share of a step in cell order leaves for the parts in own order: each list
    // sorted by own number.
    struct cellshare {
        std::vector<int> partners;     // scratch of the grid's pairs
        std::vector<ownpair> chained;  // pairs of a chain, treated after, in own order
        std::vector<ownterm> collided; // the pairs on their own that collided
        parts last{};                  // the scratch of the last of them in own order
        std::uint64_t lastkey = 0;     // its key; 0: none
        std::vector<ownhit> hits;      // the wall hits
        std::vector<double> units;     // the energies on their chunks' grids, by chunk
    };
    std::vector<ownpair> ownpairs;       // this step's touching pairs, on one thread
    std::vector<ownterm> ownterms;       // this step's collided pairs, on several
    std::vector<ownterm> chainterms;     // those of them in chains, ascending
    std::uint64_t chainlastkey = 0;      // the last of those, 0: none
    parts chainlast{};                   // its scratch
    bool celluntallied = false;          // collided pairs not yet added to bum and vir
    std::vector<std::ptrdiff_t> runends; // scratch: where each share's sorted list ends
    std::vector<ownpair> sparepairs;     // scratch of the merges
    std::vector<ownterm> spareterms;     // scratch of the merges
    std::vector<ownhit> sparehits;       // scratch of the merges
    std::vector<ownhit> ownhits;         // this step's wall hits
    std::vector<cellshare> cellshares;   // by share of the crew
    // Whether the step keeps r and v in cell order: a time step with walls at rest, re-sorted.
    bool bycell() const { return resortevery > 0 && !events && !driven(); }
    // r and v gathered in the order of the grid's last list, ownof and slotof with them.
    void resort();
    // The collisions of storage in cell order on the crew's threads, in own (i, j) order.
    void collidebycellonthreads();
    // bum, vir and the scratch from the pairs of collidebycellonthreads(), in own order.
    void tallybycell();
    // The collisions, the walls and the flight of storage in cell order, to the bit those of
    // the spheres in their own order.
    void changespeedbycell();
    void wallsandflightbycell(double t);
    // Hits in ascending own number, and a sphere's in the order of its tests.
    static bool hitorder(const ownhit& p, const ownhit& q);
    // The shares' wall hits of wallsandflightbycell(), added to the tallies in hitorder.
    void tallyhitsbycell();
    // Ek from the shares' chunk sums, folded in own order; a chunk that cannot be taken whole
    // (wallflight.hpp) folded again term by term, from the energies kept or through the slots.
    void foldenergiesbycell();
    // The chunks whose energies the next step's pass keeps in own order (watched).
    void watchnext();

    // The step's tallies back to 0: the walls' momentum and hits, Ek, vir, work and heat.
    void zerotallies();
    // The step's sums that came out NaN made the one quiet NaN.
    void settlenans();
    // The piston where its schedule has it at the start of the step, its speed over the step,
    // the box of the step's pressures, and the walls' temperature; after the step the piston
    // where it has moved to.
    void startwalls();
    void endwalls();
    // wallsandflight(t) with the observer of step(Watch&).
    template <class Watch>
    void wallsandflight(double t, Watch& watch);
    // The ideal-gas pressure goes through the temperature: kT = (2/3) Ek / N, P = N kT / V.
    void taketemperature() { temp = kTof(Ek, n * k); }
};

template <class Watch>
void bistabil::step(Watch& watch) {
    const bool cells = std::is_same<Watch, unwatched>::value && bycell() && !allpairs;
    if (!cells) {
        publish();
    } else if (listed && sincesort >= resortevery) {
        resort();
    }
    zerotallies();
    const bool moving = driven();
    if (moving) {
        startwalls();
    }
    watch.begin();
    if (events) {
        fly();
    } else if (shuffled) {
        changespeedbycell();
        wallsandflightbycell(dt);
    } else {
        changespeed(std::is_same<Watch, unwatched>::value);
        watch.collided();
        wallsandflight(dt, watch);
    }
    if (cells) {
        listed = sigma >= 0.0; // a build without a reach sorts nothing
        ++sincesort;
    }
    watch.moved();
    settlenans();
    taketemperature();
    if (moving) {
        endwalls();
    }
    ++stepsdone;
}

template <class Watch>
void bistabil::wallsandflight(double t, Watch& watch) {
    double* const tally[6] = {&py1, &py2, &px1, &px2, &pz1, &pz2};
    const auto tallied = [this] {
        if (untallied) {
            tallycollisions();
        }
    };
    if (driven()) {
        onepass.reflectall(arrays(), n, box(), [this](int i) { reflect(i); });
        watch.reflected(0, n);
        onepass.pass(arrays(), n, box(), t, crew, watch, tally, Ek, false, tallied);
    } else {
        onepass.pass(arrays(), n, box(), t, crew, watch, tally, Ek, true, tallied);
        for (int k = 0; k < 6; ++k) {
            hits[tallycode[k]] = onepass.counted[k];
        }
    }
}

// r and v of the gas become the state at the present (exact mode), each sphere at its own
// index (arrays kept in cell order). Nothing else changes.
void publish(bistabil& gas);
// Exact mode: the engine plans anew from r and v and the wall z = zmax, so that the run from
// here on depends on the gas alone (a run saved and resumed here goes on to the same bits);
// the run calls it at the start of every block. Nothing happens in the time step.
void replan(bistabil& gas);
// The kinetic energy of the velocities of spheres from to to - 1, added in ascending index.
double kineticenergy(const bistabil& gas, int from, int to);
