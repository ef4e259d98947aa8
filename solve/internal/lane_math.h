// The arc tangent and the sine and cosine of the closed form, on W lanes
// at once (W = 1, 2, 4 or 8 doubles in one GCC vector), with the same bits
// in every lane at every width.
//
// V is `double __attribute__((vector_size(8 * W)))`.  The kernels use only
// lane-wise operators on V (+ - * /, comparisons, `mask ? a : b`, and bit
// casts between V and the integer vector of its comparisons): no libm, no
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
// pi/4 split in two and tan(pi/8).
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
//   2. Reduction: for t < 1/2, atan(t) = atan(u) with u = small/big;
//      above, atan(t) = pi/4 + atan(u) with
//        u = (small - big)/(small + big)  in [-1/3, 0],
//      whose numerator is exact (Sterbenz).  Either way one division and
//      0 <= |u| < 1/2.  Before it, both operands are multiplied by a power
//      of two (exact): 2^-8 when big > 2^1000, so that small + big cannot
//      overflow, and 2^600 when big < 2^-1000, so that big/2 and the
//      difference are exact.  No square of x or y is formed.  (Scaling
//      down can make a tiny small subnormal, but only where
//      small/big < 2^-2014, whose quotient is 0 either way.)
//   3. atan(u) = u + u*(z*A(z)), z = u*u, A of degree 12 (13 coefficients,
//      relative error of the assembled atan below 2^-60 as fitted, 2^-57.8
//      with the coefficients rounded).
//   4. All four cases of 1. with both of 2. are k*pi/4 + s*atan(u),
//      k in {0, ..., 4}, s = +-1.  pi/4 = high + low where high has 50
//      significant bits, so k*high is exact; k*high + s*u is summed with
//      its rounding error (Fast2Sum), and the result is
//        (k*high + s*u) + (error + (k*low + s*(u*z*A(z)))),
//      rounded once at the end with all small terms gathered.
//
// Special cases:
//   atan2(+-0 or any y, +0) with y = +0: +0;  atan2(+0, -0 or x < 0): pi
//   (the correctly rounded pi, k = 4);  atan2(y > 0, +-0): pi/2;
//   NaN in either argument: NaN.  atan2(y, +-inf) for finite y: +0 or pi;
//   atan2(+inf, finite x): pi/2; atan2(+inf, +-inf): NaN (the angle is not
//   exact there; no trap and no crash, as for every input).  Results for
//   y < 0 or y = -0 are not defined.
//
// Accuracy: within 1.6 ulp of the exact angle over all finite x and finite
//   y >= 0, subnormal and huge included (bound held by
//   tests/solve/lane_math_test.cpp; worst seen on 1.3e7 points 1.52).  The error comes from u (the division
//   and, above 1/2, the rounded sum: at most about 0.6 ulp of the angle),
//   the polynomial and the final rounding.
//
// ---------------------------------------------------------------------
// sincos_first_sextant(x, sine, cosine): sin x and cos x, 0 <= x <= pi/3
//
// Method:
//   No reduction: with z = x*x,
//     sin x = x + (x*z)*S(z),             S of degree 6 (7 coefficients)
//     cos x = (1 - 0.5*z) + (z*z)*C(z),   C of degree 6 (7 coefficients)
//   fitted on [0, pi/3 * 1.0001] (relative error of the assembled result
//   below 2^-60 and 2^-63 as fitted, 2^-56 and 2^-57 with the coefficients
//   rounded).
//
// Special cases:
//   x = +0: sine +0, cosine 1.  NaN: NaN in both.  Outside [0, pi/3] the
//   results are not defined (a little beyond pi/3, and for x < 0 by the
//   symmetry of the series down to -pi/3, they stay accurate).
//
// Accuracy: within 1.2 ulp of the exact sine and 1.4 ulp of the exact
//   cosine on [0, pi/3] (bounds held by tests/solve/lane_math_test.cpp;
//   worst seen on 1.6e7 points 1.15 and 1.30).  The sine's error is the
//   final addition and about 0.2 of the x^3 term's relative error; the
//   cosine's is the rounding of z (half of it, 0.5 ulp of cos near pi/3),
//   of 1 - z/2 (below x = 1) and of the final addition.
#ifndef TORVELIN_SOLVE_LANE_MATH_H
#define TORVELIN_SOLVE_LANE_MATH_H

#include <cstddef>
#include <cstdint>

namespace torvelin::internal::lanes {

// The integer vector that comparisons of two V give: -1 (all bits) where
// true, 0 where false; also the type V's bits are cast to.
template <class V>
using MaskOf = decltype(V{} < V{});

// Every lane equal to value (value + 0, so -0 would become +0; no constant
// here is -0).
template <class V>
inline V splat(double value)
{
  return V{} + value;
}

// Horner's scheme for c[0] z^(N-1) + ... + c[N-1], highest degree first.
template <class V, std::size_t N>
inline V horner(V z, const double (&c)[N])
{
  V sum = splat<V>(c[0]);
  for (std::size_t i = 1; i < N; i++) {
    sum = sum * z + c[i];
  }
  return sum;
}

namespace lane_math_constants {

// atan(u) = u + u*(z*A(z)), z = u*u, |u| <= 0.5001.
constexpr double atan_rest[13] = {
    -0x1.2dd3ff3de1810p-7, 0x1.99984b7aca410p-6, -0x1.37ce518a1585cp-5,
    0x1.7b1d784189a9cp-5, -0x1.ad441c3238f6cp-5, 0x1.e1a795c33fc44p-5,
    -0x1.110ea393f69b1p-4, 0x1.3b138e4b5ad66p-4, -0x1.745d16016e9f6p-4,
    0x1.c71c71c014e0ap-4, -0x1.24924924881f5p-3, 0x1.99999999998e0p-3,
    -0x1.5555555555555p-2,
};

// sin x = x + (x*z)*S(z), z = x*x, 0 <= x <= pi/3 * 1.0001.
constexpr double sine_rest[7] = {
    -0x1.a8765b9e642c8p-41, 0x1.611b4c7a5b768p-33, -0x1.ae6448edeb693p-26,
    0x1.71de3a4b032c6p-19,  -0x1.a01a01a012656p-13, 0x1.11111111110f0p-7,
    -0x1.5555555555555p-3,
};

// cos x = (1 - 0.5*z) + (z*z)*C(z), z = x*x, 0 <= x <= pi/3 * 1.0001.
constexpr double cosine_rest[7] = {
    0x1.a92113bbdd7a9p-45, -0x1.938f363be85a9p-37, 0x1.1eed88f641304p-29,
    -0x1.27e4fb72e8201p-22, 0x1.a01a01a0169ecp-16, -0x1.6c16c16c16c08p-10,
    0x1.5555555555555p-5,
};

// pi/4 = quarter_pi_high + quarter_pi_low.  The high part is pi/4 rounded
// to double, which has 50 significant bits: k*quarter_pi_high is exact for
// every multiple k = 0..4 the angle takes.  The low part carries the next
// 53 bits (k*quarter_pi_low is rounded, far below the result's ulp).
constexpr double quarter_pi_high = 0x1.921fb54442d18p-1;
constexpr double quarter_pi_low = 0x1.1a62633145c07p-55;

// The reduction threshold: for small >= big/2, atan(small/big) =
// pi/4 + atan((small - big)/(small + big)), with a reduced argument in
// [-1/3, 0] whose numerator is exact (Sterbenz); below, the argument is
// small/big itself, in [0, 1/2).  (The comparison is exact: big/2 is.)
constexpr double reflection_threshold = 0.5;

// The prescaling of atan2's operands: above huge_operand both are scaled
// down by 2^-8 (small + big < 2^1009 cannot overflow); below tiny_operand
// both are scaled up by 2^600 (tan(pi/8)*big is then a normal number,
// rounded to 53 bits, and stays below 2^-400: nothing overflows).
constexpr double huge_operand = 0x1p1000;
constexpr double huge_operand_scale = 0x1p-8;
constexpr double tiny_operand = 0x1p-1000;
constexpr double tiny_operand_scale = 0x1p600;

// The sign bit, and every other bit, of a double.
constexpr std::int64_t magnitude_bits = 0x7fffffffffffffff;

}  // namespace lane_math_constants

// The angle of (x, y) for y >= +0 (or NaN), in [0, pi]: see the top of
// this file for the method, the special cases and the bound.
template <class V>
inline V atan2_upper_half(V y, V x)
{
  using namespace lane_math_constants;
  using Mask = MaskOf<V>;

  const Mask x_bits = reinterpret_cast<Mask>(x);
  const Mask negative_x = x_bits < 0;  // the sign bit: x < 0 and x = -0
  const V ax = reinterpret_cast<V>(x_bits & magnitude_bits);

  // A NaN in either makes steep false and so lands in big or small.
  const Mask steep = y > ax;
  V big = steep ? y : ax;
  V small = steep ? ax : y;

  const V scale = big > splat<V>(huge_operand)   ? splat<V>(huge_operand_scale)
                  : big < splat<V>(tiny_operand) ? splat<V>(tiny_operand_scale)
                                                 : splat<V>(1.0);
  big = big * scale;
  small = small * scale;

  const Mask reflected = small > big * reflection_threshold;
  const V numerator = reflected ? small - big : small;
  V denominator = reflected ? small + big : big;
  denominator = big == splat<V>(0.0) ? splat<V>(1.0) : denominator;  // (+-0, +0)
  const V u = numerator / denominator;

  const V z = u * u;
  const V u_cubed_term = u * (z * horner(z, atan_rest));  // atan(u) - u

  // k*pi/4 + s*atan(u): k = 0 or 4 (x's sign) -+ 2 (steep) + s*(reflected).
  const Mask subtract = steep ^ negative_x;
  V k = steep ? splat<V>(2.0) : splat<V>(0.0);
  k = negative_x ? splat<V>(4.0) - k : k;
  const V reflection_step = reflected ? splat<V>(1.0) : splat<V>(0.0);
  k = subtract ? k - reflection_step : k + reflection_step;
  const V signed_u = subtract ? -u : u;
  const V signed_cubed_term = subtract ? -u_cubed_term : u_cubed_term;

  // k*high + s*u with its rounding error (|k*high| >= pi/4 > |u|, or
  // k = 0: Fast2Sum is exact), then the small terms, then one rounding.
  const V multiple = k * quarter_pi_high;
  const V leading = multiple + signed_u;
  const V leading_error = (multiple - leading) + signed_u;
  return leading + (leading_error + (k * quarter_pi_low + signed_cubed_term));
}

// sin x and cos x for 0 <= x <= pi/3: see the top of this file.
template <class V>
inline void sincos_first_sextant(V x, V& sine, V& cosine)
{
  using namespace lane_math_constants;
  const V z = x * x;
  sine = x + (x * z) * horner(z, sine_rest);
  cosine = (1.0 - 0.5 * z) + (z * z) * horner(z, cosine_rest);
}

}  // namespace torvelin::internal::lanes

#endif  // TORVELIN_SOLVE_LANE_MATH_H
