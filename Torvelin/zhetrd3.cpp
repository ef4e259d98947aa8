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
//
// Accuracy
//   |omega| is of order 1/s^2 for entries of order s, and K uses |omega|^2
//   and products of order s^3: the reduction is accurate for s between
//   about 1e-76 and 1e76.
#include "zhetrd3.h"

#include <cmath>

void zhetrd3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
             double d[3], double e[2])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Q[i][j] = std::complex<double>(i == j ? 1.0 : 0.0, 0.0);
    }
  }

  const std::complex<double> a01 = A[0][1];
  const std::complex<double> a02 = A[0][2];
  const double h = (a01.real() * a01.real() + a01.imag() * a01.imag())
                   + (a02.real() * a02.real() + a02.imag() * a02.imag());
  // A NaN or -0.0 real part takes the + sign.
  const double g = (a01.real() > 0.0) ? -std::sqrt(h) : std::sqrt(h);
  e[0] = g;

  const std::complex<double> u1(a01.real() - g, -a01.imag());
  const std::complex<double> u2 = std::conj(a02);
  std::complex<double> omega(h - a01.real() * g, -(g * a01.imag()));

  std::complex<double> f;
  if (omega.real() > 0.0) {
    const std::complex<double> ratio = std::conj(omega) / omega;
    omega = std::complex<double>(((ratio.real() + 1.0) * 0.5) / omega.real(),
                                 (ratio.imag() * 0.5) / omega.real());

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
    K = K * ((omega.real() * omega.real() + omega.imag() * omega.imag()) * 0.5);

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
    d[0] = A[0][0].real();
    d[1] = A[1][1].real();
    d[2] = A[2][2].real();
    f = A[1][2];
  }

  // cabs avoids the overflow of |f|^2 for large parts.
  e[1] = std::abs(f);
  if (e[1] != 0.0) {
    const std::complex<double> phase(f.real() / e[1], -f.imag() / e[1]);
    Q[1][2] = phase * Q[1][2];
    Q[2][2] = phase * Q[2][2];
  }
}
