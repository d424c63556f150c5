// The start of exact mode: centres placed one after the other, none nearer than sigma to one
// placed before. The centres placed so far are kept in cells at least sigma wide, so that a
// new centre is tested only against those of its own and the 26 neighbouring cells; cells are
// widened where there would be more than a few per sphere, so that tiny spheres in a large
// box do not blow up memory.
#pragma once

#include "bistabil.hpp"

#include <vector>

// The start on a lattice: n centres on the sites of a face-centred cubic lattice inside the
// planes R from the walls of the box [0, box[0]] x [0, box[1]] x [0, box[2]], its cube as
// large as lets n sites fit, the lattice centred in the box, and the sites left over spread
// evenly among those taken; written to r. Throws overcrowded if neighbouring sites would lie
// nearer than 2R (the lattice is as dense as spheres pack: 74 % of a large box).
void placelattice(int n, const double (&box)[3], double R, bit& r);

class placed {
  public:
    // Room for n centres in the box [0, box[0]] x [0, box[1]] x [0, box[2]].
    placed(int n, const double (&box)[3], double sigma);

    // True if a centre at c is at least sigma from every centre placed, read from r.
    bool clear(const bit& r, const double (&c)[3]) const;

    // Centre i, at c, is placed.
    void add(int i, const double (&c)[3]);

  private:
    int of(double c, int a) const;
    int flat(int x, int y, int z) const { return (z * cells[1] + y) * cells[0] + x; }

    double sigma2;
    int cells[3] = {1, 1, 1};
    double scale[3] = {};  // cells per unit length along each axis
    std::vector<int> head; // first centre of each cell, -1 for none
    std::vector<int> next; // the next centre of the same cell
};
