// The run as a film: frames of extended XYZ, the format common particle viewers (OVITO, VMD,
// ASE) read. Each frame is the number of spheres, a comment line that names the columns and
// gives the box and the time, then one line per sphere: species, position, velocity.
#pragma once

#include "bistabil.hpp"

#include <iosfwd>

// Writes the gas at time `time` as one frame, each sphere under its own number: the gas as
// publish() leaves it. The stream's state tells whether it went out.
void writeframe(std::ostream& out, const bistabil& gas, double time);
