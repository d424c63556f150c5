#include "parameters.hpp"

#include "hardspheres.hpp"

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr double smallest = 1e-100;
constexpr double largest = 1e100;
constexpr double mostcount = INT_MAX;
constexpr double mostseed = 4294967295.0;

template <double settings::*field>
double real(const settings& s, int) {
    return s.*field;
}
template <double settings::*field>
void setreal(settings& s, int, double x) {
    s.*field = x;
}
template <int settings::*field>
double count(const settings& s, int) {
    return s.*field;
}
template <int settings::*field>
void setcount(settings& s, int, double x) {
    s.*field = static_cast<int>(x);
}

double edge(const settings& s, int i) {
    return i == 0 ? s.xmax : i == 1 ? s.ymax : s.zmax;
}
void setedge(settings& s, int i, double x) {
    (i == 0 ? s.xmax : i == 1 ? s.ymax : s.zmax) = x;
}
double seed(const settings& s, int) {
    return s.seed;
}
void setseed(settings& s, int, double x) {
    s.seed = static_cast<std::uint32_t>(x);
}

std::string number(double x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

} // namespace

const parameter parameters[] = {
    {"seed", "seed", true, 0, mostseed, 1, false, seed, setseed},
    {"particles", "spheres", true, 1, mostcount, 1, true, count<&settings::particles>,
     setcount<&settings::particles>},
    {"radius", "radius", false, smallest, largest, 1, true, real<&settings::radius>,
     setreal<&settings::radius>},
    {"box", "box edges", false, smallest, largest, 3, false, edge, setedge},
    {"speed", "initial speed", false, smallest, largest, 1, true, real<&settings::speed>,
     setreal<&settings::speed>},
    {"dt", "time step", false, smallest, largest, 1, true, real<&settings::dt>,
     setreal<&settings::dt>},
    {"blocks", "blocks", true, 1, mostcount, 1, false, count<&settings::blocks>,
     setcount<&settings::blocks>},
    {"steps", "steps per block", true, 1, mostcount, 1, false, count<&settings::steps>,
     setcount<&settings::steps>},
    {"settle", "settling blocks", true, 0, mostcount, 1, false, count<&settings::settle>,
     setcount<&settings::settle>},
};
const int parametercount = sizeof parameters / sizeof parameters[0];

const parameter* parameternamed(const std::string& name) {
    for (const parameter& p : parameters) {
        if (name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

std::string allowed(const parameter& p) {
    if (p.whole) {
        return "a whole number from " + std::to_string(static_cast<long long>(p.lo)) + " to " +
               std::to_string(static_cast<long long>(p.hi));
    }
    return "a number from " + number(p.lo) + " to " + number(p.hi);
}

bool allows(const parameter& p, double x) {
    return x >= p.lo && x <= p.hi && (!p.whole || std::floor(x) == x);
}

double tooshortedge(const settings& s) {
    const double diameter = 2 * s.radius;
    for (const double e : {s.xmax, s.ymax, s.zmax}) {
        if (!(e > diameter)) {
            return e;
        }
    }
    return 0;
}

double steplimit(const settings& s) {
    return s.exact ? s.radius / std::numeric_limits<double>::epsilon() : s.radius;
}

std::vector<caution> cautions(const settings& s) {
    std::vector<caution> list;
    const double eta = boxpacking(s.particles, 2 * s.radius, s.xmax, s.ymax, s.zmax);
    if (!s.exact && eta > fluidlimit) {
        list.push_back({parameternamed("radius"), eta, fluidlimit,
                        number(s.particles) + " spheres would fill " + number(100 * eta) +
                            " % of the box, beyond the densest hard-sphere fluid (" +
                            number(100 * fluidlimit) +
                            " %): they overlap, and theory has no value to give"});
    }
    // a sphere with components uniform in [0, V] has an rms speed of V
    const double travel = s.speed * s.dt;
    if (travel > steplimit(s)) {
        list.push_back({parameternamed("dt"), travel, steplimit(s),
                        "a typical sphere moves " + number(travel) + " in one step, more than " +
                            (s.exact ? "2^52 times its radius " + number(s.radius) +
                                           ", which the rounding of the step's time cannot "
                                           "resolve; the step may never end"
                                     : "its radius " + number(s.radius) +
                                           "; the result is then an artefact of the step")});
    }
    return list;
}

std::string commandwarning(const caution& c, const settings& s) {
    return std::string("--") + c.about->name + " " + number(c.about->get(s, 0)) + ": " + c.text;
}
