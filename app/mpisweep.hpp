// A sweep across the ranks of an MPI job: `mpirun -n K gas sweep ...`, or `srun --mpi=pmix`.
//
// - Rank 0 hands out the runs' indices one at a time, each to a rank as it becomes free, since
//   the runs of a sweep differ in cost by orders of magnitude. It runs one run at a time itself
//   beside that, and writes the rows through the sweep's own writer in the order of the values,
//   each as soon as it and all before it are done: the same bytes as the sweep on one machine.
// - Every other rank runs what it is handed, one run at a time, and sends back the row or why
//   its gas could not be had. A failure stops the sweep as it stops a sweep on threads: the runs
//   under way give up after their block, the finished rows before it stay, and rank 0 prints the
//   same line and ends with the same exit status.
// - No rank spins while it waits: they look for messages and sleep in between.
#pragma once

#include "options.hpp"

// Whether a launcher of MPI jobs (mpirun, mpiexec, srun with PMI) started this process: its
// environment says so, read without starting MPI. Without a launcher a sweep stays on this
// machine's threads and never touches MPI.
bool launchedbympi();

// The sweep across the job's ranks; a job of one rank is the sweep on this machine's threads.
// Returns the exit status: rank 0's is the sweep's, every other rank's 0.
int mpisweep(const options& o);
