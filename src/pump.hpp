// A particle pump: the gas goes on with another number of spheres.
//
// A gas keeps its number of spheres for its lifetime, so the pump builds a new gas from the
// old one's state, as a run resumed from a checkpoint does (checkpoint.hpp: snapshot, then a
// gas built from the settings, then restore):
// - the old spheres keep their numbers, positions and velocities, to the bit;
// - spheres taken out are the last ones: every sphere that stays keeps its number, and the
//   numbers say nothing of where a sphere is once the gas has mixed;
// - new spheres enter through the floor, the wall z = 0, as from a reservoir behind it: each
//   centre R above the floor (just inside its reach) at x, y uniform over the part of the
//   floor centres reach, moving into the box with a velocity drawn as a thermal wall draws it
//   (flux-weighted Maxwell-Boltzmann, walls.hpp) at the floor's temperature if it is thermal,
//   else at the gas's own kT. In exact mode a new centre is drawn again while it lies nearer
//   than 2R to another one, so that the new spheres of one pump fill at most one layer at the
//   floor; the time-stepped gas starts with overlaps allowed and takes them here too;
// - the draws come from the old gas's generator, carried on: the same gas and count give the
//   same new gas;
// - the clock, the collision count, the piston where it stands and its schedule, the thermal
//   walls and their temperatures carry over; Ek and temp become those of the new spheres'
//   velocities, as a step would leave them.
#pragma once

#include "bistabil.hpp"

#include <memory>

// What pump() gives: the new gas, and the kinetic energy it gained and lost by its spheres.
struct pumped {
    std::unique_ptr<bistabil> gas;
    double added = 0;   // kinetic energy the new spheres brought in
    double removed = 0; // kinetic energy the spheres taken out took away
};

// The gas `old` with `count` spheres (at least 1). `height` is the box's height the new gas is
// built for, the highest the lid will go (exact mode's cells reach that high), at least where
// the lid stands. Throws overcrowded in exact mode when the new spheres find no room at the
// floor, or when `count` spheres would not fit as a new gas of the same settings (the new gas
// is first built as such); std::invalid_argument for a count or height out of range.
// The old gas is read as publish() leaves it.
pumped pump(const bistabil& old, int count, double height);
