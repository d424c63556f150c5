#include "wallflight.hpp"

wallflight::wallflight(int n, int threads)
    : sums((n + chunk - 1) / chunk), hits(std::max(threads, 1)) {
    for (std::size_t s = 1; s < hits.size(); ++s) {
        hits[s].reserve(n / hits.size() / 16 + 16);
    }
}

namespace {

// The binade [lo, 2 lo) of a sum that starts a chunk, and the grid of its additions; none
// for a sum that is not finite or so small that its grid would fall below the normal doubles.
void binadeof(double start, double& lo, double& scale) {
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

} // namespace

void wallflight::finish(const particlearrays& a, int n, const workers& crew, walltallies tally,
                        double& Ek) {
    for (int s = 1; s < crew.size(); ++s) {
        for (const hit& h : hits[s]) {
            *tally[h.wall] = *tally[h.wall] + h.momentum;
        }
    }
    const int chunks = static_cast<int>(sums.size());
    double sum = Ek;
    for (int c = crew.share(1, chunks); c < chunks; ++c) {
        chunksum& k = sums[c];
        const double start = sum;
        const double end = start + k.units * (k.lo * 0x1p-52);
        const bool onegrid = k.lo > 0 && start >= k.lo && start < 2 * k.lo && !k.tie &&
                             k.units < wallflightdetail::integral && end < 2 * k.lo;
        if (onegrid) {
            sum = end;
        } else {
            for (int i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
                sum = sum + energy(a, i);
            }
        }
        binadeof(start, k.lo, k.scale);
    }
    Ek = sum;
}
