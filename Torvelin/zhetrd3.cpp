// Householder reduction of a 3x3 complex Hermitian matrix to real
// symmetric tridiagonal form.
//
// Method
//   The reflection P = I - omega u u^H with u = (0, conj(A01) - g, conj(A02))
//   and g = -+sqrt(|A01|^2 + |A02|^2) (sign opposite to Re A01, so that no
//   cancellation occurs in u1) maps row 0 of A onto (A00, g, 0).  The
//   complex weight omega = 0.5 (1 + conj(w)/w)/Re(w), w = h - g A01, makes
//   P unitary.  With q = omega (A u) - K u, where K = 0.5 |omega|^2 u^H A u,
//   the reflected matrix is A - u q^H - q u^H, of which only the diagonal
//   and the (1,2) element are formed.  Finally the last basis vector is
//   multiplied by the phase conj(f)/|f| of the new (1,2) element f, so
//   that T is real.
//
// Special cases
//   Re(w) >= h > 0 whenever h > 0, so the reflection is skipped exactly
//   when A01 = A02 = 0 (or h underflows to 0) or h is NaN; then Q stays the
//   identity until the phase rotation.  If f = 0 no phase is applied.
//   The reflection depends only on the direction of u: u times 2^k gives
//   the same P, with g, u and q scaled by 2^k, omega by 2^-2k and K by
//   2^-2k, every other quantity unchanged, and all exactly so.  So when the
//   couplings are so small that the weight |omega|^2 / 2 (of order 1/h^2)
//   overflows, or so large that h does, the couplings are taken times the
//   power of two that brings their largest part into [0.5, 1), and e[0] is
//   scaled back at the end.  This happens only where the plain evaluation
//   gives infinities or NaN (couplings below about 1e-77 or above about
//   1e154 for finite h).  A subnormal f (e[1] below 2^-1022) has too few
//   significant bits for conj(f)/|f| to be of unit modulus (Q lost its
//   unitarity by up to about 1e-5); its phase is taken from 2^600 f, exact.
//   Everywhere else the results are those of the plain evaluation, bit for
//   bit.  Couplings whose h underflows to exactly zero
//   (below about 1e-162) are taken as the zeros they are against entries of
//   moderate size: no reflection.
//
// Accuracy
//   |omega| is of order 1/s^2 for entries of order s, and K uses |omega|^2
//   and products of order s^3: the reduction is accurate for s between
//   about 1e-76 and 1e76 without rescaling.  With it, couplings far smaller
//   than the rest of the matrix (a nearly decoupled first row) are reduced
//   as accurately as any other, and so are matrices whose entries all lie
//   between about 1e-162 and 1e-77.
#include "zhetrd3.h"

#include <cmath>
#include <limits>

namespace {

bool couplings_are_finite(std::complex<double> a01, std::complex<double> a02)
{
  return std::isfinite(a01.real()) && std::isfinite(a01.imag())
         && std::isfinite(a02.real()) && std::isfinite(a02.imag());
}

// The exponent that brings the largest part of the couplings into
// [0.5, 1).  They are finite and not both zero.
int rescaling_exponent(std::complex<double> a01, std::complex<double> a02)
{
  const double largest =
      std::fmax(std::fmax(std::fabs(a01.real()), std::fabs(a01.imag())),
                std::fmax(std::fabs(a02.real()), std::fabs(a02.imag())));
  return -(std::ilogb(largest) + 1);
}

std::complex<double> scaled(std::complex<double> z, int exponent)
{
  return {std::ldexp(z.real(), exponent), std::ldexp(z.imag(), exponent)};
}

}  // namespace

void zhetrd3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
             double d[3], double e[2])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Q[i][j] = std::complex<double>(i == j ? 1.0 : 0.0, 0.0);
    }
  }

  // The couplings of row 0, used times 2^exponent: 0 unless their squares
  // leave the double range (see below).
  std::complex<double> a01 = A[0][1];
  std::complex<double> a02 = A[0][2];
  int exponent = 0;
  double g;
  std::complex<double> f;
  for (;;) {
    const double h = (a01.real() * a01.real() + a01.imag() * a01.imag())
                     + (a02.real() * a02.real() + a02.imag() * a02.imag());
    // A NaN or -0.0 real part takes the + sign.
    g = (a01.real() > 0.0) ? -std::sqrt(h) : std::sqrt(h);

    const std::complex<double> u1(a01.real() - g, -a01.imag());
    const std::complex<double> u2 = std::conj(a02);
    std::complex<double> omega(h - a01.real() * g, -(g * a01.imag()));

    if (omega.real() > 0.0) {
      const std::complex<double> ratio = std::conj(omega) / omega;
      omega = std::complex<double>(((ratio.real() + 1.0) * 0.5) / omega.real(),
                                   (ratio.imag() * 0.5) / omega.real());
      const double weight =
          (omega.real() * omega.real() + omega.imag() * omega.imag()) * 0.5;
      if (!(weight <= std::numeric_limits<double>::max()) && exponent == 0
          && couplings_are_finite(a01, a02)) {
        exponent = rescaling_exponent(a01, a02);
        a01 = scaled(a01, exponent);
        a02 = scaled(a02, exponent);
        continue;
      }

      // A u, rows 1 and 2; the diagonal entries enter as complex numbers.
      const std::complex<double> f1 = std::conj(A[1][1]) * u1 + A[1][2] * u2;
      const std::complex<double> f2 = std::conj(A[1][2]) * u1 + A[2][2] * u2;

      std::complex<double> q1 = omega * f1;
      std::complex<double> q2 = omega * f2;

      // u^H A u, summed from 0.0 as the accumulation it stands for: a first
      // term of -0.0 becomes +0.0 (IEEE: 0.0 + -0.0 = +0.0), which fixes the
      // sign of a zero K and with it the signs of zero parts in Q.
      double K =
          (0.0 + (std::conj(u1) * f1).real()) + (std::conj(u2) * f2).real();
      K = K * weight;

      q1 = q1 - K * u1;
      q2 = q2 - K * u2;

      d[0] = A[0][0].real();
      d[1] = A[1][1].real() - 2.0 * (std::conj(u1) * q1).real();
      d[2] = A[2][2].real() - 2.0 * (std::conj(u2) * q2).real();

      // Q = P^H applied to the identity, column by column.
      for (int j = 1; j < 3; j++) {
        const std::complex<double> factor = omega * std::conj(j == 1 ? u1 : u2);
        Q[1][j] = Q[1][j] - factor * u1;
        Q[2][j] = Q[2][j] - factor * u2;
      }

      f = (A[1][2] - std::conj(u2) * q1) - std::conj(q2) * u1;
    } else {
      // An infinite h from finite couplings: their squares overflowed.
      if (h > std::numeric_limits<double>::max() && exponent == 0
          && couplings_are_finite(a01, a02)) {
        exponent = rescaling_exponent(a01, a02);
        a01 = scaled(a01, exponent);
        a02 = scaled(a02, exponent);
        continue;
      }
      d[0] = A[0][0].real();
      d[1] = A[1][1].real();
      d[2] = A[2][2].real();
      f = A[1][2];
    }
    break;
  }
  e[0] = exponent == 0 ? g : std::ldexp(g, -exponent);

  // cabs avoids the overflow of |f|^2 for large parts.
  e[1] = std::abs(f);
  if (e[1] != 0.0) {
    // A subnormal f has too few significant bits for its phase to have
    // unit modulus: it is taken from f times 2^600 (exact) instead.
    const std::complex<double> direction =
        e[1] < std::numeric_limits<double>::min() ? f * 0x1p600 : f;
    const double modulus =
        e[1] < std::numeric_limits<double>::min() ? std::abs(direction) : e[1];
    const std::complex<double> phase(direction.real() / modulus,
                                     -direction.imag() / modulus);
    Q[1][2] = phase * Q[1][2];
    Q[2][2] = phase * Q[2][2];
  }
}
