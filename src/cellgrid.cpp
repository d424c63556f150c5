#include "cellgrid.hpp"

#include "distance.hpp"
#include "lanes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Columns per particle at most: enough for columns one contact distance wide in a dilute
// gas, and a bound on memory for a tiny reach.
constexpr double columnsperparticle = 16.0;

// Particles per column that the slabs aim at in a long box, as in the fixed run's box: the
// batches then rarely overflow.
constexpr double perslabcolumn = 1.3;

// Columns of a cross-section at most, and column numbers in all below the second: a column
// number computed in float is then exact.
constexpr double maxcrosssection = 0x1p22;
constexpr double maxnumber = 0x1p24;

// The float rounding allowed for, relative to the largest coordinate rounded and to the
// reach: 16 times the rounding of a coordinate to float, and more than 4 times all the
// rounding of a float squared distance of a touching pair, or of a float cell boundary.
constexpr double floatmargin = 0x1p-20;

// Hits of the float test the search leaves unsettled at a time: their doubles fetched when
// found, tested exactly after the rest of the block, or when this many wait.
constexpr int unsettledmost = 64;

// Particles whose entries no longer fit a core's own cache, and how far ahead in the list the
// one-thread sort then fetches the entries it copies into list order: in random order (a gas
// in own order) and in nearly sequential order (in cell order) alike, the copy otherwise
// waits for them.
constexpr int cachedentries = 1 << 15;
constexpr int copyahead = 32;

// List positions the search takes at a time, those put aside searched after each such block
// while the columns around them are still in the caches.
constexpr int blocklength = 512;

// Candidates a particle tests at once: two vectors of four floats.
constexpr int width = 4;
constexpr int batch = 2 * width;

using simd::floats;
using simd::ints;
using simd::splat;

// One particle against the list from q on, in float.
struct candidates {
    floats px, py, pz, cut;
    const float *xs, *ys, *zs;

    // Bit k: list entry q + k (k < len) may be within reach. Written as "not farther than
    // the cut" so that a NaN (a coordinate too far out to round) always passes.
    template <int lanes = batch>
    unsigned near(int q, int len) const {
        const ints lane = {0, 1, 2, 3};
        unsigned bits = 0;
        for (int h = 0; h < lanes; h += width) {
            const floats dx = px - simd::load<floats>(xs + q + h);
            const floats dy = py - simd::load<floats>(ys + q + h);
            const floats dz = pz - simd::load<floats>(zs + q + h);
            const floats d2 = dx * dx + dy * dy + dz * dz;
            const ints hit = ~(d2 > cut) & (lane + h < len);
            bits |= simd::bits(hit) << h;
        }
        return bits;
    }
};

// The cell of a coordinate c (already rounded to float) along an axis: a non-decreasing
// function of c, clamped to the axis's cells, NaN into the first. Lane by lane in `cells`.
float cellof(float c, float scale, float top) {
    float s = c * scale;
    s = s > 0.0f ? s : 0.0f;
    s = s < top ? s : top;
    return static_cast<float>(static_cast<int>(s));
}

floats cells(floats c, float scale, float top) {
    floats s = c * scale;
    s = s > 0.0f ? s : 0.0f;
    s = s < top ? s : top;
    return __builtin_convertvector(__builtin_convertvector(s, ints), floats);
}

// An int as the bits of a float lane, so that a key travels in a vector of positions.
float asfloat(int k) {
    float f = 0.0f;
    std::memcpy(&f, &k, sizeof f);
    return f;
}

} // namespace

cellgrid::cellgrid(int n)
    : n(n), id(n), listkey(n), xs(n + batch), ys(n + batch), zs(n + batch), has((n + 63) / 64),
      count(n), partner(n), touched(n), putaside(n) {
    several.reserve(n);
}

// Every phase is cut into shares run at once on the crew's threads; a phase ends before the
// next begins. Each share writes its own particles, buckets or list positions; only the pair
// records are added to from several threads, atomically, and come out the same whatever the
// order of the additions.
void cellgrid::build(const double* x, const double* y, const double* z, double lx, double ly,
                     double lz, double reach, workers& crew) {
    this->x = x;
    this->y = y;
    this->z = z;
    this->reach = reach;
    const int words = this->words();
    const int shares = crew.shares();
    if (!(reach >= 0.0)) { // a NaN or negative reach: no distance is within it
        crew.run([&](int s) { clear(crew.share(s, words), crew.share(s + 1, words)); });
        return;
    }
    limit = 4.0 * std::max({lx, ly, lz});
    widened = reach + floatmargin * (limit + reach);
    cut = static_cast<float>(widened * widened * (1.0 + floatmargin));
    // Within `inside` of each other by their float positions, two centres are within reach by
    // their doubles: a float position is off by at most limit 2^-24 a coordinate, and the float
    // distance by 2^-24 of itself for each of its five roundings, which a margin of
    // 8 2^-24 (limit + reach) and 2^-20 of the square cover with room to spare. Only where the
    // squares are normal floats: one that falls below them has lost its relative precision.
    const double inside = reach - 0.5 * floatmargin * (limit + reach);
    sure = -1.0f; // nothing settled without the doubles
    if (inside >= 0x1p-50 && inside * inside < 0x1p120) {
        sure = static_cast<float>(inside * inside * (1.0 - floatmargin));
    }
    shape(lx, ly, lz);
    bucketshift = 0;
    while ((columns >> bucketshift) >= (shares > 1 ? 2 * shares : 1)) {
        ++bucketshift;
    }
    buckets = (columns >> bucketshift) + 1;
    bucketfirst.resize(buckets + 1);
    if (shares == 1) {
        own.resize(n + width); // sized once: a build on threads keeps no entry by particle
        clear(0, words);
        // column c counted at first[c + 1]: in cell order as the entries are made, saving a
        // pass; in random order in a loop of its own, which has more of its random additions
        // under way at once
        std::fill(first.begin(), first.end(), 0);
        classify(0, n, own.data(), ordered ? first.data() + 1 : nullptr);
        bucketfirst[0] = 0;
        bucketfirst[1] = n;
        sortbucket(0);
        listed.clear();
        pairup<false>(0, first[columns]);
        return;
    }
    spread(shares, words, crew);
    crew.run([&](int s) {
        for (int b = crew.share(s, buckets); b < crew.share(s + 1, buckets); ++b) {
            sortbucket(b);
        }
    });
    first[columns + 1] = n;
    const int used = first[columns]; // the finite particles
    crew.run([&](int s) { pairup<true>(crew.share(s, used), crew.share(s + 1, used)); });
}

// The pair records of the words from ... to - 1 of the last build, made empty; touched[] of
// their particles too. count[] is zero wherever the bit is clear, so that the next build can
// add to it.
void cellgrid::clear(int from, int to) {
    for (int w = from; w < to; ++w) {
        for (std::uint64_t bits = has[w]; bits != 0; bits &= bits - 1) {
            count[w * 64 + __builtin_ctzll(bits)] = 0;
        }
        has[w] = 0;
    }
    const int begin = std::min(from * 64, n), end = std::min(to * 64, n);
    std::fill(touched.data() + begin, touched.data() + end, 0);
}

// Columns at least `reach` wide, no more of them than the cap; slabs at least as long, as
// many as keep the columns at about perslabcolumn particles.
void cellgrid::shape(double lx, double ly, double lz) {
    const double maxcolumns = std::min(columnsperparticle * std::max(n, 1), maxcrosssection);
    double width = widened * (1.0 + floatmargin);
    // A cross-section with no area (an edge negative or NaN) has no cap: its square root is
    // NaN, and a NaN width would also drop the cap below that keeps a slab at least `width`
    // long, so that slabs thinner than the reach could part a touching pair.
    const double capwidth = std::sqrt(ly * lz / maxcolumns);
    if (capwidth > width) {
        width = capwidth;
    }
    const auto makeaxis = [&](double length, double cells) {
        axis a;
        if (std::isfinite(length) && length > 0.0 && cells >= 1.0 && cells <= maxcolumns) {
            a.cells = static_cast<int>(cells);
            a.scale = static_cast<float>(a.cells / length);
            a.top = static_cast<float>(a.cells - 1);
        }
        return a;
    };
    ay = makeaxis(ly, std::floor(ly / width));
    az = makeaxis(lz, std::floor(lz / width));
    if (static_cast<double>(ay.cells) * az.cells > maxcolumns) {
        ay = az = axis{}; // a degenerate box: one column holds everyone
    }
    slab = ay.cells + 2; // a row along y of one layer of one slab
    const int padded = slab * (az.cells + 2);
    const double cross = static_cast<double>(ay.cells) * az.cells;
    const double slabs =
        std::min({std::max(1.0, std::round(n / (perslabcolumn * cross))), std::floor(lx / width),
                  std::floor(maxcolumns / cross), std::floor((maxnumber - 2) / padded)});
    ax = makeaxis(lx, slabs);
    layer = slab * ax.cells; // the rows of all slabs
    columns = padded * ax.cells;
    first.resize(columns + 2);
}

// The cells come from the coordinates rounded to float: a non-decreasing function still, and
// the cells are wide enough for the rounding; a coordinate too large for float becomes
// infinite and falls in a boundary cell.
cellgrid::entry cellgrid::keyof(double x, double y, double z) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const float s = cellof(fx, ax.scale, ax.top);
    const float column = s * static_cast<float>(slab) +
                         (cellof(fz, az.scale, az.top) + 1.0f) * static_cast<float>(layer) +
                         cellof(fy, ay.scale, ay.top) + 1.0f;
    const int c = static_cast<int>(column);
    const int next = cellof(fx + static_cast<float>(widened), ax.scale, ax.top) > s ? 1 : 0;
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    const float far = static_cast<float>(limit);
    const bool within = std::fabs(fx) <= far && std::fabs(fy) <= far && std::fabs(fz) <= far;
    const float nan = asfloat(-1);
    return within ? entry{fx, fy, fz, finite ? c + c + next : 2 * columns}
                  : entry{nan, nan, nan, finite ? c + c + next : 2 * columns};
}

// The entries of particles from ... to - 1 into out[0] ... out[to - from - 1], four at a time,
// as keyof() computes them one at a time; the last few of the gas through keyof() itself.
void cellgrid::classify(int from, int to, entry* out, int* counts) {
    const axis cx = ax, cy = ay, cz = az;
    const float ly = static_cast<float>(layer), sl = static_cast<float>(slab);
    const float far = static_cast<float>(limit), ahead = static_cast<float>(widened);
    const int outside = 2 * columns;
    const double *const px = x, *const py = y, *const pz = z;
    int i = from;
    for (; i + width <= to; i += width) {
        const floats fx = simd::rounded(px + i), fy = simd::rounded(py + i);
        const floats fz = simd::rounded(pz + i);
        const floats s = cells(fx, cx.scale, cx.top);
        const floats column =
            s * sl + (cells(fz, cz.scale, cz.top) + 1.0f) * ly + cells(fy, cy.scale, cy.top) + 1.0f;
        const ints c = __builtin_convertvector(column, ints);
        const ints next = cells(fx + ahead, cx.scale, cx.top) > s ? 1 : 0;
        const ints k = simd::finite(px + i, py + i, pz + i) ? c + c + next : outside;
        const ints beyond = ~((simd::magnitude(fx) <= far) & (simd::magnitude(fy) <= far) &
                              (simd::magnitude(fz) <= far));
        const floats fields[4] = {simd::nanwhere(fx, beyond), simd::nanwhere(fy, beyond),
                                  simd::nanwhere(fz, beyond), reinterpret_cast<floats>(k)};
        floats entries[4];
        simd::transpose(fields, entries);
        std::memcpy(out + (i - from), entries, sizeof entries);
        if (counts != nullptr) {
            for (int lane = 0; lane < width; ++lane) {
                ++counts[k[lane] >> 1];
            }
        }
    }
    for (; i < to; ++i) {
        out[i - from] = keyof(px[i], py[i], pz[i]);
        if (counts != nullptr) {
            ++counts[out[i - from].key >> 1];
        }
    }
}

// The particles put into their buckets on several threads: each share's particles go, in
// ascending index, into its own part of each bucket, so that bucket by bucket, share by share,
// the parts hold the particles in the order the sort wants. Where each part begins is guessed
// from the counts of the last build, with room to spare, so that a share can classify its
// particles and put them into their parts in one pass, a few hundred at a time while their
// entries are in its first-level cache: each entry is written once, where the sort reads it.
// The counts of a step change little from the last; the few particles a full part cannot take
// (a share in cell order holds a region of the box, whose particles move into buckets where
// it had few) go to the share's spill, in ascending index, after all those of its parts. Should
// a spill overflow (the first build, the grid's shape changed, a gas that moves as a whole),
// the parts are laid out anew from this build's counts and filled in a pass of their own,
// which classifies the particles again.
void cellgrid::spread(int shares, int words, workers& crew) {
    constexpr int perline = 64 / sizeof(int);
    constexpr int few = 256; // entries a share classifies at a time: 4 kB
    const bool guess =
        guessed == shares && guessedcolumns == columns && guessedshift == bucketshift;
    if (!guess) {
        // each share's rows on cache lines of their own: threads count into them at once
        rowlength = (buckets + perline - 1) / perline * perline;
        perbucket.assign(static_cast<std::size_t>(rowkinds) * shares * rowlength + perline, 0);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(perbucket.data());
        rows = perbucket.data() + (perline - at / sizeof(int) % perline) % perline;
        rowshares = shares;
    }
    int room = n;
    if (guess) {
        room = 0;
        for (int b = 0; b < buckets; ++b) {
            for (int s = 0; s < shares; ++s) {
                const int last = row(counted, s)[b];
                row(placed, s)[b] = room;
                row(roomy, s)[b] = last + last / 16 + 4;
                room += last + last / 16 + 4;
            }
        }
    }
    // the counts of a build add up to n, so the parts never need more than this, and the
    // spills after them: sized once
    const std::size_t most =
        static_cast<std::size_t>(n) + n / 16 + static_cast<std::size_t>(4) * shares * buckets;
    spill = n / shares / 128 + 64; // a share's particles that cross into other buckets, and more
    spillfrom = static_cast<int>(most);
    if (staged.size() < most + static_cast<std::size_t>(spill) * shares) {
        staged.resize(most + static_cast<std::size_t>(spill) * shares);
        stagedentry.resize(staged.size());
    }
    spilt.assign(shares, 0);
    // Calls put(i, e) for the particles of share s in ascending index, e their entry.
    const auto eachentry = [&](int s, auto&& put) {
        entry batch[few];
        const int from = crew.share(s, n, width), to = crew.share(s + 1, n, width);
        for (int i = from; i < to; i += few) {
            const int end = std::min(to, i + few);
            classify(i, end, batch);
            for (int k = 0; k < end - i; ++k) {
                put(i + k, batch[k]);
            }
        }
    };
    crew.run([&](int s) {
        clear(crew.share(s, words), crew.share(s + 1, words));
        int* const counts = row(counted, s);
        std::fill(counts, counts + buckets, 0);
        if (!guess) {
            eachentry(s, [&](int, const entry& e) { ++counts[bucketof(e.key >> 1)]; });
            return;
        }
        const int* const at = row(placed, s);
        const int* const most = row(roomy, s);
        const int aside = spillfrom + s * spill;
        int spilled = 0;
        eachentry(s, [&](int i, const entry& e) {
            const int b = bucketof(e.key >> 1);
            const int k = counts[b]++;
            int q = at[b] + k;
            if (k >= most[b]) {
                q = aside + std::min(spilled++, spill - 1);
            }
            staged[q] = i;
            stagedentry[q] = e;
        });
        spilt[s] = spilled;
    });
    const bool over = !guess || std::find_if(spilt.begin(), spilt.end(),
                                             [this](int k) { return k > spill; }) != spilt.end();
    int at = 0;
    for (int b = 0; b < buckets; ++b) {
        bucketfirst[b] = at;
        for (int s = 0; s < shares; ++s) {
            if (over) {
                row(placed, s)[b] = at;
                row(roomy, s)[b] = row(counted, s)[b];
            }
            at += row(counted, s)[b];
        }
    }
    bucketfirst[buckets] = at;
    if (over) {
        spilt.assign(shares, 0);
        crew.run([&](int s) {
            int* const next = row(cursor, s);
            std::copy(row(placed, s), row(placed, s) + buckets, next);
            eachentry(s, [&](int i, const entry& e) {
                const int q = next[bucketof(e.key >> 1)]++;
                staged[q] = i;
                stagedentry[q] = e;
            });
        });
    }
    guessed = shares;
    guessedcolumns = columns;
    guessedshift = bucketshift;
}

void cellgrid::renumbered(const workers& crew) {
    if (guessed != crew.shares() || rowshares != crew.shares()) {
        return; // no parts laid out on these threads
    }
    for (int s = 0; s < rowshares; ++s) {
        const int from = crew.share(s, n, width), to = crew.share(s + 1, n, width);
        int* const counts = row(counted, s);
        for (int b = 0; b < buckets; ++b) {
            const int begin = std::max(from, bucketfirst[b]),
                      end = std::min(to, bucketfirst[b + 1]);
            counts[b] = std::max(end - begin, 0);
        }
    }
}

// The columns of bucket b, sorted on their own: count, offsets from the bucket's first list
// position, fill from the top index down (so each column ends up in ascending index, and
// first[c] moves back to its beginning), and the entries copied into list order, one read
// per particle, the list written in order. On one thread the bucket is all particles, counted
// as their entries were made if in cell order, and filled from the bottom index up.
void cellgrid::sortbucket(int b) {
    const bool one = buckets == 1; // the bucket is all particles, in ascending index
    int* const start = first.data();
    const int c0 = bucketstart(b), c1 = bucketstart(b + 1);
    const int from = bucketfirst[b], to = bucketfirst[b + 1];
    int* const ids = id.data();
    int* const lk = listkey.data();
    float* const px = xs.data();
    float* const py = ys.data();
    float* const pz = zs.data();

    // offsets: start[c] is now the end of column c
    const auto offsets = [&] {
        int sum = from;
        for (int c = c0; c < c1; ++c) {
            sum += start[c];
            start[c] = sum;
        }
    };

    if (!one) {
        std::fill(start + c0, start + c1, 0);
        // the bucket's parts, share by share, each followed by the share's spilt particles of
        // the bucket: count, offsets, then fill from the bucket's own entries, the list at once:
        // the bucket's part of the list is small enough for the caches
        const entry* const e = stagedentry.data();
        const int* const in = staged.data();
        for (int s = 0; s < rowshares; ++s) {
            const int part = row(placed, s)[b];
            const int end = part + std::min(row(counted, s)[b], row(roomy, s)[b]);
            for (int p = part; p < end; ++p) {
                ++start[e[p].key >> 1];
            }
            for (int p = spillfrom + s * spill; p < spillfrom + s * spill + spilt[s]; ++p) {
                if (bucketof(e[p].key >> 1) == b) {
                    ++start[e[p].key >> 1];
                }
            }
        }
        offsets();
        const auto put = [&](int p) {
            const entry& at = e[p];
            const int q = --start[at.key >> 1];
            ids[q] = in[p];
            lk[q] = at.key;
            px[q] = at.x;
            py[q] = at.y;
            pz[q] = at.z;
        };
        for (int s = rowshares - 1; s >= 0; --s) {
            for (int p = spillfrom + s * spill + spilt[s] - 1; p >= spillfrom + s * spill; --p) {
                if (bucketof(e[p].key >> 1) == b) {
                    put(p);
                }
            }
            const int part = row(placed, s)[b];
            const int end = part + std::min(row(counted, s)[b], row(roomy, s)[b]);
            for (int p = end - 1; p >= part; --p) {
                put(p);
            }
        }
        return;
    }

    // the counts, one column up (start[c + 1] for column c), become the beginnings one column
    // up; the fill then moves each to the end of its column, which is the beginning of the
    // next: start[c] for column c
    const entry* const e = own.data();
    if (!ordered) {
        for (int p = from; p < to; ++p) {
            ++start[(e[p].key >> 1) + 1];
        }
    }
    int sum = 0;
    for (int c = 1; c <= columns + 1; ++c) {
        const int k = start[c];
        start[c] = sum;
        sum += k;
    }
    start[0] = 0;
    int* const next = start + 1;
    for (int p = from; p < to; ++p) {
        ids[next[e[p].key >> 1]++] = p;
    }

    // copy; the entries of a gas too large for the caches fetched a few list positions ahead
    const auto copy = [&](int p) {
        const entry& at = e[ids[p]];
        lk[p] = at.key;
        px[p] = at.x;
        py[p] = at.y;
        pz[p] = at.z;
    };
    int p = from;
    if (n >= cachedentries) {
        for (; p < to - copyahead; ++p) {
            __builtin_prefetch(e + ids[p + copyahead]);
            copy(p);
        }
    }
    for (; p < to; ++p) {
        copy(p);
    }
}

// The touching pairs of the list positions from ... to - 1, from the sorted list, a block at a
// time: first every particle whose two ranges fit their batches, in a loop that calls nothing,
// so that it keeps its addresses in registers; then the block's few put aside, with long
// ranges or the next slab to test. The order does not matter: a particle's count and its only
// partner come out the same. On several threads (`shared`) two of them may record a pair of the
// same lower index, or touch the same particle, at once: the additions to the records are then
// atomic.
template <bool shared>
void cellgrid::pairup(int from, int to) {
    const int* const ids = id.data();
    const int* const lk = listkey.data();
    const int* const start = first.data();
    const double *const px = x, *const py = y, *const pz = z;
    std::uint64_t* const words = has.data();
    int* const counts = count.data();
    int* const partners = partner.data();
    unsigned char* const marks = touched.data();
    int* const later = putaside.data() + from;
    const double contact = reach;
    const bool listing = !shared && ordered;
    const int ly = layer, sl = slab;
    candidates with{splat(0.0f), splat(0.0f), splat(0.0f), splat(cut),
                    xs.data(),   ys.data(),   zs.data()};

    // the lower index of a touching pair records it
    const auto mark = [marks](int i) {
        if ((__atomic_fetch_or(&marks[i], 1, __ATOMIC_RELAXED) & 1) != 0) {
            __atomic_fetch_or(&marks[i], 2, __ATOMIC_RELAXED);
        }
    };
    const auto accept = [&](int i, int j) {
        const int low = std::min(i, j);
        const std::uint64_t bit = std::uint64_t{1} << (low & 63);
        if (shared) {
            mark(i);
            mark(j);
            if (__atomic_fetch_add(&counts[low], 1, __ATOMIC_RELAXED) == 0) {
                partners[low] = std::max(i, j);
                __atomic_fetch_or(&words[low >> 6], bit, __ATOMIC_RELAXED);
            }
            return;
        }
        if (listing) {
            listed.push_back({i, j});
        }
        if ((words[low >> 6] & bit) == 0) {
            words[low >> 6] |= bit;
            counts[low] = 1;
            partners[low] = std::max(i, j);
        } else {
            ++counts[low];
        }
    };
    // A hit within `sure` by the float positions is a touching pair; any other (within the
    // float test's margin of the reach, or a sphere too far out to round) is tested with the
    // doubles, fetched when it is found and read after the rest of the block.
    const float settled = sure;
    const float *const fx = xs.data(), *const fy = ys.data(), *const fz = zs.data();
    int unsettled[2 * unsettledmost];
    int waiting = 0;
    const auto settle = [&] {
        for (int k = 0; k < waiting; k += 2) {
            const int i = unsettled[k], j = unsettled[k + 1];
            if (centredistance(px[i], py[i], pz[i], px[j], py[j], pz[j]) <= contact) {
                accept(i, j);
            }
        }
        waiting = 0;
    };
    const auto record = [&](int p, int q) {
        const float dx = fx[p] - fx[q], dy = fy[p] - fy[q], dz = fz[p] - fz[q];
        const int i = ids[p], j = ids[q];
        if (dx * dx + dy * dy + dz * dz <= settled) {
            accept(i, j);
            return;
        }
        if (waiting == 2 * unsettledmost) {
            settle();
        }
        for (const int k : {i, j}) {
            __builtin_prefetch(px + k);
            __builtin_prefetch(py + k);
            __builtin_prefetch(pz + k);
        }
        unsettled[waiting++] = i;
        unsettled[waiting++] = j;
    };
    // list position p against positions from ... to - 1, a batch at a time
    const auto pairwith = [&](int p, int from, int to) {
        with.px = splat(with.xs[p]);
        with.py = splat(with.ys[p]);
        with.pz = splat(with.zs[p]);
        for (int q = from; q < to; q += batch) {
            for (unsigned b = with.near(q, std::min(to - q, batch)); b != 0; b &= b - 1) {
                record(p, q + __builtin_ctz(b));
            }
        }
    };

    for (int begin = from; begin < to; begin += blocklength) {
        const int end = std::min(to, begin + blocklength);
        int aside = 0;
        for (int p = begin; p < end; ++p) {
            const int c = lk[p] >> 1;
            const int ownend = start[c + 2]; // own column, next along y
            const int layerfrom = start[c + ly - 1], layerto = start[c + ly + 2]; // next layer
            const int ownlength = ownend - p - 1, layerlength = layerto - layerfrom;
            if (ownlength > width || layerlength > batch || (lk[p] & 1) != 0) {
                later[aside++] = p;
                continue;
            }
            with.px = splat(with.xs[p]);
            with.py = splat(with.ys[p]);
            with.pz = splat(with.zs[p]);
            const unsigned bits =
                with.near<width>(p + 1, ownlength) | with.near(layerfrom, layerlength) << batch;
            for (unsigned b = bits; b != 0; b &= b - 1) {
                const int lane = __builtin_ctz(b);
                const int q = lane < batch ? p + 1 + lane : layerfrom + lane - batch;
                record(p, q);
            }
        }
        for (int k = 0; k < aside; ++k) {
            const int p = later[k];
            const int c = lk[p] >> 1;
            pairwith(p, p + 1, start[c + 2]);
            pairwith(p, start[c + ly - 1], start[c + ly + 2]);
            if ((lk[p] & 1) != 0) { // the nine columns around it in the next slab
                for (int dz = -1; dz <= 1; ++dz) {
                    const int around = c + sl + dz * ly;
                    pairwith(p, start[around - 1], start[around + 2]);
                }
            }
        }
        settle();
    }
}

// The nine columns around i's, in its slab and in the slabs on either side: the float test
// on the list's copies, the exact test on the hits; the partners of higher index, ascending.
void cellgrid::rescan(int i, std::vector<int>& partners) const {
    partners.clear();
    const entry e = keyof(x[i], y[i], z[i]); // the entry the build gave it
    const candidates with{splat(e.x), splat(e.y), splat(e.z), splat(cut),
                          xs.data(),  ys.data(),  zs.data()};
    const int c = e.key >> 1;
    const int s = c / slab % ax.cells;
    for (int ds = std::max(s - 1, 0); ds <= std::min(s + 1, ax.cells - 1); ++ds) {
        for (int dz = -1; dz <= 1; ++dz) {
            const int around = c + (ds - s) * slab + dz * layer;
            const int to = first[around + 2];
            for (int q = first[around - 1]; q < to; q += batch) {
                for (unsigned b = with.near(q, std::min(to - q, batch)); b != 0; b &= b - 1) {
                    const int j = id[q + __builtin_ctz(b)];
                    if (j > i && centredistance(x[i], y[i], z[i], x[j], y[j], z[j]) <= reach) {
                        partners.push_back(j);
                    }
                }
            }
        }
    }
    std::sort(partners.begin(), partners.end());
}
