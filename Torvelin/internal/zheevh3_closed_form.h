// The closed-form step of zheevh3, as an inline function that says whether
// it accepted its result instead of calling zheevq3 itself: zheevh3 is this
// step or zheevq3, and the solver layer, which decides on its own what to do
// with a rejected matrix, calls the step directly.  The method, the fallback
// conditions and their constants are described in zheevh3.cpp.
//
// Not installed: it belongs to the library's sources.  Compiled into the
// library and into the solver layer with the same floating-point flags
// (every operation rounded separately), so both give the same bits.
#ifndef TORVELIN_INTERNAL_ZHEEVH3_CLOSED_FORM_H
#define TORVELIN_INTERNAL_ZHEEVH3_CLOSED_FORM_H

#include "zheevc3.h"

#include <cmath>
#include <complex>

namespace torvelin::internal {

namespace zheevh3_constants {
constexpr double error_factor = 0x1p-44;       // 256 * 2^-52
constexpr double closed_form_limit = 0x1p166;  // below the first wrong t
// Largest accepted |q0^H q1|^2, i.e. |q0^H q1| <= 2^-26: sixteen times the
// 2^-30 that the length test lets through.
constexpr double orthogonality_limit = 0x1p-52;
}  // namespace zheevh3_constants

// Squared length of column k of Q, the third entry taken as real.
inline double closed_form_squared_length(const std::complex<double> Q[3][3],
                                         int k)
{
  const double length =
      (Q[0][k].real() * Q[0][k].real() + Q[0][k].imag() * Q[0][k].imag())
      + (Q[1][k].real() * Q[1][k].real() + Q[1][k].imag() * Q[1][k].imag());
  return length + Q[2][k].real() * Q[2][k].real();
}

// |q0^H q1|^2 for the unit columns 0 and 1 of Q.
inline double closed_form_squared_inner_product(
    const std::complex<double> Q[3][3])
{
  double real = 0.0;
  double imaginary = 0.0;
  for (int i = 0; i < 3; i++) {
    real += Q[i][0].real() * Q[i][1].real() + Q[i][0].imag() * Q[i][1].imag();
    imaginary +=
        Q[i][0].real() * Q[i][1].imag() - Q[i][0].imag() * Q[i][1].real();
  }
  return real * real + imaginary * imaginary;
}

inline void closed_form_scale_column(std::complex<double> Q[3][3], int k,
                                     double factor)
{
  for (int i = 0; i < 3; i++) {
    Q[i][k] = Q[i][k] * factor;
  }
}

// zheevc3's eigenvalues in w (largest, smallest, middle) and, when the step
// accepts them (returns true), the unit eigenvectors as the columns of Q.
// false: zheevh3 would call zheevq3; w holds zheevc3's values and Q is
// partly written.  A is read as zheevh3's closed-form route reads it.
inline bool zheevh3_closed_form(std::complex<double> A[3][3],
                                std::complex<double> Q[3][3], double w[3])
{
  using namespace zheevh3_constants;
  zheevc3(A, w);

  double t = std::fabs(w[0]);
  if (std::fabs(w[1]) > t) {
    t = std::fabs(w[1]);
  }
  if (std::fabs(w[2]) > t) {
    t = std::fabs(w[2]);
  }
  const double u = (t < 1.0) ? t : t * t;
  const double error = (u * u) * error_factor;
  if (!(t < closed_form_limit)) {
    return false;
  }

  const double a00 = A[0][0].real();
  const double a11 = A[1][1].real();
  const std::complex<double> a01 = A[0][1];
  const std::complex<double> a02 = A[0][2];
  const std::complex<double> a12 = A[1][2];

  Q[0][1] = a01 * a12 - a02 * a11;
  Q[1][1] = std::conj(a01) * a02 - a12 * a00;
  Q[2][1] = std::complex<double>(
      a01.real() * a01.real() + a01.imag() * a01.imag(), 0.0);

  // Eigenvector of w[0] in column 0.  Its third entry is real; the
  // imaginary part is written as the conjugation in the cross product leaves
  // a real number, -0.0, while column 1 keeps the +0.0 of the stored
  // lambda-independent part.  These signed zeros are part of the results
  // (the golden tables record them) and differ from those a fallback to
  // zheevq3 writes.
  double lambda = w[0];
  Q[0][0] = Q[0][1] + a02 * lambda;
  Q[1][0] = Q[1][1] + a12 * lambda;
  Q[2][0] = std::complex<double>(
      (a00 - lambda) * (a11 - lambda) - Q[2][1].real(), -0.0);
  double norm = closed_form_squared_length(Q, 0);
  if (!(norm > error)) {
    return false;
  }
  closed_form_scale_column(Q, 0, std::sqrt(1.0 / norm));

  // Eigenvector of w[1] in column 1, on the parts stored there.
  lambda = w[1];
  Q[0][1] = Q[0][1] + a02 * lambda;
  Q[1][1] = Q[1][1] + a12 * lambda;
  Q[2][1] = std::complex<double>(
      (a00 - lambda) * (a11 - lambda) - Q[2][1].real(), 0.0);
  norm = closed_form_squared_length(Q, 1);
  if (!(norm > error)) {
    return false;
  }
  closed_form_scale_column(Q, 1, std::sqrt(1.0 / norm));
  if (!(closed_form_squared_inner_product(Q) <= orthogonality_limit)) {
    return false;
  }

  // The third eigenvector is orthogonal to the first two.
  Q[0][2] = std::conj(Q[1][0] * Q[2][1] - Q[2][0] * Q[1][1]);
  Q[1][2] = std::conj(Q[2][0] * Q[0][1] - Q[2][1] * Q[0][0]);
  Q[2][2] = std::conj(Q[1][1] * Q[0][0] - Q[1][0] * Q[0][1]);
  return true;
}

}  // namespace torvelin::internal

#endif
