// The lines of the run report. In the text report numbers go out in the stream's default
// format (six significant digits, as printf's %g); every line end is flushed so that each
// block shows as soon as it is done, and the last line has no line end. The CSV rows carry
// every digit, and the page writes its block rows with the same functions.
#pragma once

#include "experiment.hpp"

#include <iosfwd>
#include <string>

// "P1 <wall> - P2 <ideal gas> = <difference>", one block's averages.
void blockline(std::ostream& out, double P1, double P2);
// "experiment P=<wall> - formula P=<ideal gas> = <difference>", the run's averages.
void summaryline(std::ostream& out, double Psum, double Psum2);
// "srednee stolknovenie <collisions per step>", without line end.
void collisionline(std::ostream& out, double bum);

// A number with 17 significant digits: read back, it is the same double.
std::string exact(double x);

// The CSV report: its header, and one block's row (block numbered from 1), every number exact.
void csvheader(std::ostream& out);
void csvrow(std::ostream& out, int block, const blockrow& row);
