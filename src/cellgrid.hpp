// Which pairs of spheres touch: a grid of columns, searched a batch of candidates at a time.
//
// The grid
// - The cross-section in y and z is cut into cells at least one contact distance (`reach`)
//   wide; each cell is a column along x. A box long in x is also cut across x into slabs, so
//   that a column holds one or two spheres whatever the size of the gas; a slab is far longer
//   than the reach. Two centres within reach lie in the same or neighbouring columns, of the
//   same slab or of neighbouring ones.
// - Columns are numbered y fastest, then slab, then z, with one empty column all round each
//   slab's cross-section, so that no neighbour wraps around. The forward half of a column's
//   neighbours in its own slab is then two runs of consecutive numbers: the next column along
//   y, and the three columns of the next layer along z. With the particles sorted by column,
//   a particle meets every neighbour of higher column number in its slab, and the rest of its
//   own column, in two contiguous ranges of the sorted list. A particle within reach of the
//   end of its slab also meets the nine columns around it in the next slab, three more
//   ranges. Each pair of neighbouring columns is visited once. The slab between z and y in
//   the numbering keeps those nine columns within a layer of the particle's own in the list,
//   where the search has just been (a gas in memory in cell order has them there too).
// - A position outside the box, by any amount, falls into the nearest boundary column. The
//   cell of a coordinate is a non-decreasing function of it, so neighbours stay neighbours: a
//   gas far outside costs more, it never loses a contact.
// - A sphere with a NaN or infinite coordinate has no line of centres with any other one and
//   never collides: it goes into one extra column at the end that no one visits.
// - The number of columns is capped at a fixed multiple of the particle count, so a tiny
//   reach does not blow up memory; the columns are then wider than the reach, still right.
//
// The search
// - The sort is a counting sort: each particle's key and its position rounded to float in one
//   entry, a count per column (on one thread in cell order made as the entries are), prefix
//   sums, a fill of the particle numbers (on one thread from the bottom index up: memory read
//   forwards is fetched ahead faster than backwards), then the entries copied into list order.
//   A gas too large for the caches is so written at one random place per particle and read at
//   one, not five.
// - On T threads the columns are cut into 4 T to 8 T buckets of consecutive columns, one or two
//   per share. Each share computes the entries of its particles, a few hundred at a time, and
//   puts them, in ascending index, in its own part of each bucket, in one pass: each entry is
//   written once. The parts are laid out from the counts of the last build, with room to spare;
//   the few particles a full part cannot take go to the share's spill, read after its part. The
//   parts are laid out anew from this build's counts and filled in a pass of their own only when
//   a spill overflows or the grid has changed. Each bucket is then sorted by column on its own.
//   No two threads write one place, and the list is the one a single thread makes.
// - Each particle tests its two ranges in one go, the first 4 and the second 8 candidates at a
//   time, without a branch per candidate: the squared distance in float against a cut a little
//   above the square of the reach, lanes past a range's end masked off, the hits of both
//   batches in one bit mask. The one branch per particle is taken when the mask is not empty
//   (about one particle in thirty: spheres of a hard-sphere gas seldom overlap). A particle with
//   a range longer than its batch (one in fifteen), or within reach of the next slab, is put
//   aside and searched after the rest of its block of 512 list positions, while the columns
//   around it are still in the caches, in a loop over batches, so that the main loop calls
//   nothing and keeps its addresses in registers.
// - The float test never turns away a pair the exact test would accept: within `limit` of
//   the origin a coordinate rounds to float by at most limit * 2^-24, and the cut carries a
//   margin far above that rounding. A hit closer than the reach by half that margin touches
//   for certain; any other hit (one in fifteen) is confirmed with the exact double distance,
//   its doubles fetched when it is found and read after the rest of its block. So the search
//   reads the positions in double of one sphere in a few hundred, not of every one with a hit.
//   A finite coordinate beyond the limit (a sphere far outside the box) cannot be rounded so
//   finely: its float copy is NaN, and the test is written so that NaN passes, so such a
//   sphere is tested exactly against all its candidates.
// - For each touching pair the lower index keeps the count and the first partner found, and
//   a bitmap marks the lower indices that have any, so that the pairs are handed out in
//   ascending order at a few instructions per particle. The rare particle with two or more
//   partners of higher index has them found again, in ascending order, when asked. On one
//   thread in cell order the search also lists the pairs as it finds them, for a caller that
//   puts them in an order of its own: the records of a gas too large for the caches lie far
//   apart, one cache line or more a pair.
//
// Its buffers are sized once and reused (padded for the last batch's over-read and the last
// four keys' write): no allocation while a gas runs.
#pragma once

#include "workers.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

class cellgrid {
  public:
    explicit cellgrid(int n);

    // Sorts the n particles at (x[i], y[i], z[i]) into columns over the box [0, lx] x [0, ly]
    // x [0, lz] and finds every pair of finite positions at centre distance <= reach, on the
    // threads of `crew`. The arrays must stay as they are until the pairs have been handed out.
    void build(const double* x, const double* y, const double* z, double lx, double ly, double lz,
               double reach, workers& crew);

    // The particles are numbered about in the order of the last build's list (a gas too
    // large for the caches kept in cell order): the counts are made with the entries, the
    // columns' counts then added to in order.
    bool ordered = false;

    // Calls found(i, j) for every touching pair i < j of the last build, in ascending i, then
    // ascending j.
    template <class F>
    void pairs(F&& found);
    // The same for the pairs whose lower index i lies in 64 i ... 64 (word + 1) - 1 for the
    // words from ... to - 1 of words(); `partners` is scratch of the caller's, so that
    // threads can hand out the pairs of different words at once.
    template <class F>
    void pairs(int from, int to, std::vector<int>& partners, F&& found) const;
    int words() const { return static_cast<int>(has.size()); }
    // The touching pairs of the last build on one thread of particles numbered in its list's
    // order (`ordered`), as the search found them, in no order: for a caller that sorts them
    // by numbers of its own anyway, without walking the records of every particle.
    struct touchingpair {
        int i, j;
    };
    const std::vector<touchingpair>& found() const { return listed; }
    // Particle i is in exactly one touching pair of the last build (made by a build on more
    // than one thread): treating that pair touches no other pair's particles.
    bool alone(int i) const { return touched[i] == 1; }

    // A particle's position rounded to float (all bits set, a NaN, when a coordinate is too
    // far out to be rounded finely: test it exactly) and its key: 2 x its column + 1 if the
    // next slab is within reach. One entry, so that the sort reads one place per particle.
    struct entry {
        float x, y, z;
        int key;
    };
    // The entry of a particle at (x, y, z) in the grid of the last build, one at a time: what
    // the vector code computes four at a time.
    entry keyof(double x, double y, double z) const;
    // The particles of the last build in column order: all n of them.
    const int* list() const { return id.data(); }
    // The particles were numbered anew in the order of list() (storage in cell order): the
    // next build on the threads of `crew` lays out its buckets' parts from the counts of the
    // new numbers, as if the last build had had them.
    void renumbered(const workers& crew);
    // The entry the last build on one thread gave particle i (a build on threads keeps none).
    const entry& classified(int i) const { return own[i]; }

  private:
    struct axis {
        int cells = 1;      // cells along the axis inside the box
        float scale = 0.0f; // cells per unit length
        float top = 0.0f;   // the last cell
    };

    void shape(double lx, double ly, double lz);
    // counts: if given, counts[c] is raised by one for each particle of column c
    void classify(int from, int to, entry* out, int* counts = nullptr);
    // Bucket b holds the columns b 2^bucketshift ... (b + 1) 2^bucketshift - 1: a shift, not a
    // division, per particle.
    int bucketof(int column) const { return column >> bucketshift; }
    int bucketstart(int b) const { return std::min(b << bucketshift, columns + 1); }
    void spread(int shares, int words, workers& crew);
    void sortbucket(int b);
    template <bool shared>
    void pairup(int from, int to);
    void rescan(int i, std::vector<int>& partners) const;
    void clear(int from, int to);

    int n;
    const double* x = nullptr; // positions of the last build, by particle
    const double* y = nullptr;
    const double* z = nullptr;
    double reach = 0.0;             // contact distance of the last build
    double limit = 0.0;             // coordinates beyond it are not rounded to float
    double widened = 0.0;           // the reach and all float rounding of the search
    float cut = 0.0f;               // the float test: squared distance at most this
    float sure = -1.0f;             // a float squared distance at most this is within reach
    axis ax, ay, az;                // slabs and columns of the last build
    int layer = 1;                  // column number step of one layer along z
    int slab = 1;                   // column number step of one slab
    int columns = 1;                // columns of all slabs; number `columns` holds the non-finite
    std::vector<entry> own;         // by particle, on one thread
    std::vector<int> first;         // first[c] ... first[c + 1] - 1: column c in the list
    std::vector<int> id;            // the sorted list of particles, column by column
    std::vector<int> listkey;       // key of each list entry
    std::vector<float> xs, ys, zs;  // the float positions in list order, padded for a batch's
                                    // over-read
    std::vector<std::uint64_t> has; // bit i: particle i has a touching partner of higher index
    std::vector<int> count;         // how many, where the bit is set
    std::vector<int> partner;       // the first of them found
    std::vector<unsigned char> touched; // bit 0: in a touching pair; bit 1: in two or more
    std::vector<int> putaside;          // scratch: list positions searched after the rest of
                                        // their block, each share of the list in its own part
    int buckets = 1;                    // column ranges, one or two per share of the crew
    int bucketshift = 0;                // columns per bucket, as a power of two
    // Rows of one int per bucket, one row of each kind per share, each on cache lines of its
    // own: the particles of share s in bucket b in the last build; where its part of bucket b
    // begins in `staged`, and how many it can hold; scratch.
    enum rowkind { counted, placed, roomy, cursor, rowkinds };
    int rowlength = 1;          // ints of a row
    int rowshares = 0;          // shares of the rows
    std::vector<int> perbucket; // the rows
    int* rows = nullptr;        // perbucket's first cache line
    int* row(rowkind k, int share) {
        return rows + (static_cast<std::size_t>(k) * rowshares + share) * rowlength;
    }
    // The grid of the counts in the rows, for the guess of the next build: shares, columns,
    // bucketshift (no shares: none).
    int guessed = 0, guessedcolumns = 0, guessedshift = 0;
    int spill = 0;                    // particles a share can put aside when a part is full
    int spillfrom = 0;                // the spills' first place in `staged`, share by share
    std::vector<int> spilt;           // by share: particles in its spill
    std::vector<int> bucketfirst;     // bucket b begins at this list position
    std::vector<int> staged;          // scratch: the particles bucket by bucket, in their parts,
                                      // ascending, and the spills
    std::vector<entry> stagedentry;   // and their entries
    std::vector<int> several;         // scratch: the partners of one particle, rescanned
    std::vector<touchingpair> listed; // the touching pairs of a build on one thread, `ordered`
};

template <class F>
void cellgrid::pairs(F&& found) {
    pairs(0, words(), several, found);
}

template <class F>
void cellgrid::pairs(int from, int to, std::vector<int>& partners, F&& found) const {
    for (int w = from; w < to; ++w) {
        for (std::uint64_t bits = has[w]; bits != 0; bits &= bits - 1) {
            const int i = w * 64 + __builtin_ctzll(bits);
            if (count[i] == 1) {
                found(i, partner[i]);
            } else {
                rescan(i, partners);
                for (const int j : partners) {
                    found(i, j);
                }
            }
        }
    }
}
