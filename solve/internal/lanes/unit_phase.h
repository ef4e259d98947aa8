// sincos_any_argument(x, sine, cosine): sin x and cos x for any finite
// double x, on W lanes at once, the same bits in every lane at every width.
//
// Method:
//   1. |x| <= 2^20: x = k pi/2 + r, k the integer nearest x * (2/pi) (its
//      rounding may miss the nearest by one, then |r| is a little above
//      pi/4, still inside the polynomials' range), by Cody and Waite's
//      reduction with pi/2 in three parts of 33 bits:
//        r = ((x - k p1) - k p2) - k p3.
//      |k| < 2^20, so k p1 and k p2 are exact; x - k p1 is exact
//      (Sterbenz: x and k p1 lie within a factor of two of each other, or
//      k = 0); the one rounding of the second subtraction and that of
//      k p3 leave r within about 2^-53 |r| + 2^-86 of x - k pi/2, the
//      omitted rest of pi/2 (below 2^-100 |k|) being negligible.
//   2. sin r and cos r by sincos_first_sextant (lane_math.h), whose series
//      are odd and even: valid on [-pi/3, pi/3].
//   3. The quadrant k mod 4, as q = k - 4 round(k / 4) in {-2, ..., 2}
//      (exact in double), chooses and negates:
//        q = 0: (s, c), 1 or -3: (c, -s), +-2: (-s, -c), -1: (-c, s).
//   4. |x| > 2^20: the C library's sincos, lane by lane (its reduction is
//      exact at every magnitude); the choice depends on the lane's x only.
//   Everything but 4. is branch-free, lane-wise IEEE operations and
//   double comparisons (no 64-bit integer comparison: baseline x86-64 has
//   none).
//
// Special cases:
//   x = +-0: sine +-0, cosine 1.  NaN or infinite x: not defined (the
//   callers pass finite arguments only).
//
// Accuracy: the error of sincos_first_sextant (1.2 ulp of the sine, 1.3 of
//   the cosine) plus that of r (about 1 ulp of r): within 3 ulp of the
//   exact sine and cosine of the double x up to 2^20, as the C library's
//   beyond.  The callers' bound, an error growing as eps |x|, comes from
//   the rounding of x = t w itself.
#ifndef TORVELIN_SOLVE_LANES_UNIT_PHASE_H
#define TORVELIN_SOLVE_LANES_UNIT_PHASE_H

#include "lane_math.h"
#include "lanes.h"

#include <cmath>

namespace torvelin::internal {
namespace {

// The reduction's range: |k| < 2^20 keeps k p1 and k p2 exact.
constexpr double reduction_limit = 0x1p20;
// pi/2 = p1 + p2 + p3 + (below 2^-100): 33 significant bits each.
constexpr double half_pi_first = 0x1.921fb544p0;
constexpr double half_pi_second = 0x1.0b4611a6p-34;
constexpr double half_pi_third = 0x1.3198a2e037073p-69;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
// Added and taken away, rounds a double below 2^51 in magnitude to the
// nearest integer.
constexpr double rounding_shift = 0x1.8p52;

template <int W>
[[gnu::always_inline]] inline void sincos_any_argument(
    typename Lanes<W>::Value x, typename Lanes<W>::Value& sine,
    typename Lanes<W>::Value& cosine)
{
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  const Mask beyond = L::absolute(x) > reduction_limit;
  const Value reduced_x = beyond ? L::broadcast(0.0) : x;
  const Value k = (reduced_x * two_over_pi + rounding_shift) - rounding_shift;
  const Value r = ((reduced_x - k * half_pi_first) - k * half_pi_second)
                  - k * half_pi_third;
  Value s;
  Value c;
  sincos_first_sextant<W>(r, s, c);
  const Value quarter = (k * 0.25 + rounding_shift) - rounding_shift;
  const Value q = k - 4.0 * quarter;
  const Mask odd = (q == 1.0) | (q == -1.0);
  const Mask sine_negative = (q == 2.0) | (q == -2.0) | (q == -1.0);
  const Mask cosine_negative = (q == 2.0) | (q == -2.0) | (q == 1.0);
  const Value sine_magnitude = odd ? c : s;
  const Value cosine_magnitude = odd ? s : c;
  sine = sine_negative ? -sine_magnitude : sine_magnitude;
  cosine = cosine_negative ? -cosine_magnitude : cosine_magnitude;
  if (L::any(beyond)) {
    for (int lane = 0; lane < W; lane++) {
      if (beyond[lane]) {
        double lane_sine;
        double lane_cosine;
        ::sincos(x[lane], &lane_sine, &lane_cosine);
        sine[lane] = lane_sine;
        cosine[lane] = lane_cosine;
      }
    }
  }
}

}  // namespace
}  // namespace torvelin::internal

#endif
