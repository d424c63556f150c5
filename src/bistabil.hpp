// A gas of hard spheres in a closed box, and the experiment that measures its pressure twice:
// from the momentum the walls receive, and from the kinetic energy by the ideal gas law.
#pragma once

#include "cellgrid.hpp"
#include "distance.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

constexpr int N = 2000;        // number of spheres
constexpr double m = 0.01;     // mass of one sphere
constexpr double k = 1.38e-23; // Boltzmann constant
constexpr double dt = 0.01;    // length of one time step; a typical sphere moves R/4 in it

constexpr int blocks = 10;       // blocks of a run, one report line each
constexpr int blocksteps = 1000; // time steps of one block
constexpr double kick = 2.0 * m; // momentum a wall takes per unit of reflected velocity

// One array of N doubles per axis; element i belongs to particle i.
struct bit {
    std::unique_ptr<double[]> x;
    std::unique_ptr<double[]> y;
    std::unique_ptr<double[]> z;
};

// Distance between the centres of particles i and j.
inline double centredistance(const bit& r, int i, int j) {
    return centredistance(r.x[i], r.y[i], r.z[i], r.x[j], r.y[j], r.z[j]);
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

    // contact search
    cellgrid grid{N};      // the touching pairs of this step
    bool allpairs = false; // find them by testing every pair instead: the slow reference

    // A random gas: positions uniform in the closed box, velocity components uniform in
    // [0, 10], overlaps allowed. The default seed is the calendar time in seconds.
    bistabil();
    explicit bistabil(std::uint32_t seed);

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

    // Free flight over time t; adds the kinetic energy of the gas to Ek.
    void Verle(double t);

    // One time step: zero the tallies, collisions, walls, flight, both pressures.
    void step();

    // The whole run: blocks x blocksteps steps, a report line after each block, then the
    // run averages and the collisions per step, on standard output.
    void cycle();
};
