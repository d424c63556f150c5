// The experiment on a gas, block by block: what one block of steps measures.
#pragma once

#include "bistabil.hpp"
#include "blockstats.hpp"

#include <functional>
#include <vector>

// The averages of one block of steps.
struct blockrow {
    double P1 = 0;         // wall pressure, as the report prints it
    double P2 = 0;         // ideal-gas pressure from the kinetic energy
    double collisions = 0; // collisions per step
    double Ek = 0;         // kinetic energy at the block's end
    double P1x = 0;        // wall pressure on the two walls of each axis
    double P1y = 0;
    double P1z = 0;
    double Pvir = 0; // collision virial pressure: ((2/3) Ek + W / 3) / V
};

// One block as it goes, for a caller that takes its steps a few at a time (the page takes a
// few per frame): opening it starts the gas's P1 and P2 sums afresh and has an exact gas plan
// anew from its state, every step() is one step of the gas with its tallies added, close()
// brings the state to the present and gives the averages. The gas's bum carries on as
// the run's counter.
class block {
  public:
    explicit block(bistabil& gas);

    void step();
    int steps() const { return taken; }
    blockrow close();

  private:
    bistabil& gas;
    int taken = 0;
    double px = 0, py = 0, pz = 0; // wall momentum of each axis's two walls
    double virial = 0;             // sum of the steps' collision virials
    double energy = 0;             // sum of the steps' kinetic energies
    double bumbefore = 0;          // collisions before the block
};

// Runs `steps` steps of the gas and returns their averages; calls afterstep(), if given, after
// each step. P1 and P2 are summed and averaged as the fixed run does; the gas's P1, P2 and
// bum carry on as the run's counters.
blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep = {});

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
