// A sweep across the ranks of an MPI job: `mpirun -n K gas sweep ...`, or `srun --mpi=pmix`;
// `gas resume FOLDER` of a sweep likewise.
//
// - Rank 0 hands out the runs' indices one at a time, each to a rank as it becomes free, since
//   the runs of a sweep differ in cost by orders of magnitude. It runs one run at a time itself
//   beside that, and writes the rows through the sweep's own writer in the order of the values,
//   each as soon as it and all before it are done: the same bytes as the sweep on one machine.
// - Every other rank runs what it is handed, one run at a time, and sends back the row or why
//   its gas could not be had. A failure stops the sweep as it stops a sweep on threads: the runs
//   under way give up after their block, the finished rows before it stay, and rank 0 prints the
//   same line and ends with the same exit status.
// - A sweep with checkpoints has every rank write those of its runs into the folder, and
//   resumed, read them there: the folder must be one that every machine sees.
// - Each rank's run steps its gas on --threads T threads, or without it on the cores it can use
//   as a run does; the rows do not depend on it.
// - A signal the launcher passes on (Ctrl-C to mpirun: SIGTERM to every rank, then SIGKILL)
//   stops the sweep as on threads: rank 0 keeps the finished rows in FILE.part and says so,
//   the other ranks give up their runs and wait for the launcher to end them.
// - A run, or a run resumed, is one gas: rank 0 runs it alone, the others end at once.
// - No rank spins while it waits: they look for messages and sleep in between.
#pragma once

#include "options.hpp"

// Whether a launcher of MPI jobs (mpirun, mpiexec, srun with PMI) started this process: its
// environment says so, read without starting MPI. Without a launcher a sweep stays on this
// machine's threads and never touches MPI.
bool launchedbympi();

// This process's rank in the job as its launcher tells it, read without starting MPI (0 when
// it does not say): what the command line has to say is said by rank 0 alone.
int launchrank();

// What the options ask for, done by the job's ranks together; a job of one rank does it as
// without MPI. Returns the exit status: rank 0's is the command's, every other rank's 0.
int mpicommand(const options& o);
