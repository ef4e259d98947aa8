#include "matrix_kinds.h"

#include <array>
#include <cmath>
#include <cstring>

namespace torvelin_measures {
namespace {

void store(const Matrix3& matrix, Complex A[3][3])
{
  std::memcpy(A, matrix.a, sizeof matrix.a);
}

// O diag(spectrum) O^T for a random real orthogonal O (Gram-Schmidt twice
// on uniform columns, the third column the cross product of the first two).
Matrix3 real_symmetric_with_spectrum(RandomBits& random,
                                     const std::array<double, 3>& spectrum)
{
  double O[3][3];
  for (;;) {
    for (auto& row : O) {
      for (double& x : row) {
        x = random.uniform(-1.0, 1.0);
      }
    }
    auto dot = [&](int a, int b) {
      return O[0][a] * O[0][b] + O[1][a] * O[1][b] + O[2][a] * O[2][b];
    };
    auto normalise = [&](int a) {
      const double length = std::sqrt(dot(a, a));
      for (int i = 0; i < 3; i++) {
        O[i][a] /= length;
      }
      return length;
    };
    if (normalise(0) < 0.1) {
      continue;
    }
    for (int pass = 0; pass < 2; pass++) {
      const double projection = dot(0, 1);
      for (int i = 0; i < 3; i++) {
        O[i][1] -= projection * O[i][0];
      }
    }
    if (normalise(1) < 0.1) {
      continue;
    }
    O[0][2] = O[1][0] * O[2][1] - O[2][0] * O[1][1];
    O[1][2] = O[2][0] * O[0][1] - O[0][0] * O[2][1];
    O[2][2] = O[0][0] * O[1][1] - O[1][0] * O[0][1];
    break;
  }
  Matrix3 A{};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      double sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += O[i][k] * spectrum[k] * O[j][k];
      }
      A[i][j] = i <= j ? sum : 0.0;
    }
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < i; j++) {
      A[i][j] = A[j][i];
    }
  }
  return A;
}

// The upper entry (i, j) and its mirror times factor.
void scale_coupling(Matrix3& A, int i, int j, double factor)
{
  A[i][j] *= factor;
  A[j][i] = std::conj(A[i][j]);
}

// 10^u with u uniform in [low, high].
double decades(RandomBits& random, double low, double high)
{
  return std::pow(10.0, random.uniform(low, high));
}

Matrix3 graded(RandomBits& random, double g)
{
  Matrix3 A = uniform_hermitian(random);
  const double root[3] = {std::sqrt(g), 1.0, 1.0 / std::sqrt(g)};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      A[i][j] *= root[i] * root[j];
    }
  }
  return A;
}

}  // namespace

const char* matrix_kind_name(MatrixKind kind)
{
  switch (kind) {
  case MatrixKind::uniform_complex:
    return "uniform complex";
  case MatrixKind::uniform_real:
    return "uniform real";
  case MatrixKind::near_isotropic_complex:
    return "near-isotropic complex";
  case MatrixKind::near_isotropic_real:
    return "near-isotropic real";
  case MatrixKind::close_pair:
    return "close pair";
  case MatrixKind::repeated:
    return "repeated eigenvalue";
  case MatrixKind::wide_spectrum:
    return "spectrum 1, 1e-4, 1e-8";
  case MatrixKind::real_spectrum_123:
    return "real, spectrum 1, -2, 3";
  case MatrixKind::first_row_decoupled:
    return "first row decoupled 1e-300..1";
  case MatrixKind::last_row_decoupled:
    return "last row decoupled 1e-300..1";
  case MatrixKind::sparse_wide:
    return "sparse, entries 1e-300..1e300";
  case MatrixKind::graded_1e4:
    return "graded g = 1e4";
  case MatrixKind::graded_1e8:
    return "graded g = 1e8";
  case MatrixKind::graded_1e12:
    return "graded g = 1e12";
  case MatrixKind::diagonal:
    return "diagonal";
  case MatrixKind::wide_scale:
    return "wide scale 1e-300..1e300";
  case MatrixKind::near_overflow:
    return "near overflow (2^1020)";
  case MatrixKind::near_underflow:
    return "near underflow (2^-1060)";
  }
  return "";
}

void make_matrix(MatrixKind kind, RandomBits& random, Complex A[3][3])
{
  switch (kind) {
  case MatrixKind::uniform_complex:
    store(uniform_hermitian(random), A);
    return;
  case MatrixKind::uniform_real:
    store(uniform_hermitian(random, 1.0, Entries::real), A);
    return;
  case MatrixKind::near_isotropic_complex:
  case MatrixKind::near_isotropic_real: {
    const Matrix3 H = uniform_hermitian(
        random, 1.0,
        kind == MatrixKind::near_isotropic_complex ? Entries::complex
                                                   : Entries::real);
    const double c = random.uniform(-1.0, 1.0) < 0.0 ? -1.0 : 1.0;
    Matrix3 matrix = scaled(H, std::pow(10.0, -random.uniform(1.0, 9.0)));
    for (int i = 0; i < 3; i++) {
      matrix[i][i] += c;
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::close_pair: {
    const double gap = std::pow(10.0, -random.uniform(1.0, 12.0));
    const std::array<double, 3> spectrum = {1.0, 1.0 + gap,
                                            random.uniform(-2.0, 2.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::repeated: {
    const double a = random.uniform(-1.0, 1.0);
    const std::array<double, 3> spectrum = {a, a, random.uniform(-1.0, 1.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::wide_spectrum: {
    const std::array<double, 3> spectrum = {1.0, 1e-4, 1e-8};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::real_spectrum_123:
    store(real_symmetric_with_spectrum(random, {1.0, -2.0, 3.0}), A);
    return;
  case MatrixKind::first_row_decoupled:
  case MatrixKind::last_row_decoupled: {
    Matrix3 matrix = uniform_hermitian(random);
    const double factor = 1.0 / decades(random, 0.0, 300.0);
    const bool first = kind == MatrixKind::first_row_decoupled;
    scale_coupling(matrix, first ? 0 : 1, 2, factor);
    scale_coupling(matrix, 0, first ? 1 : 2, factor);
    store(matrix, A);
    return;
  }
  case MatrixKind::sparse_wide: {
    Matrix3 matrix{};
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        const bool zero = random.uniform(0.0, 1.0) < 0.5;
        const double factor = decades(random, -300.0, 300.0);
        const double re = random.uniform(-1.0, 1.0) * factor;
        const double im = i == j ? 0.0 : random.uniform(-1.0, 1.0) * factor;
        matrix[i][j] = zero ? Complex(0.0, 0.0) : Complex(re, im);
        matrix[j][i] = std::conj(matrix[i][j]);
      }
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::graded_1e4:
    store(graded(random, 1e4), A);
    return;
  case MatrixKind::graded_1e8:
    store(graded(random, 1e8), A);
    return;
  case MatrixKind::graded_1e12:
    store(graded(random, 1e12), A);
    return;
  case MatrixKind::diagonal: {
    Matrix3 matrix{};
    for (int i = 0; i < 3; i++) {
      matrix[i][i] = random.uniform(-1.0, 1.0) * decades(random, -20.0, 20.0);
    }
    if (random.uniform(0.0, 1.0) < 0.25) {
      matrix[2][2] = matrix[0][0];
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::wide_scale: {
    const Matrix3 H = uniform_hermitian(random);
    store(scaled(H, std::pow(10.0, random.uniform(-300.0, 300.0))), A);
    return;
  }
  case MatrixKind::near_overflow:
    store(scaled(uniform_hermitian(random), 0x1p1020), A);
    return;
  case MatrixKind::near_underflow:
    store(scaled(uniform_hermitian(random), 0x1p-1060), A);
    return;
  }
}

}  // namespace torvelin_measures
