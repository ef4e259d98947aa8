// zheevh3: eigenvalues and eigenvectors of a 3x3 complex Hermitian matrix
// by the closed form where it is accurate, the QL algorithm where not.
//
//   int zheevh3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
//               double w[3]);
//
// Purpose
//   Takes the eigenvalues from zheevc3 and builds the eigenvectors of w[0]
//   and w[1] as conjugated cross products of two columns of A - w[k] I, the
//   third as the conjugated cross product of those two.  When either of the
//   first two vectors is too short compared with an estimate of its
//   rounding error (nearly repeated eigenvalues, nearly dependent columns,
//   cancellation), or when the eigenvalues are too large for the closed
//   form, the work is discarded and the result of zheevq3 is returned.
//
// Arguments
//   A  (in)  std::complex<double>[3][3], row-major.  On entry, the upper
//            triangle of a Hermitian matrix.  The closed-form route reads
//            the real parts of the diagonal and both parts of A[0][1],
//            A[0][2], A[1][2]; the fallback reads what zheevq3 reads (also
//            the imaginary parts of A[1][1] and A[2][2]).  The strictly lower
//            triangle is never read.  A is not written.
//   Q  (out) std::complex<double>[3][3].  On exit with 0, column k is the
//            unit eigenvector for w[k].  All nine entries are written.
//            Must not overlap A (Q is written while A is still read).
//   w  (out) double[3].  On exit with 0: on the closed-form route the order
//            of zheevc3 (largest, smallest, middle); after a fallback the
//            order of zheevq3 (the iteration's, unsorted).
//
// Return value
//    0  success.
//   -1  the fallback zheevq3 reached its iteration limit; w and Q hold its
//       partial values.  In particular NaN in a read entry returns -1 (with
//       the exception that zheevq3 states for the imaginary diagonal).
//
// Fallback
//   The error bound is 2^-44 u^2, u = t for t < 1 and u = t^2 otherwise,
//   t the largest eigenvalue magnitude.  zheevq3 is used when either
//   squared vector length is not above the bound (a NaN length included),
//   when t is not below 2^166 (about 9.4e49; a NaN t included), where the
//   closed-form eigenvalues are no longer reliable, and when the first two
//   unit vectors are not orthogonal to within |q0^H q1| <= 2^-26, which
//   shows that the closed-form eigenvalues are off (spectra clustered far
//   from zero, see zheevc3.h).  Entries below about 1e-7 (t < 2^-24)
//   always take the fallback.
//
// Accuracy
//   For entries between about 1e-160 and 1e76 (the closed form for largest
//   eigenvalue magnitudes in [2^-24, 2^166), zheevq3 outside).  On the
//   closed-form route the eigenvalues are those of zheevc3; the vectors are
//   accepted with lengths down to 2^-22 t^2 and orthogonality to 2^-26.
//   For well-separated spectra the errors are a few units of 2^-52 (at most
//   a few hundred over 10^7 uniform random matrices).  Where eigenvalues
//   nearly coincide, or cluster far from zero, residual, orthogonality and
//   eigenvalue errors reach about 1e-7 relative to t, and in rare clustered
//   cases (one in 5e5 of such matrices, measured) eigenvalue errors of a
//   few times 1e-6.  Callers that need uniformly tight results for such
//   spectra use zheevq3.

// Threads and memory
//   No global or static state, no allocation, no I/O: concurrent calls on
//   distinct output arrays are safe.
#ifndef TORVELIN_ZHEEVH3_H
#define TORVELIN_ZHEEVH3_H

#include <complex>

#include "torvelin_export.h"

TORVELIN_EXPORT int zheevh3(std::complex<double> A[3][3],
                            std::complex<double> Q[3][3], double w[3]);

#endif
