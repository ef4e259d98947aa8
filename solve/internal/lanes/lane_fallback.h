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
//   outcome of the method that solved it (accepted_closed_form,
//   accepted_deflation, accepted_lane_ql).  A lane it attempted and did not
//   accept gets the outcome that tells the scalar route how to go on (a
//   lane near the range ends: rejected or uncertified); every other lane,
//   outputs and outcome, it leaves as it was.  The scalar route finishes
//   the lanes left unaccepted with their outcome.  The stage must give the
//   same bits in a lane whatever the other lanes hold and whatever W is.
//
// The stages, in order
//   1. The ends of the double range (solve_range_ends): the lanes the
//      closed form did not attempt that are not graded, scaled by both
//      powers of two (lanes/range_ends.h) into C and solved by the closed
//      form's steps on C (closed_form_lanes.h, the deflation of a close pair
//      included), their eigenvalues brought back to the units of A.  An
//      accepted lane gets accepted_closed_form or accepted_deflation, as
//      the same C does in the closed form's own stage: the stage differs in
//      its scaling only.  A lane the closed form rejects or does not
//      certify gets rejected or uncertified; stage 2 does not take it
//      (it lies outside the direct scaling window, or its shifted largest
//      entry is below smallest_scalable_shifted_size), and the scalar route
//      solves it by QL on the same C (shifted_matrix.h scales it with this
//      code at one lane).
//   2. QL on the lanes (ql_route.h): the lanes still left (needs_fallback)
//      inside the direct scaling window: graded matrices, and those the
//      closed form and its deflation rejected or did not certify.
#ifndef TORVELIN_SOLVE_LANES_LANE_FALLBACK_H
#define TORVELIN_SOLVE_LANES_LANE_FALLBACK_H

#include "closed_form_lanes.h"
#include "internal/lane_block.h"
#include "lanes.h"
#include "ql_route.h"
#include "range_ends.h"
#include "stack_access.h"

namespace torvelin::internal {
namespace {

template <int W>
struct LaneFallback {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Closed = ClosedFormLanes<W>;
  using Ends = RangeEndLanes<W>;

  template <bool with_vectors>
  [[gnu::noinline]] static void solve_range_ends(
      LaneBlock<W>& block, bool sorted, Mask lanes,
      const typename Ends::Matrix& C, Value certificate_size,
      const typename Ends::Units& units)
  {
    typename Closed::template Solution<with_vectors> solution;
    Closed::template solve_closed_form<with_vectors>(
        C, certificate_size, L::broadcast(1.0), lanes, solution);
    Ends::unshift(units, solution.w);
    if (sorted) {
      AscendingLanes<W>::sort(solution.w,
                              with_vectors ? &solution.vectors : nullptr);
    }
    for (int lane = 0; lane < W; lane++) {
      if (!lanes[lane]) {
        continue;
      }
      block.outcome[lane] = Closed::outcome_of_taken(solution.kept[lane],
                                                     solution.certified[lane],
                                                     solution.deflated[lane]);
      for (int k = 0; k < 3; k++) {
        block.values[k][lane] = solution.w[k][lane];
      }
      for (int part = 0; part < 18 && with_vectors; part++) {
        block.vectors[part][lane] = solution.vectors.parts[part][lane];
      }
    }
  }

  // The lanes whose outcome satisfies test.
  template <class Test>
  static Mask lanes_where(const LaneBlock<W>& block, Test test)
  {
    Mask lanes;
    for (int lane = 0; lane < W; lane++) {
      lanes[lane] = test(block.outcome[lane]) ? -1 : 0;
    }
    return lanes;
  }

  // Stage 1 on the lanes of block near the ends of the double range, among
  // not_attempted (the lanes the closed form did not attempt, some of them
  // not graded).
  [[gnu::noinline]] static void solve_range_ends(LaneBlock<W>& block,
                                                 LaneRequest request,
                                                 Mask not_attempted)
  {
    const BlockSource<W> source{block};
    typename Ends::Matrix C;
    Value certificate_size;
    typename Ends::Units units;
    const Mask lanes =
        not_attempted & Ends::prepare(source, C, certificate_size, units);
    if (!L::any(lanes)) {
      return;
    }
    if (request.vectors) {
      solve_range_ends<true>(block, request.sort, lanes, C, certificate_size,
                             units);
    } else {
      solve_range_ends<false>(block, request.sort, lanes, C, certificate_size,
                              units);
    }
  }

  // Returns whether QL accepted every lane of the block (with finite
  // eigenvalues; otherwise the caller tests the outcomes).
  static bool solve(LaneBlock<W>& block, LaneRequest request)
  {
    // What both stages read of the input first, read once.
    const typename ShiftedLanes<W>::Sizes sizes =
        ShiftedLanes<W>::sizes(BlockSource<W>{block});
    const Mask graded = ShiftedLanes<W>::graded(sizes);
    const Mask not_attempted = lanes_where(block, [](LaneOutcome outcome) {
      return outcome == LaneOutcome::not_attempted;
    });
    Mask left = lanes_where(block, needs_fallback);
    // Graded lanes are QL's, wherever in the range they lie.
    if (L::any(not_attempted & ~graded)) {
      solve_range_ends(block, request, not_attempted);
      left = lanes_where(block, needs_fallback);  // what stage 1 left
    }
    if (!L::any(left)) {
      return false;
    }
    return QlRouteLanes<W>::solve(block, request, sizes.largest, graded, left);
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
