// Eigenvalues of a 3x3 complex Hermitian matrix in closed form.
//
// Method
//   With a, b, c the real diagonal and d = A01, e = A12, f = A02, the
//   characteristic polynomial is  x^3 - m x^2 + c1 x + c0  with
//     m  = a + b + c                                   (trace)
//     c1 = ab + ac + bc - |d|^2 - |e|^2 - |f|^2
//     c0 = c|d|^2 + a|e|^2 + b|f|^2 - abc - 2 Re(conj(f) d e)  (= -det A).
//   Shifting x = (m + y)/3 removes the quadratic term.  With p = m^2 - 3 c1
//   and q = m^3 - 4.5 m c1 - 13.5 c0 the roots are
//     x = (m + 2 sqrt(p) cos(phi + 2k pi/3))/3,  tan(3 phi) = sqrt(phi0)/q,
//   where phi0 = p^3 - q^2 is expanded in c0 and c1 so that the two large
//   terms p^3 and q^2 do not cancel.  The three roots then come from one
//   sincos evaluation:
//     cos(phi) and  cos(phi +- 2pi/3) = -cos(phi)/2 -+ (sqrt(3)/2) sin(phi).
//
// Special cases
//   p and phi0 are >= 0 in exact arithmetic; their absolute values are
//   taken so that a tiny negative value from rounding gives a zero root.
//   The zero matrix gives (0, 0, 0) since atan2(0, 0) = 0.
//
// Accuracy
//   A few ulps of the largest eigenvalue magnitude for entries between
//   about 1e-52 and 1e50; see the header for what happens outside.
//
// Every formula is evaluated in the grouping written; the library is built
// with -ffp-contract=off so that no multiply-add is fused.
#include "zheevc3.h"

#include <cmath>

namespace {
// Nearest doubles to 1/3 (0x3FD5555555555555) and 1/sqrt(3)
// (0x3FE279A74590331D).
constexpr double one_third = 0x1.5555555555555p-2;
constexpr double inverse_sqrt3 = 0x1.279a74590331dp-1;
}  // namespace

int zheevc3(std::complex<double> A[3][3], double w[3])
{
  const double a = A[0][0].real();
  const double b = A[1][1].real();
  const double c = A[2][2].real();
  const std::complex<double> d = A[0][1];
  const std::complex<double> e = A[1][2];
  const std::complex<double> f = A[0][2];

  const std::complex<double> de = d * e;
  const double dd = d.real() * d.real() + d.imag() * d.imag();
  const double ee = e.real() * e.real() + e.imag() * e.imag();
  const double ff = f.real() * f.real() + f.imag() * f.imag();

  const double m = (a + b) + c;
  const double c1 = ((a * c + a * b) + b * c) - ((dd + ee) + ff);
  const double c0 = (((c * dd + a * ee) + b * ff) - c * (a * b))
                    - 2.0 * (de.real() * f.real() + de.imag() * f.imag());

  const double p = m * m - 3.0 * c1;
  const double q = (p - 1.5 * c1) * m - 13.5 * c0;
  const double sqrt_p = std::sqrt(std::fabs(p));

  double phi = 27.0 * (((c1 * c1) * 0.25) * (p - c1) + (6.75 * c0 + q) * c0);
  phi = std::atan2(std::sqrt(std::fabs(phi)), q) * one_third;

  double sin_phi;
  double cos_phi;
  sincos(phi, &sin_phi, &cos_phi);

  const double cos_term = sqrt_p * cos_phi;
  const double sin_term = (sqrt_p * inverse_sqrt3) * sin_phi;
  const double base = (m - cos_term) * one_third;

  w[0] = cos_term + base;
  w[1] = base - sin_term;
  w[2] = sin_term + base;
  return 0;
}
