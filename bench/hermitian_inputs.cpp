#include "hermitian_inputs.h"

#include "zheevh3.h"
#include "zheevq3.h"

#include <cmath>
#include <cstring>

namespace torvelin_bench {

namespace {

double uniform_in(std::mt19937_64& random, double low, double high)
{
  return std::uniform_real_distribution<double>(low, high)(random);
}

// Fills the strictly lower triangle from the upper one and zeroes the
// imaginary parts of the diagonal.
void complete_hermitian(Matrix3& matrix)
{
  for (int i = 0; i < 3; i++) {
    matrix.a[i][i] = Complex(matrix.a[i][i].real(), 0.0);
    for (int j = i + 1; j < 3; j++) {
      matrix.a[j][i] = std::conj(matrix.a[i][j]);
    }
  }
}

Matrix3 uniform_matrix(std::mt19937_64& random, double scale)
{
  Matrix3 matrix{};
  for (int i = 0; i < 3; i++) {
    matrix.a[i][i] = uniform_in(random, -1.0, 1.0) * scale;
    for (int j = i + 1; j < 3; j++) {
      const double re = uniform_in(random, -1.0, 1.0) * scale;
      const double im = uniform_in(random, -1.0, 1.0) * scale;
      matrix.a[i][j] = Complex(re, im);
    }
  }
  complete_hermitian(matrix);
  return matrix;
}

// A random unitary matrix from Gram-Schmidt on complex Gaussian vectors;
// draws that come out nearly dependent are repeated.
void random_unitary(std::mt19937_64& random, Complex unitary[3][3])
{
  std::normal_distribution<double> normal;
  for (int k = 0; k < 3; k++) {
    for (;;) {
      Complex column[3];
      for (Complex& entry : column) {
        const double re = normal(random);
        entry = Complex(re, normal(random));
      }
      for (int j = 0; j < k; j++) {
        Complex projection = 0.0;
        for (int i = 0; i < 3; i++) {
          projection += std::conj(unitary[i][j]) * column[i];
        }
        for (int i = 0; i < 3; i++) {
          column[i] -= projection * unitary[i][j];
        }
      }
      const double length =
          std::sqrt(std::norm(column[0]) + std::norm(column[1]) + std::norm(column[2]));
      if (length < 1e-3) {
        continue;
      }
      for (int i = 0; i < 3; i++) {
        unitary[i][k] = column[i] / length;
      }
      break;
    }
  }
}

// U diag(eigenvalues) U^H for a random unitary U.  The product is rounded,
// so the matrix's exact spectrum differs from the requested one by a few
// rounding units: references are always computed from the matrix itself.
Matrix3 matrix_with_spectrum(std::mt19937_64& random, const double eigenvalues[3])
{
  Complex unitary[3][3];
  random_unitary(random, unitary);
  Matrix3 matrix{};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      Complex sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += unitary[i][k] * eigenvalues[k] * std::conj(unitary[j][k]);
      }
      matrix.a[i][j] = sum;
    }
  }
  complete_hermitian(matrix);
  return matrix;
}

// Two eigenvalues of magnitude 0.5 .. 1 apart by gap, the third uniform in
// [-1, 1]; the pair is placed at random among the three.
Matrix3 matrix_with_gap(std::mt19937_64& random, double gap)
{
  const double sign = uniform_in(random, -1.0, 1.0) < 0.0 ? -1.0 : 1.0;
  const double pair = sign * uniform_in(random, 0.5, 1.0);
  double eigenvalues[3] = {pair, pair + gap, uniform_in(random, -1.0, 1.0)};
  const int rotation = static_cast<int>(uniform_in(random, 0.0, 3.0)) % 3;
  for (int step = 0; step < rotation; step++) {
    const double first = eigenvalues[0];
    eigenvalues[0] = eigenvalues[1];
    eigenvalues[1] = eigenvalues[2];
    eigenvalues[2] = first;
  }
  return matrix_with_spectrum(random, eigenvalues);
}

Matrix3 fallback_matrix(std::mt19937_64& random)
{
  for (;;) {
    // Gaps below about 2^-22 of the largest eigenvalue leave a cross product
    // too short for the error bound; one draw in eight is exactly repeated.
    const bool repeated = uniform_in(random, 0.0, 1.0) < 0.125;
    const double gap = repeated ? 0.0 : std::pow(10.0, -uniform_in(random, 8.0, 16.0));
    const Matrix3 candidate = matrix_with_gap(random, gap);
    if (zheevh3_takes_fallback(candidate)) {
      return candidate;
    }
  }
}

}  // namespace

const std::vector<Distribution>& all_distributions()
{
  static const std::vector<Distribution> distributions = {
      Distribution::uniform, Distribution::near_degenerate, Distribution::wide_scales,
      Distribution::fallback};
  return distributions;
}

std::string distribution_name(Distribution distribution)
{
  switch (distribution) {
    case Distribution::uniform:
      return "uniform";
    case Distribution::near_degenerate:
      return "near_degenerate";
    case Distribution::wide_scales:
      return "wide_scales";
    case Distribution::fallback:
      return "fallback";
  }
  return "unknown";
}

Matrix3 draw_matrix(Distribution distribution, std::mt19937_64& random)
{
  switch (distribution) {
    case Distribution::uniform:
      return uniform_matrix(random, 1.0);
    case Distribution::near_degenerate:
      return matrix_with_gap(random, std::pow(10.0, -uniform_in(random, 3.0, 12.0)));
    case Distribution::wide_scales:
      return uniform_matrix(random, std::pow(10.0, uniform_in(random, -40.0, 40.0)));
    case Distribution::fallback:
      return fallback_matrix(random);
  }
  return uniform_matrix(random, 1.0);
}

std::vector<Matrix3> make_pool(Distribution distribution, std::size_t count,
                               std::uint64_t seed)
{
  std::mt19937_64 random(seed);
  std::vector<Matrix3> pool;
  pool.reserve(count);
  for (std::size_t n = 0; n < count; n++) {
    pool.push_back(draw_matrix(distribution, random));
  }
  return pool;
}

bool zheevh3_takes_fallback(const Matrix3& matrix)
{
  Matrix3 input = matrix;
  Complex hybrid_vectors[3][3];
  Complex ql_vectors[3][3];
  double hybrid_values[3];
  double ql_values[3];
  const int hybrid_status = zheevh3(input.a, hybrid_vectors, hybrid_values);
  const int ql_status = zheevq3(input.a, ql_vectors, ql_values);
  return hybrid_status == ql_status
         && std::memcmp(hybrid_values, ql_values, sizeof hybrid_values) == 0
         && std::memcmp(hybrid_vectors, ql_vectors, sizeof hybrid_vectors) == 0;
}

}  // namespace torvelin_bench
