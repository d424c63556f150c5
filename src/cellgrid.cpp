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

} // namespace

cellgrid::cellgrid(int n)
    : n(n), own(n + width), id(n), listkey(n), xs(n + batch), ys(n + batch), zs(n + batch),
      has((n + 63) / 64), count(n), partner(n), putaside(n) {
    several.reserve(n);
}

void cellgrid::build(const double* x, const double* y, const double* z, double lx, double ly,
                     double lz, double reach) {
    this->x = x;
    this->y = y;
    this->z = z;
    this->reach = reach;
    std::fill(has.begin(), has.end(), 0);
    if (!(reach >= 0.0)) {
        return; // a NaN or negative reach: no distance is within it
    }
    limit = 4.0 * std::max({lx, ly, lz});
    widened = reach + floatmargin * (limit + reach);
    cut = static_cast<float>(widened * widened * (1.0 + floatmargin));
    shape(lx, ly, lz);
    classify();
    sortbycolumn();
    pairup();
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
    layer = ay.cells + 2;
    slab = layer * (az.cells + 2);
    const double cross = static_cast<double>(ay.cells) * az.cells;
    const double slabs =
        std::min({std::max(1.0, std::round(n / (perslabcolumn * cross))), std::floor(lx / width),
                  std::floor(maxcolumns / cross), std::floor((maxnumber - 2) / slab)});
    ax = makeaxis(lx, slabs);
    columns = slab * ax.cells;
    first.assign(columns + 2, 0);
}

// Every particle's key and float copy, four at a time. The cells come from the coordinates
// rounded to float: a non-decreasing function still, and the cells are wide enough for the
// rounding; a coordinate too large for float becomes infinite and falls in a boundary cell.
void cellgrid::classify() {
    const axis cx = ax, cy = ay, cz = az;
    const float ly = static_cast<float>(layer), sl = static_cast<float>(slab);
    const float far = static_cast<float>(limit), ahead = static_cast<float>(widened);
    const int outside = 2 * columns;
    const ints magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const auto within = [&](floats c) { // |c| <= far; false for a NaN
        return reinterpret_cast<floats>(reinterpret_cast<ints>(c) & magnitude) <= far;
    };
    const auto orfar = [](floats c, ints out) { // all bits set, a NaN, where out
        return reinterpret_cast<floats>(reinterpret_cast<ints>(c) | out);
    };
    entry* const out = own.data();
    const double *const px = x, *const py = y, *const pz = z;
    const auto cell = [](floats c, const axis& a) {
        floats s = c * a.scale;
        s = s > 0.0f ? s : 0.0f;
        s = s < a.top ? s : a.top;
        return __builtin_convertvector(__builtin_convertvector(s, ints), floats);
    };
    // four particles from xi, yi, zi to the buffers at index i
    const auto four = [&](const double* xi, const double* yi, const double* zi, int i) {
        const floats fx = simd::rounded(xi), fy = simd::rounded(yi), fz = simd::rounded(zi);
        const floats s = cell(fx, cx);
        const floats column = s * sl + (cell(fz, cz) + 1.0f) * ly + cell(fy, cy) + 1.0f;
        const ints c = __builtin_convertvector(column, ints);
        const ints next = cell(fx + ahead, cx) > s ? 1 : 0;
        const ints k = simd::finite(xi, yi, zi) ? c + c + next : outside;
        const ints beyond = ~(within(fx) & within(fy) & within(fz));
        const floats qx = orfar(fx, beyond), qy = orfar(fy, beyond), qz = orfar(fz, beyond);
        // four entries of x, y, z, key from four vectors of x, of y, of z, of keys
        const floats qk = reinterpret_cast<floats>(k);
        const floats xy01 = __builtin_shufflevector(qx, qy, 0, 4, 1, 5);
        const floats zk01 = __builtin_shufflevector(qz, qk, 0, 4, 1, 5);
        const floats xy23 = __builtin_shufflevector(qx, qy, 2, 6, 3, 7);
        const floats zk23 = __builtin_shufflevector(qz, qk, 2, 6, 3, 7);
        const floats entries[] = {__builtin_shufflevector(xy01, zk01, 0, 1, 4, 5),
                                  __builtin_shufflevector(xy01, zk01, 2, 3, 6, 7),
                                  __builtin_shufflevector(xy23, zk23, 0, 1, 4, 5),
                                  __builtin_shufflevector(xy23, zk23, 2, 3, 6, 7)};
        std::memcpy(out + i, entries, sizeof entries);
    };
    int i = 0;
    for (; i + width <= n; i += width) {
        four(px + i, py + i, pz + i, i);
    }
    if (i < n) { // the last few, through a padded copy, into the buffers' padding
        double tx[width] = {}, ty[width] = {}, tz[width] = {};
        std::copy(px + i, px + n, tx);
        std::copy(py + i, py + n, ty);
        std::copy(pz + i, pz + n, tz);
        four(tx, ty, tz, i);
    }
}

// The hot loops below work on local copies of the buffers' addresses: stores through them
// then cannot be taken for stores into this object, and nothing is reloaded per particle.
void cellgrid::sortbycolumn() {
    const entry* const e = own.data();
    int* const start = first.data();
    const int count = n;

    // count
    for (int i = 0; i < count; ++i) {
        ++start[e[i].key >> 1];
    }

    // offsets: start[c] is now the end of column c
    const int last = static_cast<int>(first.size()) - 1;
    for (int c = 1; c <= last; ++c) {
        start[c] += start[c - 1];
    }

    // fill from the top index down, so each column ends up in ascending index and start[c]
    // moves back to its beginning
    int* const ids = id.data();
    for (int i = count - 1; i >= 0; --i) {
        ids[--start[e[i].key >> 1]] = i;
    }

    // copy: one entry read per particle, the list written in order
    int* const lk = listkey.data();
    float* const px = xs.data();
    float* const py = ys.data();
    float* const pz = zs.data();
    for (int p = 0; p < count; ++p) {
        const entry& from = e[ids[p]];
        lk[p] = from.key;
        px[p] = from.x;
        py[p] = from.y;
        pz[p] = from.z;
    }
}

// The touching pairs, from the sorted list: first every particle whose two ranges fit their
// batches, in a loop that calls nothing, so that it keeps its addresses in registers; then the
// few put aside, with long ranges or the next slab to test. The order does not matter: a
// particle's count and its only partner come out the same.
void cellgrid::pairup() {
    const int* const ids = id.data();
    const int* const lk = listkey.data();
    const int* const start = first.data();
    const double *const px = x, *const py = y, *const pz = z;
    std::uint64_t* const words = has.data();
    int* const counts = count.data();
    int* const partners = partner.data();
    int* const later = putaside.data();
    const double contact = reach;
    const int used = start[columns]; // the finite particles
    const int ly = layer, sl = slab;
    candidates with{splat(0.0f), splat(0.0f), splat(0.0f), splat(cut),
                    xs.data(),   ys.data(),   zs.data()};

    // the lower index of a touching pair records it
    const auto record = [&](int i, int j) {
        if (!(centredistance(px[i], py[i], pz[i], px[j], py[j], pz[j]) <= contact)) {
            return;
        }
        const int low = std::min(i, j);
        const std::uint64_t bit = std::uint64_t{1} << (low & 63);
        if ((words[low >> 6] & bit) == 0) {
            words[low >> 6] |= bit;
            counts[low] = 1;
            partners[low] = std::max(i, j);
        } else {
            ++counts[low];
        }
    };
    // list position p against positions from ... to - 1, a batch at a time
    const auto pairwith = [&](int p, int from, int to) {
        with.px = splat(with.xs[p]);
        with.py = splat(with.ys[p]);
        with.pz = splat(with.zs[p]);
        for (int q = from; q < to; q += batch) {
            for (unsigned b = with.near(q, std::min(to - q, batch)); b != 0; b &= b - 1) {
                record(ids[p], ids[q + __builtin_ctz(b)]);
            }
        }
    };

    int aside = 0;
    for (int p = 0; p < used; ++p) {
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
        const unsigned bits = with.near<width>(p + 1, ownlength) | with.near(layerfrom, layerlength)
                                                                       << batch;
        for (unsigned b = bits; b != 0; b &= b - 1) {
            const int lane = __builtin_ctz(b);
            const int q = lane < batch ? p + 1 + lane : layerfrom + lane - batch;
            record(ids[p], ids[q]);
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
}

// The nine columns around i's, in its slab and in the slabs on either side: the float test
// on the list's copies, the exact test on the hits.
const std::vector<int>& cellgrid::rescan(int i) {
    several.clear();
    const candidates with{splat(own[i].x), splat(own[i].y), splat(own[i].z), splat(cut),
                          xs.data(),       ys.data(),       zs.data()};
    const int c = own[i].key >> 1;
    const int s = c / slab;
    for (int ds = std::max(s - 1, 0); ds <= std::min(s + 1, ax.cells - 1); ++ds) {
        for (int dz = -1; dz <= 1; ++dz) {
            const int around = c + (ds - s) * slab + dz * layer;
            const int to = first[around + 2];
            for (int q = first[around - 1]; q < to; q += batch) {
                for (unsigned b = with.near(q, std::min(to - q, batch)); b != 0; b &= b - 1) {
                    const int j = id[q + __builtin_ctz(b)];
                    if (j > i && centredistance(x[i], y[i], z[i], x[j], y[j], z[j]) <= reach) {
                        several.push_back(j);
                    }
                }
            }
        }
    }
    std::sort(several.begin(), several.end());
    return several;
}
