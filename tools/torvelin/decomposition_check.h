// Residual and orthogonality of a computed decomposition.
#ifndef TORVELIN_TOOL_DECOMPOSITION_CHECK_H
#define TORVELIN_TOOL_DECOMPOSITION_CHECK_H

#include "options.h"
#include "solver.h"

#include <complex>

namespace torvelin_tool {

// Results above this many units are reported as inaccurate.
constexpr double check_threshold = 10000.0;

struct CheckResult {
  double residual;       // |A Q - Q L|_F / (2^-52 max|a|); L = diag(w), or T for tridiagonal
  double orthogonality;  // |Q^H Q - I|_F / 2^-52
};

// A is taken as the routines see it: the upper triangle, mirrored, with a
// real diagonal.  Needs eigenvectors (any method but analytic).
CheckResult check_decomposition(const std::complex<double> matrix[3][3], Method method,
                                const Solution& solution);

}  // namespace torvelin_tool

#endif
