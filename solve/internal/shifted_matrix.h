// The matrix the accurate methods solve: A scaled by a power of two,
// shifted by the mean of its diagonal, and scaled again.
//
//   B = 2^k A            (largest entry magnitude in [0.5, 1); k = 0 for
//                         entries within [2^-500, 2^500], see below)
//   mu = ((B00 + B11) + B22) * (1/3 rounded)
//   C = 2^j (B - mu I)   (largest entry magnitude in [0.5, 1))
//   lambda(A) = 2^-k (2^-j lambda(C) + mu)
//
// An off-diagonal entry of C below negligible_entry_ratio times the shifted
// largest entry is a zero of its parts' signs (route_thresholds.h).
//
// Graded matrices (rows of very different sizes, see is_graded) are not
// shifted: they go to QL unshifted.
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
//
// The route's thresholds (as given, graded, the direct scaling window, the
// shift's factor) and their reasons are in route_thresholds.h, shared with
// the lanes' twin of this file, lanes/shifted_matrix.h, which must decide
// every matrix the same way.
#ifndef TORVELIN_SOLVE_SHIFTED_MATRIX_H
#define TORVELIN_SOLVE_SHIFTED_MATRIX_H

#include "lane_block.h"
#include "matrix_scaling.h"
#include "route_thresholds.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace torvelin::internal {

struct ShiftedMatrix {
  MatrixStorage
      storage;  // C: upper triangle with a real diagonal; lower triangle zero
  Complex (*C())[3] { return storage.matrix(); }
  double shift;        // mu
  int input_exponent;  // k
  int shift_exponent;  // j
  // min(1, the largest entry magnitude of B in the units of C): the size
  // against which the closed form's residual is certified.
  double size;
  // What the accurate methods solve (only for shifted is C set).
  enum class Form {
    graded,    // rows of very different sizes (is_graded): zheevq3 on 2^k A,
               // k = input_exponent
    as_given,  // A itself: of moderate size, and not clustered far from
               // zero, so that neither scaling nor shift would help
    shifted,   // C
  } form;
};

// Stores x and y at entry[0] and entry[1] with one 16-byte store.
inline void store_pair(double* entry, double x, double y)
{
  typedef double Pair __attribute__((vector_size(16)));
  const Pair pair = {x, y};
  std::memcpy(entry, &pair, sizeof pair);
}

inline double larger(double x, double y)
{
  return x > y ? x : y;
}

// The magnitude of an entry as the scalings see it: its larger part.
inline double entry_size(Complex z)
{
  return larger(std::fabs(z.real()), std::fabs(z.imag()));
}

// Rows whose sizes differ by more than graded_row_ratio make a graded
// matrix.
inline bool is_graded(double a00, double a11, double a22, double m01,
                      double m02, double m12)
{
  const double row0 = larger(a00, larger(m01, m02));
  const double row1 = larger(a11, larger(m01, m12));
  const double row2 = larger(a22, larger(m02, m12));
  const double largest_row = larger(row0, larger(row1, row2));
  const double smallest_row =
      row0 < row1 ? (row0 < row2 ? row0 : row2) : (row1 < row2 ? row1 : row2);
  return largest_row > graded_row_ratio * smallest_row;
}

// min(1, x): the certificate's size (an infinite x gives 1).
inline double at_most_one(double x)
{
  return x < 1.0 ? x : 1.0;
}

// The same steps with both scalings, for the matrices near the ends of the
// double range whose exponents one power of two cannot hold: the lanes'
// code at one lane (lanes/range_ends.h, through
// scale_lane_at_the_range_ends), so that the C the scalar route solves by
// QL is the one the lanes' closed form rejected, bit for bit.
[[gnu::cold]] inline void shift_and_scale_at_the_range_ends(
    const Complex A[3][3], ShiftedMatrix& S)
{
  LaneBlock<1> block;
  set_lane_input(block, 0, A);
  scale_lane_at_the_range_ends(block, S.shift, S.input_exponent,
                               S.shift_exponent, S.size);
  Complex(*C)[3] = S.C();
  const auto part = [&](LaneInput index) { return block.input[index][0]; };
  C[0][0] = Complex(part(input_a00), 0.0);
  C[1][1] = Complex(part(input_a11), 0.0);
  C[2][2] = Complex(part(input_a22), 0.0);
  C[0][1] = Complex(part(input_a01_real), part(input_a01_imag));
  C[0][2] = Complex(part(input_a02_real), part(input_a02_imag));
  C[1][2] = Complex(part(input_a12_real), part(input_a12_imag));
  C[1][0] = C[2][0] = C[2][1] = Complex(0.0, 0.0);
}

// Fills S from A, which must have a non-zero off-diagonal entry (the
// callers take diagonal matrices apart).  A non-finite entry gives a
// non-finite C, which the callers' checks reject.  The strictly lower
// triangle and the imaginary parts of the diagonal are not read: the
// diagonal of a Hermitian matrix is real.
//
// A graded matrix (is_graded) gets its form and S.input_exponent, the
// exponent that brings its largest entry into [0.5, 1); one solved as it is
// given its form and S.size; only a shifted one everything.
//
// For entries of magnitude in [2^-500, 2^500] the first scaling is left
// out: it is exact, so mu and C come out the same with k = 0, and the
// dependent steps before the routines can start are fewer.
inline void shift_and_scale(const Complex A[3][3], ShiftedMatrix& S)
{
  const double m01 = entry_size(A[0][1]);
  const double m02 = entry_size(A[0][2]);
  const double m12 = entry_size(A[1][2]);
  const double off_diagonal_largest = larger(larger(m01, m02), m12);
  const double a00 = A[0][0].real();
  const double a11 = A[1][1].real();
  const double a22 = A[2][2].real();
  const double largest = larger(larger(std::fabs(a00), std::fabs(a11)),
                                larger(std::fabs(a22), off_diagonal_largest));
  if (is_graded(std::fabs(a00), std::fabs(a11), std::fabs(a22), m01, m02,
                m12)) {
    S.form = ShiftedMatrix::Form::graded;
    S.input_exponent = normalising_exponent(largest);
    return;
  }
  const double shift = ((a00 + a11) + a22) * mean_diagonal_factor;
  const double c00 = a00 - shift;
  const double c11 = a11 - shift;
  const double c22 = a22 - shift;
  const double shifted_largest =
      larger(larger(std::fabs(c00), std::fabs(c11)),
             larger(std::fabs(c22), off_diagonal_largest));
  if (largest >= as_given_smallest && largest <= as_given_largest
      && !(std::fabs(shift) > shifted_largest)) {
    S.form = ShiftedMatrix::Form::as_given;
    S.size = largest;
    return;
  }
  S.form = ShiftedMatrix::Form::shifted;
  if (!(largest >= direct_scaling_smallest && largest <= direct_scaling_largest)
      || !(shifted_largest >= smallest_scalable_shifted_size)) {
    shift_and_scale_at_the_range_ends(A, S);
    return;
  }
  const int j = normalising_exponent(shifted_largest);
  S.shift = shift;
  S.input_exponent = 0;
  S.shift_exponent = j;
  // Each entry is written whole (one 16-byte store): the routines load
  // entries as pairs, and a pair stored as two halves just before cannot be
  // forwarded to such a load, which costs more than the rest of the shift.
  const double factor = power_of_two(j);
  S.size = at_most_one(largest * factor);
  // An entry negligible against the shifted matrix is a zero of its parts'
  // signs (route_thresholds.h).
  const double negligible_below = shifted_largest * negligible_entry_ratio;
  const auto store_entry = [&](double* entry, Complex a, double size) {
    if (size < negligible_below) {
      store_pair(entry, std::copysign(0.0, a.real()),
                 std::copysign(0.0, a.imag()));
    } else {
      store_pair(entry, a.real() * factor, a.imag() * factor);
    }
  };
  double* C = S.storage.parts;  // C[i][j] at 6 i + 2 j
  store_pair(C + 0, c00 * factor, 0.0);
  store_pair(C + 8, c11 * factor, 0.0);
  store_pair(C + 16, c22 * factor, 0.0);
  store_entry(C + 2, A[0][1], m01);
  store_entry(C + 4, A[0][2], m02);
  store_entry(C + 10, A[1][2], m12);
  store_pair(C + 6, 0.0, 0.0);
  store_pair(C + 12, 0.0, 0.0);
  store_pair(C + 14, 0.0, 0.0);
}

// The eigenvalues of B = 2^k A from those of C, in place.
inline void values_of_scaled_input(const ShiftedMatrix& S, double w[3])
{
  for (int i = 0; i < 3; i++) {
    w[i] = scale_by_power_of_two(w[i], -S.shift_exponent) + S.shift;
  }
}

}  // namespace torvelin::internal

#endif
