/*
 * Turns a computed decomposition into scaled error numbers. Both residual ratios rebuild the full
 * matrix from the upper triangle, subtract Q M Q^H entry by entry and divide the one-norm of what
 * is left by that of the matrix; they differ only in the middle matrix M they pass on. The
 * orthogonality ratio takes the same norm of I - Q^H Q, and the eigenvalue ratio compares sorted
 * values with the reference by position. Sums run in long double and are narrowed to double only
 * in the return statement.
 */
#include "acceptance_ratios.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace torvelin_measures {
namespace {

using LongComplex = std::complex<long double>;
constexpr long double ulp = 0x1p-52L;
constexpr long double order = 3.0L;

// The full Hermitian matrix from the upper triangle.
void hermitian_from_upper(const std::complex<double> A[3][3],
                          LongComplex H[3][3])
{
  for (int i = 0; i < 3; i++) {
    H[i][i] = LongComplex(A[i][i].real(), 0.0L);
    for (int j = i + 1; j < 3; j++) {
      H[i][j] = LongComplex(A[i][j].real(), A[i][j].imag());
      H[j][i] = std::conj(H[i][j]);
    }
  }
}

// The larger of a and b, NaN when either is: std::max drops a NaN in its
// second argument, which would let a NaN result pass as a small ratio.
long double larger(long double a, long double b)
{
  // A NaN already in a is kept as well: std::max returns its first argument when a < b is false,
  // as it is for NaN.
  return std::isnan(b) ? b : std::max(a, b);
}

long double one_norm(const LongComplex X[3][3])
{
  long double largest = 0.0L;
  for (int j = 0; j < 3; j++) {
    long double column = 0.0L;
    for (int i = 0; i < 3; i++) {
      column += std::abs(X[i][j]);
    }
    largest = larger(largest, column);
  }
  return largest;
}

// |H - Q M Q^H|_1 / (|H|_1 n ulp) for a real symmetric M.
double similarity_residual(const std::complex<double> A[3][3],
                           const std::complex<double> Q[3][3],
                           const long double M[3][3])
{
  LongComplex H[3][3];
  hermitian_from_upper(A, H);
  LongComplex R[3][3];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      LongComplex product = 0.0L;
      for (int k = 0; k < 3; k++) {
        for (int l = 0; l < 3; l++) {
          const LongComplex q_ik(Q[i][k].real(), Q[i][k].imag());
          const LongComplex q_jl(Q[j][l].real(), Q[j][l].imag());
          // The zero entries of M are multiplied too, so a NaN or an infinity in Q reaches the sum
          // even where M[k][l] is 0.
          product += q_ik * M[k][l] * std::conj(q_jl);
        }
      }
      R[i][j] = H[i][j] - product;
    }
  }
  // The norm has to be the first argument: NaN < DBL_MIN is false, so a NaN norm is returned and
  // not replaced. For A = 0 with a zero residual the quotient is 0 / DBL_MIN = 0 instead of 0 / 0.
  const long double norm = std::max<long double>(one_norm(H), DBL_MIN);
  // A residual of 2^-52 times the norm comes out as 1/3.
  return static_cast<double>(one_norm(R) / norm / (order * ulp));
}

}  // namespace

double residual_ratio(const std::complex<double> A[3][3],
                      const std::complex<double> Q[3][3], const double w[3])
{
  const long double W[3][3] = {
      {w[0], 0.0L, 0.0L}, {0.0L, w[1], 0.0L}, {0.0L, 0.0L, w[2]}};
  return similarity_residual(A, Q, W);
}

double tridiagonal_residual_ratio(const std::complex<double> A[3][3],
                                  const std::complex<double> Q[3][3],
                                  const double d[3], const double e[2])
{
  const long double T[3][3] = {
      {d[0], e[0], 0.0L}, {e[0], d[1], e[1]}, {0.0L, e[1], d[2]}};
  return similarity_residual(A, Q, T);
}

double orthogonality_ratio(const std::complex<double> Q[3][3])
{
  LongComplex G[3][3];
  for (int j = 0; j < 3; j++) {
    for (int k = 0; k < 3; k++) {
      LongComplex entry = (j == k) ? 1.0L : 0.0L;
      for (int i = 0; i < 3; i++) {
        entry -= std::conj(LongComplex(Q[i][j].real(), Q[i][j].imag()))
                 * LongComplex(Q[i][k].real(), Q[i][k].imag());
      }
      G[j][k] = entry;
    }
  }
  return static_cast<double>(one_norm(G) / (order * ulp));
}

double eigenvalue_ratio(const double w[3],
                        const std::array<long double, 3>& reference)
{
  double sorted[3] = {w[0], w[1], w[2]};
  std::sort(sorted, sorted + 3);
  long double largest = 0.0L;
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    // The scale is taken from the reference, so a wrong w cannot enlarge its own denominator.
    largest = larger(largest, std::fabs(reference[k]));
    worst = larger(worst, std::fabs(sorted[k] - reference[k]));
  }
  // With reference {1, 2, 4} and a single error of 2^-50 this gives 2^-50 / 4 / 2^-52 = 1.
  return static_cast<double>(worst / std::max<long double>(largest, DBL_MIN)
                             / ulp);
}

}  // namespace torvelin_measures
