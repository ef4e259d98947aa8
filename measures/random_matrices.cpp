/*
 * Builds 3x3 Hermitian test matrices, either from given entries, from random draws or from a fixed
 * list of special values. The random builders draw through the RandomSource interface, so one
 * algorithm serves both generators, and hermitian_with_spectrum gets its eigenvectors from
 * random_unitary. A source carries its state from call to call, so changing the number or order of
 * draws changes every matrix made later from that source.
 */
#include "random_matrices.h"

#include <cmath>
#include <limits>

namespace torvelin_measures {

Matrix3 hermitian(double d0, double d1, double d2, Complex a01, Complex a02,
                  Complex a12)
{
  Matrix3 A{};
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

Matrix3 scaled(Matrix3 A, double factor)
{
  for (auto& row : A.a) {
    for (Complex& entry : row) {
      // A real factor scales the two parts separately, so mirrored entries stay exact conjugates.
      entry *= factor;
    }
  }
  return A;
}

std::uint64_t RandomBits::next()
{
  // Only this addition changes the state, wrapping modulo 2^64; the mixing below works on the copy
  // z.
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double RandomBits::uniform(double low, double high)
{
  // The top 53 bits fit a double exactly, giving k / 2^53 below 1: k = 2^52 is 0.5, which maps
  // [-1, 1) to 0.
  return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1p-53);
}

// The imaginary part first: the order in which these sequences were first
// drawn.
Complex RandomBits::unitary_entry()
{
  const double imaginary = uniform(-1.0, 1.0);
  const double real = uniform(-1.0, 1.0);
  return {real, imaginary};
}

double MersenneDraws::uniform(double low, double high)
{
  return std::uniform_real_distribution<double>(low, high)(engine_);
}

// Two draws per entry, so a fresh distribution (which saves the second of
// each pair it computes) gives the same values as a kept one.
Complex MersenneDraws::unitary_entry()
{
  std::normal_distribution<double> normal;
  const double real = normal(engine_);
  return {real, normal(engine_)};
}

Matrix3 uniform_hermitian(RandomSource& random, double scale, Entries entries)
{
  Matrix3 A{};
  for (int i = 0; i < 3; i++) {
    A[i][i] = random.uniform(-1.0, 1.0) * scale;
    for (int j = i + 1; j < 3; j++) {
      const double re = random.uniform(-1.0, 1.0) * scale;
      // Real entries skip this draw, so a real matrix consumes 6 draws and a complex one 9.
      const double im =
          entries == Entries::complex ? random.uniform(-1.0, 1.0) * scale : 0.0;
      A[i][j] = Complex(re, im);
      A[j][i] = std::conj(A[i][j]);
    }
  }
  return A;
}

void random_unitary(RandomSource& random, Complex U[3][3])
{
  for (int k = 0; k < 3; k++) {
    for (;;) {
      Complex v[3];
      for (Complex& entry : v) {
        entry = random.unitary_entry();
      }
      // Each projection uses the v already reduced by earlier columns; a second pass removes what
      // rounding left along them.
      for (int pass = 0; pass < random.orthogonalisation_passes(); pass++) {
        for (int j = 0; j < k; j++) {
          Complex projection = 0.0;
          for (int i = 0; i < 3; i++) {
            projection += std::conj(U[i][j]) * v[i];
          }
          for (int i = 0; i < 3; i++) {
            v[i] -= projection * U[i][j];
          }
        }
      }
      const double length =
          std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2]));
      // The length is taken after projection: a short remainder is mostly cancellation error,
      // which the division would magnify. A rejected column has still used its draws.
      if (length >= random.shortest_unitary_column()) {
        for (int i = 0; i < 3; i++) {
          U[i][k] = v[i] / length;
        }
        break;
      }
    }
  }
}

Matrix3 hermitian_with_spectrum(RandomSource& random,
                                const std::array<double, 3>& spectrum)
{
  Complex U[3][3];
  random_unitary(random, U);
  Matrix3 A{};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      Complex entry = 0.0;
      for (int k = 0; k < 3; k++) {
        entry += U[i][k] * spectrum[k] * std::conj(U[j][k]);
      }
      // Rounding can leave a tiny imaginary part on the diagonal, so it is dropped.
      A[i][j] = i == j ? Complex(entry.real(), 0.0) : entry;
      A[j][i] = std::conj(A[i][j]);
    }
  }
  return A;
}

std::vector<Matrix3> special_value_matrices()
{
  const double values[] = {0.0,
                           1.0,
                           -1.0,
                           1e-300,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  std::vector<Matrix3> matrices;
  for (const double value : values) {
    Matrix3 constant{};
    Matrix3 diagonal{};
    for (int i = 0; i < 3; i++) {
      // The factors 1, 2, 3 keep 1e300 finite, at most 3e300; for 0 both matrices are zero.
      diagonal[i][i] = value * (i + 1);
      for (int j = 0; j < 3; j++) {
        constant[i][j] = value;
      }
    }
    matrices.push_back(constant);
    matrices.push_back(diagonal);
  }
  return matrices;
}

}  // namespace torvelin_measures
