#include "walls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// The first point after t, by bisection: a schedule may have many points, and the gas asks
// for it twice a step.
std::size_t schedule::after(double t) const {
    return static_cast<std::size_t>(
        std::upper_bound(points.begin(), points.end(), t,
                         [](double x, const point& p) { return x < p.time; }) -
        points.begin());
}

double schedule::value(double t) const {
    if (points.empty()) {
        return 0;
    }
    const std::size_t k = after(t);
    if (k == 0 || !(t > points.front().time)) {
        return points.front().value;
    }
    if (k == points.size()) {
        return points.back().value;
    }
    const point& a = points[k - 1];
    const point& b = points[k];
    // from the nearer end, so that a point is met exactly
    const double f = (t - a.time) / (b.time - a.time);
    return f <= 0.5 ? a.value + (b.value - a.value) * f : b.value - (b.value - a.value) * (1 - f);
}

double schedule::rate(double t0, double t1) const {
    const std::size_t k = after(t0);
    if (k < points.size() && t1 > points[k].time) {
        return (value(t1) - value(t0)) / (t1 - t0); // a point inside: the mean
    }
    if (k == 0 || k == points.size()) {
        return 0; // before the first point or after the last: it holds
    }
    const point& a = points[k - 1];
    const point& b = points[k];
    return (b.value - a.value) / (b.time - a.time);
}

double schedule::mean(double t0, double t1) const {
    double sum = 0;
    double t = t0;
    double next = nextchange(t);
    while (next < t1) {
        sum += (value(t) + value(next)) / 2 * (next - t);
        t = next;
        next = nextchange(t);
    }
    return (sum + (value(t) + value(t1)) / 2 * (t1 - t)) / (t1 - t0);
}

double schedule::lowest() const {
    double low = std::numeric_limits<double>::infinity();
    for (const point& p : points) {
        low = std::min(low, p.value);
    }
    return low;
}

double schedule::highest() const {
    double high = -std::numeric_limits<double>::infinity();
    for (const point& p : points) {
        high = std::max(high, p.value);
    }
    return high;
}

double schedule::fastest() const {
    double most = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double span = points[k].time - points[k - 1].time;
        most = std::max(most, std::fabs(points[k].value - points[k - 1].value) / span);
    }
    return most;
}

double schedule::nextchange(double t) const {
    const std::size_t k = after(t);
    return k < points.size() ? points[k].time : std::numeric_limits<double>::infinity();
}

double uniform(std::mt19937& g) {
    const double high = static_cast<double>(g() >> 5); // 27 bits
    const double low = static_cast<double>(g() >> 6);  // 26 bits
    return (high * 67108864.0 + low) * 0x1p-53;
}

// x = f 2^e with f in [sqrt(1/2), sqrt(2)), and ln f = 2 atanh(s) with s = (f - 1) / (f + 1),
// |s| < 0.172: the odd series in s has shrunk below the last bit after eleven terms.
double portablelog(double x) {
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double halfroot2 = 0.70710678118654752440;
    int e = 0;
    double f = std::frexp(x, &e);
    if (f < halfroot2) {
        f = f * 2;
        e = e - 1;
    }
    const double s = (f - 1) / (f + 1);
    const double s2 = s * s;
    double series = 0;
    for (int k = 11; k >= 1; --k) {
        series = 1.0 / (2 * k + 1) + s2 * series;
    }
    series = 1 + s2 * series;
    return e * ln2 + 2 * s * series;
}

double rayleigh(std::mt19937& g, double s) {
    return s * std::sqrt(-2 * portablelog(1 - uniform(g)));
}

void gaussians(std::mt19937& g, double s, double& a, double& b) {
    double x = 0, y = 0, q = 0;
    do {
        x = 2 * uniform(g) - 1;
        y = 2 * uniform(g) - 1;
        q = x * x + y * y;
    } while (!(q < 1 && q > 0));
    const double f = s * std::sqrt(-2 * portablelog(q) / q);
    a = x * f;
    b = y * f;
}

void thermalvelocity(std::mt19937& g, double kT, double mass, int normal, int side,
                     double wallspeed, double (&v)[3]) {
    const double s = std::sqrt(kT / mass);
    const double out = rayleigh(g, s);
    v[normal] = side == 0 ? wallspeed + out : wallspeed - out;
    gaussians(g, s, v[(normal + 1) % 3], v[(normal + 2) % 3]);
}
