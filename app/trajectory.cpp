/*
 * Formats a gas snapshot line by line in a stack buffer, with 17 significant digits so that each
 * double reads back exactly.
 */
#include "trajectory.hpp"

#include <cstdio>
#include <ostream>

void writeframe(std::ostream& out, const bistabil& gas, double time) {
    // A %.17g number takes at most 24 characters, so a sphere's line needs at most 177.
    char line[256];
    // Properties must match the order of the values printed per sphere below.
    std::snprintf(line, sizeof line,
                  "Lattice=\"%.17g 0 0 0 %.17g 0 0 0 %.17g\" Origin=\"0 0 0\" "
                  "Properties=species:S:1:pos:R:3:velo:R:3:radius:R:1 Time=%.17g pbc=\"F F F\"",
                  gas.xmax, gas.ymax, gas.zmax, time);
    out << gas.n << '\n' << line << '\n';
    for (int i = 0; i < gas.n; ++i) {
        std::snprintf(line, sizeof line, "S %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                      gas.r.x[i], gas.r.y[i], gas.r.z[i], gas.v.x[i], gas.v.y[i], gas.v.z[i],
                      gas.R);
        out << line;
    }
}
