// Eigenvalues of a Hermitian 3x3 matrix computed with 256-bit MPFR
// arithmetic: the reference against which the tests and the accuracy tool
// measure every solver.
#ifndef TORVELIN_MEASURES_REFERENCE_EIGENVALUES_H
#define TORVELIN_MEASURES_REFERENCE_EIGENVALUES_H

#include <array>
#include <complex>

namespace torvelin_measures {

// The eigenvalues of the Hermitian matrix whose upper triangle is that of A
// (the matrix the routines see: the diagonal taken as real, the strictly
// lower triangle ignored), ascending, rounded to long double, whose 64-bit
// significand resolves errors of the double-precision solvers to a small
// fraction of a unit of 2^-52.  Thread-safe.
std::array<long double, 3> reference_eigenvalues(
    const std::complex<double> A[3][3]);

}  // namespace torvelin_measures

#endif
