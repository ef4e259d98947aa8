// LAPACK's acceptance ratios for a Hermitian eigen-decomposition (the
// measures of its test programs for zheev and friends, with n = 3 and
// ulp = 2^-52), the one definition of "accurate" that the tests, the
// accuracy tool and the torvelin tool's --check use.  A result passes
// LAPACK's tests when every ratio is below 50.
//
//   residual       |A - Q diag(w) Q^H|_1 / (|A|_1 n ulp)
//   orthogonality  |I - Q^H Q|_1 / (n ulp)
//   eigenvalues    max_k |sorted(w)_k - lambda_k| / (max_k |lambda_k| ulp)
//
// |X|_1 is the largest column sum of moduli.  A is the Hermitian matrix
// given by its upper triangle (the diagonal taken as real).  The sums are
// evaluated in long double, whose range also holds the products of
// entries near the ends of the double range.  A zero norm in a
// denominator is replaced by the smallest normal double, as LAPACK does.
// A NaN anywhere in the result (or in A) makes the ratio NaN, which fails
// the threshold like any ratio not below it.
#ifndef TORVELIN_MEASURES_ACCEPTANCE_RATIOS_H
#define TORVELIN_MEASURES_ACCEPTANCE_RATIOS_H

#include <array>
#include <complex>

namespace torvelin_measures {

// The threshold of LAPACK's tests.
constexpr double acceptance_threshold = 50.0;

double residual_ratio(const std::complex<double> A[3][3],
                      const std::complex<double> Q[3][3], const double w[3]);

double orthogonality_ratio(const std::complex<double> Q[3][3]);

// reference: the exact eigenvalues, ascending.
double eigenvalue_ratio(const double w[3],
                        const std::array<long double, 3>& reference);

// The tridiagonal form's residual |A - Q T Q^H|_1 / (|A|_1 n ulp), T the
// real symmetric tridiagonal matrix with diagonal d and off-diagonal e.
double tridiagonal_residual_ratio(const std::complex<double> A[3][3],
                                  const std::complex<double> Q[3][3],
                                  const double d[3], const double e[2]);

}  // namespace torvelin_measures

#endif
