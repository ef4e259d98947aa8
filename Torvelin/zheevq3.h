// zheevq3: eigenvalues and eigenvectors of a 3x3 complex Hermitian matrix
// by tridiagonal reduction and the QL algorithm with implicit shifts.
//
//   int zheevq3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
//               double w[3]);
//
// Purpose
//   Reduces A to real tridiagonal form with zhetrd3 and diagonalises the
//   tridiagonal matrix by implicitly shifted QL iterations, applying every
//   plane rotation to the reduction's transformation.  The robust, iterative
//   solver of the library.
//
// Arguments
//   A  (in)  std::complex<double>[3][3], row-major.  On entry, the upper
//            triangle of a Hermitian matrix.  Read only through zhetrd3:
//            Re A[0][0]; A[0][1], A[0][2], A[1][2]; and A[1][1], A[2][2]
//            with their imaginary parts.  The strictly lower triangle is
//            never read.  A is not written.
//   Q  (out) std::complex<double>[3][3].  On exit with 0, column k
//            (Q[0][k], Q[1][k], Q[2][k]) is the unit eigenvector for w[k]
//            and Q is unitary.  All nine entries are written.  Must not
//            overlap A.
//   w  (out) double[3].  On exit with 0, the eigenvalues in the order the
//            iteration leaves them: not sorted, any of the six orders occurs.
//
// Return value
//    0  success.
//   -1  an off-diagonal element was not negligible after 30 QL iterations
//       for its position; w and Q hold the partial values.  Negligible
//       means that adding it to the sum of the moduli of its two diagonal
//       neighbours leaves the sum unchanged, or that it is below 2^-1022
//       (the smallest normal double) beside neighbours that are not NaN:
//       a subnormal element beside tiny diagonal entries, which the
//       reduction makes from some finite matrices of normal entries (a row
//       of tiny couplings beside an entry near 2^-1022), is set to zero
//       rather than iterated on to the limit.  This happens
//       for NaN in any read entry (the imaginary parts of A[1][1] and
//       A[2][2] excepted when A[0][1] = A[0][2] = 0, since the reduction
//       then skips its reflection and never uses them), for +-inf in a read
//       entry other than A[0][0] when the entries it couples to are not
//       negligible (an infinite diagonal entry decoupled from the rest
//       converges, and returns 0 with an infinite eigenvalue), and for
//       entries so large or small that the reduction yields NaN (about
//       1e103 and above, or about 1e-161 to 1e-109).
//
// Accuracy
//   For entries of magnitude s, A Q[:,k] = w[k] Q[:,k] to within a small
//   multiple of the rounding unit times s, for s between about 1e-160 and
//   1e76, and for a nearly decoupled first row (couplings A01, A02 far
//   smaller than the other entries; see zhetrd3.h, which since version 1.1
//   reduces them instead of returning infinities or NaN).  Below about
//   1e-162 the routine returns 0 with wrong values; above 1e76 it loses
//   accuracy (NaN, -1, from about 1e103).  The matrix itself is not
//   scaled; scale such matrices first.
//
// Threads and memory
//   No global or static state, no allocation, no I/O: concurrent calls on
//   distinct output arrays are safe.
#ifndef TORVELIN_ZHEEVQ3_H
#define TORVELIN_ZHEEVQ3_H

#include <complex>

#include "torvelin_export.h"

TORVELIN_EXPORT int zheevq3(std::complex<double> A[3][3],
                            std::complex<double> Q[3][3], double w[3]);

#endif
