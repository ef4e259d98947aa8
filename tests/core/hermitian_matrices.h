// Test fixture: random Hermitian 3x3 matrices and the error measures used
// by the property tests.
#ifndef TORVELIN_TESTS_HERMITIAN_MATRICES_H
#define TORVELIN_TESTS_HERMITIAN_MATRICES_H

#include <array>
#include <complex>
#include <cstring>
#include <random>

namespace torvelin_test {

using Complex = std::complex<double>;

// A 3x3 matrix by value, so that it can be returned, copied and compared.
struct Matrix {
  Complex a[3][3];

  Complex* operator[](int row) { return a[row]; }
  const Complex* operator[](int row) const { return a[row]; }
  bool same_bits(const Matrix& other) const
  {
    return std::memcmp(a, other.a, sizeof a) == 0;
  }
};

// Builds the full Hermitian matrix from an upper triangle given row by row:
// the real diagonal d0, d1, d2 and the entries a01, a02, a12.
Matrix hermitian(double d0, double d1, double d2, Complex a01, Complex a02,
                 Complex a12);

// Hermitian matrix with independent entries uniform in [-scale, scale]
// (real and imaginary parts; the diagonal is real).
Matrix uniform_hermitian(std::mt19937_64& random, double scale = 1.0);

// U diag(eigenvalues) U^H with U a random unitary matrix: a Hermitian
// matrix with (up to rounding of the product) the given spectrum.
Matrix hermitian_with_spectrum(std::mt19937_64& random,
                               const std::array<double, 3>& eigenvalues);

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
