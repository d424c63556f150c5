#include "placement.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// The four sites of a cube of the face-centred cubic lattice, in units of its edge.
constexpr double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};

// Sites (i + b) c of one basis vector b along one axis that lie within the room [0, room].
double sitesalong(double room, double c, double b) {
    const double last = std::floor(room / c - b);
    return last >= 0 ? last + 1 : 0;
}

// Sites of the lattice of cube edge c within the room, counted in doubles: a small c gives
// more than any integer holds.
double sitesfor(const double (&room)[3], double c) {
    double total = 0;
    for (const auto& b : basis) {
        total += sitesalong(room[0], c, b[0]) * sitesalong(room[1], c, b[1]) *
                 sitesalong(room[2], c, b[2]);
    }
    return total;
}

} // namespace

void placelattice(int n, const double (&box)[3], double R, bit& r) {
    const double room[3] = {box[0] - 2 * R, box[1] - 2 * R, box[2] - 2 * R};
    // the largest edge with n sites: the count falls as the edge grows
    double lo = 0, hi = 2 * std::max({room[0], room[1], room[2]}) + 1;
    const bool fits = room[0] >= 0 && room[1] >= 0 && room[2] >= 0;
    if (fits) {
        lo = hi;
        while (lo > 0 && sitesfor(room, lo) < n) {
            lo *= 0.5;
        }
        for (int k = 0; k < 200 && lo > 0; ++k) {
            const double mid = 0.5 * (lo + hi);
            if (mid <= lo || mid >= hi) {
                break;
            }
            (sitesfor(room, mid) >= n ? lo : hi) = mid;
        }
    }
    const double c = lo;
    if (!fits || !(c / std::sqrt(2.0) >= 2 * R)) {
        std::ostringstream text;
        text << n << " spheres of radius " << R << " do not fit on a face-centred cubic lattice "
             << "inside the walls of the box " << box[0] << " x " << box[1] << " x " << box[2];
        throw overcrowded(text.str());
    }
    long long along[4][3];
    double offset[3];
    for (int a = 0; a < 3; ++a) {
        double extent = 0;
        for (int b = 0; b < 4; ++b) {
            along[b][a] = static_cast<long long>(sitesalong(room[a], c, basis[b][a]));
            if (along[b][a] > 0) {
                extent = std::max(extent, (static_cast<double>(along[b][a] - 1) + basis[b][a]) * c);
            }
        }
        offset[a] = R + 0.5 * (room[a] - extent);
    }
    // The sites in the order of cubes (x fastest, then y, then z) and basis; of every `total`
    // sites n are taken, evenly: a site is taken when the share n / total run up since the
    // last one reaches a whole site. The first is taken.
    const long long total = static_cast<long long>(sitesfor(room, c));
    long long share = total - n;
    int i = 0;
    for (long long z = 0; z < along[0][2] && i < n; ++z) {
        for (long long y = 0; y < along[0][1] && i < n; ++y) {
            for (long long x = 0; x < along[0][0] && i < n; ++x) {
                const long long at[3] = {x, y, z};
                for (int b = 0; b < 4 && i < n; ++b) {
                    if (at[0] >= along[b][0] || at[1] >= along[b][1] || at[2] >= along[b][2]) {
                        continue;
                    }
                    share += n;
                    if (share >= total) {
                        share -= total;
                        // the outermost sites lie on the planes up to rounding
                        double* const to[3] = {&r.x[i], &r.y[i], &r.z[i]};
                        for (int a = 0; a < 3; ++a) {
                            const double q =
                                offset[a] + (static_cast<double>(at[a]) + basis[b][a]) * c;
                            *to[a] = std::clamp(q, R, box[a] - R);
                        }
                        ++i;
                    }
                }
            }
        }
    }
}

placed::placed(int n, const double (&box)[3], double sigma) : sigma2(sigma * sigma), next(n) {
    double w = sigma;
    for (;;) {
        double total = 1;
        for (int a = 0; a < 3; ++a) {
            cells[a] = std::max(1, static_cast<int>(std::min(box[a] / w, 1e9)));
            total *= cells[a];
        }
        if (total <= 4.0 * n + 64) {
            break;
        }
        w *= 1.25;
    }
    for (int a = 0; a < 3; ++a) {
        scale[a] = cells[a] / box[a];
    }
    head.assign(static_cast<std::size_t>(cells[0]) * cells[1] * cells[2], -1);
}

int placed::of(double c, int a) const {
    return std::clamp(static_cast<int>(c * scale[a]), 0, cells[a] - 1);
}

bool placed::clear(const bit& r, const double (&c)[3]) const {
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const int at = of(c[a], a);
        lo[a] = std::max(at - 1, 0);
        hi[a] = std::min(at + 1, cells[a] - 1);
    }
    for (int z = lo[2]; z <= hi[2]; ++z) {
        for (int y = lo[1]; y <= hi[1]; ++y) {
            for (int x = lo[0]; x <= hi[0]; ++x) {
                for (int j = head[flat(x, y, z)]; j >= 0; j = next[j]) {
                    const double dx = c[0] - r.x[j], dy = c[1] - r.y[j], dz = c[2] - r.z[j];
                    if (dx * dx + dy * dy + dz * dz < sigma2) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

void placed::add(int i, const double (&c)[3]) {
    const int f = flat(of(c[0], 0), of(c[1], 1), of(c[2], 2));
    next[i] = head[f];
    head[f] = i;
}
