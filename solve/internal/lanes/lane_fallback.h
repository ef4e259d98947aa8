// The fallback stage of the lanes (lane_range.h): what solves, still on W
// lanes, the matrices the closed form did not accept, before the scalar
// route does.
//
// Interface
//   solve(block, request) is given a block whose lanes hold, in
//   block.input, the raw parts of a matrix as LaneInput orders them (the
//   upper triangle of A as the stack gives it, unscaled), and in
//   block.outcome what the closed form made of it.  The lanes that need it
//   (needs_fallback: not_attempted, rejected, uncertified; all of them
//   finite, with an off-diagonal entry) it may solve: for each lane it
//   accepts it writes the outputs as the closed form writes them into the
//   block (eigenvalues in the units of A, ascending when request.sort with
//   the vectors moved with them; vectors only when request.vectors) and the
//   outcome of the stage that solved it (accepted_deflation,
//   accepted_lane_ql).  Every other lane, outputs and outcome, it leaves as
//   it was: the scalar route finishes those with the closed form's
//   outcome.  The stage must give the same bits in a lane whatever the
//   other lanes hold and whatever W is.
//
// The stages, in order
//   1. QL on the lanes (ql_route.h): graded matrices, and those the closed
//      form and its deflation left, inside the direct scaling window.
#ifndef TORVELIN_SOLVE_LANES_LANE_FALLBACK_H
#define TORVELIN_SOLVE_LANES_LANE_FALLBACK_H

#include "internal/lane_block.h"
#include "ql_route.h"

namespace torvelin::internal {
namespace {

template <int W>
struct LaneFallback {
  static void solve(LaneBlock<W>& block, LaneRequest request)
  {
    QlRouteLanes<W>::solve(block, request);
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
