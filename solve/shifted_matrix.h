// The matrix the accurate methods solve: A scaled by a power of two,
// shifted by the mean of its diagonal, and scaled again.
//
//   B = 2^k A            (largest entry magnitude in [0.5, 1))
//   mu = ((B00 + B11) + B22) * (1/3 rounded)
//   C = 2^j (B - mu I)   (largest entry magnitude in [0.5, 1))
//   lambda(A) = 2^-k (2^-j lambda(C) + mu)
//
// Why the shift: the closed forms go through the characteristic
// polynomial, whose coefficients cancel when the spectrum is clustered far
// from zero (A close to c I); B - mu I has the spread of the spectrum but
// not its offset.  It is backward stable: the shifted diagonal entries are
// rounded to half an ulp of themselves, a perturbation no larger than the
// rounding of B's own entries, and mu itself needs no accuracy (any mu
// gives an exact reformulation of the rounded problem).  The two scalings
// are exact, so the closed forms always see a matrix of unit size,
// whatever the scale of A.
#ifndef TORVELIN_SOLVE_SHIFTED_MATRIX_H
#define TORVELIN_SOLVE_SHIFTED_MATRIX_H

#include "matrix_scaling.h"

#include <cmath>
#include <complex>
#include <utility>

namespace torvelin::internal {

struct ShiftedMatrix {
  MatrixStorage storage;  // C: upper triangle with a real diagonal; lower triangle zero
  Complex (*C())[3] { return storage.matrix(); }
  double shift;        // mu
  int input_exponent;  // k
  int shift_exponent;  // j
  bool is_zero;        // B = mu I exactly (A zero or a multiple of I): C is zero
};

inline double larger(double x, double y)
{
  return x > y ? x : y;
}

// A must be finite.  Its strictly lower triangle and the imaginary parts
// of its diagonal are not read: the diagonal of a Hermitian matrix is real.
// The maxima are taken as balanced trees, since a chain of twelve
// dependent comparisons would cost more than the rest of the work.
inline void shift_and_scale(const Complex A[3][3], ShiftedMatrix& S)
{
  Complex(*C)[3] = S.C();
  const double off_diagonal_largest =
      larger(larger(larger(std::fabs(A[0][1].real()), std::fabs(A[0][1].imag())),
                    larger(std::fabs(A[0][2].real()), std::fabs(A[0][2].imag()))),
             larger(std::fabs(A[1][2].real()), std::fabs(A[1][2].imag())));
  const double a00 = A[0][0].real();
  const double a11 = A[1][1].real();
  const double a22 = A[2][2].real();
  const double largest = larger(larger(std::fabs(a00), std::fabs(a11)),
                                larger(std::fabs(a22), off_diagonal_largest));
  const int k = normalising_exponent(largest);
  S.input_exponent = k;
  // Exponents within one power of two's range (all but matrices near the
  // ends of the double range) take the products with precomputed powers;
  // the others the same steps through ldexp.
  const bool k_in_range = k >= -1022 && k <= 1023;
  const double input_factor = k_in_range ? power_of_two(k) : 0.0;
  auto scale_input = [&](double x) { return k_in_range ? x * input_factor : std::ldexp(x, k); };
  const double b00 = scale_input(a00);
  const double b11 = scale_input(a11);
  const double b22 = scale_input(a22);
  // Any shift is an exact reformulation; the product with the double
  // nearest 1/3 is as good as the quotient and cheaper.
  S.shift = ((b00 + b11) + b22) * 0.3333333333333333;
  const double c00 = b00 - S.shift;
  const double c11 = b11 - S.shift;
  const double c22 = b22 - S.shift;

  // The off-diagonal entries of B are those of A times 2^k, exactly unless
  // they become subnormal; their largest magnitude is scaled the same way.
  const double shifted_largest = larger(larger(std::fabs(c00), std::fabs(c11)),
                                        larger(std::fabs(c22), scale_input(off_diagonal_largest)));
  S.is_zero = shifted_largest == 0.0;
  const int j = normalising_exponent(shifted_largest);
  S.shift_exponent = j;
  const int kj = k + j;
  // Each entry is written whole (one 16-byte store): the routines load
  // entries as pairs, and a pair stored as two halves just before cannot be
  // forwarded to such a load, which costs more than the rest of the shift.
  // Off-diagonal entries come straight from A: 2^(k+j) A is the same
  // number as 2^j (2^k A) unless 2^k A is subnormal, and then the single
  // scaling loses less.
  if (j >= -1022 && j <= 1023 && kj >= -1022 && kj <= 1023) {
    const double shift_factor = power_of_two(j);
    const double off_diagonal_factor = power_of_two(kj);
    C[0][0] = Complex(c00 * shift_factor, 0.0);
    C[1][1] = Complex(c11 * shift_factor, 0.0);
    C[2][2] = Complex(c22 * shift_factor, 0.0);
    C[0][1] = A[0][1] * off_diagonal_factor;  // both parts times the factor, exactly
    C[0][2] = A[0][2] * off_diagonal_factor;
    C[1][2] = A[1][2] * off_diagonal_factor;
  } else {
    C[0][0] = Complex(std::ldexp(c00, j), 0.0);
    C[1][1] = Complex(std::ldexp(c11, j), 0.0);
    C[2][2] = Complex(std::ldexp(c22, j), 0.0);
    for (const auto& [row, column] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
      C[row][column] = Complex(std::ldexp(A[row][column].real(), kj),
                               std::ldexp(A[row][column].imag(), kj));
    }
  }
  C[1][0] = C[2][0] = C[2][1] = Complex(0.0, 0.0);
}

// lambda(A) from lambda(C), in place.
inline void unshift_values(const ShiftedMatrix& S, double w[3])
{
  for (int k = 0; k < 3; k++) {
    w[k] = scale_by_power_of_two(scale_by_power_of_two(w[k], -S.shift_exponent) + S.shift, -S.input_exponent);
  }
}

}  // namespace torvelin::internal

#endif
