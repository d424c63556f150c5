#include "wallflight.hpp"

wallflight::wallflight(int n, int shares)
    : sums((n + chunk - 1) / chunk), hits(std::max(shares, 1)) {
    for (std::size_t s = 1; s < hits.size(); ++s) {
        hits[s].reserve(n / hits.size() / 16 + 16);
    }
}

// None for a sum that is not finite or so small that its grid would fall below the normal
// doubles.
void wallflight::binadeof(double start, double& lo, double& scale) {
    if (!(start >= 0x1p-900 && start <= std::numeric_limits<double>::max())) {
        lo = 0;
        scale = 0;
        return;
    }
    int e = 0;
    std::frexp(start, &e); // start = f 2^e, 1/2 <= f < 1
    lo = std::ldexp(1.0, e - 1);
    scale = std::ldexp(1.0, 53 - e);
}

void wallflight::ties(const particlearrays& a, int from, int to, chunksum& k) {
    using wallflightdetail::integral;
    const auto parity = [](double units) {
        return static_cast<int>(static_cast<std::int64_t>(units) & 1);
    };
    double sum[2] = {0, 0};
    int odd[2] = {0, 1}; // the parity of the running sum, in units of u, for either start
    for (int i = from; i < to; ++i) {
        const double x = energy(a, i) * k.scale;
        const double r = (x + integral) - integral;
        if (!(r < integral)) { // too large for one grid: the fold finds it out
            sum[0] = sum[1] = r;
            break;
        }
        for (int h = 0; h < 2; ++h) {
            double add = r;
            if (std::fabs(x - r) == 0.5) {
                const double below = x - 0.5;
                add = (odd[h] + parity(below)) % 2 == 0 ? below : below + 1;
            }
            sum[h] = sum[h] + add;
            odd[h] ^= parity(add);
        }
    }
    k.units = sum[0];
    k.odd = sum[1];
}

void wallflight::finish(const particlearrays& a, int n, const workers& crew, walltallies tally,
                        double& Ek) {
    for (int s = 1; s < crew.shares(); ++s) {
        for (const hit& h : hits[s]) {
            *tally[h.wall] = *tally[h.wall] + h.momentum;
            counted[h.wall] += 1;
        }
    }
    const int chunks = static_cast<int>(sums.size());
    double sum = Ek;
    fold(sums.data(), crew.share(1, chunks), chunks, sum, [&](int c, double& s) {
        for (int i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
            s = s + energy(a, i);
        }
    });
    Ek = sum;
}
