// A gas of hard spheres in a closed box, and the experiment that measures its pressure twice:
// from the momentum the walls receive, and from the kinetic energy by the ideal gas law.
#pragma once

#include "cellgrid.hpp"
#include "distance.hpp"
#include "eventdriven.hpp"
#include "settings.hpp"
#include "wallflight.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

constexpr double kick = 2.0 * m; // momentum a wall takes per unit of reflected velocity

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
    return (v.x[i] * v.x[i] + v.y[i] * v.y[i] + v.z[i] * v.z[i]) * m * 0.5;
}

class bistabil {
  public:
    // per-step tallies: momentum delivered to each wall this step
    double py1 = 0; // wall y = 0
    double px1 = 0; // wall x = xmax
    double pz1 = 0; // wall z = zmax
    double Ek = 0;  // total kinetic energy of this step

    // collision scratch of the last colliding pair (i, j)
    double ex = 0, ey = 0, ez = 0;       // unit vector from j towards i
    double v1x = 0, v1y = 0, v1z = 0;    // normal part of i's velocity
    double v1px = 0, v1py = 0, v1pz = 0; // remaining part of i's velocity
    double v2x = 0, v2y = 0, v2z = 0;    // normal part of j's velocity
    double v2px = 0, v2py = 0, v2pz = 0; // remaining part of j's velocity

    double py2 = 0; // wall y = ymax
    double px2 = 0; // wall x = 0
    double pz2 = 0; // wall z = 0

    // box: it spans 0 ... xmax, 0 ... ymax, 0 ... zmax
    double xmax = 10.0;
    double ymax = 10.0;
    double zmax = 100.0;

    double bum = 0;  // collisions over the run; collisions per step once the run is over
    double R = 0.39; // sphere radius; a wall is reached at R, a sphere at 2R

    // accumulators of the experiment
    double P1 = 0;    // wall pressure summed over a block, then its block average
    double P2 = 0;    // ideal-gas pressure summed over a block, then its block average
    double Psum = 0;  // sum, then average, of the block values of P1
    double Psum2 = 0; // sum, then average, of the block values of P2
    double temp = 0;  // temperature of this step, from Ek

    // particles
    bit r; // positions
    bit v; // velocities

    // the gas as it was built: fixed for its lifetime
    int n = N;        // number of spheres; every particle loop runs over 0 ... n - 1
    double dt = ::dt; // length of a time step
    double vir = 0;   // collision virial of this step: sum over its collisions of r_ij . dp_i

    // contact search
    cellgrid grid{n};      // the touching pairs of this step
    bool allpairs = false; // find them by testing every pair instead: the slow reference

    // exact mode
    std::unique_ptr<eventdriven> events; // event-driven dynamics; none for the time step
    // Exact mode: r and v are brought to the present only by publish(), not after every step;
    // for a run that reads them only now and then (a trajectory frame, a block's end).
    bool lazy = false;

    // A random gas: positions uniform in the closed box, velocity components uniform in
    // [0, speed], overlaps allowed. The fixed run's gas takes the calendar time in seconds as
    // its seed. In exact mode (s.exact) no two spheres overlap and every centre is at least R
    // from the walls, placed one after the other by redrawing any centre that lands too near
    // the spheres placed before it or a wall; throws overcrowded if that cannot be done.
    // With s.lattice the centres sit on a lattice instead (placelattice(), placement.hpp), in
    // either mode, and only the velocities are drawn.
    bistabil();
    explicit bistabil(std::uint32_t seed);
    explicit bistabil(const settings& s);

    // One gas, owned arrays: never copied.
    bistabil(const bistabil&) = delete;
    bistabil& operator=(const bistabil&) = delete;

    // Elastic collisions of touching, approaching pairs, in the order i < j ascending; the
    // pairs come from the grid, or from all pairs when `allpairs` is set.
    void changespeed();
    // The same result by testing all N (N - 1) / 2 pairs; kept as the plain reference.
    void changespeedallpairs();
    // Treats the pair i < j at centre distance rast: collides it if it touches and approaches.
    void collide(int i, int j, double rast);

    // Reflects components that carry a particle within reach of a wall towards it, and
    // tallies the momentum each wall takes.
    void changespeedwall();
    // The same for particle i alone.
    void reflect(int i);

    // Free flight over time t; adds the kinetic energy of the gas to Ek.
    void Verle(double t);

    // Exact mode's interval of length dt: every collision and wall contact in it carried out
    // at its instant, then r and v are the state at its end unless `lazy`; leaves the wall
    // tallies, bum, vir and Ek as the time step does. r and v changed from outside since the
    // last interval are planned anew.
    void fly();

    // One time step: zero the tallies, collisions, walls, flight, both pressures. Walls and
    // flight go in one pass (wallflight.hpp), to the bit the same as the two apart. In exact mode
    // the three operations are one interval of fly().
    void step();
    // The same step with an observer that reads the gas between its operations and never
    // writes it: watch.collided() after the collisions, watch.reflected() after the walls,
    // watch.moved() after the flight. In exact mode, which has no such phases, only
    // watch.begin() and watch.moved().
    template <class Watch>
    void step(Watch& watch);

    // The wall pressure of this step's tallies: the momentum the walls took during dt, per
    // wall area, averaged over the three pairs of opposite walls.
    double wallpressure() const {
        return ((std::fabs(px1) + std::fabs(px2)) / (2 * ymax * zmax) +
                (std::fabs(py1) + std::fabs(py2)) / (2 * xmax * zmax) +
                (std::fabs(pz1) + std::fabs(pz2)) / (2 * xmax * ymax)) /
               3.0 / dt;
    }

    // The ideal-gas pressure of this step, from the temperature it leaves in `temp`.
    double idealpressure() const { return (temp * (n * k)) / (xmax * ymax * zmax); }

    // The virial pressure of this step: the kinetic part (2/3) Ek and a third of the collision
    // virial per unit time, over the volume.
    double virialpressure() const {
        return ((2.0 / 3.0) * Ek + vir / (3.0 * dt)) / (xmax * ymax * zmax);
    }

    // The whole run: blocks x blocksteps steps, a report line after each block, then the
    // run averages and the collisions per step, on standard output.
    void cycle();

  private:
    void zerotallies();
    // The ideal-gas pressure goes through the temperature: kT = (2/3) Ek / N, P = N kT / V.
    void addpressures() {
        P1 = P1 + wallpressure();
        temp = Ek * (2.0 / 3.0) / (n * k);
        P2 = P2 + idealpressure();
    }
};

template <class Watch>
void bistabil::step(Watch& watch) {
    zerotallies();
    watch.begin();
    if (events) {
        fly();
    } else {
        changespeed();
        watch.collided();
        changespeedwall();
        watch.reflected();
        Verle(dt);
    }
    watch.moved();
    addpressures();
}

// Exact mode: r and v of the gas become the state at the present. Nothing else changes;
// nothing happens in the time step, whose r and v always are the present.
void publish(bistabil& gas);
// Exact mode: the engine plans anew from r and v, so that the run from here on depends on r
// and v alone (a run saved and resumed here goes on to the same bits); the run calls it at
// the start of every block. Nothing happens in the time step.
void replan(bistabil& gas);
