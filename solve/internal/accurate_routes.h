// The accurate methods of eigh and eigvalsh, with the route each matrix
// took, for the functions of torvelin_solve.h and for the measurements of
// how often each guard sends a matrix to QL.
#ifndef TORVELIN_SOLVE_ACCURATE_ROUTES_H
#define TORVELIN_SOLVE_ACCURATE_ROUTES_H

#include "lane_block.h"
#include "torvelin_solve.h"

#include <complex>

namespace torvelin::internal {

enum class Route {
  diagonal,        // no off-diagonal entry: the diagonal and Q = I, exactly
  closed_form,     // zheevh3's closed form (eigh) or zheevc3 (eigvalsh) on the
                   // shifted matrix, certified
  deflation,       // a lane fallback stage: the well-separated eigenpair
                   // deflated, the 2x2 rest in closed form
  lane_ql,         // a lane fallback stage: zheevq3's iteration on the lanes
  ql_graded,       // rows of very different sizes: QL on the scaled,
                   // unshifted matrix
  ql_rejected,     // the closed form rejected itself (zheevh3's fallback
                   // conditions; eigvalsh: roots too close): QL on the
                   // shifted matrix
  ql_uncertified,  // the closed form failed the certificate (eigh only):
                   // QL on the shifted matrix
  rejected_input,  // non-finite input: nothing solved
};

constexpr bool is_ql(Route route)
{
  return route == Route::lane_ql || route == Route::ql_graded
         || route == Route::ql_rejected || route == Route::ql_uncertified;
}

// The route of a lane that a stage accepted (is_accepted(outcome)).
constexpr Route route_of_accepted(LaneOutcome outcome)
{
  return outcome == LaneOutcome::accepted_deflation ? Route::deflation
         : outcome == LaneOutcome::accepted_lane_ql ? Route::lane_ql
                                                    : Route::closed_form;
}

// Outputs in the routines' order, or with sort ascending (the stable order
// of ascending_order.h; not for non-finite input).  Non-finite input (the
// imaginary diagonal included) gives Status::non_finite_input and NaN
// outputs; eigenvalues beyond the double range Status::non_finite_result.
// Q == nullptr: eigenvalues only (eigvalsh).  QL (zheevq3's method on one
// lane, internal/lanes/zheevq3_lanes.h) runs at most once.
// w and Q must not overlap A: the lanes write them directly.
Status solve_accurate(const std::complex<double> A[3][3], double w[3],
                      std::complex<double> (*Q)[3], Route& route,
                      bool sort = false);

// The rest of solve_accurate for a matrix the closed-form lanes did not
// accept, with the lane's outcome: what solve_accurate does after its own
// one-lane pass, so that a batch that ran A in a wider block gets the same
// result.
Status solve_accurate_after_lanes(const std::complex<double> A[3][3],
                                  double w[3], std::complex<double> (*Q)[3],
                                  Route& route, LaneOutcome outcome);

}  // namespace torvelin::internal

#endif
