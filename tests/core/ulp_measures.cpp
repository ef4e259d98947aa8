/*
 * Adapts the error measures of torvelin_measures to the shared test matrices: each function
 * unwraps the arrays and, where the measure is relative, supplies the scale. Matrix residuals take
 * it from A, eigenvalue errors from the reference spectrum.
 */
#include "ulp_measures.h"

#include "error_measures.h"
#include "reference_eigenvalues.h"

#include <algorithm>
#include <cmath>

namespace torvelin_test {

double largest_entry(const Matrix& A)
{
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // The parts count separately, not the modulus: an entry 3+4i contributes 4, not 5.
      largest = std::max(
          {largest, std::fabs(A[i][j].real()), std::fabs(A[i][j].imag())});
    }
  }
  return largest;
}

// Residuals relative to the largest entry; eigenvalues relative to the
// largest eigenvalue magnitude.
double residual_ulps(const Matrix& A, const Matrix& Q, const double w[3])
{
  return torvelin_measures::residual(A.a, Q.a, w, largest_entry(A));
}

double orthogonality_ulps(const Matrix& Q)
{
  return torvelin_measures::orthogonality(Q.a);
}

double tridiagonal_ulps(const Matrix& A, const Matrix& Q, const double d[3],
                        const double e[2])
{
  return torvelin_measures::tridiagonal_residual(A.a, Q.a, d, e,
                                                 largest_entry(A));
}

std::array<long double, 3> reference_eigenvalues(const Matrix& A)
{
  return torvelin_measures::reference_eigenvalues(A.a);
}

double eigenvalue_error_ulps(const double w[3],
                             const std::array<long double, 3>& reference)
{
  // Magnitudes are compared because the largest may belong to a negative eigenvalue: for {-3, -1,
  // 2} the scale is 3, not the last value 2.
  long double scale = 0.0L;
  for (const long double value : reference) {
    scale = std::max(scale, std::fabs(value));
  }
  // An all-zero spectrum: the error itself, in units of 2^-52 of 1.
  return torvelin_measures::eigenvalue_error(w, reference,
                                             scale == 0.0L ? 0x1p52L : scale);
}

}  // namespace torvelin_test
