// LAPACK's residual and orthogonality ratios of an eigen-decomposition,
// for the results of the accurate methods' QL route.  Rare (the fallback of
// the closed forms and graded matrices), so written for clarity.
#include "internal/acceptance_bound.h"

#include "internal/matrix_scaling.h"

#include <cmath>

namespace torvelin::internal {
namespace {

constexpr double ulp = 0x1p-52;
constexpr int order = 3;
// LAPACK's threshold, and the largest rounding error of the check itself in
// the same units.
constexpr double acceptance_threshold = 50.0;
constexpr double check_rounding = 6.0;

double modulus(Complex z)
{
  return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

// Entry (i, j) of B = 2^exponent A, Hermitian from the upper triangle with a
// real diagonal.
Complex entry(const Complex A[3][3], int exponent, int i, int j)
{
  if (i == j) {
    return Complex(scale_by_power_of_two(A[i][i].real(), exponent), 0.0);
  }
  const Complex a = i < j ? A[i][j] : std::conj(A[j][i]);
  return Complex(scale_by_power_of_two(a.real(), exponent),
                 scale_by_power_of_two(a.imag(), exponent));
}

// The largest column sum of moduli; NaN if any entry is NaN.
double one_norm(const double column_sums[3])
{
  double largest = column_sums[0];
  for (int j = 1; j < 3; j++) {
    largest = (column_sums[j] > largest || std::isnan(column_sums[j]))
                  ? column_sums[j]
                  : largest;
  }
  return largest;
}

}  // namespace

bool meets_acceptance_bound(const Complex A[3][3], int exponent,
                            const Complex Q[3][3], const double w[3])
{
  double residual_sums[3] = {0.0, 0.0, 0.0};
  double matrix_sums[3] = {0.0, 0.0, 0.0};
  double orthogonality_sums[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      const Complex b = entry(A, exponent, i, j);
      Complex decomposition = 0.0;  // (Q diag(w) Q^H)_ij
      Complex gram = 0.0;           // (Q^H Q)_ij
      for (int k = 0; k < 3; k++) {
        decomposition += w[k] * (Q[i][k] * std::conj(Q[j][k]));
        gram += std::conj(Q[k][i]) * Q[k][j];
      }
      residual_sums[j] += modulus(b - decomposition);
      matrix_sums[j] += modulus(b);
      orthogonality_sums[j] += modulus((i == j ? 1.0 : 0.0) - gram);
    }
  }
  const double limit = acceptance_threshold + check_rounding;
  // Written so that NaN fails.
  return one_norm(residual_sums) < limit * order * ulp * one_norm(matrix_sums)
         && one_norm(orthogonality_sums) < limit * order * ulp;
}

}  // namespace torvelin::internal
