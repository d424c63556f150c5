// The parameters of one experiment: the gas, its box, its time step and the length of the run.
// The defaults are the fixed run's; the command line changes them, the gas is built from them.
#pragma once

#include "walls.hpp"

#include <cstdint>

constexpr int N = 2000;        // number of spheres of the fixed run
constexpr double m = 0.01;     // mass of one sphere
constexpr double k = 1.38e-23; // Boltzmann constant
constexpr double dt = 0.01;    // length of one time step; a typical sphere moves R/4 in it

constexpr int blocks = 10;       // blocks of a run, one report line each
constexpr int blocksteps = 1000; // time steps of one block

struct settings {
    int particles = N;    // number of spheres
    double radius = 0.39; // sphere radius
    double xmax = 10.0;   // box edges: the box spans 0 ... xmax, 0 ... ymax, 0 ... zmax
    double ymax = 10.0;
    double zmax = 100.0;
    double speed = 10.0;      // initial velocity components are uniform in [0, speed]
    double dt = ::dt;         // length of a time step
    int blocks = ::blocks;    // blocks of the run
    int steps = ::blocksteps; // steps per block
    int settle = 0;           // blocks run first and left out of every average
    std::uint32_t seed = 0;   // seed of the random gas
    bool exact = false;       // event-driven dynamics instead of time steps
    bool lattice = false;     // spheres start on a face-centred cubic lattice, not at random
    schedule piston;          // position of the wall z = zmax over time; none: it stays
    schedule walltemperature; // kT of the thermal walls over time; none: every wall reflects
    unsigned thermalwalls = floorwall; // the thermal walls, bit 2 axis + side
    int threads = 1;                   // threads that step one gas; the results do not depend on it
    // Steps between re-sorts of a time-stepped gas's arrays by the grid's columns, with walls
    // at rest; 0: never; -1: chosen by the gas (bistabil::cellorderfrom). The results do not
    // depend on it; r and v are then in storage order until publish() puts them back in the
    // spheres' own.
    int resortevery = -1;
};
