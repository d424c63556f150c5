// Hostile states: gases the set-up never makes, run through the real step.
//
// Every case spoils a seeded random gas: spheres piled on each other, centres that coincide or
// nearly do, particles far outside the box or at huge coordinates, huge and tiny speeds, and
// NaN or infinite coordinates and velocity components. Each case runs for a block of steps,
// and two gases that combine them run the whole cycle. In the sanitizer build any undefined
// behaviour or bad memory access on the way ends the test. Beyond that, the runs show:
// - the collision passes keep the kinetic energy of the finite particles to rounding. Walls
//   only flip the signs of components and free flight leaves velocities alone, so the change
//   of the sum of v^2 over a step is the collision pass's own;
// - non-finite values stay with the particles that carry them. A NaN or infinite coordinate
//   puts a particle out of reach of every other one, and a NaN velocity never passes the
//   approach test. Only an infinite velocity can hand something on, in the first pass, before
//   its flight takes the carrier to infinity;
// - so a gas that starts finite stays finite.
#include "bistabil.hpp"
#include "gasfixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double huge = std::numeric_limits<double>::max();
constexpr double eps = std::numeric_limits<double>::epsilon();

bool finite(const bistabil& gas, int i) {
    return std::isfinite(gas.r.x[i]) && std::isfinite(gas.r.y[i]) && std::isfinite(gas.r.z[i]) &&
           std::isfinite(gas.v.x[i]) && std::isfinite(gas.v.y[i]) && std::isfinite(gas.v.z[i]);
}

std::vector<bool> carriers(const bistabil& gas) {
    std::vector<bool> c(N);
    for (int i = 0; i < N; ++i) {
        c[i] = !finite(gas, i);
    }
    return c;
}

// Sum of v^2 over the particles that are not carriers, in a wider format so that the sum
// itself adds no rounding worth speaking of.
long double squaredspeeds(const bistabil& gas, const std::vector<bool>& skip) {
    long double sum = 0;
    for (int i = 0; i < N; ++i) {
        if (!skip[i]) {
            sum += static_cast<long double>(gas.v.x[i]) * gas.v.x[i];
            sum += static_cast<long double>(gas.v.y[i]) * gas.v.y[i];
            sum += static_cast<long double>(gas.v.z[i]) * gas.v.z[i];
        }
    }
    return sum;
}

// ---------------------------------------------------------------- ways to spoil a gas

void squeeze(bistabil& gas) { // all of it into the bottom tenth of the box: heavy overlap
    for (int i = 0; i < N; ++i) {
        gas.r.z[i] *= 0.1;
    }
}

void pile(bistabil& gas) { // the second tenth of the gas within 0.01 of one point
    for (int i = N / 10; i < N / 5; ++i) {
        gas.r.x[i] = 5 + 1e-3 * gas.r.x[i];
        gas.r.y[i] = 5 + 1e-3 * gas.r.y[i];
        gas.r.z[i] = 50 + 1e-4 * gas.r.z[i];
    }
}

void coincide(bistabil& gas) { // pairs with the same centre
    for (int i = 0; i + 1 < N; i += 2) {
        gas.r.x[i] = gas.r.x[i + 1];
        gas.r.y[i] = gas.r.y[i + 1];
        gas.r.z[i] = gas.r.z[i + 1];
    }
}

void hair(bistabil& gas) { // the first tenth of the gas within 1e-158 of the corner at 0
    // Centres this close have a squared distance below the normal doubles.
    const double d = 1e-160;
    for (int i = 0; i < N / 10; ++i) {
        gas.r.x[i] = d * (i % 11);
        gas.r.y[i] = d * (i % 5);
        gas.r.z[i] = d * (i % 3);
    }
}

void outside(bistabil& gas) { // every tenth particle far beyond a wall, some of them behind
    for (int i = 0; i < N; i += 10) {
        axis(gas.r, i % 3)[i] += (i % 20 == 0 ? 1e6 : -1e6);
    }
}

void faraway(bistabil& gas) { // every tenth particle at a huge coordinate, up to the largest double
    const double at[] = {1e300, -1e300, huge, -huge, 1e154, -1e154};
    for (int i = 0; i < N; i += 10) {
        axis(gas.r, i % 3)[i] = at[(i / 10) % 6];
    }
}

void speeds(bistabil& gas) { // every tenth particle very fast, every tenth after it very slow
    for (int i = 0; i + 1 < N; i += 10) {
        for (int a = 0; a < 3; ++a) {
            axis(gas.v, a)[i] *= 1e100;
            axis(gas.v, a)[i + 1] *= 1e-300;
        }
    }
}

void nonfinitecoordinates(bistabil& gas) {
    const double at[] = {nan, inf, -inf};
    for (int i = 0; i < N; i += 50) {
        axis(gas.r, i % 3)[i] = at[(i / 50) % 3];
    }
}

void nanvelocities(bistabil& gas) {
    for (int i = 0; i < N; i += 100) {
        axis(gas.v, i % 3)[i] = nan;
    }
}

void infvelocities(bistabil& gas) {
    for (int i = 0; i < N; i += 100) {
        axis(gas.v, i % 3)[i] = i % 200 == 0 ? inf : -inf;
    }
}

void allfinite(bistabil& gas) {
    squeeze(gas);
    coincide(gas);
    pile(gas);
    hair(gas);
    outside(gas);
    faraway(gas);
    speeds(gas);
}

void nonfinite(bistabil& gas) {
    nonfinitecoordinates(gas);
    nanvelocities(gas);
}

void everything(bistabil& gas) {
    allfinite(gas);
    nonfinite(gas);
    infvelocities(gas);
}

struct Case {
    const char* name;
    void (*spoil)(bistabil&);
    bool handson; // carriers may pass a non-finite value to a partner in the first pass
};

const Case cases[] = {
    {"squeezed into a tenth of the box", squeeze, false},
    {"a tenth piled on one point", pile, false},
    {"coincident centres", coincide, false},
    {"centres a hair apart", hair, false},
    {"far outside the box", outside, false},
    {"huge coordinates", faraway, false},
    {"huge and tiny speeds", speeds, false},
    {"NaN and infinite coordinates", nonfinitecoordinates, false},
    {"NaN velocity components", nanvelocities, false},
    {"infinite velocity components", infvelocities, true},
    {"all the finite ones at once", allfinite, false},
    {"all of these at once", everything, true},
};

TEST(Hostile, ManyStepsKeepTheEnergyAndKeepNonFiniteValuesWithTheirCarriers) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bistabil gas(2024);
        c.spoil(gas);
        const std::vector<bool> before = carriers(gas);

        std::vector<bool> skip = before; // the carriers, left out of the energy
        int failures = 0; // steps whose collision pass changed the energy beyond rounding
        double worst = 0; // largest change seen, in units of the bound
        for (int t = 0; t < blocksteps; ++t) {
            const long double e0 = squaredspeeds(gas, skip);
            const double bum0 = gas.bum;
            gas.step();
            if (t == 0 && c.handson) {
                skip = carriers(gas); // what the first pass handed on is settled now
                continue;
            }
            // Each collision may change its pair's energy by a few roundings of at most the
            // energy of the whole gas.
            const long double e1 = squaredspeeds(gas, skip);
            const double collisions = gas.bum - bum0;
            const long double bound = 8 * eps * e0 * std::fmax(1.0, collisions);
            const long double change = std::fabs(e1 - e0);
            if (!(change <= bound)) {
                ++failures;
            }
            worst = std::fmax(worst, static_cast<double>(change / bound));
        }
        EXPECT_EQ(failures, 0) << "worst change: " << worst << " times the rounding bound";
        EXPECT_TRUE(std::isfinite(squaredspeeds(gas, skip)));
        EXPECT_EQ(carriers(gas), skip) << "a non-finite value reached a new particle";
        EXPECT_GT(gas.bum, 0); // the gas did collide: the energy check had work to do
    }
}

// Whole runs of hostile gases, through the cycle and its report.
struct ReportCase {
    const char* name;
    void (*spoil)(bistabil&);
    const char* block;   // pattern of every block line; # is a finite number
    const char* summary; // pattern of the summary line
};

TEST(Hostile, WholeRunsReachTheEndOfTheReport) {
    const std::string number = R"(-?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?)";
    // - A gas that starts finite stays finite.
    // - A NaN or infinite coordinate touches no one, and along that axis a wall turns it back
    //   at most once, with a finite velocity; a NaN velocity component never hits a wall. So
    //   the wall pressure stays finite, while the energy, and the pressure from it, is NaN
    //   (printed with or without a sign).
    const ReportCase reports[] = {
        {"all the finite hostile states", allfinite, "P1 # - P2 # = #",
         "experiment P=# - formula P=# = #"},
        {"NaN and infinite coordinates, NaN velocity components", nonfinite,
         "P1 # - P2 -?nan = -?nan", "experiment P=# - formula P=-?nan = -?nan"},
    };
    const auto pattern = [&](std::string text) {
        for (std::size_t at; (at = text.find('#')) != std::string::npos;) {
            text.replace(at, 1, number);
        }
        return std::regex(text);
    };
    for (const ReportCase& c : reports) {
        SCOPED_TRACE(c.name);
        bistabil gas(7);
        c.spoil(gas);
        const std::vector<bool> before = carriers(gas);

        std::ostringstream out;
        std::streambuf* const console = std::cout.rdbuf(out.rdbuf());
        gas.cycle();
        std::cout.rdbuf(console);

        std::istringstream report(out.str());
        std::vector<std::string> lines;
        for (std::string line; std::getline(report, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 12u) << out.str();
        for (int b = 0; b < blocks; ++b) {
            EXPECT_TRUE(std::regex_match(lines[b], pattern(c.block))) << lines[b];
        }
        EXPECT_TRUE(std::regex_match(lines[10], pattern(c.summary))) << lines[10];
        EXPECT_TRUE(std::regex_match(lines[11], pattern("srednee stolknovenie #"))) << lines[11];
        EXPECT_EQ(carriers(gas), before);
    }
}

} // namespace
