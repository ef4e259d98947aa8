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
//   The closed-form step is internal/zheevh3_closed_form.h, shared with the
//   solver layer, which handles a rejected matrix on its own.
//
// Accuracy
//   A few ulps in the residual and the orthogonality whenever the closed
//   route is taken; otherwise that of zheevq3.
#include "zheevh3.h"

#include "internal/zheevh3_closed_form.h"
#include "zheevq3.h"

int zheevh3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
            double w[3])
{
  if (torvelin::internal::zheevh3_closed_form(A, Q, w)) {
    return 0;
  }
  return zheevq3(A, Q, w);
}
