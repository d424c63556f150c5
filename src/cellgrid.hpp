// Which pairs of spheres touch: a grid of columns over the box.
//
// - The cross-section in y and z is cut into cells at least one contact distance (`reach`)
//   wide; each cell is a column that runs the whole box along x. Two centres within reach
//   lie in the same column or in neighbouring ones.
// - Columns are numbered y fastest, then z, with one empty column all round, so that no
//   neighbour wraps around. The forward half of a column's neighbours is then two runs of
//   consecutive numbers: the next column along y, and the three columns of the next layer
//   along z. With the particles sorted by column, a particle meets every candidate of higher
//   column number, and the rest of its own column, in two contiguous ranges of the sorted
//   list; each pair of neighbouring columns is visited once. Columns rather than cubes give
//   two long ranges per particle instead of five short ones: the loops branch far less.
// - A position outside the box, by any amount, falls into the nearest boundary column. The
//   column of a coordinate stays a non-decreasing function of it, so neighbours stay
//   neighbours: a gas far outside costs more, it never loses a contact.
// - A sphere with a NaN or infinite coordinate has no line of centres with any other one and
//   never collides: it is put in no column, and the pairs it is in are not reported.
// - The number of columns is capped at a fixed multiple of the particle count, so a tiny
//   reach does not blow up memory; the columns are then wider than the reach, still right.
// - For each touching pair the lower index keeps its partner; the rare particle with two or
//   more partners of higher index has them found again, in ascending order, when asked.
//
// `build` sorts by a counting sort: count per column, prefix sums, then a fill from the top
// index down. Its buffers are sized once and reused: no allocation while a gas runs.
#pragma once

#include <vector>

class cellgrid {
  public:
    explicit cellgrid(int n);

    // Sorts the n particles at (x[i], y[i], z[i]) into columns along x over the cross-section
    // [0, ly] x [0, lz] of the box and finds every pair of finite positions at centre
    // distance <= reach.
    void build(const double* x, const double* y, const double* z, double ly, double lz,
               double reach);

    // Calls found(j), in ascending j, for every j > i that touched i at the last build.
    template <class F>
    void partners(int i, F&& found);

  private:
    struct axis {
        int cells = 1;      // cells along the axis inside the box
        double scale = 0.0; // cells per unit length
        double top = 0.0;   // the last cell
        int of(double c) const;
    };

    void shape(double ly, double lz);
    void sortbycolumn(const double* x, const double* y, const double* z);
    void pairup();
    const std::vector<int>& rescan(int i);

    int n;
    double reach = 0.0;             // contact distance of the last build
    double cut = 0.0;               // a little over its square: the quick test before the exact one
    axis ay, az;                    // columns of the last build
    int layerstride = 1;            // column number step of one layer along z
    std::vector<int> columnof;      // column of each particle, -1 for none
    std::vector<int> first;         // first[c] ... first[c + 1] - 1: column c in the list
    std::vector<int> id;            // the sorted list of particles, column by column
    std::vector<int> where;         // position of each particle in the list
    std::vector<double> xs, ys, zs; // positions in list order
    std::vector<int> count;         // touching partners of higher index, per particle
    std::vector<int> partner;       // the first of them found
    std::vector<int> several;       // scratch: the partners of one particle, rescanned
};

template <class F>
void cellgrid::partners(int i, F&& found) {
    if (count[i] == 1) {
        found(partner[i]);
    } else if (count[i] > 1) {
        for (const int j : rescan(i)) {
            found(j);
        }
    }
}
