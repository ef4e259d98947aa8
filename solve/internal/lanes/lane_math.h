// The arc tangent and the sine and cosine of the closed form, on W lanes
// at once (W = 1, 2, 4 or 8 doubles in one GCC vector), with the same bits
// in every lane at every width.
//
// Written on Lanes<W> (lanes.h), Value holding W doubles.  The kernels use
// only lane-wise operators on Value (+ - * /, comparisons, `mask ? a : b`,
// and bit casts between Value and Mask, the integer vector of its
// comparisons) and Lanes<W>::broadcast: no libm, no
// intrinsics, no table lookups, no fused multiply-add, no reciprocal
// estimates.  Compiled with -ffp-contract=off (cmake/numeric_flags.cmake),
// every multiply and add is rounded on its own, so that a lane's result
// depends on that lane's argument only, whatever W and whatever vector
// instructions the compiler picks.  The results are the project's own;
// they are not those of any libm.
//
// The polynomial coefficients are printed by
//     /usr/bin/python3 accuracy/lane_math_coefficients.py
// (Chebyshev interpolants from mpmath.chebyfit, rounded to double), with
// the split of pi/4.
//
// ---------------------------------------------------------------------
// atan2_upper_half(y, x): the angle of the point (x, y), y >= +0, in [0, pi]
//
// Method:
//   1. With ax = |x| (the sign bit cleared), big = max(ax, y) and
//      small = min(ax, y), the angle is built from atan(t), t = small/big
//      in [0, 1], which is never formed as such:
//        y <= ax, x >= +0:  atan(t)           y > ax, x >= +0:  pi/2 - atan(t)
//        y <= ax, x <= -0:  pi - atan(t)      y > ax, x <= -0:  pi/2 + atan(t)
//   2. Reduction: for t <= 1/2, atan(t) = atan(u) with u = small/big;
//      above, atan(t) = pi/4 + atan(u) with
//        u = (small - big)/(small + big)  in [-1/3, 0],
//      whose numerator is exact (Sterbenz).  Either way one division and
//      0 <= |u| <= 1/2.  Before it, both operands are multiplied by a power
//      of two (exact): 2^-8 when big > 2^1000, so that small + big cannot
//      overflow, and 2^600 when big < 2^-1000, so that big/2 and the
//      difference are exact.  No square of x or y is formed.  (Scaling
//      down can make a tiny small subnormal, but only where
//      small/big < 2^-2014, whose quotient is 0 either way.)
//   3. atan(u) = u + u*(z*A(z)), z = u*u, A of degree 12 (13 coefficients,
//      relative error of the assembled atan below 2^-60 as fitted, 2^-57.8
//      with the coefficients rounded), by Estrin's scheme (depth 4 instead
//      of Horner's 12: the kernel is otherwise bound by that chain).
//   4. All four cases of 1. with both of 2. are k*pi/4 + s*atan(u), with
//        s = -sign(x) if steep (y > ax), sign(x) if not,
//        k = (4 if x <= -0) + sign(x)*(2 if steep) + s*(1 if t > 1/2),
//      k in {0, ..., 4}, formed exactly from bits and products of +-1.
//      pi/4 = high + low where high has 50 significant bits, so k*high is
//      exact; k*high + s*u is summed with its rounding error (Fast2Sum,
//      |k*high| >= pi/4 > |u| or k = 0), and the result is
//        (k*high + s*u) + (error + (k*low + s*(u*z*A(z)))),
//      rounded once at the end with all small terms gathered.
//   Everything is branch-free: selects, and masks and'ed with the bits of
//   constants; no 64-bit integer comparison (baseline x86-64 has none, and
//   GCC splits one into scalar code with branches).
//
// Special cases:
//   atan2(+0, +0 or x > 0) = +0;  atan2(+0, -0 or x < 0) = pi (pi rounded
//   to double);  atan2(y > 0, +-0) = pi/2;  atan2(x, x) = pi/4 and
//   atan2(x, -x) = 3pi/4 (rounded) for x > 0;  NaN in either argument:
//   NaN.  Infinities: atan2(finite y, +-inf) = +0 or pi, atan2(+inf,
//   finite x) = pi/2, atan2(+inf, +-inf) = NaN (not the exact angle, but no
//   trap and no crash, as for every input).  For y < 0 and y = -0 the
//   result is not defined.
//
// Accuracy: within 1.7 ulp of the exact angle over all finite x and finite
//   y >= 0, subnormal and huge included (bound held by
//   tests/solve/lane_math_test.cpp; worst seen on 1.3e7 points 1.56).
//   The error is the rounding of u (the division and, above t = 1/2, of
//   small + big: up to about 0.9 ulp of the angle; below, where t lies just
//   above a power of two and atan(t) just below it, half an ulp of t is up
//   to one ulp of the angle), the polynomial (about 0.1 ulp) and the final
//   rounding (0.5 ulp).  A compensated quotient would bring it near 0.6
//   ulp, at the cost of a second division and an exact product.
//
// ---------------------------------------------------------------------
// sincos_first_sextant(x, sine, cosine): sin x and cos x, 0 <= x <= pi/3
//
// Method:
//   No reduction: with z = x*x,
//     sin x = x + (x*z)*S(z),             S of degree 6 (7 coefficients)
//     cos x = 1 - (0.5*z - (z*z)*C(z)),   C of degree 6 (7 coefficients)
//   fitted on [0, pi/3 * 1.0001] (relative error of the assembled result
//   below 2^-60 and 2^-63 as fitted, 2^-56 and 2^-57 with the coefficients
//   rounded), both by Horner's scheme (Estrin's, with z up to
//   1.1, adds terms of similar size and cost the sine 0.2 ulp).
//
// Special cases:
//   x = +0: sine +0, cosine 1.  NaN: NaN in both.  Outside [0, pi/3] the
//   results are not defined (a little beyond pi/3, and for x < 0 by the
//   symmetry of the series down to -pi/3, they stay accurate).
//
// Accuracy: within 1.2 ulp of the exact sine and 1.3 ulp of the exact
//   cosine on [0, pi/3] (bounds held by tests/solve/lane_math_test.cpp;
//   worst seen on 1.6e7 points 1.15 and 1.22).  The sine's error is the
//   final addition and about 0.2 of the x^3 term's relative error; the
//   cosine's is the rounding of z (half of it: up to 0.5 ulp of cos near
//   pi/3), of 1 - cos x and of the final subtraction.  (Rounding 1 - z/2
//   on its own first, then adding the rest, costs 0.1 ulp more.)
#ifndef TORVELIN_SOLVE_LANES_LANE_MATH_H
#define TORVELIN_SOLVE_LANES_LANE_MATH_H

#include "lanes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace torvelin::internal {
// Unnamed: each width's source (compiled for its own target) gets its own
// copies, which the linker cannot merge into code for another target.
namespace {

// Constants enter the lanes by Lanes<W>::broadcast (value + 0, so -0 would
// become +0; no constant here is -0).

// Horner's scheme for c[0] z^(N-1) + ... + c[N-1], highest degree first,
// written out step by step (a fold over the indices: a loop over the
// array is not always unrolled, and then reloads every coefficient).
template <int W, std::size_t N, std::size_t... step>
inline typename Lanes<W>::Value horner_steps(typename Lanes<W>::Value z,
                                             const double (&c)[N],
                                             std::index_sequence<step...>)
{
  typename Lanes<W>::Value sum = Lanes<W>::broadcast(c[0]);
  ((sum = sum * z + c[step + 1]), ...);
  return sum;
}

template <int W, std::size_t N>
inline typename Lanes<W>::Value horner(typename Lanes<W>::Value z,
                                       const double (&c)[N])
{
  return horner_steps<W>(z, c, std::make_index_sequence<N - 1>());
}

// Estrin's scheme for c[0] z^(N-1) + ... + c[N-1] (highest degree first):
// the terms first .. first + count - 1 of the ascending series, split at
// the largest power of two h below count as
//   (terms first .. first+h-1) + z^h * (terms first+h .. first+count-1),
// with z^h = powers[log2 h].  The depth is about log2 N multiply-adds
// instead of Horner's N - 1, which matters because the kernels are
// latency-bound: a loop over arrays keeps only one or two calls in flight.
constexpr std::size_t largest_power_of_two_below(std::size_t count)
{
  std::size_t power = 1;
  while (2 * power < count) {
    power *= 2;
  }
  return power;
}

constexpr std::size_t binary_logarithm(std::size_t power)
{
  return power == 1 ? 0 : 1 + binary_logarithm(power / 2);
}

template <int W, std::size_t first, std::size_t count, std::size_t N>
inline typename Lanes<W>::Value estrin_terms(
    const double (&c)[N], const typename Lanes<W>::Value* powers)
{
  if constexpr (count == 1) {
    return Lanes<W>::broadcast(c[N - 1 - first]);
  } else {
    constexpr std::size_t half = largest_power_of_two_below(count);
    return estrin_terms<W, first, half>(c, powers)
           + powers[binary_logarithm(half)]
                 * estrin_terms<W, first + half, count - half>(c, powers);
  }
}

// The polynomial at z, with z^2, z^4, ... formed once by squaring.
template <int W, std::size_t N>
inline typename Lanes<W>::Value estrin(typename Lanes<W>::Value z,
                                       const double (&c)[N])
{
  constexpr std::size_t power_count =
      binary_logarithm(largest_power_of_two_below(N)) + 1;
  typename Lanes<W>::Value powers[power_count];
  powers[0] = z;
  for (std::size_t i = 1; i < power_count; i++) {
    powers[i] = powers[i - 1] * powers[i - 1];
  }
  return estrin_terms<W, 0, N>(c, powers);
}

namespace lane_math_constants {

// atan(u) = u + u*(z*A(z)), z = u*u, |u| <= 0.5001.
constexpr double atan_rest[13] = {
    -0x1.2dd3ff3de1810p-7, 0x1.99984b7aca410p-6,  -0x1.37ce518a1585cp-5,
    0x1.7b1d784189a9cp-5,  -0x1.ad441c3238f6cp-5, 0x1.e1a795c33fc44p-5,
    -0x1.110ea393f69b1p-4, 0x1.3b138e4b5ad66p-4,  -0x1.745d16016e9f6p-4,
    0x1.c71c71c014e0ap-4,  -0x1.24924924881f5p-3, 0x1.99999999998e0p-3,
    -0x1.5555555555555p-2,
};

// sin x = x + (x*z)*S(z), z = x*x, 0 <= x <= pi/3 * 1.0001.
constexpr double sine_rest[7] = {
    -0x1.a8765b9e642c8p-41, 0x1.611b4c7a5b768p-33,  -0x1.ae6448edeb693p-26,
    0x1.71de3a4b032c6p-19,  -0x1.a01a01a012656p-13, 0x1.11111111110f0p-7,
    -0x1.5555555555555p-3,
};

// cos x = 1 - (0.5*z - (z*z)*C(z)), z = x*x, 0 <= x <= pi/3 * 1.0001.
constexpr double cosine_rest[7] = {
    0x1.a92113bbdd7a9p-45,  -0x1.938f363be85a9p-37, 0x1.1eed88f641304p-29,
    -0x1.27e4fb72e8201p-22, 0x1.a01a01a0169ecp-16,  -0x1.6c16c16c16c08p-10,
    0x1.5555555555555p-5,
};

// pi/4 = quarter_pi_high + quarter_pi_low.  The high part is pi/4 rounded
// to double, which has 50 significant bits: k*quarter_pi_high is exact for
// every multiple k = 0..4 the angle takes.  The low part carries the next
// 53 bits (k*quarter_pi_low is rounded, far below the result's ulp).
constexpr double quarter_pi_high = 0x1.921fb54442d18p-1;
constexpr double quarter_pi_low = 0x1.1a62633145c07p-55;

// The reduction threshold: for small > big/2, atan(small/big) =
// pi/4 + atan((small - big)/(small + big)), with a reduced argument in
// [-1/3, 0] whose numerator is exact (Sterbenz); below, the argument is
// small/big itself, in [0, 1/2].  (The comparison is exact: big/2 is.)
constexpr double reflection_threshold = 0.5;

// The prescaling of atan2's operands, by exact powers of two: above
// huge_operand both are scaled down by 2^-8 (small + big < 2^1009 cannot
// overflow); below tiny_operand both are scaled up by 2^600 (big/2 and
// small - big are then normal numbers, exact, and below 2^-400: nothing
// overflows).
constexpr double huge_operand = 0x1p1000;
constexpr double huge_operand_scale = 0x1p-8;
constexpr double tiny_operand = 0x1p-1000;
constexpr double tiny_operand_scale = 0x1p600;

// The sign bit, every other bit, and the bits of 1.0, 2.0 and 4.0, of a
// double.
constexpr std::int64_t sign_bit = INT64_MIN;
constexpr std::int64_t magnitude_bits = INT64_MAX;
constexpr std::int64_t one_bits = 0x3ff0000000000000;
constexpr std::int64_t two_bits = 0x4000000000000000;
constexpr std::int64_t four_bits = 0x4010000000000000;

}  // namespace lane_math_constants

// The angle of (x, y) for y >= +0 (or NaN), in [0, pi]: see the top of
// this file for the method, the special cases and the bound.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Value atan2_upper_half(
    typename Lanes<W>::Value y, typename Lanes<W>::Value x)
{
  using namespace lane_math_constants;
  using V = typename Lanes<W>::Value;
  using Mask = typename Lanes<W>::Mask;
  using L = Lanes<W>;

  if constexpr (W == 1) {
    // One lane: the body below on a pair of lanes holding the same
    // arguments, lane 0 taken.  Its choices (steep, reflected, the sign
    // of x) are then masks in floating-point registers; on plain doubles
    // they were branches, and on the closed form's arguments each goes
    // either way often (steep about 1 call in 4, reflected and the sign of
    // x about 1 in 2): about one mispredicted branch a call.  Measured,
    // uniform complex matrices, per-matrix eigvalsh (ns per matrix, three
    // runs alternating): plain doubles with branches 92.0-92.3, this
    // 90.3-90.5; plain doubles with masks of a pair for those three
    // choices alone 90.8-91.9.  The array loop of
    // torvelin_lane_math_benchmarks (atan2_upper_half/W=1) goes the other
    // way, 11.3-11.7 ns a value with the branches, 15.5-15.6 this way: the
    // calls, not that loop, are what the library runs at one lane.
    using Pair = Lanes<2>;
    return V{
        atan2_upper_half<2>(Pair::broadcast(y[0]), Pair::broadcast(x[0]))[0]};
  }

  // The sign of x, as +-1 (copysign by bits) and as a mask from a
  // comparison of doubles: -0 counts as negative, and no 64-bit integer
  // comparison is needed (baseline x86-64 has none: GCC would split it
  // into scalar code with branches).
  const Mask x_bits = reinterpret_cast<Mask>(x);
  const V x_sign = reinterpret_cast<V>((x_bits & sign_bit) | one_bits);
  const Mask negative_x = x_sign < L::broadcast(0.0);
  const V ax = reinterpret_cast<V>(x_bits & magnitude_bits);

  // A NaN in either makes steep false and so lands in big or small.
  const Mask steep = y > ax;
  V big = steep ? y : ax;
  V small = steep ? ax : y;

  const V scale =
      big > L::broadcast(huge_operand)   ? L::broadcast(huge_operand_scale)
      : big < L::broadcast(tiny_operand) ? L::broadcast(tiny_operand_scale)
                                         : L::broadcast(1.0);
  big = big * scale;
  small = small * scale;

  // Choices between a value and 0 are masks and'ed with the value's bits
  // (one instruction instead of a select's three on baseline x86-64).
  const Mask reflected = small > big * reflection_threshold;
  const V numerator =
      small - reinterpret_cast<V>(reflected & reinterpret_cast<Mask>(big));
  const V denominator =
      big + reinterpret_cast<V>(reflected & reinterpret_cast<Mask>(small))
      + reinterpret_cast<V>((big == L::broadcast(0.0))
                            & one_bits);  // (+-0, +0)
  const V u = numerator / denominator;

  const V z = u * u;
  const V u_cubed_term = u * (z * estrin<W>(z, atan_rest));  // atan(u) - u

  // k*pi/4 + s*atan(u) with k = (4 if x <= -0) + x_sign*(2 if steep)
  // + s*(1 if reflected) and s = -x_sign if steep, x_sign if not: the four
  // cases of the method with both reductions.  Products of +-1 and of small
  // integers are exact.
  const V s =
      reinterpret_cast<V>(reinterpret_cast<Mask>(x_sign) ^ (steep & sign_bit));
  const V k = reinterpret_cast<V>(negative_x & four_bits)
              + x_sign * reinterpret_cast<V>(steep & two_bits)
              + s * reinterpret_cast<V>(reflected & one_bits);
  const V signed_u = s * u;
  const V signed_cubed_term = s * u_cubed_term;

  // k*high + s*u with its rounding error (|k*high| >= pi/4 > |u|, or
  // k = 0: Fast2Sum is exact), then the small terms, then one rounding.
  const V multiple = k * quarter_pi_high;
  const V leading = multiple + signed_u;
  const V leading_error = (multiple - leading) + signed_u;
  return leading + (leading_error + (k * quarter_pi_low + signed_cubed_term));
}

// sin x and cos x for 0 <= x <= pi/3: see the top of this file.
template <int W>
[[gnu::always_inline]] inline void sincos_first_sextant(
    typename Lanes<W>::Value x, typename Lanes<W>::Value& sine,
    typename Lanes<W>::Value& cosine)
{
  using namespace lane_math_constants;
  const typename Lanes<W>::Value z = x * x;
  sine = x + (x * z) * horner<W>(z, sine_rest);
  cosine = 1.0 - (0.5 * z - (z * z) * horner<W>(z, cosine_rest));
}

}  // namespace
}  // namespace torvelin::internal

#endif  // TORVELIN_SOLVE_LANES_LANE_MATH_H
