// The lane twin of the accurate methods' first decision
// (accurate_routes.cpp): a block of W matrices without an off-diagonal
// entry is its own decomposition.
//
// Method
//   w is the diagonal and Q = I, exactly; then, when asked, the stable
//   ascending order (ascending_order.h) moves the columns of I with their
//   values, as sort_ascending moves them after the scalar route.  Nothing
//   is rounded: each output is an input part, 1 or +0.
//
// Special cases
//   Only blocks whose every lane the closed form's stage found finite and
//   diagonal come here (lane_range.h); the zero matrix is one of them.
//   Equal diagonal entries keep their order, signed zeros included, as in
//   the scalar route.
//
// Accuracy
//   Exact.
#ifndef TORVELIN_SOLVE_LANES_DIAGONAL_H
#define TORVELIN_SOLVE_LANES_DIAGONAL_H

#include "ascending_order.h"
#include "imaginary_parts.h"
#include "internal/lane_block.h"
#include "lanes.h"
#include "stack_access.h"

namespace torvelin::internal {
namespace {

template <int W>
struct DiagonalLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  // I has no imaginary part: the real entries' vectors, whose imaginary
  // parts are stored as +0.
  using Entries = RealEntries<W>;

  // The outputs of the block's matrices (block.input), into the stack's
  // outputs when stack.values is set, else into block.values and
  // block.vectors.
  static void solve(LaneBlock<W>& block, LaneRequest request,
                    const LaneStack& stack)
  {
    Value w[3] = {L::load(block.input[input_a00]),
                  L::load(block.input[input_a11]),
                  L::load(block.input[input_a22])};
    LaneVectors<Entries> identity;
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 3; k++) {
        identity.real(3 * i + k) = L::broadcast(i == k ? 1.0 : 0.0);
      }
    }
    LaneVectors<Entries>* vectors = request.vectors ? &identity : nullptr;
    if (request.sort) {
      AscendingLanes<W, Entries>::sort(w, vectors);
    }
    LaneStackAccess<W>::write_outputs(block, w, vectors, stack);
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
