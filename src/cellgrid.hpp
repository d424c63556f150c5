// Which particles may touch a given one: a uniform grid of cells over the box.
//
// - Each cell is at least one contact distance (`reach`) wide on every axis, so two centres
//   within reach of each other lie in the same cell or in neighbouring ones: the 27 cells
//   around a particle's own hold every particle it can touch.
// - Cells are numbered x fastest, then y, then z, so the three cells of a row along x are
//   consecutive, and their particles one contiguous range of the sorted list: a particle's
//   neighbourhood is nine ranges.
// - Positions outside the box (by any amount) fall into the nearest boundary cell. This keeps
//   the cell of a coordinate a non-decreasing function of it, so neighbours stay neighbours;
//   a gas far outside the box costs more, never a missed contact.
// - A particle with a NaN or infinite coordinate is at an infinite or undefined distance from
//   every other one and touches none: it is put in no cell.
// - The number of cells is capped at a fixed multiple of the particle count, so a tiny reach
//   does not blow up memory; the cells then are wider than the reach, which is still right.
//
// `build` sorts the particles into their cells by a counting sort: count per cell, prefix
// sums, then a fill that keeps each cell's particles in ascending index order. Its buffers
// are sized once, in the constructor and the first build, and reused after that.
#pragma once

#include <vector>

class cellgrid {
  public:
    explicit cellgrid(int n);

    // Sorts the n particles at (x[i], y[i], z[i]) into cells over the box
    // [0, lx] x [0, ly] x [0, lz], each cell at least `reach` wide.
    void build(const double* x, const double* y, const double* z, double lx, double ly, double lz,
               double reach);

    // Calls found(j) for every particle j > i in i's cell or a neighbouring one, in no
    // particular order. A superset of the particles that touch i.
    template <class F>
    void near(int i, F&& found) const;

  private:
    struct axis {
        int cells = 1;      // number of cells along the axis
        double scale = 0.0; // cells per unit length
        int of(double c) const;
    };

    int n;
    axis ax, ay, az;
    std::vector<int> cell;   // cell of each particle, -1 for none
    std::vector<int> first;  // first[c] ... first[c + 1] - 1: the sorted list's range of cell c
    std::vector<int> sorted; // particle indices, cell by cell
};

inline int cellgrid::axis::of(double c) const {
    const double s = c * scale;
    if (!(s > 0.0)) {
        return 0;
    }
    if (s >= cells) {
        return cells - 1;
    }
    return static_cast<int>(s);
}

template <class F>
void cellgrid::near(int i, F&& found) const {
    const int c = cell[i];
    if (c < 0) {
        return;
    }
    const int rowcells = ax.cells;
    const int layercells = ax.cells * ay.cells;
    const int cx = c % rowcells;
    const int cy = c / rowcells % ay.cells;
    const int cz = c / layercells;
    const int xlo = cx > 0 ? cx - 1 : 0;
    const int xhi = cx + 1 < ax.cells ? cx + 1 : cx;
    for (int z = cz > 0 ? cz - 1 : 0; z <= cz + 1 && z < az.cells; ++z) {
        for (int y = cy > 0 ? cy - 1 : 0; y <= cy + 1 && y < ay.cells; ++y) {
            const int row = z * layercells + y * rowcells;
            const int end = first[row + xhi + 1];
            for (int p = first[row + xlo]; p < end; ++p) {
                const int j = sorted[p];
                if (j > i) {
                    found(j);
                }
            }
        }
    }
}
