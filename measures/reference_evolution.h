// The evolution operator exp(-i t A) of a Hermitian 3x3 matrix and its
// Frechet derivative, computed with 256-bit MPFR arithmetic: the reference
// against which the tests and the accuracy tool measure evolution and
// evolution_frechet.
#ifndef TORVELIN_MEASURES_REFERENCE_EVOLUTION_H
#define TORVELIN_MEASURES_REFERENCE_EVOLUTION_H

#include <complex>

namespace torvelin_measures {

using LongComplex = std::complex<long double>;

// exp(-i t A) for the Hermitian matrix whose upper triangle is that of A
// (the diagonal taken as real), rounded to long double.  Meant for
// |t| |A|_1 up to about 1e12 (the scaling and squaring takes one squaring
// per factor of two of it).  Thread-safe.
void reference_evolution(const std::complex<double> A[3][3], double t,
                         LongComplex U[3][3]);

// d/ds exp(-i t (A + s E)) at s = 0 (E read whole), the upper right block
// of the exponential of [[X, Y], [0, X]], X = -i t A, Y = -i t E.
void reference_evolution_frechet(const std::complex<double> A[3][3],
                                 const std::complex<double> E[3][3], double t,
                                 LongComplex L[3][3]);

}  // namespace torvelin_measures

#endif
