#include "hermitian_matrices.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MPRealSupport>

#include <algorithm>
#include <cmath>

namespace torvelin_test {

namespace {

using LongComplex = std::complex<long double>;
constexpr long double unit = 0x1p-52L;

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

double residual_ulps(const Matrix& A, const Matrix& Q, const double w[3])
{
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    long double squared = 0.0L;
    for (int i = 0; i < 3; i++) {
      LongComplex sum = -static_cast<long double>(w[k]) * LongComplex(Q[i][k]);
      for (int j = 0; j < 3; j++) {
        sum += LongComplex(A[i][j]) * LongComplex(Q[j][k]);
      }
      squared += std::norm(sum);
    }
    worst = std::max(worst, std::sqrt(squared));
  }
  return static_cast<double>(worst / (unit * largest_entry(A)));
}

double orthogonality_ulps(const Matrix& Q)
{
  long double worst = 0.0L;
  for (int j = 0; j < 3; j++) {
    for (int k = 0; k < 3; k++) {
      LongComplex sum = (j == k) ? -1.0L : 0.0L;
      for (int i = 0; i < 3; i++) {
        sum += std::conj(LongComplex(Q[i][j])) * LongComplex(Q[i][k]);
      }
      worst = std::max(worst, std::abs(sum));
    }
  }
  return static_cast<double>(worst / unit);
}

double tridiagonal_ulps(const Matrix& A, const Matrix& Q, const double d[3],
                        const double e[2])
{
  const long double T[3][3] = {{d[0], e[0], 0.0L}, {e[0], d[1], e[1]}, {0.0L, e[1], d[2]}};
  long double worst = 0.0L;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      LongComplex sum = -T[r][c];
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          sum += std::conj(LongComplex(Q[i][r])) * LongComplex(A[i][j]) * LongComplex(Q[j][c]);
        }
      }
      worst = std::max(worst, std::abs(sum));
    }
  }
  return static_cast<double>(worst / (unit * largest_entry(A)));
}

std::array<long double, 3> reference_eigenvalues(const Matrix& A)
{
  // A = X + iY is unitarily similar to the real symmetric [[X, -Y], [Y, X]],
  // whose spectrum is that of A with every eigenvalue twice.
  mpfr::mpreal::set_default_prec(256);
  using Real6 = Eigen::Matrix<mpfr::mpreal, 6, 6>;
  Real6 embedding;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // Hermitian completion from the upper triangle; diagonal real.
      const Complex entry = (i < j) ? A[i][j] : (i == j) ? Complex(A[i][i].real(), 0.0) : std::conj(A[j][i]);
      embedding(i, j) = entry.real();
      embedding(i + 3, j + 3) = entry.real();
      embedding(i, j + 3) = -entry.imag();
      embedding(i + 3, j) = entry.imag();
    }
  }
  Eigen::SelfAdjointEigenSolver<Real6> solver(embedding, Eigen::EigenvaluesOnly);
  const auto& values = solver.eigenvalues();  // ascending, in pairs
  std::array<long double, 3> result{};
  for (int k = 0; k < 3; k++) {
    result[k] = values(2 * k).toLDouble();
  }
  return result;
}

double eigenvalue_error_ulps(const double w[3],
                             const std::array<long double, 3>& reference)
{
  std::array<double, 3> sorted = {w[0], w[1], w[2]};
  std::sort(sorted.begin(), sorted.end());
  long double scale = 0.0L;
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    scale = std::max(scale, std::fabs(reference[k]));
    worst = std::max(worst, std::fabs(sorted[k] - reference[k]));
  }
  if (scale == 0.0L) {
    return static_cast<double>(worst);
  }
  return static_cast<double>(worst / (unit * scale));
}

}  // namespace torvelin_test
