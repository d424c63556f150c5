#include "placement.hpp"

#include <algorithm>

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
