// The order of the stages of the lanes, and the range loop of the accurate
// batch forms at W lanes.  This is the only code that knows the order:
//   1. the closed form (closed_form_lanes.h) on each block of W matrices,
//      read from the stack (in place when it has the layout
//      Element[count][3][3], through the block otherwise) and written back
//      (in place when the outputs are contiguous);
//   1a. a block whose every lane is diagonal: its exact decomposition on
//      the lanes (diagonal.h), as the scalar route would give it;
//   2. the pending block: the lanes the closed form did not accept that are
//      finite and not diagonal (needs_fallback), gathered with their raw
//      input parts, their index and their outcome until W of them fill a
//      block, or the range ends (a full block whose every lane needs the
//      fallback, as matrices near the ends of the double range come, goes
//      to it as it is);
//   3. the lane fallback (lane_fallback.h) on each pending block;
//   4. the scalar finish (LaneBatch::finish, the rest of the scalar route)
//      of every lane no stage accepted, and of the non-finite lanes at
//      once, in their block; the diagonal lanes of a mixed block take
//      stage 1a's decomposition (and the scalar finish under the canonical
//      phase).
// solve_block runs stages 1 and 3 on one block in place (the per-matrix
// calls at one lane, and the width tests); the caller finishes the rest.
//
// Special cases
//   Matrices are finished out of order (a pending lane after the later
//   lanes of its block), so the first failure is the one of least index,
//   not the first met; the count is the same.  Nothing past the range's
//   last matrix is read or written: a short last block is loaded lane by
//   lane (its missing lanes repeat its first matrix), a short pending block
//   repeats its first lane's input.
//
// Included by each width's source, in an unnamed namespace like the
// kernel, and built only on plain pointer arithmetic: nothing here is a
// function the linker could merge across targets.
#ifndef TORVELIN_SOLVE_LANES_LANE_RANGE_H
#define TORVELIN_SOLVE_LANES_LANE_RANGE_H

#include "closed_form_lanes.h"
#include "diagonal.h"
#include "internal/lane_block.h"
#include "lane_fallback.h"
#include "stack_access.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace torvelin::internal {
namespace {

template <int W>
struct LaneRange {
  using Access = LaneStackAccess<W>;

  // An eigenvalue beyond it is beyond the double range (its lane's status
  // non_finite_result).
  static constexpr double largest_finite = 0x1.fffffffffffffp1023;

  // Stage 2's block: lanes 0 .. count - 1 hold matrices index[lane] of the
  // batch (input, outcome).
  struct PendingBlock {
    LaneBlock<W> block;
    std::ptrdiff_t index[W];
    int count = 0;
  };

  // Stages 1 and 3 on the matrices of block.input.
  // stack: the block's own input (layout block), read as real matrices
  // when stack.real says so.
  static void solve_block(LaneBlock<W>& block, LaneRequest request,
                          const LaneStack& stack = LaneStack{})
  {
    ClosedFormLanes<W>::solve(block, request, stack);
    bool pending = false;
    for (int lane = 0; lane < W; lane++) {
      pending |= needs_fallback(block.outcome[lane]);
    }
    if (pending) {
      LaneFallback<W>::solve(block, request);
    }
  }

  // Stages 1 and 3 on the one matrix A of a per-matrix call (W = 1): the
  // closed form reads A and writes w and Q in place; a lane left to the
  // fallback is loaded into the block, and what the fallback accepts
  // copied out.  Returns false for an accepted lane with an eigenvalue
  // beyond the double range: only the fallback's, since the closed form's
  // stage takes matrices of at most 2^500.
  static bool solve_matrix(LaneBlock<W>& block, LaneRequest request,
                           const std::complex<double> A[3][3], double w[3],
                           std::complex<double> (*Q)[3])
  {
    static_assert(W == 1, "one matrix, one lane");
    LaneStack stack;
    stack.layout = LaneStack::Layout::complex_upper;
    stack.first = A;
    stack.values = reinterpret_cast<char*>(w);
    stack.vectors = reinterpret_cast<char*>(Q);
    ClosedFormLanes<W>::solve(block, request, stack);
    if (needs_fallback(block.outcome[0])) {
      return solve_matrix_fallback(block, request, stack);
    }
    return true;
  }

  // Stage 3 of solve_matrix, on the matrix and the outputs that stack
  // names.  Out of line: inlined, it would cost every per-matrix call the
  // registers and the aligned frame it takes.
  [[gnu::noinline]] static bool solve_matrix_fallback(LaneBlock<W>& block,
                                                      LaneRequest request,
                                                      const LaneStack& stack)
  {
    const auto* A = static_cast<const std::complex<double>(*)[3]>(stack.first);
    double* w = reinterpret_cast<double*>(stack.values);
    auto* Q = reinterpret_cast<std::complex<double>(*)[3]>(stack.vectors);
    set_lane_input(block, 0, A);
    LaneFallback<W>::solve(block, request);
    if (!is_accepted(block.outcome[0])) {
      return true;
    }
    get_lane_values(block, 0, w);
    if (Q != nullptr) {
      get_lane_vectors(block, 0, Q);
    }
    return (__builtin_fabs(block.values[0][0]) <= largest_finite)
           & (__builtin_fabs(block.values[1][0]) <= largest_finite)
           & (__builtin_fabs(block.values[2][0]) <= largest_finite);
  }

  static void count_failure(BatchResult& part, std::ptrdiff_t n, Status status)
  {
    if (status == Status::ok) {
      return;
    }
    if (part.failures++ == 0 || n < part.first_failure) {
      part.first_failure = n;
      part.first_status = status;
    }
  }

  // Lane `lane` of block, matrix n, in its final place: an accepted one's
  // outputs stored (unless a stage wrote them in place), any other
  // finished by the scalar route; its status stored and counted.  An
  // accepted lane is ok unless an eigenvalue lies beyond the double range
  // (non_finite_result), which only the lanes near its ends can give: the
  // closed form's stage, the one that writes in place, takes matrices of
  // at most 2^500.
  static void finish_lane(const LaneBatch& batch, std::ptrdiff_t n,
                          const LaneBlock<W>& block, int lane,
                          bool written_in_place, BatchResult& part)
  {
    const LaneOutcome outcome = block.outcome[lane];
    Status status = Status::ok;
    if (is_accepted(outcome) && !batch.canonical_phase) {
      if (!written_in_place) {
        Access::store(batch, n, block, lane);
        // Compared, not multiplied by zero: these eigenvalues are often
        // subnormal, and arithmetic on subnormal operands is slow.
        const bool finite =
            (__builtin_fabs(block.values[0][lane]) <= largest_finite)
            & (__builtin_fabs(block.values[1][lane]) <= largest_finite)
            & (__builtin_fabs(block.values[2][lane]) <= largest_finite);
        status = finite ? Status::ok : Status::non_finite_result;
      }
    } else {
      double values[3];
      double vectors[18];
      for (int k = 0; k < 3; k++) {
        values[k] = block.values[k][lane];
      }
      for (int k = 0; k < 18 && batch.vectors != nullptr; k++) {
        vectors[k] = block.vectors[k][lane];
      }
      // The scalar route is baseline code: with the upper halves of the
      // wide registers left dirty, each of its SSE instructions would wait
      // on them (measured: the diagonal kind's eigvalsh_batch at 4 lanes
      // took 195 ns a matrix instead of 60).
#ifdef __AVX__
      _mm256_zeroupper();
#endif
      status = batch.finish(batch, n, outcome, values, vectors);
    }
    Access::store_status(batch, n, status);
    count_failure(part, n, status);
  }

  // Every lane of block accepted, with eigenvalues within the double range
  // (the test finish_lane makes lane by lane).
  static bool all_accepted_and_finite(const LaneBlock<W>& block)
  {
    bool accepted = true;
    for (int lane = 0; lane < W; lane++) {
      accepted &= is_accepted(block.outcome[lane]);
    }
    if (!accepted) {
      return false;
    }
    using L = Lanes<W>;
    typename L::Mask beyond = L::broadcast(0.0) != 0.0;
    for (int k = 0; k < 3; k++) {
      beyond |= ~(L::absolute(L::load(block.values[k])) <= largest_finite);
    }
    return !L::any(beyond);
  }

  // A full block whose every lane is accepted with finite eigenvalues:
  // its outputs, where they were not written in place, and its statuses.
  static void store_accepted_block(const LaneBatch& batch, std::ptrdiff_t first,
                                   const LaneBlock<W>& block,
                                   const LaneStack& stack)
  {
    if (stack.values == nullptr) {
      for (int lane = 0; lane < W; lane++) {
        Access::store(batch, first + lane, block, lane);
      }
    }
    Access::store_statuses_ok(batch, first);
  }

  // Stages 3 and 4 on the pending block, which is then empty.
  static void flush(const LaneBatch& batch, LaneRequest request,
                    PendingBlock& pending, BatchResult& part)
  {
    LaneBlock<W>& block = pending.block;
    for (int lane = pending.count; lane < W; lane++) {
      for (int k = 0; k < input_parts; k++) {
        block.input[k][lane] = block.input[k][0];
      }
      block.outcome[lane] = block.outcome[0];
    }
    LaneFallback<W>::solve(block, request);
    for (int lane = 0; lane < pending.count; lane++) {
      finish_lane(batch, pending.index[lane], block, lane, false, part);
    }
    pending.count = 0;
  }

  static BatchResult solve(const LaneBatch& batch, std::ptrdiff_t begin,
                           std::ptrdiff_t end)
  {
    if (batch.lanes_per_block != nullptr) {
      *batch.lanes_per_block = W;
    }
    const LaneRequest request{batch.vectors != nullptr, batch.sort};
    BatchResult part;
    LaneBlock<W> block;
    LaneBlock<W> diagonal;  // the diagonal lanes of a mixed block
    PendingBlock pending;
    const LaneStack origin = Access::in_place(batch, 0, true);
    for (std::ptrdiff_t first = begin; first < end; first += W) {
      const int lanes = end - first < W ? static_cast<int>(end - first) : W;
      const LaneStack stack = lanes == W
                                  ? Access::moved_on(origin, first)
                                  : Access::in_place(batch, first, false);
      if (stack.layout == LaneStack::Layout::block) {
        for (int lane = 0; lane < W; lane++) {
          // A short last block repeats its first matrix.
          Access::load(batch, lane < lanes ? first + lane : first, block, lane);
        }
      }
      ClosedFormLanes<W>::solve(block, request, stack);

      // Accepted by the closed form or its deflation (LaneOutcome's first
      // two), both of which take matrices of at most 2^500 only: their
      // eigenvalues are finite.
      static_assert(
          LaneOutcome::accepted_closed_form < LaneOutcome::accepted_deflation
          && LaneOutcome::accepted_deflation < LaneOutcome::accepted_lane_ql);
      bool all_accepted = lanes == W && !batch.canonical_phase;
      for (int lane = 0; lane < W; lane++) {
        all_accepted &= block.outcome[lane] <= LaneOutcome::accepted_deflation;
      }
      if (all_accepted) {  // the common case, without a test per lane
        store_accepted_block(batch, first, block, stack);
        continue;
      }
      bool all_diagonal = lanes == W && !batch.canonical_phase;
      for (int lane = 0; lane < W; lane++) {
        all_diagonal &= block.outcome[lane] == LaneOutcome::diagonal;
      }
      if (all_diagonal) {  // diagonal tensors, empty pixels: on the lanes
        if (stack.layout != LaneStack::Layout::block) {
          Access::load_block(stack, block);
        }
        DiagonalLanes<W>::solve(block, request, stack);
        store_accepted_block(batch, first, block, stack);
        continue;
      }
      bool all_pending = lanes == W;
      bool all_not_attempted = true;
      for (int lane = 0; lane < W; lane++) {
        all_pending &= needs_fallback(block.outcome[lane]);
        all_not_attempted &= block.outcome[lane] == LaneOutcome::not_attempted;
      }
      if (all_pending) {  // stage 3 on the block itself
        // A block the closed form did not attempt at all (graded
        // matrices) it left in block.input (closed_form_lanes.h).
        if (stack.layout != LaneStack::Layout::block && !all_not_attempted) {
          Access::load_block(stack, block);
        }
        const bool solved = LaneFallback<W>::solve(block, request);
        if (stack.values != nullptr
            && (solved || all_accepted_and_finite(block))) {
          // The common case of a block the fallback solved whole (graded
          // matrices): its outputs stored as the closed form's are.
          Access::write_block_outputs(block, request.vectors, stack);
          Access::store_statuses_ok(batch, first);
          continue;
        }
        for (int lane = 0; lane < W; lane++) {
          finish_lane(batch, first + lane, block, lane, false, part);
        }
        continue;
      }
      // The diagonal lanes of a mixed block (the diagonal matrices of a
      // sparse set, the empty pixels at an image's edge) take the exact
      // decomposition on the lanes too, as a block of them all does, rather
      // than the scalar route one by one: its outputs, the same bits, from
      // a block of their own (this one holds the closed form's).
      bool any_diagonal = false;
      for (int lane = 0; lane < W; lane++) {
        any_diagonal |= block.outcome[lane] == LaneOutcome::diagonal;
      }
      any_diagonal &= !batch.canonical_phase;
      if (any_diagonal) {
        if (stack.layout != LaneStack::Layout::block) {
          Access::load_block(stack, diagonal);
        } else {
          std::memcpy(diagonal.input, block.input, sizeof block.input);
        }
        DiagonalLanes<W>::solve(diagonal, request, LaneStack{});
      }
      for (int lane = 0; lane < lanes; lane++) {
        const std::ptrdiff_t n = first + lane;
        if (any_diagonal && block.outcome[lane] == LaneOutcome::diagonal) {
          Access::store(batch, n, diagonal, lane);
          Access::store_status(batch, n, Status::ok);
          continue;
        }
        if (!needs_fallback(block.outcome[lane])) {
          finish_lane(batch, n, block, lane, stack.values != nullptr, part);
          continue;
        }
        const int slot = pending.count++;
        Access::load(batch, n, pending.block, slot);
        pending.block.outcome[slot] = block.outcome[lane];
        pending.index[slot] = n;
        if (pending.count == W) {
          flush(batch, request, pending, part);
        }
      }
    }
    if (pending.count > 0) {
      flush(batch, request, pending, part);
    }
    return part;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
