// The same experiment for each value of one parameter, each run an independent gas.
//
// - Run i is seeded from the base seed and i (through std::seed_seq, which every standard
//   library computes alike), so its result depends on nothing but the settings, the value
//   and its place in the list: not on the number of threads or the order the runs finish.
// - The runs are handed out one at a time to the threads, and to other processes (the ranks
//   of an MPI job) as they become free; the rows are written in the order of the values, each
//   as soon as it and all before it are done.
// - A sweep of dt keeps the time of a block: steps per block = base steps * base dt / dt.
#pragma once

#include "hardspheres.hpp"
#include "options.hpp"

#include "blockstats.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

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

// What became of one run of a sweep, wherever it ran.
struct runoutcome {
    enum class end { done, stopped, outofmemory, overcrowded, failed };
    end what = end::stopped;
    sweepresult row;    // done: the run's row
    std::string reason; // overcrowded: why its gas could not be set up, the line to print;
                        // failed: why its checkpoint could not be read or written
};

// Run `index` of the sweep in this process, from its checkpoint in o.checkpoint if
// `fromcheckpoint`, its state saved there as the sweep's options say. `goon` is told the
// particle-steps of every block done and stops the run there when it returns false. A gas
// that cannot be had is an outcome, not an exception. An exact gas stops inside its step once
// `halt`, if given, is other than 0 (bistabil::halt): for a run that is given up at an
// interrupt, and need not wait for its step's end.
runoutcome runsweepone(const options& o, int index, bool fromcheckpoint,
                       const std::function<bool(long long work)>& goon,
                       const std::atomic<int>* halt = nullptr);

// The runs of a sweep as a process that hands them on (to other ranks) sees them. Its calls
// come from one thread.
class sweepfeed {
  public:
    // The next index to run, or -1 when none is left or the sweep is stopping or interrupted.
    virtual int take() = 0;
    // Whether that run goes on from its checkpoint (a resumed sweep).
    virtual bool fromcheckpoint(int index) = 0;
    // The outcome of a run taken: its row, or a failure that stops the sweep.
    virtual void give(int index, const runoutcome& outcome) = 0;
    // A run failed or the report cannot be written: runs under way should give up.
    virtual bool stopping() = 0;

  protected:
    sweepfeed() = default;
    ~sweepfeed() = default;
    sweepfeed(const sweepfeed&) = default;
    sweepfeed& operator=(const sweepfeed&) = default;
};

// Hands runs on, on the thread that called runsweep, while the sweep's own threads run and the
// rows are written; returns once the feed has nothing left or is stopping, and every run it
// took has been given back.
using sweepelsewhere = std::function<void(sweepfeed& feed)>;

// The sweep as ranks run it, one run at a time each: --threads T, which on one machine is the
// runs at once, is the threads of each run's gas, and without it a run's gas takes the cores
// it can use, as a run does.
options onranks(options o);

// Runs the whole sweep and writes its rows to o.output: the runs on `threads` threads of this
// process (0: as --threads says, or one per core) and through `elsewhere`, if given. Returns
// the exit status: 0; 1 when the report cannot be written (which stops the sweep) or a gas
// cannot be had; 2 when a gas of exact mode cannot be set up, with its reason.
int runsweep(const options& o, int threads = 0, const sweepelsewhere& elsewhere = {});

// `gas resume FOLDER`: the sweep whose checkpoints are in the folder, with its runs as
// runsweep has them (with `elsewhere`, as onranks has them). Every file in it is read and checked
// first; finished runs give their rows without running again, a run under way goes on from its
// checkpoint, the others start.
int resumesweep(const std::string& folder, int threads = 0, const sweepelsewhere& elsewhere = {});

// The options of the sweep whose checkpoints are in `folder`, and which of its runs have one,
// read and checked: "" or the reason.
std::string readsweep(const std::string& folder, options& o, std::vector<bool>& saved);
