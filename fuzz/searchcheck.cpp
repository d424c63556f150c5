// The contact search against testing all pairs, on gases made to be hard for it.
//
// The bytes become a gas of 1 to 300 spheres (so that the all-pairs reference stays cheap):
// - a header: the radius, the three box edges and the step, each from a table of awkward
//   values or raw; the number of whole steps; a lattice (a spacing tied to 2R, or not, and
//   an origin);
// - then, while the bytes last, one sphere each: its centre a point of the lattice, a copy of
//   an earlier centre, awkward coordinates or raw doubles, optionally moved a few doubles along
//   one axis; its velocity small and exact, awkward, raw, or the reverse of the last one's.
// Lattice points 2R apart and the copies moved by a double give pairs exactly at reach and
// just beyond it, coincident and nearly coincident centres, and clusters; the tables give
// centres on and beyond the walls, far outside, huge, subnormal, NaN and infinite.
//
// Two gases get the same state. One runs the collision pass through the grid, the other
// through all pairs, and then both run a few whole steps, one with each search; after each,
// every public number of the two gases must have the same bits. A third runs the same pass
// and steps with its arrays kept in cell order, re-sorted every step (as a run keeps a large
// gas), and must have them too once put back in own order.
#include "checks.hpp"

#include "bistabil.hpp"
#include "bytes.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int most = 300; // spheres at most

const double radii[] = {
    0.39,
    std::nextafter(0.39, 1.0),
    std::nextafter(0.39, 0.0),
    0.5,
    0.25,
    1.0,
    0.1,
    1.0 / 3,
    0.125,
    0.0,
    -0.0,
    -0.39,
    1e-9,
    5e-324,
    DBL_MIN,
    1e-160,
    0x1p-511,
    1e154,
    1e300,
    DBL_MAX,
    inf,
    nan,
    6.0,
    60.0,
};
const double edges[] = {
    10.0,  100.0,  1.0,    0.78,  3.9,     2.0, 0.0, -0.0,
    -10.0, 1e-300, 5e-324, 1e300, DBL_MAX, inf, nan, 1e9,
};
const double steps[] = {0.01, 0.01, 0.01, 0.0, -0.01, 1.0, 1e-300, 1e300, inf, nan};
const double speeds[] = {
    0.0,   -0.0,  1.0,    -1.0,    10.0,     -10.0, 0.5,  1e-300, 5e-324,
    1e154, 1e300, -1e300, DBL_MAX, -DBL_MAX, inf,   -inf, nan,    -nan,
};
// Lattice spacings as fractions of 2R: at reach along an axis, a face or a body diagonal.
const double spacings[] = {1.0,  0.5, 0.70710678118654752, 0.57735026918962576, 1.0 / 3,
                           0.25, 2.0, 1.0 + DBL_EPSILON};
// Where a sphere goes from an earlier one, in units of 2R: on it, at reach along an axis,
// along a face or a body diagonal.
const double offsets[][3] = {
    {0, 0, 0},
    {1, 0, 0},
    {0, 1, 0},
    {0, 0, 1},
    {-1, 0, 0},
    {0.70710678118654752, 0.70710678118654752, 0},
    {0.57735026918962576, 0.57735026918962576, 0.57735026918962576},
};
const double absolutespacings[] = {0.0, 1e-160, 5e-324, 1e-9, 1.0, 1e154, 1e300};

struct sphere {
    double r[3];
    double v[3];
};

struct gascase {
    double R = 0.39;
    double box[3] = {10, 10, 100};
    double dt = 0.01;
    int steps = 1;
    double spacing = 0.78;
    double origin[3] = {0, 0, 0};
    std::vector<sphere> spheres;
};

double either(bytes& in, const double* table, std::size_t size) {
    const std::uint8_t choice = in.byte();
    return choice < 200 ? table[choice % size] : in.raw();
}

template <std::size_t K>
double either(bytes& in, const double (&table)[K]) {
    return either(in, table, K);
}

// A coordinate along axis a: at a wall, R inside or beyond it, or far from everything.
double coordinate(bytes& in, const gascase& g, int a) {
    const double R = g.R, L = g.box[a];
    const double table[] = {
        0.0,     -0.0,     R,      -R,     2 * R,   L,
        L - R,   L + R,    L / 2,  5e-324, -5e-324, DBL_MIN,
        1e-160,  1e-300,   1e154,  -1e154, 1e300,   -1e300,
        DBL_MAX, -DBL_MAX, inf,    -inf,   nan,     -nan,
        -1e6,    1e9,      0x1p52, 0x1p53, 0.78,    std::nextafter(0.78, 1.0),
    };
    return either(in, table);
}

double spacing(bytes& in, double R) {
    const std::uint8_t choice = in.byte();
    constexpr std::size_t tied = sizeof spacings / sizeof spacings[0];
    constexpr std::size_t fixed = sizeof absolutespacings / sizeof absolutespacings[0];
    if (choice >= 240) {
        return in.raw();
    }
    if (choice % (tied + fixed) < tied) {
        return 2 * R * spacings[choice % (tied + fixed)];
    }
    return absolutespacings[choice % (tied + fixed) - tied];
}

gascase header(bytes& in) {
    gascase g;
    g.R = either(in, radii);
    for (double& L : g.box) {
        L = either(in, edges);
    }
    g.dt = either(in, steps);
    g.steps = 1 + in.byte() % 4;
    g.spacing = spacing(in, g.R);
    for (int a = 0; a < 3; ++a) {
        g.origin[a] = coordinate(in, g, a);
    }
    return g;
}

// Moves x by up to four doubles either way.
double nudge(double x, int by) {
    for (int s = 0; s < std::abs(by); ++s) {
        x = std::nextafter(x, by > 0 ? inf : -inf);
    }
    return x;
}

void position(bytes& in, const gascase& g, int where, sphere& s) {
    if (where == 0) { // a lattice point
        for (int a = 0; a < 3; ++a) {
            s.r[a] = g.origin[a] + static_cast<std::int8_t>(in.byte()) * g.spacing;
        }
    } else if (where == 1 && !g.spheres.empty()) { // an earlier centre, or one at reach of it
        const sphere& other = g.spheres[in.byte() % g.spheres.size()];
        const double* offset = offsets[in.byte() % (sizeof offsets / sizeof offsets[0])];
        for (int a = 0; a < 3; ++a) {
            // the same coordinate where the offset is 0, whatever R is
            s.r[a] = offset[a] == 0 ? other.r[a] : other.r[a] + 2 * g.R * offset[a];
        }
    } else if (where == 2) {
        for (int a = 0; a < 3; ++a) {
            s.r[a] = coordinate(in, g, a);
        }
    } else {
        for (double& c : s.r) {
            c = in.raw();
        }
    }
}

void velocity(bytes& in, const gascase& g, int how, sphere& s) {
    for (int a = 0; a < 3; ++a) {
        if (how == 0) { // small, and exact in binary
            s.v[a] = static_cast<std::int8_t>(in.byte()) / 8.0;
        } else if (how == 1) {
            s.v[a] = either(in, speeds);
        } else if (how == 2) {
            s.v[a] = in.raw();
        } else { // head-on towards the last sphere, if it sits at the same place
            s.v[a] = g.spheres.empty() ? 0.0 : -g.spheres.back().v[a];
        }
    }
}

gascase decode(bytes& in) {
    gascase g = header(in);
    do {
        const std::uint8_t mode = in.byte();
        sphere s{};
        position(in, g, mode & 3, s);
        if ((mode & 16) != 0) {
            const std::uint8_t by = in.byte();
            s.r[by % 3] = nudge(s.r[by % 3], by / 3 % 9 - 4);
        }
        velocity(in, g, mode >> 2 & 3, s);
        g.spheres.push_back(s);
    } while (!in.empty() && g.spheres.size() < most);
    return g;
}

void lay(bistabil& gas, const gascase& g) {
    for (int i = 0; i < gas.n; ++i) {
        const sphere& s = g.spheres[i];
        gas.r.x[i] = s.r[0];
        gas.r.y[i] = s.r[1];
        gas.r.z[i] = s.r[2];
        gas.v.x[i] = s.v[0];
        gas.v.y[i] = s.v[1];
        gas.v.z[i] = s.v[2];
    }
}

std::uint64_t bitsof(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

std::string differ(const char* what, double grid, double all) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: %a with the grid, %a with all pairs", what, grid, all);
    return line;
}

struct field {
    const char* name;
    double bistabil::*member;
};

// Every number the gas shows: tallies, collision scratch, the collision count, temperature.
const field fields[] = {
    {"py1", &bistabil::py1},   {"px1", &bistabil::px1},   {"pz1", &bistabil::pz1},
    {"Ek", &bistabil::Ek},     {"ex", &bistabil::ex},     {"ey", &bistabil::ey},
    {"ez", &bistabil::ez},     {"v1x", &bistabil::v1x},   {"v1y", &bistabil::v1y},
    {"v1z", &bistabil::v1z},   {"v1px", &bistabil::v1px}, {"v1py", &bistabil::v1py},
    {"v1pz", &bistabil::v1pz}, {"v2x", &bistabil::v2x},   {"v2y", &bistabil::v2y},
    {"v2z", &bistabil::v2z},   {"v2px", &bistabil::v2px}, {"v2py", &bistabil::v2py},
    {"v2pz", &bistabil::v2pz}, {"py2", &bistabil::py2},   {"px2", &bistabil::px2},
    {"pz2", &bistabil::pz2},   {"bum", &bistabil::bum},   {"temp", &bistabil::temp},
    {"vir", &bistabil::vir},
};

std::string compare(const bistabil& grid, const bistabil& all, const std::string& when) {
    for (const field& f : fields) {
        if (bitsof(grid.*f.member) != bitsof(all.*f.member)) {
            return when + ", " + differ(f.name, grid.*f.member, all.*f.member);
        }
    }
    const std::pair<const char*, const std::unique_ptr<double[]> bit::*> arrays[] = {
        {"x", &bit::x}, {"y", &bit::y}, {"z", &bit::z}};
    for (int i = 0; i < grid.n; ++i) {
        for (const auto& a : arrays) {
            const double gr = (grid.r.*a.second)[i], ar = (all.r.*a.second)[i];
            const double gv = (grid.v.*a.second)[i], av = (all.v.*a.second)[i];
            if (bitsof(gr) != bitsof(ar) || bitsof(gv) != bitsof(av)) {
                const bool moved = bitsof(gr) != bitsof(ar);
                const std::string what = std::string(moved ? "position " : "velocity ") + a.first +
                                         " of sphere " + std::to_string(i);
                return when + ", " + differ(what.c_str(), moved ? gr : gv, moved ? ar : av);
            }
        }
    }
    return "";
}

} // namespace

std::string searchcheck(const std::uint8_t* data, std::size_t size) {
    bytes in(data, size);
    const gascase g = decode(in);
    settings s;
    s.particles = static_cast<int>(g.spheres.size());
    s.radius = g.R;
    s.xmax = g.box[0];
    s.ymax = g.box[1];
    s.zmax = g.box[2];
    s.dt = g.dt;
    bistabil grid(s), all(s);
    lay(grid, g);
    lay(all, g);

    grid.changespeed();
    all.changespeedallpairs();
    std::string wrong = compare(grid, all, "after the collision pass");
    all.allpairs = true;
    for (int t = 1; t <= g.steps && wrong.empty(); ++t) {
        grid.step();
        all.step();
        wrong = compare(grid, all, "after step " + std::to_string(t));
    }
    if (wrong.empty() && g.steps > 1) {
        s.resortevery = 1;
        bistabil sorted(s);
        lay(sorted, g);
        sorted.changespeed();
        for (int t = 1; t <= g.steps; ++t) {
            sorted.step();
        }
        sorted.publish();
        wrong = compare(sorted, all, "in cell order, after step " + std::to_string(g.steps));
    }
    return wrong;
}
