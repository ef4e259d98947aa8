// The error measures of measures/ in the units the tests state their
// bounds in, on the shared test matrices.
#ifndef TORVELIN_TESTS_ULP_MEASURES_H
#define TORVELIN_TESTS_ULP_MEASURES_H

#include "random_matrices.h"

#include <array>

namespace torvelin_test {

// The test matrices come from the one generator in measures/.
using torvelin_measures::Complex;
using torvelin_measures::hermitian;
using torvelin_measures::hermitian_with_spectrum;
using torvelin_measures::MersenneDraws;
using torvelin_measures::uniform_hermitian;
using Matrix = torvelin_measures::Matrix3;

// Largest magnitude of the real and imaginary parts of the entries.
double largest_entry(const Matrix& A);

// max_k |A q_k - w_k q_k|_2 over the columns of Q, in units of
// 2^-52 * largest_entry(A).  Evaluated in long double.
double residual_ulps(const Matrix& A, const Matrix& Q, const double w[3]);

// max_ij |(Q^H Q - I)_ij| in units of 2^-52.
double orthogonality_ulps(const Matrix& Q);

// max_ij |(Q^H A Q - T)_ij| for the real tridiagonal T given by d and e,
// in units of 2^-52 * largest_entry(A).
double tridiagonal_ulps(const Matrix& A, const Matrix& Q, const double d[3],
                        const double e[2]);

// The eigenvalues of A computed with 256-bit arithmetic, ascending (rounded
// to long double, whose 64-bit significand keeps the measured errors exact
// to a fraction of a unit of 2^-52).
std::array<long double, 3> reference_eigenvalues(const Matrix& A);

// max_k |w_sorted[k] - reference[k]| in units of 2^-52 * max_k |reference[k]|.
double eigenvalue_error_ulps(const double w[3],
                             const std::array<long double, 3>& reference);

}  // namespace torvelin_test

#endif
