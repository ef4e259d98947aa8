// zheevc3: eigenvalues of a 3x3 complex Hermitian matrix in closed form.
//
//   int zheevc3(std::complex<double> A[3][3], double w[3]);
//
// Purpose
//   Computes the three eigenvalues of the Hermitian matrix A from the
//   coefficients of its characteristic polynomial, solving the cubic with
//   the trigonometric (Cardano-Viete) formula.  No eigenvectors, no
//   iteration, no failure path.
//
// Arguments
//   A  (in)  std::complex<double>[3][3], row-major: A[i][j] is row i,
//            column j.  On entry, the upper triangle of a Hermitian matrix.
//            Read: the real parts of A[0][0], A[1][1], A[2][2] and both
//            parts of A[0][1], A[0][2], A[1][2].  The imaginary parts of the
//            diagonal and the strictly lower triangle are never read.
//            A is not written.
//   w  (out) double[3].  On exit, the eigenvalues in the order
//            w[0] >= w[2] >= w[1] (exact arithmetic): largest first,
//            smallest second, middle third.  They are not sorted otherwise.
//            Nothing else is written.
//
// Return value
//   0 always.
//
// Accuracy
//   For entries of magnitude s the eigenvalues are within a few rounding
//   units (relative to the largest eigenvalue magnitude) of the exact ones
//   for s between about 1e-52 and 1e50.  The cubic's coefficients grow
//   with s^3 and an intermediate with s^6: from about 1e51 the results are
//   wrong, from about 1e52 NaN; below about 1e-54 they underflow and are
//   wrong although finite.  No report is made; scale such matrices first.
//   NaN in any read entry gives NaN in all three outputs.
//   The coefficients are formed without removing the mean eigenvalue, so a
//   spectrum clustered far from zero, A = c I + delta H with |delta| much
//   smaller than |c|, loses accuracy: relative to the largest eigenvalue the
//   error grows like eps (c/delta)^6 until it reaches about delta/c, e.g.
//   4e-10 for c/delta = 10, 3e-5 for 100, 1e-3 for 1000.  Exactly repeated
//   eigenvalues keep about half the digits (errors near sqrt(eps) = 1.5e-8).
//   Subtract the mean diagonal first where this matters.
//
// Threads and memory
//   No global or static state, no allocation, no I/O: concurrent calls on
//   distinct output arrays are safe.
#ifndef TORVELIN_ZHEEVC3_H
#define TORVELIN_ZHEEVC3_H

#include <complex>

#include "torvelin_export.h"

TORVELIN_EXPORT int zheevc3(std::complex<double> A[3][3], double w[3]);

#endif
