// Eigen-decomposition of a 3x3 complex Hermitian matrix: closed-form
// eigenvalues and cross-product eigenvectors, with the QL solver as
// fallback.
//
// Method
//   For an eigenvalue lambda, the rows of A - lambda I span a plane (if
//   lambda is simple), and the conjugated cross product of two of its
//   columns is orthogonal to that plane, hence an eigenvector.  Using the
//   Hermitian symmetry every entry is expressed through the upper triangle:
//     v = conj((A - lambda I)[:,0] x (A - lambda I)[:,1])
//       = ( A01 A12 - A02 (A11 - lambda),
//           conj(A01) A02 - A12 (A00 - lambda),
//           (A00 - lambda)(A11 - lambda) - |A01|^2 ).
//   The lambda-independent parts are formed once (in column 1 of Q).  The
//   third eigenvector is conj(v0 x v1) of the two normalised ones.
//
// Special cases
//   A squared length not above error = 2^-44 u^2 (u = t if t < 1, else
//   t^2, t = max |w|) means the vector is dominated by rounding: zheevq3
//   is called instead.  2^-44 is 256 times the machine epsilon.  The test
//   is written !(norm > error) so that a NaN length (NaN input, or an
//   overflowed closed form) falls back too.  The closed-form eigenvalues
//   are reliable only while t < 2^166: beyond, the cubic's discriminant
//   (of order t^6) overflows first to wrong then to NaN values, so such
//   matrices go to zheevq3 at once.
//   The length test measures the rounding of the vectors, not the error of
//   the eigenvalues they are built from.  Those are poor when the spectrum
//   is clustered far from zero (A close to c I with c large against the
//   spread): the cubic's coefficients then cancel and an eigenvalue off by
//   delta gives vectors that are off by about delta / gap.  Exact
//   eigenvectors of distinct eigenvalues are orthogonal, so the first two
//   unit vectors are checked: |q0^H q1| above 2^-26 (sixteen times what the
//   length test admits from rounding alone) sends the matrix to zheevq3.

// Accuracy
//   A few ulps in the residual and the orthogonality whenever the closed
//   route is taken; otherwise that of zheevq3.
#include "zheevh3.h"

#include "zheevc3.h"
#include "zheevq3.h"

#include <cmath>

namespace {
constexpr double error_factor = 0x1p-44;       // 256 * 2^-52
constexpr double closed_form_limit = 0x1p166;  // below the first wrong t
// Largest accepted |q0^H q1|^2, i.e. |q0^H q1| <= 2^-26: sixteen times the
// 2^-30 that the length test lets through.
constexpr double orthogonality_limit = 0x1p-52;

// Squared length of column k of Q, the third entry taken as real.
double squared_length(std::complex<double> Q[3][3], int k)
{
  const double length =
      (Q[0][k].real() * Q[0][k].real() + Q[0][k].imag() * Q[0][k].imag())
      + (Q[1][k].real() * Q[1][k].real() + Q[1][k].imag() * Q[1][k].imag());
  return length + Q[2][k].real() * Q[2][k].real();
}

// |q0^H q1|^2 for the unit columns 0 and 1 of Q.
double squared_inner_product(std::complex<double> Q[3][3])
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

void scale_column(std::complex<double> Q[3][3], int k, double factor)
{
  for (int i = 0; i < 3; i++) {
    Q[i][k] = Q[i][k] * factor;
  }
}
}  // namespace

int zheevh3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
            double w[3])
{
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
    return zheevq3(A, Q, w);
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
  double norm = squared_length(Q, 0);
  if (!(norm > error)) {
    return zheevq3(A, Q, w);
  }
  scale_column(Q, 0, std::sqrt(1.0 / norm));

  // Eigenvector of w[1] in column 1, on the parts stored there.
  lambda = w[1];
  Q[0][1] = Q[0][1] + a02 * lambda;
  Q[1][1] = Q[1][1] + a12 * lambda;
  Q[2][1] = std::complex<double>(
      (a00 - lambda) * (a11 - lambda) - Q[2][1].real(), 0.0);
  norm = squared_length(Q, 1);
  if (!(norm > error)) {
    return zheevq3(A, Q, w);
  }
  scale_column(Q, 1, std::sqrt(1.0 / norm));
  if (!(squared_inner_product(Q) <= orthogonality_limit)) {
    return zheevq3(A, Q, w);
  }

  // The third eigenvector is orthogonal to the first two.
  Q[0][2] = std::conj(Q[1][0] * Q[2][1] - Q[2][0] * Q[1][1]);
  Q[1][2] = std::conj(Q[2][0] * Q[0][1] - Q[2][1] * Q[0][0]);
  Q[2][2] = std::conj(Q[1][1] * Q[0][0] - Q[1][0] * Q[0][1]);
  return 0;
}
