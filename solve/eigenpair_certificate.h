// A cheap a-posteriori check of an eigen-decomposition C Q = Q diag(w) of
// a Hermitian matrix of unit size (largest entry magnitude in [0.5, 1]).
#ifndef TORVELIN_SOLVE_EIGENPAIR_CERTIFICATE_H
#define TORVELIN_SOLVE_EIGENPAIR_CERTIFICATE_H

#include <complex>

namespace torvelin::internal {

// Replaces column 2 of Q by conj(q0 x q1) and returns whether
//   |C q_k - w_k q_k|_2 <= 16 ulp  (k = 0, 1),
//   | |q_k|^2 - 1 | <= 16 ulp      (k = 0, 1),
//   |q0^H q1| <= 16 ulp,
//   |(w0 + w1 + w2) - trace C| <= 32 ulp,
// with ulp = 2^-52, evaluated in double in the grouping of
// eigenpair_certificate.cpp.  Any NaN fails.  C is read from its upper
// triangle (real diagonal).
bool certify_eigenpairs(const std::complex<double> C[3][3],
                        std::complex<double> Q[3][3], const double w[3]);

}  // namespace torvelin::internal

#endif
