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
// The two closing lines of a run: its averages over the measured blocks, summed and divided as
// the fixed run does, and its collisions per step.
void closinglines(std::ostream& out, const experiment& run);

// A whole run with the text report: a block line after each measured block, then the closing
// lines. With the fixed run's length this is the fixed run.
void textrun(bistabil& gas, const runlength& length, std::ostream& out);

// A number with 17 significant digits: read back, it is the same double.
std::string exact(double x);

// The CSV report: its header, and one block's row (block numbered from 1), every number exact.
// A run whose walls move or exchange heat (`walls`) has four columns more: the block's volume,
// kT, work and heat.
void csvheader(std::ostream& out, bool walls = false);
void csvrow(std::ostream& out, int block, const blockrow& row, bool walls = false);
