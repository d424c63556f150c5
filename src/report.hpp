// The lines of the run report. Numbers go out in the stream's default format (six
// significant digits, as printf's %g); every line end is flushed so that each block shows
// as soon as it is done, and the last line has no line end.
#pragma once

#include <iosfwd>

// "P1 <wall> - P2 <ideal gas> = <difference>", one block's averages.
void blockline(std::ostream& out, double P1, double P2);
// "experiment P=<wall> - formula P=<ideal gas> = <difference>", the run's averages.
void summaryline(std::ostream& out, double Psum, double Psum2);
// "srednee stolknovenie <collisions per step>", without line end.
void collisionline(std::ostream& out, double bum);
