// The result of one matrix as the tool writes it, and its acceptance ratios.
#ifndef TORVELIN_TOOL_SOLUTION_H
#define TORVELIN_TOOL_SOLUTION_H

#include "torvelin_solve.h"

#include <complex>

namespace torvelin_tool {

struct Solution {
  torvelin::Status status;
  double values[3];       // eigenvalues, or the tridiagonal diagonal d
  double offdiagonal[2];  // tridiagonal only: e
  std::complex<double>
      vectors[3][3];  // eigenvectors as columns, or the transform Q;
                      // unset with eigenvalues only
};

// LAPACK's acceptance ratios of a decomposition (measures/acceptance_ratios.h).
struct CheckResult {
  double residual;       // |A - Q L Q^H|_1 / (|A|_1 n ulp), L = diag(w) or T
  double orthogonality;  // |I - Q^H Q|_1 / (n ulp)
};

}  // namespace torvelin_tool

#endif
