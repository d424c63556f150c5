// Statistics of a run from its blocks: each block mean is taken as one independent sample,
// so the error of the run's mean is the standard error of the block means. Blocks are many
// collision times long. Between reflecting walls the wall pressure's block means are
// anti-correlated (a sphere's momentum that one block's walls take, the next's miss), which
// makes its error an overestimate; but with thermal walls the gas's energy wanders for longer
// than a block (hundreds of time units with the floor alone thermal), and the errors of the
// pressures are then underestimates (docs/physics.md, "The errors").
#pragma once

#include <vector>

struct estimate {
    double value = 0; // mean over the blocks
    double error = 0; // standard error of that mean
};

// Mean and standard error of the block values.
estimate blockmean(const std::vector<double>& blocks);

// Mean and standard error of the block ratios a[b] / c[b].
estimate blockratio(const std::vector<double>& a, const std::vector<double>& c);

// Mean and standard error of the block differences a[b] - c[b].
estimate blockdifference(const std::vector<double>& a, const std::vector<double>& c);

// Weighted least-squares fit of y = c0 + c1 h + c2 h^2 to points with errors.
struct quadraticfit {
    estimate limit;   // c0: the value at h = 0
    double slope = 0; // c1
    double chi2 = 0;  // sum of squared residuals over squared errors
    int dof = 0;      // points - 3
};
quadraticfit fitquadratic(const std::vector<double>& h, const std::vector<estimate>& y);

// Upper 0.1 % point of the chi-square distribution with 1 to 5 degrees of freedom: a fit is
// rejected only when its residuals are that unlikely.
double chi2limit(int dof);
