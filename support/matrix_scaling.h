// Power-of-two scaling of a 3x3 matrix into the routines' accurate range.
//
// The eigen-solvers do not scale their input: they are accurate for entries
// of moderate magnitude only (zheevc3 about 1e-52..1e50, zhetrd3/zheevq3
// about 1e-76..1e76).  Front ends (the command-line tool, the Python module)
// bring a matrix whose largest entry magnitude lies outside
// [2^-160, 2^160] to a largest magnitude in [0.5, 1) by multiplying every
// entry with an exact power of two, and multiply the eigenvalues (or the
// tridiagonal d and e) back.  Eigenvectors are invariant.  Inside the window
// nothing is touched, so results stay bit-identical to a direct call.
//
// Scaling by 2^k is exact unless an entry becomes subnormal, in which case
// it is negligible (below 2^-1022 relative to the largest entry) anyway.
#ifndef TORVELIN_SUPPORT_MATRIX_SCALING_H
#define TORVELIN_SUPPORT_MATRIX_SCALING_H

#include <cmath>
#include <complex>

namespace torvelin_support {

// Entries whose largest magnitude lies within [2^-160, 2^160] are left alone.
constexpr int scaling_window_exponent = 160;

// Largest magnitude among the real and imaginary parts of the entries that
// the routines may read (the upper triangle with the diagonal).  NaN parts
// are ignored; an infinite part gives infinity.
inline double largest_upper_magnitude(const std::complex<double> A[3][3])
{
  // Plain comparisons rather than fmax: they skip NaN the same way and
  // compile to branch-free max instructions instead of library calls.
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      for (const double part : {A[i][j].real(), A[i][j].imag()}) {
        const double magnitude = std::fabs(part);
        largest = magnitude > largest ? magnitude : largest;
      }
    }
  }
  return largest;
}

// The exponent k such that A * 2^k has its largest entry magnitude in
// [0.5, 1), or 0 when no scaling is needed or possible (the largest
// magnitude is inside the window, zero or infinite).
inline int scaling_exponent(const std::complex<double> A[3][3])
{
  const double largest = largest_upper_magnitude(A);
  if (largest == 0.0 || !std::isfinite(largest)) {
    return 0;
  }
  if (largest >= std::ldexp(1.0, -scaling_window_exponent)
      && largest <= std::ldexp(1.0, scaling_window_exponent)) {
    return 0;
  }
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest = fraction * 2^exponent
  return -exponent;
}

// Multiplies all nine entries (both triangles) of A by 2^exponent in place.
inline void scale_matrix(std::complex<double> A[3][3], int exponent)
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      A[i][j] = std::complex<double>(std::ldexp(A[i][j].real(), exponent),
                                     std::ldexp(A[i][j].imag(), exponent));
    }
  }
}

// Multiplies count values by 2^exponent in place (eigenvalues, d, e).
inline void scale_values(double* values, int count, int exponent)
{
  for (int i = 0; i < count; i++) {
    values[i] = std::ldexp(values[i], exponent);
  }
}

}  // namespace torvelin_support

#endif
