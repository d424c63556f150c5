#include "cellgrid.hpp"

#include "distance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Columns per particle at most: enough for columns one contact distance wide in a dilute
// gas, and a bound on memory for a tiny reach.
constexpr double columnsperparticle = 16.0;

// Particles per column that the slabs aim at in a long box: the batches then rarely
// overflow.
constexpr double perslabcolumn = 1.5;

// Room for the rounding of the distance: a pair that the distance test calls touching is
// never more than a few parts in 1e16 farther apart than the reach.
constexpr double widthmargin = 1.0 + 1e-9;

// The float test's margin, relative to the largest coordinate rounded to float and to the
// reach: 16 times the float rounding of a coordinate, 4 times all the rounding of the float
// squared distance of a touching pair.
constexpr double floatmargin = 0x1p-20;

// Candidates a particle tests at once: two vectors of four floats.
constexpr int lanes = 4;
constexpr int batch = 2 * lanes;

using floats = float __attribute__((vector_size(4 * lanes)));
using ints = int __attribute__((vector_size(4 * lanes)));

// x - x is 0 for every finite x and NaN for an infinite or NaN one.
bool finite(double x, double y, double z) {
    return (x - x) + (y - y) + (z - z) == 0.0;
}

floats load(const float* at) {
    floats v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

floats splat(float f) {
    return floats{f, f, f, f};
}

// Bit k set where lane k is true (all ones).
unsigned lanemask(ints m) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    unsigned bits = 0;
    for (int k = 0; k < lanes; ++k) {
        bits |= (static_cast<unsigned>(m[k]) >> 31) << k;
    }
    return bits;
#endif
}

// One particle against the list from q on, in float.
struct candidates {
    floats px, py, pz, cut;
    const float *xs, *ys, *zs;

    // Bit k: list entry q + k (k < len) may be within reach. Written as "not farther than
    // the cut" so that a NaN (a coordinate too far out to round) always passes.
    unsigned near(int q, int len) const {
        const ints lane = {0, 1, 2, 3};
        unsigned bits = 0;
        for (int h = 0; h < batch; h += lanes) {
            const floats dx = px - load(xs + q + h);
            const floats dy = py - load(ys + q + h);
            const floats dz = pz - load(zs + q + h);
            const floats d2 = dx * dx + dy * dy + dz * dz;
            const ints hit = ~(d2 > cut) & (lane + h < len);
            bits |= lanemask(hit) << h;
        }
        return bits;
    }
};

} // namespace

cellgrid::cellgrid(int n)
    : n(n), key(n), id(n), listkey(n), xf(n), yf(n), zf(n), xs(n + batch), ys(n + batch),
      zs(n + batch), has((n + 63) / 64), count(n), partner(n) {
    several.reserve(n);
}

// Clamped to the boundary cells without branches.
int cellgrid::axis::of(double c) const {
    double s = c * scale;
    s = s > 0.0 ? s : 0.0;
    s = s < top ? s : top;
    return static_cast<int>(s);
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
    const double wide = reach + floatmargin * (limit + reach);
    cut = static_cast<float>(wide * wide * (1.0 + floatmargin));
    shape(lx, ly, lz);
    classify();
    sortbycolumn();
    pairup();
}

// Columns at least `reach` wide, no more of them than the cap; slabs at least as long, as
// many as keep the columns at about perslabcolumn particles.
void cellgrid::shape(double lx, double ly, double lz) {
    const double maxcolumns = columnsperparticle * std::max(n, 1);
    double width = reach * widthmargin;
    const double capwidth = std::sqrt(ly * lz / maxcolumns);
    if (!(width >= capwidth)) {
        width = capwidth;
    }
    const auto makeaxis = [&](double length, double cells) {
        axis a;
        if (std::isfinite(length) && length > 0.0 && cells >= 1.0 && cells <= maxcolumns) {
            a.cells = static_cast<int>(cells);
            a.scale = a.cells / length;
            a.top = a.cells - 1;
        }
        return a;
    };
    ay = makeaxis(ly, std::floor(ly / width));
    az = makeaxis(lz, std::floor(lz / width));
    if (static_cast<double>(ay.cells) * az.cells > maxcolumns) {
        ay = az = axis{}; // a degenerate box: one column holds everyone
    }
    const double cross = static_cast<double>(ay.cells) * az.cells;
    const double slabs = std::min({std::floor(n / (perslabcolumn * cross)), std::floor(lx / width),
                                   std::floor(maxcolumns / cross)});
    ax = makeaxis(lx, slabs);
    layer = ay.cells + 2;
    slab = layer * (az.cells + 2);
    columns = slab * ax.cells;
    first.assign(columns + 2, 0);
}

// Every particle's key and float copy, in one pass the compiler can vectorise.
void cellgrid::classify() {
    const axis cx = ax, cy = ay, cz = az;
    const int ly = layer, sl = slab, outside = 2 * columns;
    const double far = limit, ahead = reach * widthmargin;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int* const k = key.data();
    float* const fx = xf.data();
    float* const fy = yf.data();
    float* const fz = zf.data();
    for (int i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i], zi = z[i];
        const int s = cx.of(xi);
        const int next = cx.of(xi + ahead) > s ? 1 : 0;
        const int c = s * sl + (cz.of(zi) + 1) * ly + cy.of(yi) + 1;
        k[i] = finite(xi, yi, zi) ? 2 * c + next : outside;
        const bool rounds = std::fabs(xi) <= far && std::fabs(yi) <= far && std::fabs(zi) <= far;
        fx[i] = rounds ? static_cast<float>(xi) : nan;
        fy[i] = rounds ? static_cast<float>(yi) : nan;
        fz[i] = rounds ? static_cast<float>(zi) : nan;
    }
}

// The hot loops below work on local copies of the buffers' addresses: stores through them
// then cannot be taken for stores into this object, and nothing is reloaded per particle.
void cellgrid::sortbycolumn() {
    const int* const k = key.data();
    int* const start = first.data();

    // count
    for (int i = 0; i < n; ++i) {
        ++start[k[i] >> 1];
    }

    // offsets: start[c] is now the end of column c
    const int last = static_cast<int>(first.size()) - 1;
    for (int c = 1; c <= last; ++c) {
        start[c] += start[c - 1];
    }

    // fill from the top index down, so each column ends up in ascending index and start[c]
    // moves back to its beginning
    int* const ids = id.data();
    int* const lk = listkey.data();
    float* const px = xs.data();
    float* const py = ys.data();
    float* const pz = zs.data();
    for (int i = n - 1; i >= 0; --i) {
        const int p = --start[k[i] >> 1];
        ids[p] = i;
        lk[p] = k[i];
        px[p] = xf[i];
        py[p] = yf[i];
        pz[p] = zf[i];
    }
}

// The lower index of a touching pair records it.
void cellgrid::record(int i, int j) {
    if (!(centredistance(x[i], y[i], z[i], x[j], y[j], z[j]) <= reach)) {
        return;
    }
    const int low = std::min(i, j);
    std::uint64_t& word = has[low >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (low & 63);
    if ((word & bit) == 0) {
        word |= bit;
        count[low] = 1;
        partner[low] = std::max(i, j);
    } else {
        ++count[low];
    }
}

// List position p against positions from ... to - 1, a batch at a time.
void cellgrid::pairwith(int p, int from, int to) {
    const candidates with{splat(xs[p]), splat(ys[p]), splat(zs[p]), splat(cut),
                          xs.data(),    ys.data(),    zs.data()};
    for (int q = from; q < to; q += batch) {
        for (unsigned bits = with.near(q, to - q); bits != 0; bits &= bits - 1) {
            record(id[p], id[q + __builtin_ctz(bits)]);
        }
    }
}

void cellgrid::pairup() {
    const int* const ids = id.data();
    const int* const lk = listkey.data();
    const int* const start = first.data();
    const int used = start[columns]; // the finite particles
    const int ly = layer, sl = slab;
    candidates with{splat(0), splat(0), splat(0), splat(cut), xs.data(), ys.data(), zs.data()};
    for (int p = 0; p < used; ++p) {
        const int c = lk[p] >> 1;
        const int ownend = start[c + 2]; // own column, next along y
        const int layerfrom = start[c + ly - 1], layerto = start[c + ly + 2]; // next layer
        const int ownlength = ownend - p - 1, layerlength = layerto - layerfrom;
        if (ownlength <= batch && layerlength <= batch && (lk[p] & 1) == 0) {
            with.px = splat(with.xs[p]);
            with.py = splat(with.ys[p]);
            with.pz = splat(with.zs[p]);
            const unsigned bits = with.near(p + 1, ownlength) | with.near(layerfrom, layerlength)
                                                                    << batch;
            for (unsigned b = bits; b != 0; b &= b - 1) {
                const int lane = __builtin_ctz(b);
                const int q = lane < batch ? p + 1 + lane : layerfrom + lane - batch;
                record(ids[p], ids[q]);
            }
        } else {
            pairwith(p, p + 1, ownend);
            pairwith(p, layerfrom, layerto);
            if ((lk[p] & 1) != 0) { // the nine columns around it in the next slab
                for (int dz = -1; dz <= 1; ++dz) {
                    const int around = c + sl + dz * ly;
                    pairwith(p, start[around - 1], start[around + 2]);
                }
            }
        }
    }
}

// The nine columns around i's, in its slab and in the slabs on either side.
const std::vector<int>& cellgrid::rescan(int i) {
    several.clear();
    const int c = key[i] >> 1;
    const int s = c / slab;
    for (int ds = std::max(s - 1, 0); ds <= std::min(s + 1, ax.cells - 1); ++ds) {
        for (int dz = -1; dz <= 1; ++dz) {
            const int around = c + (ds - s) * slab + dz * layer;
            for (int q = first[around - 1]; q < first[around + 2]; ++q) {
                const int j = id[q];
                if (j > i && centredistance(x[i], y[i], z[i], x[j], y[j], z[j]) <= reach) {
                    several.push_back(j);
                }
            }
        }
    }
    std::sort(several.begin(), several.end());
    return several;
}
