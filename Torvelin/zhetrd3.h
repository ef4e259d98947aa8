// zhetrd3: reduction of a 3x3 complex Hermitian matrix to real symmetric
// tridiagonal form.
//
//   void zhetrd3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
//                double d[3], double e[2]);
//
// Purpose
//   Finds a unitary Q and a real symmetric tridiagonal T with
//   A = Q T Q^H (equivalently T = Q^H A Q), by one Householder reflection
//   acting on rows and columns 1 and 2, followed by a phase rotation of the
//   last basis vector that makes T[1][2] real and non-negative.
//
// Arguments
//   A  (in)  std::complex<double>[3][3], row-major.  On entry, the upper
//            triangle of a Hermitian matrix.  Read: Re A[0][0]; A[0][1],
//            A[0][2], A[1][2]; and A[1][1], A[2][2] as complex numbers:
//            non-zero imaginary parts of these two diagonal entries change
//            the result of the reflection (not used when A[0][1] = A[0][2]
//            = 0, or h underflows).  The strictly lower triangle is never
//            read.
//            A is not written.
//   Q  (out) std::complex<double>[3][3].  On exit, the unitary
//            transformation; all nine entries are written.  Row 0 and
//            column 0 are exactly those of the identity.  Must not overlap A.
//   d  (out) double[3].  On exit, the diagonal of T: T[i][i] = d[i].
//   e  (out) double[2] (or longer).  On exit, the off-diagonal of T:
//            T[0][1] = T[1][0] = e[0], T[1][2] = T[2][1] = e[1] >= 0 and
//            T[0][2] = 0.  Only e[0] and e[1] are written.
//
// Accuracy
//   For entries of magnitude s, Q^H A Q reproduces T to within a few
//   rounding units of s for s between about 1e-160 and 1e76, and for a
//   first row whose couplings A01, A02 are far smaller than the other
//   entries (a nearly decoupled first row).  Above about 1e77 the outputs
//   are wrong without report (wrong from about 1e79, NaN from about 1e103).
//   Couplings whose squared moduli underflow to zero (below about 1e-162)
//   are taken as zero: no reflection, e[0] = -0.0 or +0.0.  NaN input
//   propagates.
//
//   Since version 1.1 the couplings are rescaled by an exact power of two
//   where the weight of the reflection, of order 1/|A01|^4 + ..., would
//   overflow (couplings between about 1e-162 and 1e-77) or where their
//   squares overflow: version 1.0 returned infinities or NaN for those.
//   Also since 1.1, the phase rotation takes the phase of a subnormal new
//   (1,2) element from that element times 2^600 (exact): the element's few
//   significant bits made conj(f)/|f| miss unit modulus by up to about
//   1e-5, and Q was not unitary.  All other results are unchanged, bit for
//   bit.
//
// Threads and memory
//   No global or static state, no allocation, no I/O: concurrent calls on
//   distinct output arrays are safe.
#ifndef TORVELIN_ZHETRD3_H
#define TORVELIN_ZHETRD3_H

#include <complex>

#include "torvelin_export.h"

TORVELIN_EXPORT void zhetrd3(std::complex<double> A[3][3],
                             std::complex<double> Q[3][3], double d[3],
                             double e[2]);

#endif
