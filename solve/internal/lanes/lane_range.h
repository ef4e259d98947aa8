// The range loop of the accurate batch forms at W lanes: blocks of W
// matrices read from the stack (in place when it has the layout
// Element[count][3][3], through the block otherwise), solved by the
// closed-form lanes, written back (in place when the outputs are
// contiguous), and every lane the lanes did not accept handed to the
// scalar route (LaneBatch::finish).
//
// Included by each width's source, in an unnamed namespace like the
// kernel, and built only on plain pointer arithmetic: nothing here is a
// function the linker could merge across targets.
#ifndef TORVELIN_SOLVE_LANES_LANE_RANGE_H
#define TORVELIN_SOLVE_LANES_LANE_RANGE_H

#include "closed_form_lanes.h"
#include "internal/lane_block.h"
#include "stack_access.h"

#include <cstddef>

namespace torvelin::internal {
namespace {

template <int W>
struct LaneRange {
  using Access = LaneStackAccess<W>;

  static BatchResult solve(const LaneBatch& batch, std::ptrdiff_t begin,
                           std::ptrdiff_t end)
  {
    const LaneRequest request{batch.vectors != nullptr, batch.sort};
    BatchResult part;
    LaneBlock<W> block;
    for (std::ptrdiff_t first = begin; first < end; first += W) {
      const int lanes = end - first < W ? static_cast<int>(end - first) : W;
      const LaneStack stack = Access::in_place(batch, first, lanes == W);
      if (stack.layout == LaneStack::Layout::block) {
        for (int lane = 0; lane < W; lane++) {
          // A short last block repeats its first matrix.
          Access::load(batch, lane < lanes ? first + lane : first, block, lane);
        }
      }
      ClosedFormLanes<W>::solve(block, request, stack);

      bool all_accepted = lanes == W && !batch.canonical_phase;
      for (int lane = 0; lane < W; lane++) {
        all_accepted &= block.outcome[lane] == LaneOutcome::accepted;
      }
      if (all_accepted) {  // the common case, without a test per lane
        for (int lane = 0; lane < W; lane++) {
          if (stack.values == nullptr) {
            Access::store(batch, first + lane, block, lane);
          }
          Access::store_status(batch, first + lane, Status::ok);
        }
        continue;
      }
      for (int lane = 0; lane < lanes; lane++) {
        const std::ptrdiff_t n = first + lane;
        const LaneOutcome outcome = block.outcome[lane];
        Status status = Status::ok;
        if (outcome == LaneOutcome::accepted && !batch.canonical_phase) {
          if (stack.values == nullptr) {
            Access::store(batch, n, block, lane);
          }
        } else {
          double values[3];
          double vectors[18];
          for (int k = 0; k < 3; k++) {
            values[k] = block.values[k][lane];
          }
          for (int k = 0; k < 18 && request.vectors; k++) {
            vectors[k] = block.vectors[k][lane];
          }
          status = batch.finish(batch, n, outcome, values, vectors);
        }
        Access::store_status(batch, n, status);
        if (status != Status::ok && part.failures++ == 0) {
          part.first_failure = n;
          part.first_status = status;
        }
      }
    }
    return part;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
