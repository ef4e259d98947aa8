/*
 * Draws Hermitian 3x3 test matrices and scores eigensolver output on them. Both random generators
 * end in hermitian(), which fills the lower triangle with conjugates of the upper one, so the
 * symmetry is exact whatever was rounded before. The engine belongs to the caller and advances
 * with each matrix, so a sequence repeats only for the same calls in the same order from the same
 * state. The measures pass the raw arrays on to torvelin_measures and choose the scale an error is
 * relative to.
 */
#include "hermitian_matrices.h"

#include "error_measures.h"
#include "reference_eigenvalues.h"

#include <algorithm>
#include <cmath>

namespace torvelin_test {

namespace {

// Column k of a random unitary matrix: Gram-Schmidt on Gaussian vectors.
Matrix random_unitary(std::mt19937_64& random)
{
  std::normal_distribution<double> normal;
  Matrix U{};
  for (int k = 0; k < 3; k++) {
    for (;;) {
      Complex v[3];
      for (auto& x : v) {
        x = Complex(normal(random), normal(random));
      }
      // Each projection is taken from v as the earlier columns have already reduced it, which
      // loses less orthogonality to rounding than projecting the original draw. For k = 0 nothing
      // is subtracted and v is only normalised.
      for (int j = 0; j < k; j++) {
        Complex projection = 0.0;
        for (int i = 0; i < 3; i++) {
          projection += std::conj(U[i][j]) * v[i];
        }
        for (int i = 0; i < 3; i++) {
          v[i] -= projection * U[i][j];
        }
      }
      const double length = std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2]));
      // After a near-cancellation v is mostly rounding error, and the division would blow that up
      // into a column not orthogonal to the others.
      if (length < 1e-3) {
        continue;  // nearly dependent draw: try again
      }
      for (int i = 0; i < 3; i++) {
        U[i][k] = v[i] / length;
      }
      break;
    }
  }
  return U;
}

}  // namespace

Matrix hermitian(double d0, double d1, double d2, Complex a01, Complex a02,
                 Complex a12)
{
  Matrix A{};
  A[0][0] = d0;
  A[1][1] = d1;
  A[2][2] = d2;
  A[0][1] = a01;
  A[0][2] = a02;
  A[1][2] = a12;
  A[1][0] = std::conj(a01);
  A[2][0] = std::conj(a02);
  A[2][1] = std::conj(a12);
  return A;
}

Matrix uniform_hermitian(std::mt19937_64& random, double scale)
{
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  auto entry = [&] { return Complex(uniform(random) * scale, uniform(random) * scale); };
  // Named locals fix the order in which the entries are drawn; as arguments of the call they could
  // be evaluated in any order.
  const double d0 = uniform(random) * scale;
  const double d1 = uniform(random) * scale;
  const double d2 = uniform(random) * scale;
  const Complex a01 = entry();
  const Complex a02 = entry();
  const Complex a12 = entry();
  return hermitian(d0, d1, d2, a01, a02, a12);
}

Matrix hermitian_with_spectrum(std::mt19937_64& random,
                               const std::array<double, 3>& eigenvalues)
{
  const Matrix U = random_unitary(random);
  Matrix A{};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      Complex sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += U[i][k] * eigenvalues[k] * std::conj(U[j][k]);
      }
      A[i][j] = sum;
    }
  }
  // Rounding can leave a tiny imaginary part in a diagonal sum; taking real() drops it, and the
  // lower triangle is mirrored rather than summed.
  return hermitian(A[0][0].real(), A[1][1].real(), A[2][2].real(), A[0][1],
                   A[0][2], A[1][2]);
}

double largest_entry(const Matrix& A)
{
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      largest = std::max({largest, std::fabs(A[i][j].real()), std::fabs(A[i][j].imag())});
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
  return torvelin_measures::tridiagonal_residual(A.a, Q.a, d, e, largest_entry(A));
}

std::array<long double, 3> reference_eigenvalues(const Matrix& A)
{
  return torvelin_measures::reference_eigenvalues(A.a);
}

double eigenvalue_error_ulps(const double w[3],
                             const std::array<long double, 3>& reference)
{
  long double scale = 0.0L;
  for (const long double value : reference) {
    scale = std::max(scale, std::fabs(value));
  }
  // An all-zero spectrum: the error itself, in units of 2^-52 of 1.
  return torvelin_measures::eigenvalue_error(w, reference, scale == 0.0L ? 0x1p52L : scale);
}

}  // namespace torvelin_test
