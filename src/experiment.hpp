// The experiment on a gas, block by block: what one block of steps measures, and the run loop
// that every way into the gas goes through (settling blocks, measured blocks, the run's sums).
// The gas holds the spheres and their step; the run, its blocks and their sums live here.
#pragma once

#include "bistabil.hpp"
#include "blockstats.hpp"

#include <functional>
#include <optional>
#include <vector>

// The averages of one block of steps. A piston moves the box: each pressure is then the mean of
// the steps' pressures, each in its step's box, and volume and kT are means over the steps.
struct blockrow {
    double P1 = 0;         // wall pressure, as the report prints it
    double P2 = 0;         // ideal-gas pressure from the kinetic energy
    double collisions = 0; // collisions per step
    double Ek = 0;         // kinetic energy at the block's end
    double P1x = 0;        // wall pressure on the two walls of each axis
    double P1y = 0;
    double P1z = 0;
    double Pvir = 0;   // collision virial pressure: ((2/3) Ek + W / 3) / V
    double volume = 0; // volume of the box, mean over the steps
    double kT = 0;     // (2/3) Ek / n, mean over the steps
    double work = 0;   // energy the moving wall gave the gas over the block
    double heat = 0;   // energy the thermal walls gave the gas over the block
};

// One block as it goes: opening it has an exact gas plan anew from its state (replan()), every
// step() is one step of the gas with its tallies added to the block's sums, close() brings the
// state to the present (publish()) and gives the averages. The gas's bum carries on as the
// run's counter.
class block {
  public:
    explicit block(bistabil& gas);

    void step();
    int steps() const { return taken; }
    blockrow close();

  private:
    bistabil& gas;
    int taken = 0;
    // With a piston the side walls' momentum goes in per height of its step's box, and the
    // steps' virial pressures in place of their virials.
    double P1 = 0, P2 = 0;         // sums of the steps' wall and ideal-gas pressures
    double px = 0, py = 0, pz = 0; // wall momentum of each axis's two walls
    double virial = 0;             // sum of the steps' collision virials
    double energy = 0;             // sum of the steps' kinetic energies
    double volume = 0;             // sum of the steps' volumes
    double work = 0, heat = 0;     // sums of what the walls gave
    double bumbefore = 0;          // collisions before the block
};

// The length of a run: blocks left out to settle, measured blocks, steps per block; the fixed
// run's unless told otherwise.
struct runlength {
    int settle = 0;
    int blocks = ::blocks;
    int steps = ::blocksteps;
};
// The length of the run the settings ask for.
runlength lengthof(const settings& s);

// The run loop of every way into the gas: the fixed run, the command line, the sweep and the
// page all run through it.
// - `settle` blocks first, left out of every average; then the measured blocks;
// - each block is closed into a row when its last step is done;
// - the run's sums: the measured rows, and the collisions per step over them.
// Two observers, both optional: afterstep() after every step, afterblock(row, measured) after
// every block; afterblock returning false stops the run there. An observer reads the gas and
// the run and never writes the gas.
class experiment {
  public:
    experiment(bistabil& gas, const runlength& length);

    std::function<void()> afterstep;
    std::function<bool(const blockrow& row, bool measured)> afterblock;

    // One step of the gas, closing its block when it was the block's last; false once the run
    // is over or stopped (and then no step is taken), and false for a step the gas's `halt` cut
    // short: the run then stops there, the step and its block left undone.
    bool step();
    // Steps to the end of the run, or until afterblock stops it: true if it ran to the end.
    bool run();
    // Goes on from a checkpoint: `blocksdone` blocks run, these rows measured, and the gas's
    // collision count `bumsettled` when the measured blocks began; the gas is as it was then.
    void resume(int blocksdone, const std::vector<blockrow>& rows, double bumsettled);

    const bistabil& gas() const { return g; }                        // the gas it runs
    const runlength& length() const { return plan; }                 // its blocks and their steps
    int blocksdone() const { return done; }                          // settling and measured
    bool ended() const { return done == plan.settle + plan.blocks; } // every block run
    const std::vector<blockrow>& rows() const { return measured; }   // the measured blocks
    // Collisions per step over the measured blocks done so far.
    double collisions() const;
    double bumsettled() const { return bumbefore; } // collisions when the measured blocks began

  private:
    bistabil& g;
    runlength plan;
    std::optional<block> open; // the block under way
    int done = 0;
    bool stopped = false;
    double bumbefore = 0; // collisions when the measured blocks began
    std::vector<blockrow> measured;
};

// A run of one block of `steps` steps, at least one: its averages; calls afterstep(), if given,
// after each step.
blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep = {});

// The settings of a gas as it is: as built (its threads too), with the end wall where it is now
// and the walls' schedules it has now; the run's length is the fixed run's.
settings gassettings(const bistabil& gas);
// The same with the run's length.
settings ransettings(const experiment& run);

// The run averages of its blocks, each with the standard error of the block means.
struct runaverages {
    estimate P1, P2;
    estimate difference; // P1 - P2
    estimate ratio;      // P1 / P2
    estimate Pvir;
    estimate virratio; // Pvir / P2
    estimate collisions;
};
runaverages average(const std::vector<blockrow>& rows);
