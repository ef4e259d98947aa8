// A cheap a-posteriori check of a closed-form eigen-decomposition
// C Q = Q diag(w) of a Hermitian matrix, the shifted one of unit size or
// one of moderate size as given, whose third column is conj(q0 x q1).
#ifndef TORVELIN_SOLVE_EIGENPAIR_CERTIFICATE_H
#define TORVELIN_SOLVE_EIGENPAIR_CERTIFICATE_H

#include <complex>

namespace torvelin::internal {

// Whether, with ulp = 2^-52,
//   |C q_k - w_k q_k|_2 <= 16 ulp * size   (k = 0, 1, 2),
//   |q0^H q1| <= 16 ulp,
// evaluated in double in the grouping of eigenpair_certificate.cpp; any NaN
// fails.  size: for the shifted C of unit size, min(1, the largest entry
// magnitude of the unshifted matrix in the units of C), so that the
// residual is bounded against the matrix the caller gave, never more
// loosely than against C itself; for a matrix solved as given, its largest
// entry magnitude.  C is read from
// its upper triangle (real diagonal); q0 and q1 must be normalised and
// Q[:, 2] must be conj(q0 x q1), as zheevh3's closed form leaves them.
bool certify_eigenpairs(const std::complex<double> C[3][3],
                        const std::complex<double> Q[3][3], const double w[3],
                        double size);

}  // namespace torvelin::internal

#endif
