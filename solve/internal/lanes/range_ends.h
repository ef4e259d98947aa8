// The lane twin of shift_and_scale_at_the_range_ends (shifted_matrix.h):
// the matrix C the closed form solves for W matrices near the ends of the
// double range, where one power of two cannot hold the scalings, and the
// way back from the eigenvalues of C to those of A.
//
// Method
//   For the lanes that are finite, not diagonal, not graded, and that the
//   closed form's prologue (lanes/shifted_matrix.h) does not take (largest
//   entry magnitude outside [direct_scaling_smallest,
//   direct_scaling_largest], or a shifted largest entry below
//   smallest_scalable_shifted_size), the steps of shifted_matrix.h with
//   both scalings:
//     B = 2^k A            2^k largest in [0.5, 1); k = 0 for a largest
//                          entry within the window (a shift that cancels),
//                          where this scaling would be exact and could only
//                          lose off-diagonal entries below the range of B
//     mu = ((B00 + B11) + B22) * mean_diagonal_factor
//     C = 2^j (B - mu I)   2^j (shifted largest entry) in [0.5, 1); the
//                          off-diagonal entries as 2^(k + j) A
//     certificate size min(1, 2^(k + j) largest), root separation size 1;
//                          the off-diagonal entries of C below
//                          negligible_entry_ratio times its largest one
//                          are zeros of their signs (route_thresholds.h)
//     lambda(A) = 2^-k (2^-j lambda(C) + mu)
//   An exponent (k in [-1024, 1073], j in [-1, 1073], k + j in [-1025,
//   1075]) is read from the exponent field of the size it normalises (a
//   subnormal size first multiplied by 2^64, exactly).  x 2^e is formed as
//   (x 2^b) 2^(e - b), both powers built from their exponent bits: b = 0
//   for e within the normal exponents [-1022, 1023], otherwise b is the
//   part of e beyond them (e + 1022 < 0 or e - 1023 > 0), taken first.
//
// Accuracy
//   x 2^e comes out as ldexp(x, e), correctly rounded, bit for bit: with
//   b = 0 it is one multiplication by 1 (exact) and one correctly rounded
//   product.  Upwards (e > 1023) the first step is exact or overflows, and
//   then so does ldexp.  Downwards (e < -1022) the first step, by
//   2^b >= 2^-1052, rounds only where |x 2^b| < 2^-1022, and then
//   |x 2^e| < 2^-2044 and both the second step and ldexp give a zero of
//   x's sign; otherwise it is exact and the second step rounds once.  In
//   the other order (the normal power first) a product would round twice
//   where it becomes subnormal: an error of at most one unit of 2^-1074 in
//   the units of C, below 2^-1022 relative to its largest entry, but other
//   bits than the scalar route's.  The scalings are otherwise exact, and
//   C has the accuracy of shifted_matrix.h's.
//
// Special cases
//   Lanes outside the mask prepare returns get meaningless values (NaN and
//   infinities flow through, nothing traps).  A zero shifted largest entry
//   (every diagonal entry equal to mu and the off-diagonal ones below the
//   range of B) gives j = 0, as normalising_exponent does.
#ifndef TORVELIN_SOLVE_LANES_RANGE_ENDS_H
#define TORVELIN_SOLVE_LANES_RANGE_ENDS_H

#include "internal/route_thresholds.h"
#include "lanes.h"
#include "shifted_matrix.h"

namespace torvelin::internal {
namespace {

template <int W>
struct RangeEndLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Bits = typename L::Bits;
  using Shift = ShiftedLanes<W>;
  using Matrix = typename Shift::Matrix;
  // A signed 64-bit integer per lane: a power of two's exponent.
  using Exponent = Mask;

  // Where the eigenvalues of C come back to A.
  struct Units {
    Exponent input_exponent;  // k
    Exponent shift_exponent;  // j
    Value shift;              // mu, in the units of B
  };

  // 2^e for e in [-1022, 1023], from its exponent field e + 1023.
  static Value power_of_two(Exponent e)
  {
    return reinterpret_cast<Value>(reinterpret_cast<Bits>(e + 1023) << 52);
  }

  // x 2^e, as ldexp(x, e), for e in [-2044, 2046]: the part of e beyond
  // the normal exponents first (see Accuracy).
  // x 2^e for many x: the two powers of two, made once.
  struct Scaling {
    Value beyond;  // 2^b, the part of e beyond the normal exponents
    Value normal;  // 2^(e - b)
    Value apply(Value x) const { return (x * beyond) * normal; }
  };

  static Scaling scaling(Exponent e)
  {
    const Exponent beyond = e < -1022 ? e + 1022 : e > 1023 ? e - 1023 : 0;
    return {power_of_two(beyond), power_of_two(e - beyond)};
  }

  static Value scale(Value x, Exponent e) { return scaling(e).apply(x); }

  // The k of normalising_exponent (matrix_scaling.h): 2^k size in [0.5, 1)
  // for a finite, non-zero size; 0 for a zero size.
  static Exponent normalising_exponent(Value size)
  {
    const Mask subnormal = size < 0x1p-1022;
    const Value normal = subnormal ? size * 0x1p64 : size;
    const Exponent field = reinterpret_cast<Exponent>(
        (reinterpret_cast<Bits>(normal) >> 52) & 0x7ffULL);
    const Exponent exponent = (1022 - field) + (subnormal & 64);
    return size == 0.0 ? Exponent{} : exponent;
  }

  // C, its certificate size and its units from the raw input parts of the
  // lanes (a Source as for ShiftedLanes::prepare); returns the lanes that
  // are not graded: among the lanes the closed form's prologue did not
  // take that are finite and have an off-diagonal entry
  // (LaneOutcome::not_attempted), those near the ends of the range.
  template <class Source>
  [[gnu::always_inline]] static Mask prepare(const Source& block, Matrix& C,
                                             Value& certificate_size,
                                             Units& units)
  {
    const typename Shift::Sizes sizes = Shift::sizes(block);
    const Value a00 = block.part(input_a00);
    const Value a11 = block.part(input_a11);
    const Value a22 = block.part(input_a22);

    // Within the direct scaling window the first scaling would be exact:
    // it is left out there, as shifted_matrix.h leaves it out.
    const Exponent k = Shift::within_window(sizes)
                           ? Exponent{}
                           : normalising_exponent(sizes.largest);
    const Value b00 = scale(a00, k);
    const Value b11 = scale(a11, k);
    const Value b22 = scale(a22, k);
    const Value shift = ((b00 + b11) + b22) * mean_diagonal_factor;
    const Value c00 = b00 - shift;
    const Value c11 = b11 - shift;
    const Value c22 = b22 - shift;
    const Value shifted_largest = L::larger(
        L::larger(L::absolute(c00), L::absolute(c11)),
        L::larger(L::absolute(c22), scale(sizes.off_diagonal_largest, k)));
    const Exponent j = normalising_exponent(shifted_largest);
    const Exponent off_diagonal = k + j;

    C.a = scale(c00, j);
    C.b = scale(c11, j);
    C.c = scale(c22, j);
    C.d_real = scale(block.part(input_a01_real), off_diagonal);
    C.d_imag = scale(block.part(input_a01_imag), off_diagonal);
    C.e_real = scale(block.part(input_a12_real), off_diagonal);
    C.e_imag = scale(block.part(input_a12_imag), off_diagonal);
    C.f_real = scale(block.part(input_a02_real), off_diagonal);
    C.f_imag = scale(block.part(input_a02_imag), off_diagonal);
    // Entries negligible against C, as the direct route takes them
    // (shifted_matrix.h), from C's own entries: C's largest is
    // 2^j shifted_largest.
    const Value entries[3] = {
        ComplexEntries<W>::larger_part(C.d_real, C.d_imag),
        ComplexEntries<W>::larger_part(C.f_real, C.f_imag),
        ComplexEntries<W>::larger_part(C.e_real, C.e_imag)};
    Shift::clear_entries_below(
        C, entries, scale(shifted_largest, j) * negligible_entry_ratio);
    const Value size = scale(sizes.largest, off_diagonal);
    certificate_size = size < 1.0 ? size : 1.0;
    units.input_exponent = k;
    units.shift_exponent = j;
    units.shift = shift;
    return ~Shift::graded(sizes);
  }

  // lambda(A) from lambda(C), in place: 2^-k (2^-j w + mu).
  static void unshift(const Units& units, Value w[3])
  {
    for (int i = 0; i < 3; i++) {
      w[i] = scale(scale(w[i], -units.shift_exponent) + units.shift,
                   -units.input_exponent);
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
