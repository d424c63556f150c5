#include "cellgrid.hpp"

#include "distance.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Columns per particle at most: enough for columns one contact distance wide in a dilute
// gas, and a bound on memory for a tiny reach.
constexpr double columnsperparticle = 16.0;

// Room for the rounding of the distance: a pair that the distance test calls touching is
// never more than a few parts in 1e16 farther apart than the reach. The same margin on the
// squared distance makes a quick test that never turns such a pair away.
constexpr double widthmargin = 1.0 + 1e-9;

// x - x is 0 for every finite x and NaN for an infinite or NaN one.
bool finite(double x, double y, double z) {
    return (x - x) + (y - y) + (z - z) == 0.0;
}

} // namespace

cellgrid::cellgrid(int n)
    : n(n), columnof(n), id(n), where(n), xs(n), ys(n), zs(n), count(n), partner(n) {
    several.reserve(n);
}

// Clamped to the boundary cells without branches.
int cellgrid::axis::of(double c) const {
    double s = c * scale;
    s = s > 0.0 ? s : 0.0;
    s = s < top ? s : top;
    return static_cast<int>(s);
}

void cellgrid::build(const double* x, const double* y, const double* z, double ly, double lz,
                     double reach) {
    this->reach = reach;
    cut = reach * reach * widthmargin;
    shape(ly, lz);
    sortbycolumn(x, y, z);
    pairup();
}

// Columns at least `reach` wide, no more of them than the cap.
void cellgrid::shape(double ly, double lz) {
    const double maxcolumns = columnsperparticle * std::max(n, 1);
    double width = reach * widthmargin;
    const double capwidth = std::sqrt(ly * lz / maxcolumns);
    if (!(width >= capwidth)) {
        width = capwidth;
    }
    const auto makeaxis = [&](double length) {
        axis a;
        const double cells = std::floor(length / width);
        if (std::isfinite(length) && length > 0.0 && cells >= 1.0 && cells <= maxcolumns) {
            a.cells = static_cast<int>(cells);
            a.scale = a.cells / length;
            a.top = a.cells - 1;
        }
        return a;
    };
    ay = makeaxis(ly);
    az = makeaxis(lz);
    if (static_cast<double>(ay.cells) * az.cells > maxcolumns) {
        ay = az = axis{}; // a degenerate box: one column holds everyone
    }
    layerstride = ay.cells + 2;
    first.assign(layerstride * (az.cells + 2) + 1, 0);
}

// The hot loops below work on local copies of the buffers' addresses: stores through them
// then cannot be taken for stores into this object, and nothing is reloaded per particle.
void cellgrid::sortbycolumn(const double* x, const double* y, const double* z) {
    int* const column = columnof.data();
    int* const start = first.data();
    const int columns = static_cast<int>(first.size()) - 1;
    const axis cy = ay, cz = az;
    const int stride = layerstride;

    // count
    for (int i = 0; i < n; ++i) {
        if (finite(x[i], y[i], z[i])) {
            column[i] = (cz.of(z[i]) + 1) * stride + cy.of(y[i]) + 1;
            ++start[column[i]];
        } else {
            column[i] = -1;
        }
    }

    // offsets: start[c] is now the end of column c
    for (int c = 1; c <= columns; ++c) {
        start[c] += start[c - 1];
    }

    // fill from the top index down, so each column ends up in ascending index and start[c]
    // moves back to its beginning
    int* const ids = id.data();
    int* const at = where.data();
    double* const px = xs.data();
    double* const py = ys.data();
    double* const pz = zs.data();
    for (int i = n - 1; i >= 0; --i) {
        if (column[i] >= 0) {
            const int p = --start[column[i]];
            ids[p] = i;
            at[i] = p;
            px[p] = x[i];
            py[p] = y[i];
            pz[p] = z[i];
        }
    }
}

void cellgrid::pairup() {
    std::fill(count.begin(), count.end(), 0);
    const int* const ids = id.data();
    const int* const column = columnof.data();
    const int* const start = first.data();
    const double* const px = xs.data();
    const double* const py = ys.data();
    const double* const pz = zs.data();
    int* const counts = count.data();
    int* const partners = partner.data();
    const double contact = reach, quick = cut;

    // pairs list position p with positions from ... to - 1; the lower index of a touching
    // pair records it
    const auto pairwith = [&](int p, int from, int to) {
        for (int q = from; q < to; ++q) {
            const double dx = px[p] - px[q];
            const double dy = py[p] - py[q];
            const double dz = pz[p] - pz[q];
            if (dx * dx + dy * dy + dz * dz <= quick &&
                centredistance(px[p], py[p], pz[p], px[q], py[q], pz[q]) <= contact) {
                const int low = std::min(ids[p], ids[q]);
                if (counts[low]++ == 0) {
                    partners[low] = std::max(ids[p], ids[q]);
                }
            }
        }
    };
    const int used = start[first.size() - 1];
    const int stride = layerstride;
    for (int p = 0; p < used; ++p) {
        const int c = column[ids[p]];
        pairwith(p, p + 1, start[c + 2]);                          // own column, next along y
        pairwith(p, start[c + stride - 1], start[c + stride + 2]); // three of the next layer
    }
}

// The nine columns around i's: three runs of three.
const std::vector<int>& cellgrid::rescan(int i) {
    several.clear();
    const int p = where[i];
    for (int dz = -1; dz <= 1; ++dz) {
        const int c = columnof[i] + dz * layerstride;
        for (int q = first[c - 1]; q < first[c + 2]; ++q) {
            const int j = id[q];
            if (j > i && centredistance(xs[p], ys[p], zs[p], xs[q], ys[q], zs[q]) <= reach) {
                several.push_back(j);
            }
        }
    }
    std::sort(several.begin(), several.end());
    return several;
}
