#include "eventdriven.hpp"

#include "hardspheres.hpp"
#include "lanes.hpp"
#include "walls.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// Cells per sphere at most: room for cells one diameter wide down to a packing fraction of
// about 0.03 (the default gas has 13 per sphere), and a bound on memory for a box far larger
// than its spheres need.
constexpr double cellspersphere = 16.0;

constexpr int batch = 64; // candidates of a prediction taken at a time

// Neighbour lists from a packing fraction of the box of 0.25 on in a gas of fewer than
// 10 000 spheres and of 0.35 in a larger one, with a skin of 0.6 diameters, as measured
// (BM_ExactSkin): at 0.3 lists were 25 % faster than the cells at 2000 spheres and 14 and
// 38 % slower at 2 x 10^4 and 2 x 10^5, whose lists and homes no longer fit the caches.
constexpr double listskin = 0.6;

double listsfrom(int n) {
    return n < 10000 ? 0.25 : 0.35;
}

// The calendar: events a bucket holds, about, and its length in mean times to a sphere's next
// event (plans beyond it wait in a list of their own), with the buckets of a week at most. A gas
// whose engine fits the caches (under 50 000 spheres) takes a longer calendar in one week: over
// two mean times a third of the plans fell beyond it, and were routed again when it ran out.
constexpr double perbucket = 16.0;
constexpr double span = 2.0, smallspan = 8.0;
constexpr std::size_t weekdays = 256, smallweekdays = 1024;
constexpr int cached = 50000;

// A line of memory asked for ahead of its use; the first reads of an event wait for memory far
// more often than for anything else in a large gas. GCC takes a prefetch for an act without
// effect, so that a function doing nothing but read and fetch counts as pure and a call to it
// whose result is unused is dropped altogether; the empty statement marked volatile is an effect
// it must keep, and keeps the call, at the cost of no instruction.
void fetch(const void* p) {
    __builtin_prefetch(p, 0, 3);
    asm volatile("" : : "r"(p));
}

// Element k of a moved to place to[k], in place: each cycle of the permutation followed once,
// so that a sorting needs no second copy of the arrays.
template <class V>
void permute(V& a, const std::vector<int>& to, std::vector<char>& seen) {
    seen.assign(a.size(), 0);
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (seen[k] != 0) {
            continue;
        }
        typename V::value_type carried = a[k];
        std::size_t at = k;
        do {
            seen[at] = 1;
            at = static_cast<std::size_t>(to[at]);
            std::swap(carried, a[at]);
        } while (at != k);
    }
}

// The place of each element in the order of its key, below `keys`, the elements of one key in
// the order they had (as a counting sort over all keys would give them): sorted by digits of 11
// bits from the lowest, each pass stable, so that no count per key is needed, where the keys (the
// cells) outnumber the elements ten times.
void stableplaces(const std::vector<int>& key, unsigned keys, std::vector<int>& to) {
    constexpr int bits = 11;
    constexpr unsigned digits = 1u << bits;
    const std::size_t n = key.size();
    std::vector<int> order(n), other(n);
    for (std::size_t k = 0; k < n; ++k) {
        order[k] = static_cast<int>(k);
    }
    std::vector<std::size_t> start(digits + 1);
    for (int shift = 0; shift == 0 || std::uint64_t{keys - 1} >> shift != 0; shift += bits) {
        std::fill(start.begin(), start.end(), 0);
        for (const int k : order) {
            start[((static_cast<unsigned>(key[k]) >> shift) & (digits - 1)) + 1] += 1;
        }
        for (unsigned d = 1; d <= digits; ++d) {
            start[d] += start[d - 1];
        }
        for (const int k : order) {
            other[start[(static_cast<unsigned>(key[k]) >> shift) & (digits - 1)]++] = k;
        }
        order.swap(other);
    }
    for (std::size_t m = 0; m < n; ++m) {
        to[order[m]] = static_cast<int>(m);
    }
}

// Rows of `width` elements of a moved as permute() moves single ones: row k to row to[k].
template <class V>
void permuterows(V& a, std::size_t width, const std::vector<int>& to, std::vector<char>& seen) {
    const std::size_t rows = a.size() / width;
    seen.assign(rows, 0);
    std::vector<typename V::value_type> carried(width);
    for (std::size_t k = 0; k < rows; ++k) {
        if (seen[k] != 0) {
            continue;
        }
        std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(k * width), width, carried.begin());
        std::size_t at = k;
        do {
            seen[at] = 1;
            at = static_cast<std::size_t>(to[at]);
            std::swap_ranges(carried.begin(), carried.end(),
                             a.begin() + static_cast<std::ptrdiff_t>(at * width));
        } while (at != k);
    }
}

bool inside(double c, double lo, double hi) {
    return c >= lo && c <= hi;
}

// A sphere at r moving at v against the candidates a and b, two lanes, each flown to the
// instant t0 from its own time stamp: b = dr . dv, c = |dr|^2 - sigma^2 (s2) and the
// discriminant b^2 - dv^2 c of the contact's quadratic. Every caller rounds them alike.
struct approach {
    simd::pair b, c, disc;
};
template <class sphere>
approach approaching(const simd::pair (&r)[3], const simd::pair (&v)[3], simd::pair t0,
                     simd::pair s2, const sphere& a, const sphere& b) {
    using simd::pair;
    const pair tj = t0 - pair{a.t, b.t};
    const pair ax = pair{a.v[0], b.v[0]}, ay = pair{a.v[1], b.v[1]}, az = pair{a.v[2], b.v[2]};
    const pair dx = r[0] - (pair{a.r[0], b.r[0]} + ax * tj);
    const pair dy = r[1] - (pair{a.r[1], b.r[1]} + ay * tj);
    const pair dz = r[2] - (pair{a.r[2], b.r[2]} + az * tj);
    const pair ux = v[0] - ax, uy = v[1] - ay, uz = v[2] - az;
    const pair bb = dx * ux + dy * uy + dz * uz;
    const pair c = dx * dx + dy * dy + dz * dz - s2;
    const pair u2 = ux * ux + uy * uy + uz * uz;
    return {bb, c, bb * bb - u2 * c};
}

std::string unresolvedmessage(double closing, double fastest) {
    std::ostringstream text;
    text.precision(3);
    text << "two spheres met closing in at " << closing
         << ", below what the velocities resolve at a "
         << "speed of " << fastest
         << ": the exact dynamics cannot go on (a thermal wall far colder than the gas sends "
            "spheres back that slowly)";
    return text.str();
}

// A page of 2 MB: an array of at least one is offered to `largepageadvice` whole.
constexpr std::size_t largepage = std::size_t{1} << 21;

} // namespace

void (*largepageadvice)(void* start, std::size_t bytes) = nullptr;

void* largepages(std::size_t bytes, std::size_t align) {
    if (bytes >= largepage && largepageadvice != nullptr) {
        // each array starts a different number of lines into its first page: arrays that all
        // started on a page of 2 MB would have their k-th lines in the same sets of the caches
        // (a sphere, its plan and its list read together): 7 to 19 % of the rate lost at 2 x 10^4
        // spheres on neighbour lists
        static std::atomic<unsigned> arrays{0};
        const std::size_t skew = 64 * (1 + 67 * std::size_t{arrays++ % 16});
        const std::size_t whole = (bytes + skew + largepage - 1) / largepage * largepage;
        char* const p = static_cast<char*>(::operator new (whole, std::align_val_t{largepage}));
        largepageadvice(p, whole);
        // where the memory starts, in the skew's last bytes, for unlargepages()
        std::memcpy(p + skew - sizeof p, &p, sizeof p);
        return p + skew;
    }
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        return ::operator new (bytes, std::align_val_t{align});
    }
    return ::operator new(bytes);
}

void unlargepages(void* p, std::size_t bytes, std::size_t align) {
    if (bytes >= largepage && largepageadvice != nullptr) {
        void* first = nullptr;
        std::memcpy(&first, static_cast<char*>(p) - sizeof first, sizeof first);
        ::operator delete (first, std::align_val_t{largepage});
        return;
    }
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        ::operator delete (p, std::align_val_t{align});
        return;
    }
    ::operator delete(p);
}

unresolved::unresolved(double closing, double fastest)
    : std::runtime_error(unresolvedmessage(closing, fastest)), closing(closing), fastest(fastest) {}

eventdriven::eventdriven(int n, double lx, double ly, double lz, double radius, double mass,
                         statearrays state)
    : n(n), out(state), length{lx, ly, lz}, sigma(2 * radius), sigma2(4 * radius * radius),
      radius(radius), mass(mass), bodies(n), s{bodies.data()}, plans{bodies.data()}, ident(n),
      pistonz(lz) {
    sortevery = n >= cached ? 4.0 : never;
    farahead = n >= cached;
    const double eta = n * pi / 6 * sigma * sigma * sigma / (lx * ly * lz);
    uselists(eta >= listsfrom(n) ? listskin : 0.0);
}

void eventdriven::uselists(double skin) {
    listed = skin > 0;
    shellskin = skin * sigma;
    reach2 = (sigma + shellskin) * (sigma + shellskin);
    // a hair under half the skin, so that two centres in their shells keep apart by more than
    // rounding from a pair not listed
    stray = 0.5 * shellskin * (1 - 1e-7);
    shapecells(sigma + shellskin);
    neighbourhoods();
    if (room == 0) {
        room = 16;
    }
    near.assign(listed ? static_cast<std::size_t>(room) * n : 0, 0);
    nearcount.assign(listed ? n : 0, 0);
    home.assign(listed ? 3 * static_cast<std::size_t>(n) : 0, 0.0);
    mark.assign(listed ? n : 0, 0);
    marked = 0;
    if (cellroom == 0) {
        cellroom = 8;
    }
    occupant.assign(listed ? cellroom * head.size() : 0, 0);
    occupied.assign(listed ? head.size() : 0, 0);
    loaded = false;
}

// Cells at least `least` wide, widened until there are not too many of them.
void eventdriven::shapecells(double least) {
    double w = least;
    const double cap = cellspersphere * std::max(n, 1) + 27.0;
    for (;;) {
        double total = 1;
        for (int a = 0; a < 3; ++a) {
            count[a] = std::max(1, static_cast<int>(std::min(length[a] / w, 1e9)));
            total *= count[a] + 2;
        }
        if (total <= cap) {
            break;
        }
        w *= 1.25;
    }
    stride[0] = 1;
    stride[1] = count[0] + 2;
    stride[2] = stride[1] * (count[1] + 2);
    for (int a = 0; a < 3; ++a) {
        width[a] = length[a] / count[a];
    }
    head.assign(static_cast<std::size_t>(stride[2]) * (count[2] + 2), -1);
    // one word more, for the reading of three bits at once from any byte
    filled.assign((head.size() + 63) / 64 + 1, 0);
}

// The flat offsets of the 27 cells around one, and of the 9 that a crossing brings into reach
// on each of the six sides.
void eventdriven::neighbourhoods() {
    int k = 0;
    int f[6] = {};
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int off = dx * stride[0] + dy * stride[1] + dz * stride[2];
                around[k++] = off;
                const int d[3] = {dx, dy, dz};
                for (int a = 0; a < 3; ++a) {
                    if (d[a] != 0) {
                        const int code = 2 * a + (d[a] > 0 ? 1 : 0);
                        face[code][f[code]++] = off;
                    }
                }
            }
        }
    }
}

void eventdriven::middle(const double l[3], const double h[3]) {
    watching = true;
    for (int a = 0; a < 3; ++a) {
        lo[a] = l[a];
        hi[a] = h[a];
    }
}

// Clamped into the box's cells without branches; a NaN lands in the first.
int eventdriven::cellof(double c, int axis) const {
    double q = c / width[axis];
    q = q > 0.0 ? q : 0.0;
    q = q < count[axis] - 1 ? q : count[axis] - 1;
    return static_cast<int>(q);
}

void eventdriven::insert(int i) {
    const int c = plans[i].cell;
    s[i].next = head[c];
    head[c] = i;
    filled[static_cast<std::size_t>(c) >> 6] |= std::uint64_t{1} << (c & 63);
}

// The list of a cell is followed from its head to i: it holds a sphere or two, whose lines the
// predictions read anyway, and a link back would cost a line of its own.
void eventdriven::remove(int i) {
    const int c = plans[i].cell;
    int* at = &head[c];
    while (*at != i) {
        at = &s[*at].next;
    }
    *at = s[i].next;
    if (head[c] < 0) {
        filled[static_cast<std::size_t>(c) >> 6] &= ~(std::uint64_t{1} << (c & 63));
    }
}

// The spheres are taken in the order of their cells, so that neighbours in the box are
// neighbours in memory; a cell's spheres in the order of their numbers.
void eventdriven::replan() {
    unresolvedat = -1;
    std::vector<int> cellofsphere(n);
    std::vector<int> first(head.size() + 1, 0);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const int c = (cellof(out.x[i], 0) + 1) * stride[0] +
                      (cellof(out.y[i], 1) + 1) * stride[1] + (cellof(out.z[i], 2) + 1) * stride[2];
        cellofsphere[i] = c;
        first[c + 1] += 1;
        sum = sum +
              (out.vx[i] * out.vx[i] + out.vy[i] * out.vy[i] + out.vz[i] * out.vz[i]) * mass * 0.5;
    }
    for (std::size_t c = 1; c < first.size(); ++c) {
        first[c] += first[c - 1];
    }
    for (int i = 0; i < n; ++i) {
        ident[first[cellofsphere[i]]++] = i;
    }
    for (int k = 0; k < n; ++k) {
        const int i = ident[k];
        s[k] = {{out.x[i], out.y[i], out.z[i]}, {out.vx[i], out.vy[i], out.vz[i]}, 0.0, 0, -1};
        int* const c = plans[k].at;
        c[0] = cellof(s[k].r[0], 0);
        c[1] = cellof(s[k].r[1], 1);
        c[2] = cellof(s[k].r[2], 2);
        plans[k].cell = cellofsphere[i];
    }
    relink();
    if (listed) {
        listall();
    }
    pistonz = piston();
    pistonat = 0;
    now = 0;
    for (int k = 0; k < n; ++k) {
        predict(k);
    }
    energy = sum;
    requeue();
    sincesort = 0;
    loaded = true;
}

// The cells' lists anew, each in ascending order of place.
void eventdriven::relink() {
    if (listed) {
        std::fill(occupied.begin(), occupied.end(), 0);
        for (int k = 0; k < n; ++k) {
            house(k);
        }
        return;
    }
    std::fill(head.begin(), head.end(), -1);
    std::fill(filled.begin(), filled.end(), 0);
    for (int k = n - 1; k >= 0; --k) {
        insert(k);
    }
}

// Spheres fly apart from their neighbours in memory: every so often they are put in the order
// of their cells again, plans, counts and time stamps and all, so that nothing but the order
// of places changes (and with it which of two plans at the same instant comes first).
void eventdriven::sortcells() {
    std::vector<int> cells(n);
    for (int k = 0; k < n; ++k) {
        cells[k] = plans[k].cell;
    }
    std::vector<int> to(n);
    stableplaces(cells, static_cast<unsigned>(head.size()), to);
    if (listed) {
        for (body& b : bodies) {
            plan& e = b.p;
            e.with = e.with >= 0 ? to[e.with] : e.with;
        }
        carrylists(to);
        std::vector<char> seen;
        permute(bodies, to, seen);
        permute(ident, to, seen);
    } else {
        permutebodies(to);
    }
    relink();
    requeue();
    sincesort = 0;
}

// The bodies and their own numbers to their places `to`, each partner named by its new place:
// the cycles of the permutation followed as permute() follows them, the bodies a cycle will
// reach fetched some steps ahead, since each step would otherwise wait for a line from memory.
void eventdriven::permutebodies(const std::vector<int>& to) {
    constexpr int ahead = 16;
    std::vector<char> seen(n, 0);
    body* const a = bodies.data();
    int* const own = ident.data();
    const auto renamed = [&](body& b) { b.p.with = b.p.with >= 0 ? to[b.p.with] : b.p.with; };
    for (int k = 0; k < n; ++k) {
        if (seen[k] != 0) {
            continue;
        }
        // the runner goes `ahead` steps before the cycle's walk, and stops where the cycle closes
        int runner = k;
        bool closed = false;
        const auto run = [&] {
            if (!closed) {
                runner = to[runner];
                fetch(&a[runner].s);
                fetch(&a[runner].p);
                closed = runner == k;
            }
        };
        for (int m = 0; m < ahead; ++m) {
            run();
        }
        body carried = a[k];
        int carriedown = own[k];
        renamed(carried);
        int at = k;
        do {
            seen[at] = 1;
            at = to[at];
            std::swap(carried, a[at]);
            std::swap(carriedown, own[at]);
            if (at != k) {
                renamed(carried);
            }
            run();
        } while (at != k);
    }
}

// Every sphere stands at `now` after an interval; the arrays must hold exactly that state.
// Compared without a branch per sphere: they nearly always do.
bool eventdriven::holds() const {
    if (!loaded) {
        return false;
    }
    int differ = 0;
    for (int i = 0; i < n; ++i) {
        const sphere& p = s[i];
        const double t = now - p.t;
        const int o = ident[i];
        differ |= static_cast<int>(p.r[0] + p.v[0] * t != out.x[o]) |
                  static_cast<int>(p.r[1] + p.v[1] * t != out.y[o]) |
                  static_cast<int>(p.r[2] + p.v[2] * t != out.z[o]) |
                  static_cast<int>(p.v[0] != out.vx[o]) | static_cast<int>(p.v[1] != out.vy[o]) |
                  static_cast<int>(p.v[2] != out.vz[o]);
    }
    return differ == 0;
}

// The same flight as fly(), on copies: writing the state out leaves the engine's own as it
// was, so that the run goes on the same whether or not anyone looks.
void eventdriven::publish() const {
    for (int i = 0; i < n; ++i) {
        const sphere& p = s[i];
        const double t = now - p.t;
        const int o = ident[i];
        out.x[o] = p.r[0] + p.v[0] * t;
        out.y[o] = p.r[1] + p.v[1] * t;
        out.z[o] = p.r[2] + p.v[2] * t;
        out.vx[o] = p.v[0];
        out.vy[o] = p.v[1];
        out.vz[o] = p.v[2];
    }
}

void eventdriven::fly(int i) {
    sphere& p = s[i];
    const double t = now - p.t;
    p.r[0] = p.r[0] + p.v[0] * t;
    p.r[1] = p.r[1] + p.v[1] * t;
    p.r[2] = p.r[2] + p.v[2] * t;
    p.t = now;
}

// The earliest instant at which a centre moving at v from c reaches the plane R inside the
// wall it moves towards, over the three axes. Walls are coded 2 axis + side. The wall z = lz
// moves at u: it is met while v_z > u, and one moving in can be met by a sphere that moves
// towards the floor as well.
eventdriven::candidate eventdriven::wallcontact(int i, const double (&slow)[3]) const {
    const sphere& p = s[i];
    const double* const c = p.r;
    const double* const v = p.v;
    candidate best{never, -1, 0};
    const auto take = [&](double t, int code) {
        t = t > 0.0 ? t : 0.0;
        if (now + t < best.when) {
            best = {now + t, -1 - code, 0};
        }
    };
    for (int a = 0; a < 2; ++a) {
        if (v[a] > 0) {
            take((length[a] - radius - c[a]) * slow[a], 2 * a + 1);
        } else if (v[a] < 0) {
            take((radius - c[a]) * slow[a], 2 * a);
        }
    }
    const double u = pistonu;
    if (u == 0) {
        if (v[2] > 0) {
            take((pistonz - radius - c[2]) * slow[2], 5);
        } else if (v[2] < 0) {
            take((radius - c[2]) * slow[2], 4);
        }
        return best;
    }
    if (v[2] > u) {
        take((piston() - radius - c[2]) / (v[2] - u), 5);
    }
    if (v[2] < 0) {
        take((radius - c[2]) * slow[2], 4);
    }
    return best;
}

// Contacts of i (flown to now) with the spheres of the cells at the given offsets from its
// own, each sphere flown there on the fly. The pair closes in when b = dr . dv < 0, and
// touches after the smaller root of |dr + dv t| = sigma, taken in the form
// c / (sqrt(b^2 - dv^2 c) - b) that keeps its digits; c < 0 is an overlap of rounding: contact
// now. In two passes over a batch of candidates, since a chain of cells and spheres and a
// branch per candidate (closing in or not is as good as random) cost far more than the
// arithmetic: the cells' lists are walked first, collecting candidates; earliest() then times
// those that can meet before the plan so far and takes the earliest, in the order walked.
// A function of its own, and not inlined into predict(), where it was 2 % slower at
// eta = 0.2.
template <int many>
[[gnu::noinline]] void eventdriven::meet(int i, const int (&offsets)[many], bool rows,
                                         candidate& best) const {
    const int cell = plans[i].cell;
    const std::uint32_t held = holding(cell, offsets, rows);
    if (held != 0) {
        meetheld(i, cell, offsets, held, best);
    }
}

// The cells at the given offsets from `cell` that hold a sphere, a bit each in the order of the
// offsets, from the cells' bits and without a branch: in a thin gas most cells are empty, and
// which are is as good as random.
template <int many>
std::uint32_t eventdriven::holding(int cell, const int (&offsets)[many], bool rows) const {
    std::uint32_t held = 0;
    if (rows) {
        // three cells in a row along x at a time, their three bits read at once
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bit k of a word in byte k / 8");
        const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(filled.data());
        for (int k = 0; k < many; k += 3) {
            const int c = cell + offsets[k];
            std::uint64_t w;
            std::memcpy(&w, bytes + (static_cast<unsigned>(c) >> 3), sizeof w);
            held |= (static_cast<std::uint32_t>(w >> (c & 7)) & 7u) << k;
        }
    } else {
        const std::uint64_t* const bits = filled.data();
        for (int k = 0; k < many; ++k) {
            const int c = cell + offsets[k];
            held |= static_cast<std::uint32_t>(bits[static_cast<unsigned>(c) >> 6] >> (c & 63) & 1)
                    << k;
        }
    }
    return held;
}

// Contacts of i with the spheres of the cells `held` marks among the offsets from its cell, as
// meet() takes them; inlined into crossover(), which calls it only for a face that holds a sphere.
template <int many>
[[gnu::always_inline]] inline void
eventdriven::meetheld(int i, int cell, const int (&offsets)[many], std::uint32_t held,
                      candidate& best) const {
    int who[batch];
    int found = 0;
    const auto settle = [&] {
        if (found > 0) {
            earliest(i, who, found, best);
        }
        found = 0;
    };
    const int* const first = head.data();
    const spheres all = s;
    for (; held != 0; held &= held - 1) {
        int j = first[cell + offsets[__builtin_ctz(held)]];
        do {
            who[found] = j;
            found += static_cast<int>(j != i);
            if (found == batch) {
                settle();
            }
            j = all[j].next;
        } while (j >= 0);
    }
    settle();
}

// The earliest of the contacts whose bits are set in `meets` (b, c and the discriminant at
// the bit's place in bs, cs and ds, the partner in who), if earlier than `best`, without a
// branch on which is earlier: that is as good as random. Two partners at the same instant: the
// lower own number. `screened`: a partner whose own plan comes first is passed over, since it
// meets i from its side once that plan is carried out (the neighbour lists' rule).
template <bool screened>
inline void eventdriven::earliestof(std::uint64_t meets, const double* bs, const double* cs,
                                    const double* ds, const int* who, candidate& best) const {
    double bw = best.when;
    int bwith = best.with;
    for (; meets != 0; meets &= meets - 1) {
        const int k = __builtin_ctzll(meets);
        const double c = cs[k];
        const double at = now + (c > 0.0 ? c / (simd::root(ds[k]) - bs[k]) : 0.0);
        const int j = who[k];
        bool take = at < bw;
        if (at == bw) {
            take = bwith >= 0 && ident[j] < ident[bwith];
        }
        if constexpr (screened) {
            take = take && at <= plans[j].when;
        }
        bw = take ? at : bw;
        bwith = take ? j : bwith;
    }
    if (bwith != best.with || bw != best.when) {
        best = {bw, bwith, s[bwith].hits};
    }
}

// The earliest contact of i (flown to now) with the `found` candidates of `who` (at most a
// batch), if earlier than `best`: b, c and the discriminant of every pair first, two at a time
// in the lanes of a vector and without a branch, with a bit for each pair that closes in on a
// path coming within sigma and might meet no later than `best`; then the square roots and
// divisions of those alone, the costliest part, and the earliest of them in the order
// collected. A pair that closes in meets after c / (sqrt(b^2 - dv^2 c) - b) >= c / (-2 b), so
// one with c > -2 b (best - now) meets later: on a crossing about three batches in four hold
// none that might. A margin of 10^-9 of the instants covers the rounding of the contact's
// instant: a pair passed over would never have been taken. The contacts are timed so, and not
// all of them in the lanes, since most pairs pass each other: the branches on the few that
// meet cost less than the roots and divisions of the rest, whose latency held up the events
// after.
void eventdriven::earliest(int i, const int* who, int found, candidate& best) const {
    using simd::pair;
    using simd::splat;
    alignas(16) double bs[batch], cs[batch], ds[batch];
    const sphere& p = s[i];
    const spheres all = s;
    const pair r[3] = {splat(p.r[0]), splat(p.r[1]), splat(p.r[2])};
    const pair v[3] = {splat(p.v[0]), splat(p.v[1]), splat(p.v[2])};
    const pair t0 = splat(now), s2 = splat(sigma2);
    const double ahead = best.when - now;
    const pair within = splat(ahead + 1e-9 * (ahead + std::fabs(now)));
    std::uint64_t meets = 0;
    for (int k = 0; k < found; k += 2) {
        const approach q =
            approaching(r, v, t0, s2, all[who[k]], all[who[k + 1 < found ? k + 1 : k]]);
        simd::store(bs + k, q.b);
        simd::store(cs + k, q.c);
        simd::store(ds + k, q.disc);
        const pair bound = (splat(-2.0) * q.b) * within;
        meets |= static_cast<std::uint64_t>(simd::closing(q.b, q.disc) &
                                            simd::pairbits(simd::pairmask(q.c <= bound)))
                 << k;
    }
    if (found % 2 != 0) { // the lane beside the last repeats it
        meets &= ~(std::uint64_t{1} << found);
    }
    earliestof<false>(meets, bs, cs, ds, who, best);
}

// Contacts of i (flown to now) with the spheres of its list, a batch at a time: first b, c and
// the discriminant of every pair, two at a time in the lanes of a vector and without a branch,
// with a bit for each that closes in on a path coming within sigma (a quarter of the list in a
// dense gas); then the square roots and divisions of those alone, the costliest part, and the
// earliest of them in the order listed. Each lane is rounded as earliest() rounds it.
void eventdriven::meetlisted(int i, const int* list, int many, candidate& best) const {
    using simd::pair;
    using simd::splat;
    alignas(16) double bs[batch], cs[batch], ds[batch];
    const sphere& p = s[i];
    const spheres all = s;
    const pair r[3] = {splat(p.r[0]), splat(p.r[1]), splat(p.r[2])};
    const pair v[3] = {splat(p.v[0]), splat(p.v[1]), splat(p.v[2])};
    const pair t0 = splat(now), s2 = splat(sigma2);
    for (int from = 0; from < many; from += batch) {
        const int count = std::min(batch, many - from);
        const int* const w = list + from;
        std::uint64_t meets = 0;
        for (int k = 0; k < count; k += 2) {
            const approach q =
                approaching(r, v, t0, s2, all[w[k]], all[w[k + 1 < count ? k + 1 : k]]);
            simd::store(bs + k, q.b);
            simd::store(cs + k, q.c);
            simd::store(ds + k, q.disc);
            meets |= static_cast<std::uint64_t>(simd::closing(q.b, q.disc)) << k;
        }
        if (count % 2 != 0) { // the lane beside the last repeats it
            meets &= ~(std::uint64_t{1} << count);
        }
        earliestof<true>(meets, bs, cs, ds, w, best);
    }
}

// The instant i's centre (flown to now) reaches the edge of its shell: the positive root of
// |d + v t| = stray with d its distance from the shell's centre, in the form that keeps its
// digits. A centre a hair outside by rounding leaves at once (the root is then no number).
double eventdriven::leaving(int i) const {
    const sphere& p = s[i];
    const double* const c = home.data() + 3 * static_cast<std::size_t>(i);
    const double dx = p.r[0] - c[0], dy = p.r[1] - c[1], dz = p.r[2] - c[2];
    const double b = dx * p.v[0] + dy * p.v[1] + dz * p.v[2];
    const double v2 = p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2];
    if (v2 == 0) {
        return never;
    }
    const double c2 = dx * dx + dy * dy + dz * dz - stray * stray;
    const double root = std::sqrt(b * b - v2 * c2);
    const double t = b > 0 ? -c2 / (b + root) : (root - b) / v2;
    return now + (t > 0.0 ? t : 0.0);
}

// Every list anew from the homes, which are the centres as they stand.
void eventdriven::listall() {
    for (int i = 0; i < n; ++i) {
        std::copy(s[i].r, s[i].r + 3, home.data() + 3 * static_cast<std::size_t>(i));
    }
    std::fill(nearcount.begin(), nearcount.end(), 0);
    for (int i = 0; i < n; ++i) {
        const int many = nearby(i);
        for (int k = 0; k < many; ++k) {
            enlist(i, found[k]);
        }
    }
}

// The spheres whose homes lie within reach of i's, into `found`; returns how many, tested
// without a branch.
int eventdriven::nearby(int i) {
    const std::size_t most = 28 * static_cast<std::size_t>(cellroom);
    if (found.size() < most) {
        found.resize(most);
    }
    int* const into = found.data();
    // the places of the 27 cells gathered in a row first, each cell's whole room copied and
    // only its entries kept: a loop over each cell's entries would end at a different count
    // in every cell, a branch as good as random
    const int cell = plans[i].cell;
    const int* const rooms = occupant.data();
    int gathered = 0;
    for (const int off : around) {
        const int* const w = rooms + static_cast<std::size_t>(cellroom) * (cell + off);
        for (int k = 0; k < cellroom; k += 4) {
            simd::store(into + gathered + k, simd::load<simd::ints>(w + k));
        }
        gathered += occupied[cell + off];
    }
    const double* const all = home.data();
    const double* const c = all + 3 * static_cast<std::size_t>(i);
    const double cx = c[0], cy = c[1], cz = c[2];
    int m = 0;
    for (int k = 0; k < gathered; ++k) {
        const int j = into[k];
        const double* const d = all + 3 * static_cast<std::size_t>(j);
        const double dx = cx - d[0], dy = cy - d[1], dz = cz - d[2];
        into[m] = j;
        m += static_cast<int>(dx * dx + dy * dy + dz * dz < reach2) & static_cast<int>(j != i);
    }
    return m;
}

// i's centre has reached the edge of its shell: its shell is centred where it stands, it
// leaves the lists of the neighbours it no longer reaches and joins those of the new ones.
// Its plan so far stays valid, since its velocity is unchanged; it is met with the new list.
void eventdriven::relist(int i) {
    fly(i);
    if (marked > 0xfffffff0u) {
        std::fill(mark.begin(), mark.end(), 0u);
        marked = 0;
    }
    marked += 2; // old neighbours carry `marked`, those found again `marked + 1`
    const unsigned old = marked, again = marked + 1;
    unsigned* const marks = mark.data();
    // the old list is gone over once more below: kept aside, since the new one takes its room
    const int before = nearcount[i];
    std::vector<int>& olds = scratch;
    olds.assign(near.begin() + static_cast<std::ptrdiff_t>(room) * i,
                near.begin() + static_cast<std::ptrdiff_t>(room) * i + before);
    for (const int j : olds) {
        marks[j] = old;
    }
    double* const c = home.data() + 3 * static_cast<std::size_t>(i);
    std::copy(s[i].r, s[i].r + 3, c);
    const int cell = (cellof(c[0], 0) + 1) * stride[0] + (cellof(c[1], 1) + 1) * stride[1] +
                     (cellof(c[2], 2) + 1) * stride[2];
    if (cell != plans[i].cell) {
        unhouse(i);
        plans[i].cell = cell;
        house(i);
    }
    const int many = nearby(i);
    while (many > room) {
        widenlists();
    }
    std::copy_n(found.data(), many, near.data() + static_cast<std::size_t>(room) * i);
    nearcount[i] = many;
    int fresh = 0; // the newcomers, kept in `found` before the rest
    for (int k = 0; k < many; ++k) {
        const int j = found[k];
        if (marks[j] == old) {
            marks[j] = again;
        } else {
            enlist(j, i);
            found[fresh++] = j;
        }
    }
    for (const int j : olds) {
        if (marks[j] == old) {
            unlist(j, i);
        }
    }
    plan& e = plans[i];
    candidate best{e.when, e.with, e.withhits};
    meetlisted(i, found.data(), fresh, best);
    e.when = best.when;
    e.with = best.with;
    e.withhits = best.withhits;
    shellcrossing(i);
    tally.relists += 1;
    setkey(i, key(e));
}

// i into the cell of its home, which grows all cells' room if it is full.
void eventdriven::house(int i) {
    const int c = plans[i].cell;
    if (occupied[c] == cellroom) {
        const int wider = 2 * cellroom;
        largevector<int> more(static_cast<std::size_t>(wider) * occupied.size());
        for (std::size_t k = 0; k < occupied.size(); ++k) {
            std::copy_n(occupant.data() + static_cast<std::size_t>(cellroom) * k, occupied[k],
                        more.data() + static_cast<std::size_t>(wider) * k);
        }
        occupant.swap(more);
        cellroom = wider;
    }
    occupant[static_cast<std::size_t>(cellroom) * c + occupied[c]++] = i;
}

// i out of its cell; the cell's last entry takes its place.
void eventdriven::unhouse(int i) {
    const int c = plans[i].cell;
    int* const w = occupant.data() + static_cast<std::size_t>(cellroom) * c;
    int k = 0;
    while (w[k] != i) {
        ++k;
    }
    w[k] = w[--occupied[c]];
}

void eventdriven::enlist(int i, int j) {
    if (nearcount[i] == room) {
        widenlists();
    }
    near[static_cast<std::size_t>(room) * i + nearcount[i]++] = j;
}

// j leaves i's list; the last entry takes its place.
void eventdriven::unlist(int i, int j) {
    int* const list = near.data() + static_cast<std::size_t>(room) * i;
    int k = 0;
    while (list[k] != j) {
        ++k;
    }
    list[k] = list[--nearcount[i]];
}

// Twice the room for every list: a list outgrew its room.
void eventdriven::widenlists() {
    const int wider = 2 * room;
    largevector<int> more(static_cast<std::size_t>(wider) * n);
    for (int i = 0; i < n; ++i) {
        std::copy_n(near.data() + static_cast<std::size_t>(room) * i, nearcount[i],
                    more.data() + static_cast<std::size_t>(wider) * i);
    }
    near.swap(more);
    room = wider;
}

// The lists follow their spheres to their new places `to`, and name the new places.
void eventdriven::carrylists(const std::vector<int>& to) {
    for (int k = 0; k < n; ++k) {
        int* const list = near.data() + static_cast<std::size_t>(room) * k;
        for (int l = 0; l < nearcount[k]; ++l) {
            list[l] = to[list[l]];
        }
    }
    std::vector<char> seen;
    permuterows(near, static_cast<std::size_t>(room), to, seen);
    permuterows(home, 3, to, seen);
    permute(nearcount, to, seen);
}

// The next crossing of a cell face across one axis: the face its cell has on the side it
// moves towards, if a cell lies beyond it.
void eventdriven::crossingalong(int i, int a, double slow) {
    const sphere& p = s[i];
    const double c = p.r[a];
    const double v = p.v[a];
    plan& e = plans[i];
    const int cell = e.at[a];
    // the face from the direction without a branch on it, which is as good as random
    const int up = static_cast<int>(v > 0);
    const bool beyond = up != 0 ? cell + 1 < count[a] : v < 0 && cell > 0;
    const double reached = ((cell + up) * width[a] - c) * slow;
    const double t = beyond ? reached : std::numeric_limits<double>::infinity();
    e.crossat[a] = now + (t > 0.0 ? t : 0.0);
}

// The next crossing: the earliest over the three axes.
double eventdriven::crossing(const plan& e) {
    return std::min(std::min(e.crossat[0], e.crossat[1]), e.crossat[2]);
}

// The instant of the plan's next event.
double eventdriven::key(const plan& e) {
    return std::min(e.when, crossing(e));
}

// Everything i can meet from now on with its present velocity: the 27 cells and the next
// crossing, or its list and the edge of its shell; walls only if its path to the earliest
// contact leaves the box's planes, and the shell's edge only if that path leaves the shell.
// On a tie a wall comes first. i must be flown to now.
void eventdriven::predict(int i) {
    plan& e = plans[i];
    const sphere& p = s[i];
    // 1 / v along each axis, so that the walls and crossings need no division each; a list
    // needs them for the walls alone
    double slow[3] = {};
    const auto slowness = [&] {
        slow[0] = 1.0 / p.v[0];
        slow[1] = 1.0 / p.v[1];
        slow[2] = 1.0 / p.v[2];
    };
    candidate best{never, -1, 0};
    if (listed) {
        meetlisted(i, near.data() + static_cast<std::size_t>(room) * i, nearcount[i], best);
    } else {
        slowness();
        meet(i, around, true, best);
    }
    if (!clearofwalls(i, best.when)) {
        if (listed) {
            slowness();
        }
        const candidate wall = wallcontact(i, slow);
        if (wall.when <= best.when) {
            best = wall;
        }
    }
    e.when = best.when;
    e.with = best.with;
    e.withhits = best.withhits;
    if (listed) {
        shellcrossing(i);
        return;
    }
    for (int a = 0; a < 3; ++a) {
        crossingalong(i, a, slow[a]);
    }
}

// Whether i's centre (flown to now) stays inside the planes R from the walls until t, which
// it does if it is inside them at t: its path is straight, and the piston's plane moves
// evenly. False for t never.
bool eventdriven::clearofwalls(int i, double t) const {
    const sphere& p = s[i];
    const double d = t - now;
    const double x = p.r[0] + p.v[0] * d, y = p.r[1] + p.v[1] * d, z = p.r[2] + p.v[2] * d;
    const double top = pistonz + pistonu * (t - pistonat) - radius;
    const int within = static_cast<int>(x > radius) & static_cast<int>(x < length[0] - radius) &
                       static_cast<int>(y > radius) & static_cast<int>(y < length[1] - radius) &
                       static_cast<int>(z > radius) & static_cast<int>(z < top);
    return within != 0;
}

// On neighbour lists a plan's one crossing: the edge of i's shell, where its list must be made
// anew, unless its planned event comes first.
void eventdriven::shellcrossing(int i) {
    plan& e = plans[i];
    e.crossat[0] = inshell(i, e.when) ? never : leaving(i);
    e.crossat[1] = never;
    e.crossat[2] = never;
}

// Whether i's centre (flown to now) is still inside its shell at t, and so all the way
// there. False for t never.
bool eventdriven::inshell(int i, double t) const {
    const sphere& p = s[i];
    const double* const c = home.data() + 3 * static_cast<std::size_t>(i);
    const double d = t - now;
    const double dx = p.r[0] + p.v[0] * d - c[0], dy = p.r[1] + p.v[1] * d - c[1],
                 dz = p.r[2] + p.v[2] * d - c[2];
    return dx * dx + dy * dy + dz * dz < stray * stray;
}

// The order of the queue: the earlier instant, on a tie the lower own number. True if a comes
// after b: the bucket at hand, sorted by it, has its earliest plan at the back. Ties are rare
// enough that the own numbers are looked up only for them.
bool eventdriven::comesafter(const entry& a, const entry& b) const {
    return a.key > b.key || (a.key == b.key && ident[a.place] > ident[b.place]);
}

// The bucket at hand in `soon` into the order of comesafter(), without a branch on which of two
// instants is earlier (that is as good as random): each plan's place in the row is the count of
// plans after it, found by comparing whole vectors of keys. A key is the instant's place in the
// bucket in 2^20 steps, with the plan's place in the bucket below it, so that no two are equal;
// plans that fall into one step, or come out of order by rounding, are put right by a pass of
// insertion with the exact order, which finds nothing to do nearly every time.
void eventdriven::sortbucket() {
    constexpr int most = 64;
    const int many = static_cast<int>(soon.size());
    entry* const e = soon.data();
    if (many > most) {
        std::sort(e, e + many, [this](const entry& a, const entry& b) { return comesafter(a, b); });
        return;
    }
    alignas(16) int key[most];
    const double start = static_cast<double>(current);
    for (int k = 0; k < many; ++k) {
        double f = (e[k].key - base) * inverse - start;
        f = f > 0.0 ? f : 0.0;
        f = f < 1.0 ? f : 1.0;
        key[k] = static_cast<int>(f * 1048576.0) * most + k;
    }
    for (int k = many; k < (many + 3) / 4 * 4; ++k) {
        key[k] = -1; // never after any
    }
    entry sorted[most];
    const int vectors = (many + 3) / 4;
    for (int k = 0; k < many; ++k) {
        const simd::ints mine = {key[k], key[k], key[k], key[k]};
        simd::ints after = {0, 0, 0, 0};
        for (int v = 0; v < 4 * vectors; v += 4) {
            after -= simd::load<simd::ints>(key + v) > mine;
        }
        sorted[after[0] + after[1] + after[2] + after[3]] = e[k];
    }
    std::copy_n(sorted, many, e);
    for (int k = 1; k < many; ++k) {
        for (int m = k; m > 0 && comesafter(e[m], e[m - 1]); --m) {
            std::swap(e[m], e[m - 1]);
        }
    }
}

// A plan into the queue; the sphere's entries from before are left where they are, to be
// passed over when they come up: finding them would cost more.
void eventdriven::setkey(int i, double key) {
    plan& e = plans[i];
    e.queued += 1;
    if (key < never) { // a plan of nothing at all waits outside the queue
        route(entry{key, i, e.queued});
    }
}

// Into `soon` if it falls into the current bucket or before, else into its bucket if that
// lies in the current week, else into its week or, past the calendar's end, the list of later
// ones. The bucket rises with the instant, so every plan in a bucket comes after every plan in
// `soon`. A week's plans go into its buckets when it comes: the few hundred lines of the
// buckets and weeks that plans are added to stay in the caches.
// Inlined into each caller: the call, with its entry passed through memory, cost 1.5 % of the
// rate of a thin gas.
[[gnu::always_inline]] inline void eventdriven::route(entry x) {
    const double day = (x.key - base) * inverse;
    if (day < static_cast<double>(current) + 1.0) {
        // in order from the back, where the plans of the next instants wait
        soon.push_back(x);
        auto k = soon.end() - 1;
        while (k != soon.begin() && comesafter(x, *(k - 1))) {
            *k = *(k - 1);
            --k;
        }
        *k = x;
    } else if (day < static_cast<double>(weekend)) {
        const std::size_t d = static_cast<std::size_t>(day) & (week - 1);
        int& taken = dayfill[d];
        if (taken < dayroom) {
            dayrows[d * dayroom + static_cast<std::size_t>(taken)] = x;
            taken += 1;
        } else {
            overflow[d].push_back(x);
        }
    } else if (day < static_cast<double>(reach)) {
        weeks[static_cast<std::size_t>(day) >> weekbits].push_back(x);
    } else {
        later.push_back(x);
    }
}

// Buckets from the earliest of `live` plans on, which lie `ahead` in all beyond now: as long as
// about `perbucket` events take at the rate last measured (at first, one event per plan in the
// mean time a plan lies ahead), as many as cover `span` (`smallspan`) of those mean times. The
// earliest plan falls into the first bucket however short the buckets are.
void eventdriven::shapecalendar(std::size_t live, double ahead, double earliest) {
    const double plans = static_cast<double>(live);
    double events = rate;
    if (!(events > 0) && plans > 0 && ahead > 0) {
        events = plans * plans / ahead;
    }
    const double width = events > 0 ? perbucket / events : 1.0;
    inverse = width > 0 && width < never ? 1.0 / width : 1.0;
    const bool small = n < cached;
    const double covered = small ? smallspan : span;
    reach = static_cast<std::size_t>(std::max(1.0, std::min(covered * plans / perbucket, 1e8)));
    // a power of two, so that a bucket's place in its week and its week take no division
    week = 1;
    weekbits = 0;
    while (week < std::min(reach, small ? smallweekdays : weekdays)) {
        week *= 2;
        weekbits += 1;
    }
    reach = (reach + week - 1) / week * week;
    if (dayfill.size() < week) {
        dayrows.resize(week * dayroom);
        dayfill.resize(week, 0);
        overflow.resize(week);
    }
    if (weeks.size() < reach / week) {
        weeks.resize(reach / week);
    }
    base = live > 0 ? earliest : now;
    current = 0;
    weekend = week;
    popped = 0;
    shapedat = now;
}

// The calendar has run out: everything left is in `later`. A new calendar from now on, shaped
// by the rate of events the old one saw; false if nothing is left.
bool eventdriven::rewind() {
    spare.clear();
    double ahead = 0, earliest = never;
    for (const entry& x : later) {
        if (plans[x.place].queued == x.stamp) {
            spare.push_back(x);
            ahead += x.key - now;
            earliest = std::min(earliest, x.key);
        }
    }
    later.clear();
    if (popped > 0 && now > shapedat) {
        rate = popped / (now - shapedat);
    }
    shapecalendar(spare.size(), ahead, earliest);
    for (const entry& x : spare) {
        route(x);
    }
    return !spare.empty();
}

// Each plan of the day's bucket, in no particular order: the bucket is sorted when it comes.
template <class F>
void eventdriven::eachofday(std::size_t day, F f) const {
    const entry* const row = dayrows.data() + day * dayroom;
    for (int k = 0; k < dayfill[day]; ++k) {
        f(row[k]);
    }
    for (const entry& x : overflow[day]) {
        f(x);
    }
}

void eventdriven::clearday(std::size_t day) {
    dayfill[day] = 0;
    overflow[day].clear();
}

// The earliest plan that still holds, at the end of `soon`; null if there is none. A bucket is
// taken into `soon` as a whole and sorted, the lines of its spheres fetched all at once first: they
// are read when their events come, and the fetches of one bucket wait for the memory together.
const eventdriven::entry* eventdriven::first() {
    for (;;) {
        while (!soon.empty()) {
            const entry& top = soon.back();
            if (plans[top.place].queued == top.stamp) {
                return &top;
            }
            soon.pop_back();
        }
        if (current + 1 < weekend) {
            // stage k of the fetches ahead on the bucket stages - 1 - k ahead; a small gas takes
            // the first alone, two buckets ahead
            const int stages = listed ? 4 : 3;
            current += 1;
            const std::size_t day = current & (week - 1);
            eachofday(day, [&](const entry& x) {
                if (plans[x.place].queued == x.stamp) {
                    soon.push_back(x);
                    if (farahead) {
                        lookahead(x, stages - 1);
                    }
                }
            });
            clearday(day);
            sortbucket();
            for (int stage = farahead ? stages - 2 : 0; stage >= 0; --stage) {
                const std::size_t b =
                    current + static_cast<std::size_t>(farahead ? stages - 1 - stage : 2);
                if (b < weekend) {
                    eachofday(b & (week - 1), [&](const entry& x) { lookahead(x, stage); });
                }
            }
        } else if (weekend < reach) {
            std::vector<entry>& coming = weeks[weekend >> weekbits];
            weekend += week;
            for (const entry& x : coming) {
                route(x);
            }
            coming.clear();
        } else if (!rewind()) {
            return nullptr;
        }
    }
}

// The memory an event of the queue will read, fetched ahead in stages one bucket apart, each
// reading what the one before fetched: the sphere and its plan; the partner and the cells or
// list of the prediction to come; the spheres those hold. On neighbour lists a fourth stage
// follows the partner's own prediction, its list a stage behind the sphere's (the partner's
// cells cost more to read than the waits they spared), and a list made anew has its cells'
// rooms and homes fetched.
void eventdriven::lookahead(const entry& x, int stage) const {
    const int i = x.place;
    if (stage == 0) {
        fetch(&plans[i]);
        fetch(&s[i]);
        return;
    }
    const plan& e = plans[i];
    if (e.queued != x.stamp) {
        return;
    }
    const sphere& p = s[i];
    const double next = crossing(e);
    const bool crossing = next <= e.when;
    const int j = !crossing && e.with >= 0 ? e.with : -1;
    if (stage == 1 && j >= 0) {
        fetch(&s[j]);
        fetch(&plans[j]);
    }
    if (listed) {
        // the partner, predicted anew too, a stage behind
        const bool both = j >= 0 && stage >= 2 && s[j].hits == e.withhits;
        for (const int k : {i, both ? j : -1}) {
            if (k < 0 || (k == i && stage == 3)) {
                continue;
            }
            const int* const list = near.data() + static_cast<std::size_t>(room) * k;
            if (stage - (k == j ? 1 : 0) == 1) {
                fetch(list);
                fetch(list + room - 1);
                fetch(&nearcount[k]);
                fetch(&home[3 * static_cast<std::size_t>(k)]);
            } else {
                const int many = std::min(nearcount[k], room);
                for (int m = 0; m < many; ++m) {
                    fetch(&s[list[m]]);
                }
            }
        }
        // a centre at the edge of its shell makes its list anew from the homes in the 27 cells
        // around its own home's, which it has not left by much
        if (crossing && stage <= 2) {
            for (const int off : around) {
                const int cell = e.cell + off;
                const auto c = static_cast<std::size_t>(cell);
                const int* const w = occupant.data() + static_cast<std::size_t>(cellroom) * c;
                if (stage == 1) {
                    fetch(w);
                    fetch(w + cellroom - 1);
                    fetch(&occupied[c]);
                } else {
                    const int many = std::min(occupied[c], cellroom);
                    for (int m = 0; m < many; ++m) {
                        fetch(&home[3 * static_cast<std::size_t>(w[m])]);
                    }
                }
            }
        }
        return;
    }
    // the cells a crossing brings into reach, or the 27 around a sphere whose velocity changes
    const int* offsets = around;
    int many = 27;
    int cell = e.cell;
    if (crossing) {
        const int a = e.crossat[0] == next ? 0 : e.crossat[1] == next ? 1 : 2;
        const int up = p.v[a] > 0 ? 1 : 0;
        cell += (2 * up - 1) * stride[a];
        offsets = face[2 * a + up];
        many = 9;
    }
    if (crossing) { // it leaves the list of its cell, followed from the head, for the next's
        if (stage == 1) {
            fetch(&head[static_cast<std::size_t>(e.cell)]);
            fetch(&head[static_cast<std::size_t>(cell)]);
        } else {
            const int h = head[static_cast<std::size_t>(e.cell)];
            fetch(&s[h >= 0 ? h : i]);
        }
    }
    // an empty cell, known from its bit, fetches the lines of i's own cell or of i again,
    // which costs less than a branch that is as good as random
    const std::uint64_t* const bits = filled.data();
    for (int k = 0; k < many; ++k) {
        const int c = cell + offsets[k];
        const bool held = (bits[static_cast<unsigned>(c) >> 6] >> (c & 63) & 1) != 0;
        const int* const h = head.data() + (held ? c : e.cell);
        if (stage == 1) {
            fetch(h);
        } else {
            fetch(&s[*h >= 0 ? *h : i]);
        }
    }
}

// The queue anew from every sphere's plan.
void eventdriven::requeue() {
    soon.clear();
    later.clear();
    for (std::size_t d = 0; d < dayfill.size(); ++d) {
        clearday(d);
    }
    for (std::vector<entry>& w : weeks) {
        w.clear();
    }
    std::size_t live = 0;
    double ahead = 0, earliest = never;
    for (int k = 0; k < n; ++k) {
        const double at = key(plans[k]);
        if (at < never) {
            live += 1;
            ahead += at - now;
            earliest = std::min(earliest, at);
        }
    }
    shapecalendar(live, ahead, earliest);
    for (int k = 0; k < n; ++k) {
        setkey(k, key(plans[k]));
    }
}

// For equal masses the pair exchanges the parts of its velocities along dr: with
// b = dr . (v_i - v_j) < 0, v_i -= (b / dr^2) dr and v_j += (b / dr^2) dr. i receives the
// momentum -m (b / dr^2) dr, so r_ij . dp_i = -m b.
void eventdriven::collide(int i, int j) {
    fly(i);
    fly(j);
    sphere& p = s[i];
    sphere& q = s[j];
    const double dx = p.r[0] - q.r[0], dy = p.r[1] - q.r[1], dz = p.r[2] - q.r[2];
    const double before = p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2] +
                          (q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2]);
    const double b = dx * (p.v[0] - q.v[0]) + dy * (p.v[1] - q.v[1]) + dz * (p.v[2] - q.v[2]);
    const double f = b / (dx * dx + dy * dy + dz * dz);
    p.v[0] = p.v[0] - f * dx;
    p.v[1] = p.v[1] - f * dy;
    p.v[2] = p.v[2] - f * dz;
    q.v[0] = q.v[0] + f * dx;
    q.v[1] = q.v[1] + f * dy;
    q.v[2] = q.v[2] + f * dz;
    const double after = p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2] +
                         (q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2]);
    // The pair now moves apart as fast as it closed in, to the rounding of the velocities, some
    // 1e-16 of the faster sphere's speed. One that closed in slower than that (a sphere a thermal
    // wall far colder than the gas sent back, grazed by a fast one) can lose the faster sphere's
    // share, less than half the reversal left: the pair does not move apart. Met so once, it can
    // be parted by the wall's next draw; met so again at the same instant, nothing but the
    // draws has changed between, only a draw faster than that rounding parts the pair, and from
    // a wall this cold it may never come while the clock stands still. The run ends there.
    const double apart = dx * (p.v[0] - q.v[0]) + dy * (p.v[1] - q.v[1]) + dz * (p.v[2] - q.v[2]);
    if (!(apart > -0.5 * b)) {
        const int first = std::min(ident[i], ident[j]), second = std::max(ident[i], ident[j]);
        if (unresolvedat == now && unresolvedpair[0] == first && unresolvedpair[1] == second) {
            const double faster = std::max(p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2],
                                           q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2]);
            throw unresolved(-b / std::sqrt(dx * dx + dy * dy + dz * dz), std::sqrt(faster));
        }
        unresolvedat = now;
        unresolvedpair[0] = first;
        unresolvedpair[1] = second;
    }
    energy = energy + (after - before) * mass * 0.5;
    p.hits += 1;
    q.hits += 1;
    tally.collisions += 1;
    tally.virial += -mass * b;
    if (watching && inside(0.5 * (p.r[0] + q.r[0]), lo[0], hi[0]) &&
        inside(0.5 * (p.r[1] + q.r[1]), lo[1], hi[1]) &&
        inside(0.5 * (p.r[2] + q.r[2]), lo[2], hi[2])) {
        tally.middlehits += 1;
    }
    predict(i);
    setkey(i, key(plans[i]));
    predict(j);
    setkey(j, key(plans[j]));
}

// Puts the centre on the wall's plane and reverses its component across the wall, in the
// frame of a moving wall; a thermal wall draws the sphere's velocity afresh. The wall at 0 is
// handed a positive tally, the far one a negative, as the time step counts them: the momentum
// the sphere receives, for a wall at rest 2 m times the component it leaves with.
void eventdriven::bounce(int i, int code) {
    fly(i);
    sphere& p = s[i];
    const int a = code / 2, side = code % 2;
    const double u = code == pistonwall ? pistonu : 0.0;
    p.r[a] = side == 0 ? radius : code == pistonwall ? piston() - radius : length[a] - radius;
    double given = 0;
    if ((thermal >> code & 1u) != 0) {
        const double before = p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2];
        const double normal = p.v[a];
        thermalvelocity(*random, kTwall, mass, a, side, u, p.v);
        given = mass * (p.v[a] - normal);
        const double gained =
            0.5 * mass * (p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2] - before);
        tally.work += u * given;
        tally.heat += gained - u * given;
        energy = energy + gained;
    } else {
        const double before = p.v[a];
        p.v[a] = 2 * u - p.v[a];
        given = 2.0 * mass * (p.v[a] - u);
        tally.work += 2.0 * mass * u * (u - before);
        if (u != 0) { // a wall at rest leaves the energy as it was
            energy = energy + (p.v[a] * p.v[a] - before * before) * mass * 0.5;
        }
    }
    tally.wall[a][side] += given;
    tally.bounces += 1;
    tally.hits[a][side] += 1;
    p.hits += 1;
    if (watching) {
        const int b = (a + 1) % 3, d = (a + 2) % 3;
        if (inside(p.r[b], lo[b], hi[b]) && inside(p.r[d], lo[d], hi[d])) {
            tally.middlewall[a] += std::fabs(given);
        }
    }
    predict(i);
    setkey(i, key(plans[i]));
}

void eventdriven::setlid(double z) {
    pistonz = z;
    pistonat = now;
    pistonu = 0;
    loaded = false;
}

void eventdriven::drivewalls(double z, double u, unsigned hot, double kT, std::mt19937* g) {
    thermal = hot;
    kTwall = kT;
    random = g;
    // at rest the wall stands exactly where the gas has it, unless the engine does not know it
    // yet (one made anew for a gas whose piston has moved and stopped)
    if (u != pistonu || (u == 0 && z != pistonz)) {
        if (loaded) {
            publish(); // every plan against the old motion is void: planned anew from the present
        }
        pistonz = z;
        pistonat = now;
        pistonu = u;
        loaded = false;
    }
}

// Into the next cell: the spheres of the 9 cells beyond it may now be met. The plan kept so
// far is the earliest over the old neighbourhood and stays valid: the velocity is unchanged.
void eventdriven::crossover(int i) {
    fly(i);
    plan& e = plans[i];
    // the first axis whose crossing is the earliest, without a branch; no crossing is a NaN, so
    // one that is not later than the earliest is the earliest
    const double next = crossing(e);
    const int a = (1 - static_cast<int>(!(e.crossat[0] > next))) *
                  (2 - static_cast<int>(!(e.crossat[1] > next)));
    const double v = s[i].v[a];
    const int up = static_cast<int>(v > 0);
    const int step = 2 * up - 1;
    const int at = e.at[a] + step;
    const int cell = e.cell + step * stride[a];
    // the next face across the same axis, as crossingalong() finds it: the sphere moves
    // across it (v is not 0), so a cell lies beyond it unless this one is the last; first,
    // so that its division is done while the face's memory comes
    const bool beyond = static_cast<unsigned>(at + step) < static_cast<unsigned>(count[a]);
    const double reached = ((at + up) * width[a] - s[i].r[a]) * (1.0 / v);
    // infinity spelled out: clang-tidy 14 takes `never` in a conditional for a narrowing
    const double t = beyond ? reached : std::numeric_limits<double>::infinity();
    e.crossat[a] = now + (t > 0.0 ? t : 0.0);
    // the face's bits read before the move writes the cells' bits: a read of bytes that a store
    // to their word has just written waits for it (the face holds neither cell of the move)
    const std::uint32_t held = holding(cell, face[2 * a + up], a != 0);
    remove(i);
    e.at[a] = at;
    e.cell = cell;
    insert(i);
    // in a thin gas the face is often empty, and the plan then stands as it is
    if (held != 0) {
        candidate best{e.when, e.with, e.withhits};
        meetheld(i, cell, face[2 * a + up], held, best);
        e.when = best.when;
        e.with = best.with;
        e.withhits = best.withhits;
    }
    tally.crossings += 1;
    setkey(i, key(e));
}

// The clock is set back to zero only once it has run a while: shifting every plan costs a
// pass over the spheres, and a clock kept below `restart` keeps the event times' rounding far
// below any length that matters.
bool eventdriven::advance(double interval) {
    constexpr double restart = 1.0;
    // events between two looks at `halt`: some microseconds, and a load in thousands of events
    constexpr int look = 4096;
    if (!loaded) {
        replan();
    }
    const double end = now + interval;
    for (int untillook = look;;) {
        const entry* const top = first();
        if (top == nullptr || !(top->key <= end)) {
            break;
        }
        if (--untillook == 0) {
            untillook = look;
            if (halt != nullptr && halt->load(std::memory_order_relaxed) != 0) {
                return false;
            }
        }
        const int i = top->place;
        now = top->key;
        soon.pop_back();
        popped += 1;
        sincesort += 1;
        const plan& e = plans[i];
        if (crossing(e) <= e.when) {
            if (listed) {
                relist(i);
            } else {
                crossover(i);
            }
        } else if (e.with < 0) {
            bounce(i, -1 - e.with);
        } else if (s[e.with].hits == e.withhits) {
            collide(i, e.with);
        } else {
            tally.stale += 1;
            fly(i);
            predict(i);
            setkey(i, key(plans[i]));
        }
    }
    now = end;
    if (now >= restart) {
        restartclock();
    }
    if (sincesort >= sortevery * n) {
        sortcells();
    }
    return true;
}

// The clock's zero moves to now: every time stamp and plan moves back by the same amount, and
// the queue is made anew.
void eventdriven::restartclock() {
    for (int i = 0; i < n; ++i) {
        s[i].t -= now;
        plan& e = plans[i];
        e.when -= now;
        for (double& c : e.crossat) {
            c -= now;
        }
    }
    pistonat -= now;
    shapedat -= now;
    now = 0;
    unresolvedat = -1;
    requeue();
}
