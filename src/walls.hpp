// Walls that move or exchange heat: the schedules that drive them, and the draws of a thermal
// wall.
//
// - A schedule is a value given at a few instants and linear in time between them: a wall
//   moved at constant speed from one position to the next, a temperature ramped. Before its
//   first instant it holds its first value, after its last its last.
// - The wall z = zmax is the piston. In the sphere's collision with it the normal velocity is
//   reversed in the wall's frame, v_z' = 2u - v_z for a wall moving at u, and the gas gains
//   2 m u (u - v_z): the work the wall does on it.
// - A thermal wall at kT sends a sphere back with a velocity drawn afresh from the
//   Maxwell-Boltzmann distribution of the spheres that cross a plane (flux-weighted): the
//   normal speed from p(v) ∝ v exp(-m v^2 / 2kT), that is v = s sqrt(-2 ln(1 - U)) with
//   s = sqrt(kT / m) and U uniform in [0, 1); the two tangential components Gaussian with
//   variance s^2. The energy the sphere gains is heat, less the work of a moving wall.
// - Every draw is written out from the generator's 32-bit words with +, -, *, / and sqrt
//   alone, which IEEE arithmetic rounds the same everywhere: the standard libraries' log and
//   normal distribution differ from one library to the next, and the same seed must give the
//   same gas in every build.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

// A value over time: given at its points, linear between them, held beyond them.
class schedule {
  public:
    struct point {
        double time;  // instant, from the start of the gas
        double value; // value the schedule has reached then
    };

    schedule() = default;
    // The points, times ascending (the caller checks them).
    explicit schedule(std::vector<point> p) : points(std::move(p)) {}

    bool empty() const { return points.empty(); }
    const std::vector<point>& at() const { return points; } // the points, as given
    // The value at time t.
    double value(double t) const;
    // The mean rate of change from t0 to t1 > t0: a segment's own slope when both lie in it,
    // which carries all its digits.
    double rate(double t0, double t1) const;
    // The mean value from t0 to t1 > t0, piece by piece.
    double mean(double t0, double t1) const;
    // The extremes over all time, and the fastest change per unit time.
    double lowest() const;
    double highest() const;
    double fastest() const;
    // The first instant of a point after t, or infinity: where the speed changes.
    double nextchange(double t) const;

  private:
    std::vector<point> points;
    std::size_t after(double t) const; // index of the first point later than t
};

// Wall codes: 2 axis + side, axis x, y, z = 0, 1, 2, side 0 at 0 and 1 at the far end.
constexpr int pistonwall = 5;      // z = zmax
constexpr unsigned floorwall = 16; // bit of the wall z = 0
constexpr unsigned allwalls = 63;  // bits of all six walls

// A number uniform in [0, 1) from the top 53 bits of two of the generator's words.
double uniform(std::mt19937& g);

// The natural logarithm of a positive finite x, to a few units in the last place.
double portablelog(double x);

// A thermal wall's outgoing normal speed at thermal speed s = sqrt(kT / m): Rayleigh.
double rayleigh(std::mt19937& g, double s);

// Two independent Gaussians of standard deviation s (Marsaglia's polar method).
void gaussians(std::mt19937& g, double s, double& a, double& b);

// A sphere's velocity as it leaves a thermal wall of temperature kT: component `normal`
// (0, 1, 2) leaves at `wallspeed` plus the drawn speed into the box (side 0) or minus it
// (side 1), the other two Gaussian. Draws the normal speed first, then the tangential pair.
void thermalvelocity(std::mt19937& g, double kT, double mass, int normal, int side,
                     double wallspeed, double (&v)[3]);
