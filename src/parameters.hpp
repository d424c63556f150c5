// The parameters of a gas and its run as a user sets them: for each its name, the quantity in
// words, the range allowed and where it goes in the settings; the defaults are the fixed run's
// settings. The command line builds its options, its help and its checks from this table, the
// sweep takes its parameters from it, and the page checks its settings against the same
// ranges. Plain data and the standard library, so that every way in links it.
//
// Lengths, speeds and times stay from 1e-100 to 1e+100, far enough from the ends of the doubles
// that their products (a volume, a kinetic energy, a wall area over a step) neither overflow
// nor vanish.
#pragma once

#include "settings.hpp"

#include <string>
#include <vector>

struct parameter {
    const char* name;  // as the command line names it, without the dashes: "radius"
    const char* label; // the quantity in words, as the page names it: "radius"
    bool whole;        // a whole number; otherwise any finite number in the range
    double lo, hi;     // the range allowed, both ends included
    int values;        // numbers it takes: the box its three edges, the others one
    bool swept;        // a sweep may run over it
    double (*get)(const settings& s, int i);   // number i of it in s
    void (*set)(settings& s, int i, double x); // puts x there
};

// The table, in the order of the help.
extern const parameter parameters[];
extern const int parametercount;

// The parameter of that name, or none.
const parameter* parameternamed(const std::string& name);

// What the parameter allows, as a refusal ends: "a whole number from 1 to 2147483647".
std::string allowed(const parameter& p);
// Whether x is allowed: in the range, and whole where it must be.
bool allows(const parameter& p, double x);

// The first box edge of s that is not longer than a sphere diameter, or 0 if they all are: such
// a box holds no sphere.
double tooshortedge(const settings& s);

// Settings the gas runs but whose results mean little, each as a warning about the value of one
// parameter: its name in the table, the measure that is too large with its limit, and the
// words that follow "--NAME VALUE: " (the command line's) or "label VALUE: " (the page's).
struct caution {
    const parameter* about;
    double measure, limit;
    std::string text;
};

// How far a sphere, or the piston, may move in one step for the result to mean something: in
// time steps its radius, past which a step passes over spheres it should have met; in exact
// mode, which has no such step, 2^52 radii, past which the rounding of the step's own time moves
// it farther than its radius (and the step holds more events than a run can wait for).
double steplimit(const settings& s);

// The cautions of s, in the order of the table:
// - radius: the spheres would fill more of the box than the densest hard-sphere fluid does
//   (exact mode refuses a gas it cannot place apart instead);
// - dt: a typical sphere moves more than steplimit() in one step.
std::vector<caution> cautions(const settings& s);

// A caution as the command line words it: "--radius 0.39: ...".
std::string commandwarning(const caution& c, const settings& s);
