// Calls the chosen routine on one matrix, with power-of-two scaling outside
// the routines' accurate range and optional sorting.
#ifndef TORVELIN_TOOL_SOLVER_H
#define TORVELIN_TOOL_SOLVER_H

#include "options.h"

#include <complex>

namespace torvelin_tool {

enum class SolveStatus {
  ok,
  non_finite_input,   // an entry the routine reads is infinite or NaN
  iteration_limit,    // the routine returned -1
  non_finite_result,  // finite input, but an infinite or NaN result
};

const char* status_name(SolveStatus status);

struct Solution {
  SolveStatus status;
  double values[3];                    // eigenvalues, or the tridiagonal diagonal d
  double offdiagonal[2];               // tridiagonal only: e
  std::complex<double> vectors[3][3];  // eigenvectors as columns, or the transform Q;
                                       // unset for analytic
};

struct SolveSettings {
  Method method;
  bool scale;
  bool sort;
};

void solve(const std::complex<double> matrix[3][3], const SolveSettings& settings,
           Solution& solution);

}  // namespace torvelin_tool

#endif
