// Power-of-two scaling of a 3x3 matrix, and the finiteness test of its
// upper triangle.
//
// The routines do not scale their input and are accurate only for entries
// of moderate magnitude (zheevc3 about 1e-52..1e50, zhetrd3 and zheevq3
// about 1e-76..1e76).  Multiplying every entry by 2^k is exact (unless an
// entry becomes subnormal, and then it lies below 2^-1022 relative to the
// largest one), eigenvectors are invariant under it and eigenvalues scale
// by exactly 2^k, so a matrix can be brought near 1 and its eigenvalues
// multiplied back without any rounding.
#ifndef TORVELIN_SOLVE_MATRIX_SCALING_H
#define TORVELIN_SOLVE_MATRIX_SCALING_H

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace torvelin::internal {

using Complex = std::complex<double>;

// Room for a 3x3 complex matrix, left uninitialised: std::complex's
// constructor zeroes every entry, and zeroing local scratch matrices that
// are written in full anyway is a measurable part of a call.
struct alignas(Complex) MatrixStorage {
  double parts[18];
  Complex (*matrix())[3] { return reinterpret_cast<Complex(*)[3]>(parts); }
};

// The raw methods leave a matrix whose largest entry magnitude lies in
// [2^-160, 2^160] as it is, so that their results are those of a direct
// call.  The window is well inside every routine's accurate range.
constexpr double scaling_window_smallest = 0x1p-160;
constexpr double scaling_window_largest = 0x1p160;

// Largest magnitude among the parts the routines may read: both parts of
// the upper triangle with the diagonal.  NaN parts are skipped (plain
// comparisons, which also compile to branch-free max instructions); an
// infinite part gives infinity.
inline double largest_upper_magnitude(const Complex A[3][3])
{
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      const double re = std::fabs(A[i][j].real());
      const double im = std::fabs(A[i][j].imag());
      largest = re > largest ? re : largest;
      largest = im > largest ? im : largest;
    }
  }
  return largest;
}

// The exponent k such that 2^k * largest lies in [0.5, 1); 0 for a zero or
// non-finite largest.  Read from the bits (frexp is a library call).
inline int normalising_exponent(double largest)
{
  std::uint64_t bits;
  std::memcpy(&bits, &largest, sizeof bits);
  const int field = static_cast<int>(bits >> 52 & 0x7ff);
  if (field == 0x7ff || largest == 0.0) {
    return 0;
  }
  if (field == 0) {  // subnormal: 2^-1022 times the fraction bits
    int exponent = -1022;
    for (std::uint64_t fraction = bits & 0xfffffffffffff;
         fraction < (1ULL << 52); fraction <<= 1) {
      exponent--;
    }
    return -(exponent + 1);
  }
  return -(field - 1022);  // largest = 1.f * 2^(field - 1023)
}

// 2^k for k in [-1022, 1023], built from its bits.
inline double power_of_two(int k)
{
  const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// x * 2^k, correctly rounded (exact unless the result is subnormal): a
// product with 2^k, inline, where one power of two can hold the factor,
// and ldexp (a library call) for the rare exponents beyond.
inline double scale_by_power_of_two(double x, int k)
{
  if (k >= -1022 && k <= 1023) {
    return x * power_of_two(k);
  }
  return std::ldexp(x, k);
}

// The raw methods' exponent: 0 inside the window [2^-160, 2^160] (both
// edges included), the normalising one outside.
inline int window_exponent(const Complex A[3][3])
{
  const double largest = largest_upper_magnitude(A);
  if (largest >= scaling_window_smallest && largest <= scaling_window_largest) {
    return 0;
  }
  return normalising_exponent(largest);
}

// Copies the upper triangle with the diagonal of A, multiplied by 2^k,
// into B, and sets the strictly lower triangle of B to zero.
inline void copy_scaled_upper(const Complex A[3][3], int exponent,
                              Complex B[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      B[i][j] = j < i
                    ? Complex(0.0, 0.0)
                    : Complex(scale_by_power_of_two(A[i][j].real(), exponent),
                              scale_by_power_of_two(A[i][j].imag(), exponent));
    }
  }
}

inline void scale_values(double* values, int count, int exponent)
{
  for (int i = 0; i < count; i++) {
    values[i] = scale_by_power_of_two(values[i], exponent);
  }
}

// True when none of the count values is infinite or NaN: x * 0 is 0 for
// every finite x and NaN otherwise, and a sum of zeros stays zero while a
// NaN propagates.  Branch-free, and the compiler packs the products.
inline bool all_finite(const double* values, int count)
{
  double zeros = 0.0;
  for (int i = 0; i < count; i++) {
    zeros += values[i] * 0.0;
  }
  return zeros == 0.0;
}

// Every part of the upper triangle with the diagonal (twelve doubles).
inline bool upper_triangle_is_finite(const Complex A[3][3])
{
  const double* parts = reinterpret_cast<const double*>(A);
  return all_finite(parts, 6) && all_finite(parts + 8, 4)
         && all_finite(parts + 16, 2);
}

}  // namespace torvelin::internal

#endif
