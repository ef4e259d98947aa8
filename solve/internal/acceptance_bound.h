// The bound the accurate methods promise, checked on a result: LAPACK's
// residual and orthogonality ratios for Hermitian eigensolvers.
#ifndef TORVELIN_SOLVE_ACCEPTANCE_BOUND_H
#define TORVELIN_SOLVE_ACCEPTANCE_BOUND_H

#include <complex>

namespace torvelin::internal {

// Whether Q diag(w) Q^H is an eigen-decomposition of B = 2^exponent A
// within LAPACK's acceptance ratios (n = 3, ulp = 2^-52):
//   residual       |B - Q diag(w) Q^H|_1 / (|B|_1 n ulp)  < 50
//   orthogonality  |I - Q^H Q|_1 / (n ulp)                < 50
// computed in double.  B is read from the upper triangle of A with the real
// parts of its diagonal; its largest entry magnitude must lie within
// [2^-500, 2^500], so that no square or product of the large entries leaves
// the range (the squares of far smaller ones may underflow, which changes
// the norms by far less than an ulp of |B|).
// The check's own rounding is below 6 units of either ratio (each entry of
// Q diag(w) Q^H sums three products of magnitude at most max |w|), so it
// rejects only results whose true ratios reach 50: the comparison is with
// 50 + 6.  Any NaN fails.
bool meets_acceptance_bound(const std::complex<double> A[3][3], int exponent,
                            const std::complex<double> Q[3][3],
                            const double w[3]);

}  // namespace torvelin::internal

#endif
