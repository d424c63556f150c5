// The experiment on a gas, block by block: what one block of steps measures.
#pragma once

#include "bistabil.hpp"

#include <functional>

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

// Runs `steps` steps of the gas and returns their averages; calls afterstep(), if given, after
// each step. P1 and P2 are summed and averaged as the fixed run does; the gas's P1, P2 and
// bum carry on as the run's counters.
blockrow runblock(bistabil& gas, int steps, const std::function<void()>& afterstep = {});
