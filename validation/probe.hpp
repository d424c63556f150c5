// A run of the gas with instruments the program itself does not carry.
//
// The step is the gas's own, step(watch), with the gas's step length h, on one thread. Between its
// operations the probe reads the state and never writes it, so the gas evolves exactly as in the
// program:
// - before and after changespeed() it compares velocities: the momentum the pass changes, and
//   which pairs collided (the changed particles that touch and were closing in), so that
//   collisions can be counted by where they happen;
// - after the walls of each block of particles (and before their flight) it sees which
//   components the walls turned back, so that the pressure on the middle of each wall can be
//   told apart from that near its edges;
// - after the flight it samples the density, the temperature and the velocity distribution.
// In exact mode the step has no phases to read between: the engine itself counts the
// collisions in the bulk and the momentum the middle of the walls takes, within the bounds
// the probe sets it, and the probe samples the state after each interval as after the flight.
// Everything is summed per block of steps; a block mean is one sample of the run.
#pragma once

#include "bistabil.hpp"

#include <array>
#include <vector>

// One value per block of the run, for each quantity.
struct blockseries {
    std::vector<double> wall;      // experiment pressure, as step() computes it
    std::vector<double> formula;   // formula pressure, as step() computes it
    std::vector<double> idealwall; // ideal gas, wall reach R: sum m v_a^2 / (A_a (L_a - 2R)) / 3
    std::vector<double> idealstep; // the same with the step's reach: L_a - 2R + |v_a| h
    std::vector<double> patch;     // pressure on the wall parts at least `margin` from edges
    std::vector<double> rate;      // collisions per unit time, from bum
    std::vector<double> bulkrate;  // collisions per unit time and volume in the bulk
    std::vector<double> density;   // number density of centres in the bulk
    std::vector<double> kTbox;     // kT per particle from Ek: (2/3) Ek / N
    std::vector<double> kTlocal;   // kT from velocities relative to the mean of their cell
    std::vector<double> shape;     // <c^4> / <c^2>^2 of the peculiar velocity c (Maxwell: 5/3)
};

// Rounding checks over the whole run.
struct conservation {
    double steps = 0;       // steps run
    double ekfirst = 0;     // Ek of the first step
    double ekdrift = 0;     // largest |Ek - ekfirst| over the run
    double momentumrel = 0; // largest |change of sum v| in one collision pass, in units of
                            // eps * vmax * (collisions of the pass); 0 if none collided
    double vmax = 0;        // largest speed met
    double collisions = 0;  // collisions counted by bum over the run
    double found = 0;       // collisions the probe found as pairs over the run
    double unmatched = 0;   // sum over steps of |pairs found - collisions counted by bum|
};

class probe {
  public:
    // Drives `gas` with its own steps; `margin` is the distance from the walls beyond which
    // the gas counts as bulk.
    probe(bistabil& gas, double margin);

    // Runs `steps` steps without measuring: the gas forgets its start.
    void settle(int steps);
    // Runs `blocks` blocks of `steps` steps, one sample of every quantity per block.
    void measure(int blocks, int steps);

    blockseries series;
    conservation rounding;

  private:
    struct sums;  // per-block sums of the step values
    struct watch; // the probe's readings between the operations of a step

    void step(sums& s);
    void collisions(sums& s, double bumbefore);
    void walls(int from, int to);
    void pressureonpatch(sums& s) const;
    void events(sums& s);
    void sample(sums& s);
    void sampleideal(sums& s) const;
    void samplebulk(sums& s) const;
    void samplelocal(sums& s);
    void keepvelocities();

    bistabil& gas;
    double h; // the gas's step length
    double margin;
    std::vector<double> vx, vy, vz;           // velocities before the operation being watched
    std::array<double, 3> hits{};             // momentum the middle of the walls of x, y, z took
    std::vector<int> changed;                 // particles the collision pass changed
    std::vector<int> home;                    // cell of each particle, for the local temperature
    std::vector<std::array<double, 3>> cellv; // scratch of the local temperature: mean velocity
    std::vector<double> celln;                // and count per cell
};
