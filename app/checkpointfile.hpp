// Checkpoint files: the state of a run, or of a sweep, written at the end of a block so that
// `gas resume FILE` goes on to the same bits as a run that never stopped.
//
// - The file: "GAS-CKPT", the format version and the kind (4 bytes each), the sections of
//   checkpoint.hpp, and a CRC-32 (zlib) of everything before it. Its first eight bytes are
//   read first, and only a file that begins so is read whole (not a trajectory of gigabytes
//   given by mistake); it is checked in that order: a file of another program, another
//   version, a damaged or cut-short one is refused with one line that says which, before
//   anything is run or written.
// - A run's file: the command line it was started with (its seed made explicit) and the
//   folder it ran in ("ARGS"), the settings, the progress and the particles, and how many
//   bytes of the trajectory were written with their CRC-32 ("TRAJ"), so that the trajectory
//   file can be cut back to that point and go on.
// - A sweep keeps a folder: "sweep" holds its command line; "run-I" is the file of run I,
//   its settings, progress and particles ("INDX": its place in the sweep).
// - Written as every file is (atomicfile.hpp): a kill while it is written leaves the last one.
#pragma once

#include "checkpoint.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What a checkpoint file holds.
struct checkpoint {
    enum class kind : std::uint32_t { run = 1, sweep = 2, sweeprun = 3 };
    kind what = kind::run;             // a run's, a sweep's manifest, or one run of a sweep
    std::vector<std::string> args;     // the command line, without the program's name
    std::string folder;                // the working folder it was started in
    settings gas;                      // the settings of the gas
    runprogress progress;              // how far the run has gone
    gasstate particles;                // the gas at the end of its last block
    std::uint64_t trajectorybytes = 0; // bytes of the trajectory written at the checkpoint
    std::uint32_t trajectorycrc = 0;   // their CRC-32
    std::int64_t index = 0;            // of a sweep's run
};

constexpr std::uint32_t checkpointversion = 1;

// The bytes of the file, and back: decode throws damaged with what is wrong.
std::string encode(const checkpoint& c);
checkpoint decode(const unsigned char* data, std::size_t size);

// Writes the file in place of any older one: "" or the reason.
std::string writecheckpoint(const std::string& path, const checkpoint& c);
// Reads the file: throws damaged with what is wrong, the file's name not included.
checkpoint readcheckpoint(const std::string& path);
// Whether a file's name is one a sweep gives a file of its folder: "sweep" or "run-I".
bool sweepfilename(const std::string& name);

// Whether the file begins as a checkpoint of gas of that kind does (any format version): what
// a sweep may write over or remove in a folder that may hold the user's files too.
bool ischeckpoint(const std::string& path, checkpoint::kind what);
