// The same experiment for each value of one parameter, each run an independent gas.
//
// - Run i is seeded from the base seed and i (through std::seed_seq, which every standard
//   library computes alike), so its result depends on nothing but the settings, the value
//   and its place in the list: not on the number of threads or the order the runs finish.
// - The runs are handed out to the threads one at a time; the rows are written in the order
//   of the values, each as soon as it and all before it are done.
// - A sweep of dt keeps the time of a block: steps per block = base steps * base dt / dt.
#pragma once

#include "hardspheres.hpp"
#include "options.hpp"

#include "blockstats.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>

struct sweepresult {
    double value = 0;       // the parameter's value
    std::uint32_t seed = 0; // of this run's gas
    estimate P1, P2, ratio; // the run averages, and P1 / P2, with standard errors
    estimate Pvir;          // the collision virial pressure
    double collisions = 0;  // per step
    double eta = 0;         // packing fraction over the whole box
    expectation theory;     // hard-sphere theory at the run's temperature
};

// The settings of run `index` of the sweep: the value put in, the seed drawn.
settings sweepsettings(const options& o, int index);

// Runs the whole sweep and writes its rows to o.output. Returns the exit status: 0, or 1
// when the report cannot be written (which stops the sweep) or a gas cannot be had.
int runsweep(const options& o);

// `gas resume FOLDER`: the sweep whose checkpoints are in the folder. Every file in it is read
// and checked first; finished runs give their rows without running again, a run under way
// goes on from its checkpoint, the others start.
int resumesweep(const std::string& folder);
