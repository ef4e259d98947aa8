// Error measures of a computed eigen-decomposition, in units of the
// rounding unit 2^-52, evaluated in long double, shared by the tests and
// the accuracy tool.  norm is what the errors are relative to: the accuracy
// tool passes the largest eigenvalue magnitude (the spectral norm), the
// tests the largest entry.  A is used as given, both triangles.
#ifndef TORVELIN_MEASURES_ERROR_MEASURES_H
#define TORVELIN_MEASURES_ERROR_MEASURES_H

#include <array>
#include <complex>

namespace torvelin_measures {

using Complex = std::complex<double>;

// max_k |sorted(w)[k] - reference[k]| / (2^-52 norm), reference ascending.
double eigenvalue_error(const double w[3],
                        const std::array<long double, 3>& reference,
                        long double norm);

// max_k |A q_k - w_k q_k|_2 / (2^-52 norm), q_k column k of Q.
double residual(const Complex A[3][3], const Complex Q[3][3], const double w[3],
                long double norm);

// max_ij |(Q^H A Q - T)_ij| / (2^-52 norm) for the real symmetric
// tridiagonal T with diagonal d and off-diagonal e.
double tridiagonal_residual(const Complex A[3][3], const Complex Q[3][3],
                            const double d[3], const double e[2],
                            long double norm);

// max_ij |(Q^H Q - I)_ij| / 2^-52.
double orthogonality(const Complex Q[3][3]);

}  // namespace torvelin_measures

#endif
