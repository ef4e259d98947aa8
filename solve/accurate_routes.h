// The accurate methods of eigh and eigvalsh, with the
// route each matrix took, for the functions of torvelin_solve.h and for the
// measurements of how often the guards fall back.
#ifndef TORVELIN_SOLVE_ACCURATE_ROUTES_H
#define TORVELIN_SOLVE_ACCURATE_ROUTES_H

#include "torvelin_solve.h"

#include <complex>

namespace torvelin::internal {

enum class Route {
  multiple_of_identity,  // the shifted matrix is zero: no routine called
  closed_form,  // zheevh3 (eigh) or zheevc3 (eigvalsh) on the shifted matrix, accepted
  ql_fallback,  // the guard rejected the closed form: zheevq3 on the shifted matrix
};

// Outputs in the routines' order (unsorted).  Non-finite input (the
// imaginary diagonal included) gives Status::non_finite_input and NaN
// outputs; eigenvalues beyond the double range Status::non_finite_result.
Status eigh_accurate(const std::complex<double> A[3][3], double w[3],
                     std::complex<double> Q[3][3], Route& route);
Status eigvalsh_accurate(const std::complex<double> A[3][3], double w[3],
                         Route& route);

}  // namespace torvelin::internal

#endif
