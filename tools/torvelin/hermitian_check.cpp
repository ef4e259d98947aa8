/*
 * Decides whether the lower triangle mirrors the upper one, first by exact comparison and then, if
 * that fails, within a tolerance scaled to the upper triangle's largest finite part.
 */
#include "hermitian_check.h"

#include <cmath>

namespace torvelin_tool {
namespace {

bool agree(double value, double expected, double tolerance)
{
  const bool both_nan = std::isnan(value) && std::isnan(expected);
  // Equality is tested first because infinity minus infinity is NaN, which would fail the
  // tolerance test.
  return value == expected || both_nan
         || std::fabs(value - expected) <= tolerance;
}

bool is_exactly_hermitian(const std::complex<double> matrix[3][3])
{
  return matrix[0][0].imag() == 0.0 && matrix[1][1].imag() == 0.0
         && matrix[2][2].imag() == 0.0
         && matrix[1][0] == std::conj(matrix[0][1])
         && matrix[2][0] == std::conj(matrix[0][2])
         && matrix[2][1] == std::conj(matrix[1][2]);
}

}  // namespace

bool is_hermitian(const std::complex<double> matrix[3][3])
{
  // Only a shortcut for exact input; a matrix with NaN entries fails it and is judged below.
  if (is_exactly_hermitian(matrix)) {
    return true;
  }
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      for (const double part : {matrix[i][j].real(), matrix[i][j].imag()}) {
        if (std::isfinite(part) && std::fabs(part) > largest) {
          largest = std::fabs(part);
        }
      }
    }
  }
  // With a largest part of 2 the tolerance is 2e-10; with no nonzero finite part it is 0, so only
  // identical values agree.
  const double tolerance = hermitian_tolerance * largest;
  for (int i = 0; i < 3; i++) {
    if (!agree(matrix[i][i].imag(), 0.0, tolerance)) {
      return false;
    }
    for (int j = i + 1; j < 3; j++) {
      const std::complex<double> mirror = std::conj(matrix[i][j]);
      if (!agree(matrix[j][i].real(), mirror.real(), tolerance)
          || !agree(matrix[j][i].imag(), mirror.imag(), tolerance)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace torvelin_tool
