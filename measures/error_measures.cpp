/*
 * Reduces a decomposition to its single worst error: the worst eigenvalue, the worst column of A Q
 * - Q diag(w), or the worst entry of a matrix difference. Each function accumulates in long
 * double, keeps a running maximum and divides it by 2^-52. Apart from orthogonality, the functions
 * also divide by the norm the caller passes, which is used as it is and therefore has to be
 * positive.
 */
#include "error_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace torvelin_measures {

namespace {

using LongComplex = std::complex<long double>;
constexpr long double rounding_unit = 0x1p-52L;

LongComplex extended(const Complex& value)
{
  return LongComplex(value.real(), value.imag());
}

}  // namespace

double eigenvalue_error(const double w[3],
                        const std::array<long double, 3>& reference,
                        long double norm)
{
  // Sorting a copy leaves the caller's w in the order that matches the columns of Q.
  double sorted[3] = {w[0], w[1], w[2]};
  std::sort(sorted, sorted + 3);
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    worst = std::max(worst, std::fabs(sorted[k] - reference[k]));
  }
  // A worst error of 2^-50 with norm 2 gives 2^-50 / 2^-51 = 2.
  return static_cast<double>(worst / (rounding_unit * norm));
}

double residual(const Complex A[3][3], const Complex Q[3][3], const double w[3],
                long double norm)
{
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    long double squared_length = 0.0L;
    for (int i = 0; i < 3; i++) {
      // Starting from -w_k q_k, the loop over j adds row i of A q_k, so the cancellation happens
      // in long double.
      LongComplex entry = -static_cast<long double>(w[k]) * extended(Q[i][k]);
      for (int j = 0; j < 3; j++) {
        entry += extended(A[i][j]) * extended(Q[j][k]);
      }
      // std::norm is the squared modulus, so one square root per column is enough.
      squared_length += std::norm(entry);
    }
    worst = std::max(worst, std::sqrt(squared_length));
  }
  return static_cast<double>(worst / (rounding_unit * norm));
}

double tridiagonal_residual(const Complex A[3][3], const Complex Q[3][3],
                            const double d[3], const double e[2],
                            long double norm)
{
  const long double T[3][3] = {
      {d[0], e[0], 0.0L}, {e[0], d[1], e[1]}, {0.0L, e[1], d[2]}};
  long double worst = 0.0L;
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < 3; column++) {
      // The difference is formed on the side of T, as Q^H A Q - T, so a Q that is not unitary also
      // shows up here.
      LongComplex entry = -T[row][column];
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          entry += std::conj(extended(Q[i][row])) * extended(A[i][j])
                   * extended(Q[j][column]);
        }
      }
      worst = std::max(worst, std::abs(entry));
    }
  }
  return static_cast<double>(worst / (rounding_unit * norm));
}

double orthogonality(const Complex Q[3][3])
{
  long double worst = 0.0L;
  for (int j = 0; j < 3; j++) {
    for (int k = 0; k < 3; k++) {
      LongComplex entry = (j == k) ? -1.0L : 0.0L;
      for (int i = 0; i < 3; i++) {
        entry += std::conj(extended(Q[i][j])) * extended(Q[i][k]);
      }
      worst = std::max(worst, std::abs(entry));
    }
  }
  return static_cast<double>(worst / rounding_unit);
}

}  // namespace torvelin_measures
