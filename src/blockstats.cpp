/*
 * Reduces block values to a mean with its standard error, and fits a weighted parabola through
 * such estimates. Ratios and differences are formed block by block and then go through blockmean,
 * so they share its error formula. fitquadratic solves its normal equations with invert, and its
 * chi2 can be held against chi2limit for the same dof.
 */
#include "blockstats.hpp"

#include <array>
#include <cmath>
#include <limits>

estimate blockmean(const std::vector<double>& blocks) {
    const double n = static_cast<double>(blocks.size());
    double sum = 0;
    for (const double b : blocks) {
        sum += b;
    }
    // An empty vector gives 0 / 0 here, so the mean is NaN too.
    const double mean = sum / n;
    double spread = 0;
    for (const double b : blocks) {
        spread += (b - mean) * (b - mean);
    }
    // one block has no spread to measure: its error is the one quiet NaN of every platform, not
    // the 0 / 0 of the processor (negative on x86), which Linux prints as -nan, Windows as nan
    if (blocks.size() < 2) {
        return {mean, std::numeric_limits<double>::quiet_NaN()};
    }
    // Sample variance over n: blocks 1, 2, 3 have spread 2, so the error is sqrt(2 / 2 / 3), about
    // 0.577.
    return {mean, std::sqrt(spread / (n - 1) / n)};
}

estimate blockratio(const std::vector<double>& a, const std::vector<double>& c) {
    std::vector<double> ratio(a.size());
    for (std::size_t b = 0; b < a.size(); ++b) {
        // Dividing within each block lets fluctuations common to a and c cancel before the error
        // is taken; c needs at least as many blocks as a.
        ratio[b] = a[b] / c[b];
    }
    return blockmean(ratio);
}

estimate blockdifference(const std::vector<double>& a, const std::vector<double>& c) {
    std::vector<double> difference(a.size());
    for (std::size_t b = 0; b < a.size(); ++b) {
        difference[b] = a[b] - c[b];
    }
    return blockmean(difference);
}

namespace {

using matrix3 = std::array<std::array<double, 3>, 3>;

// Inverse of a symmetric positive definite 3 x 3 matrix, by cofactors.
matrix3 invert(const matrix3& a) {
    matrix3 c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, and storing at [j][i]
            // transposes.
            c[j][i] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    }
    const double det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
    for (auto& row : c) {
        for (double& x : row) {
            x /= det;
        }
    }
    return c;
}

} // namespace

quadraticfit fitquadratic(const std::vector<double>& h, const std::vector<estimate>& y) {
    // normal equations of the weighted fit
    matrix3 a{};
    std::array<double, 3> rhs{};
    for (std::size_t p = 0; p < h.size(); ++p) {
        const std::array<double, 3> basis{1.0, h[p], h[p] * h[p]};
        // Errors must be finite and nonzero: a NaN from a single block would spread through every
        // sum.
        const double weight = 1.0 / (y[p].error * y[p].error);
        for (int i = 0; i < 3; ++i) {
            rhs[i] += weight * basis[i] * y[p].value;
            for (int j = 0; j < 3; ++j) {
                a[i][j] += weight * basis[i] * basis[j];
            }
        }
    }
    // Needs at least three distinct h, or the matrix is singular.
    const matrix3 cov = invert(a);
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c[i] += cov[i][j] * rhs[j];
        }
    }

    // goodness of fit
    quadraticfit fit;
    // With inverse variances as weights, the inverse matrix is the covariance of the coefficients.
    fit.limit = {c[0], std::sqrt(cov[0][0])};
    fit.slope = c[1];
    for (std::size_t p = 0; p < h.size(); ++p) {
        const double model = c[0] + c[1] * h[p] + c[2] * h[p] * h[p];
        const double residual = (y[p].value - model) / y[p].error;
        fit.chi2 += residual * residual;
    }
    fit.dof = static_cast<int>(h.size()) - 3;
    return fit;
}

double chi2limit(int dof) {
    constexpr std::array<double, 5> limits{10.83, 13.82, 16.27, 18.47, 20.52};
    // A dof outside 1 to 5 throws std::out_of_range; 0 wraps to a huge index.
    return limits.at(dof - 1);
}
