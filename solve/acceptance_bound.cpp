// LAPACK's residual and orthogonality ratios of an eigen-decomposition,
// for the results of the accurate methods' QL route.  Rare (the fallback of
// the closed forms and graded matrices), so written for clarity.
#include "acceptance_bound.h"

#include "matrix_scaling.h"

#include <cmath>

namespace torvelin::internal {
namespace {

constexpr double ulp = 0x1p-52;
constexpr int order = 3;
// LAPACK's threshold, and the largest rounding error of the check itself in
// the same units.
constexpr double acceptance_threshold = 50.0;
constexpr double check_rounding = 6.0;

// The plain product (ac - bd) + (ad + bc)i: for finite operands what
// std::complex's operator* gives, without its call into the compiler
// runtime for infinities and NaN, which fail the check anyway.
Complex times(Complex x, Complex y)
{
  return {x.real() * y.real() - x.imag() * y.imag(),
          x.real() * y.imag() + x.imag() * y.real()};
}

double modulus(Complex z)
{
  return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

// Bounds of |z| without a square root: |z| <= |re| + |im| <= sqrt(2) |z|.
double modulus_bound(Complex z)
{
  return std::fabs(z.real()) + std::fabs(z.imag());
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

namespace {

// The column sums of |B - Q diag(w) Q^H|, |B| and |I - Q^H Q|, with the
// modulus given.
template <class Modulus>
void column_sums(const Complex A[3][3], int exponent, const Complex Q[3][3],
                 const double w[3], Modulus size, double residual_sums[3],
                 double matrix_sums[3], double orthogonality_sums[3])
{
  for (int j = 0; j < 3; j++) {
    residual_sums[j] = matrix_sums[j] = orthogonality_sums[j] = 0.0;
    for (int i = 0; i < 3; i++) {
      const Complex b = entry(A, exponent, i, j);
      Complex decomposition = 0.0;  // (Q diag(w) Q^H)_ij
      Complex gram = 0.0;           // (Q^H Q)_ij
      for (int k = 0; k < 3; k++) {
        decomposition += w[k] * times(Q[i][k], std::conj(Q[j][k]));
        gram += times(std::conj(Q[k][i]), Q[k][j]);
      }
      residual_sums[j] += size(b - decomposition);
      matrix_sums[j] += size(b);
      orthogonality_sums[j] += size((i == j ? 1.0 : 0.0) - gram);
    }
  }
}

}  // namespace

bool meets_acceptance_bound(const Complex A[3][3], int exponent,
                            const Complex Q[3][3], const double w[3])
{
  const double limit = (acceptance_threshold + check_rounding) * order * ulp;
  double residual_sums[3], matrix_sums[3], orthogonality_sums[3];
  // First without square roots: the residual and orthogonality sums taken
  // at most sqrt(2) too large, the norm of B at most sqrt(2) too large as
  // well, so the residual's bound is divided by sqrt(2) twice at most.  A
  // result that passes this way passes (QL's results do, by far).
  column_sums(A, exponent, Q, w, modulus_bound, residual_sums, matrix_sums,
              orthogonality_sums);
  if (one_norm(residual_sums) < limit * (one_norm(matrix_sums) * 0.5)
      && one_norm(orthogonality_sums) < limit) {
    return true;
  }
  column_sums(A, exponent, Q, w, modulus, residual_sums, matrix_sums,
              orthogonality_sums);
  // Written so that NaN fails.
  return one_norm(residual_sums) < limit * one_norm(matrix_sums)
         && one_norm(orthogonality_sums) < limit;
}

}  // namespace torvelin::internal
