#include "cellgrid.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Cells per particle at most: enough for cells one contact distance wide in a dilute gas.
constexpr double cellsperparticle = 16.0;

// Enough room for the rounding of the centre distance: a pair that the distance test calls
// touching is never more than a few parts in 1e16 beyond the reach.
constexpr double widthmargin = 1.0 + 1e-9;

} // namespace

cellgrid::cellgrid(int n) : n(n), cell(n), sorted(n) {}

void cellgrid::build(const double* x, const double* y, const double* z, double lx, double ly,
                     double lz, double reach) {
    // geometry: cells at least `reach` wide, no more of them than the cap
    const double maxcells = cellsperparticle * std::max(n, 1);
    const double capwidth = std::cbrt(lx * ly * lz / maxcells);
    double width = reach * widthmargin;
    if (!(width >= capwidth)) {
        width = capwidth;
    }
    const auto makeaxis = [&](double length) {
        axis a;
        const double cells = std::floor(length / width);
        if (std::isfinite(length) && length > 0.0 && cells >= 1.0 && cells <= maxcells) {
            a.cells = static_cast<int>(cells);
            a.scale = a.cells / length;
        }
        return a;
    };
    ax = makeaxis(lx);
    ay = makeaxis(ly);
    az = makeaxis(lz);
    if (static_cast<double>(ax.cells) * ay.cells * az.cells > maxcells) {
        ax = ay = az = axis{}; // a degenerate box: one cell holds everyone
    }
    const int cells = ax.cells * ay.cells * az.cells;
    first.assign(cells + 1, 0);

    // count: an infinite coordinate is out of reach of everyone unless the reach is too
    const bool finitereach = std::isfinite(reach);
    for (int i = 0; i < n; ++i) {
        const bool nan = std::isnan(x[i]) || std::isnan(y[i]) || std::isnan(z[i]);
        const bool inf = std::isinf(x[i]) || std::isinf(y[i]) || std::isinf(z[i]);
        if (nan || (inf && finitereach)) {
            cell[i] = -1;
            continue;
        }
        cell[i] = (az.of(z[i]) * ay.cells + ay.of(y[i])) * ax.cells + ax.of(x[i]);
        ++first[cell[i]];
    }

    // offsets: first[c] is now the end of cell c
    for (int c = 1; c <= cells; ++c) {
        first[c] += first[c - 1];
    }

    // fill from the top index down, so that each cell ends up in ascending order and
    // first[c] moves back to the start of cell c
    for (int i = n - 1; i >= 0; --i) {
        if (cell[i] >= 0) {
            sorted[--first[cell[i]]] = i;
        }
    }
}
