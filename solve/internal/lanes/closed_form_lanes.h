// The first stage of the lanes (lane_range.h): the accurate methods'
// closed forms on W matrices at once, one source for every width, so that
// every lane gives the bits of W = 1.
//
// Method (the decisions of accurate_routes.cpp, lane by lane)
//   1. The route and C (lanes/shifted_matrix.h): finite lanes with an
//      off-diagonal entry, not graded, solved as given or shifted and
//      scaled.  Any other lane is not attempted (LaneOutcome::non_finite,
//      diagonal, or not_attempted) and goes on to the later stages.
//   2. The eigenvalues of C in closed form (lanes/closed_form.h).
//      eigvalsh accepts them where the roots are separated
//      (lanes/acceptance_bound.h).
//   3. eigh: zheevh3's eigenvectors with its fallback conditions
//      (lanes/closed_form.h), then the certificate on C
//      (lanes/acceptance_bound.h).
//   4. The eigenvalues back in the units of A: lambda = 2^-j lambda(C) + mu
//      for the shifted C; then, when asked, the stable ascending order
//      (lanes/ascending_order.h), the vectors moved with their values.
//   5. The outputs into the block, or straight into the stack's outputs
//      (lanes/stack_access.h), and each lane's LaneOutcome.
//
// Special cases
//   Lanes that are not accepted hold meaningless outputs; the later stages
//   solve them.  A block of W > 1 lanes that are all not_attempted holds
//   its matrices in block.input when the stage returns (read from the
//   stack once for both stages).  No lane traps: NaN and infinities flow
//   through the lanes that are not taken.  Real matrices (LaneStack::real,
//   and the complex matrices whose imaginary parts are zero:
//   solve_complex) are solved by the same stage on real entries
//   (imaginary_parts.h): the bits of the complex entries in every nonzero
//   output, the vectors' imaginary parts +0.
//
// Accuracy
//   As the accurate methods' (accurate_routes.cpp): an accepted lane's
//   result meets the certificate (eigh) or the root separation (eigvalsh).
#ifndef TORVELIN_SOLVE_LANES_CLOSED_FORM_LANES_H
#define TORVELIN_SOLVE_LANES_CLOSED_FORM_LANES_H

#include "acceptance_bound.h"
#include "ascending_order.h"
#include "closed_form.h"
#include "deflation.h"
#include "internal/lane_block.h"
#include "lanes.h"
#include "shifted_matrix.h"
#include "stack_access.h"

#include <complex>
#include <type_traits>
#include <utility>

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct ClosedFormLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Shift = ShiftedLanes<W, Entries>;
  using Matrix = typename Shift::Matrix;
  using Units = typename Shift::Units;
  using Kinds = typename Shift::Kinds;
  using Form = ClosedForm<W, Entries>;
  using Acceptance = LaneAcceptance<W, Entries>;
  using Access = LaneStackAccess<W>;
  using Vectors = LaneVectors<Entries>;
  using Real = ClosedFormLanes<W, RealEntries<W>>;

  // The outcome of a taken lane: deflated, the lanes the deflation
  // accepted after the closed form did not (kept and certified are the
  // closed form's own decisions).
  static LaneOutcome outcome_of_taken(bool kept, bool certified, bool deflated)
  {
    return deflated     ? LaneOutcome::accepted_deflation
           : !kept      ? LaneOutcome::rejected
           : !certified ? LaneOutcome::uncertified
                        : LaneOutcome::accepted_closed_form;
  }

  [[gnu::always_inline]] static void write_outcomes(LaneBlock<W>& block,
                                                    const Kinds& kinds,
                                                    Mask taken, Mask kept,
                                                    Mask certified,
                                                    Mask deflated)
  {
    // The common case, every lane the closed form's, in one test (at one
    // lane, branches on the three masks' one lane).
    const bool all_accepted = W == 1 ? taken[0] && kept[0] && certified[0]
                                     : !L::any(~(taken & kept & certified));
    if (all_accepted) {
      for (int lane = 0; lane < W; lane++) {
        block.outcome[lane] = LaneOutcome::accepted_closed_form;
      }
      return;
    }
    // Every lane the deflation's (the blocks of close pairs; deflated lanes
    // are taken): one store.
    if (W > 1 && !L::any(~deflated)) {
      for (int lane = 0; lane < W; lane++) {
        block.outcome[lane] = LaneOutcome::accepted_deflation;
      }
      return;
    }
    // Every lane accepted, some by the deflation: outcome_of_taken without
    // its other tests.
    if (!L::any(~(taken & ((kept & certified) | deflated)))) {
      for (int lane = 0; lane < W; lane++) {
        block.outcome[lane] = deflated[lane]
                                  ? LaneOutcome::accepted_deflation
                                  : LaneOutcome::accepted_closed_form;
      }
      return;
    }
    for (int lane = 0; lane < W; lane++) {
      block.outcome[lane] =
          !kinds.finite[lane]    ? LaneOutcome::non_finite
          : kinds.diagonal[lane] ? LaneOutcome::diagonal
          : !taken[lane]
              ? LaneOutcome::not_attempted
              : outcome_of_taken(kept[lane], certified[lane], deflated[lane]);
    }
  }

  // The lanes of failed through the deflated closed form (deflation.h):
  // their w and vectors replaced; returns those certified.  Out of line:
  // most blocks never need it, and inlined it would cost every block the
  // registers it takes.  At one lane C by value: a reference made the
  // caller keep C in memory on every path, each part stored through a
  // general-purpose register, where by value only this call copies it.
  // Wider, by reference: the blocks keep C in memory anyway, and the copy
  // cost each block that deflates.
  using MatrixArgument = std::conditional_t<W == 1, Matrix, const Matrix&>;
  template <bool with_vectors>
  [[gnu::noinline]] static Mask deflate(MatrixArgument C, Mask failed,
                                        Value certificate_size, Value w[3],
                                        Vectors& vectors)
  {
    using Deflation = DeflationLanes<W, Entries>;
    Mask deflated;
    if constexpr (with_vectors) {
      deflated = Deflation::eigh(C, failed, w, vectors, certificate_size);
    } else {
      Value deflated_w[3] = {w[0], w[1], w[2]};
      deflated = Deflation::eigvalsh(C, deflated_w, certificate_size);
      for (int k = 0; k < 3; k++) {
        w[k] = failed ? deflated_w[k] : w[k];
      }
    }
    return deflated & failed;
  }

  // What steps 2 and 3 give on C: the eigenvalues of C (in the closed
  // form's order, or the deflation's where it accepted) and eigh's
  // vectors, the parts as LaneBlock::vectors orders them; kept, certified
  // and deflated as outcome_of_taken takes them.
  template <bool with_vectors>
  struct Solution {
    Value w[3];
    Vectors vectors;
    Mask kept;
    Mask certified;
    Mask deflated;
  };

  // Steps 2 and 3 on the taken lanes of C.
  // eigh (with_vectors) or eigvalsh, each compiled on its own so that
  // neither carries the other's registers.
  template <bool with_vectors>
  [[gnu::always_inline]] static void solve_closed_form(
      const Matrix& C, Value certificate_size, Value root_size, Mask taken,
      Solution<with_vectors>& solution)
  {
    Value* w = solution.w;
    Vectors& vectors = solution.vectors;
    Form::eigenvalues(C, w);
    Mask kept;
    Mask certified;
    if constexpr (with_vectors) {
      typename Form::Decomposition Q;
      const bool any_kept = Form::eigenvectors(C, w, taken, Q, kept);
      // With no lane left to certify, every taken one is deflated.
      certified =
          any_kept ? Acceptance::certificate(C, Q, w, certificate_size) : kept;
      // The lanes the closed form did not accept: their pair deflated.
      const Mask failed = taken & ~(kept & certified);
      const bool all_failed =
          W == 1 ? taken[0] && !(kept[0] && certified[0]) : !L::any(~failed);
      // Q's columns, unless the deflation replaces every lane's (the blocks
      // of close pairs): it then writes them all, without a select.
      if (!all_failed) {
        if (any_kept) {
          Form::store_columns(Q, vectors);
        } else {
          for (int entry = 0; entry < 9; entry++) {
            vectors.real(entry) = L::broadcast(0.0);
            vectors.imaginary(entry) = Entries::zero();
          }
        }
      }
      Mask deflated = failed & ~failed;
      if (all_failed || (W > 1 && L::any(failed))) {
        deflated = deflate<true>(C, failed, certificate_size, w, vectors);
      }
      solution.deflated = deflated;
    } else {
      kept = Acceptance::roots_are_separated(w, root_size);
      certified = kept;
      // The lanes the closed form did not accept: their pair deflated.
      const Mask failed = taken & ~kept;
      Mask deflated = failed & ~failed;
      const bool any_failed = W == 1 ? taken[0] && !kept[0] : L::any(failed);
      if (any_failed) {
        deflated = deflate<false>(C, failed, certificate_size, w, vectors);
      }
      solution.deflated = deflated;
    }
    solution.kept = kept;
    solution.certified = certified;
  }

  // Steps 2 to 5 on C.
  template <bool with_vectors>
  [[gnu::always_inline]] static void solve_matrix(
      LaneBlock<W>& block, bool sorted, const Matrix& C, Value certificate_size,
      Value root_size, const Kinds& kinds, Mask taken, const Units& units,
      const LaneStack& stack)
  {
    Solution<with_vectors> solution;
    solve_closed_form<with_vectors>(C, certificate_size, root_size, taken,
                                    solution);
    Value* w = solution.w;
    if constexpr (W == 1) {  // one test for the three values
      if (units.shifted[0]) {
        for (int k = 0; k < 3; k++) {
          w[k] = w[k] * units.unit + units.shift;
        }
      }
    } else {
      for (int k = 0; k < 3; k++) {
        w[k] = units.shifted ? w[k] * units.unit + units.shift : w[k];
      }
    }
    if constexpr (W == 1 && !with_vectors) {
      // One lane, eigenvalues only: zheevc3's order without ties, largest,
      // smallest, middle (the common case), is the rotation that the
      // network gives it (lanes/ascending_order.h), made on the registers.
      if (sorted && w[1][0] < w[2][0] && w[2][0] < w[0][0]) {
        const Value ascending[3] = {w[1], w[2], w[0]};
        write_outcomes(block, kinds, taken, solution.kept, solution.certified,
                       solution.deflated);
        Access::write_outputs(block, ascending,
                              static_cast<const Vectors*>(nullptr), stack);
        return;
      }
    }
    if (sorted) {
      AscendingLanes<W, Entries>::sort(
          w, with_vectors ? &solution.vectors : nullptr);
    }
    write_outcomes(block, kinds, taken, solution.kept, solution.certified,
                   solution.deflated);
    Access::write_outputs(block, w, with_vectors ? &solution.vectors : nullptr,
                          stack);
  }

  // A block whose every lane is the fallback's (finite, with an
  // off-diagonal entry, not taken: graded matrices, which come in whole
  // images, or matrices near the ends of the range): every outcome
  // not_attempted, and the matrices kept in block.input for the fallback,
  // from the parts read here (all read first, then stored: a store to the
  // block between two reads would make each read the stack again).
  template <class Source>
  [[gnu::always_inline]] static void keep_fallback_block(const Source& source,
                                                         LaneBlock<W>& block)
  {
    if constexpr (!std::is_same_v<Source, BlockSource<W>>) {
      keep_parts(source, block, std::make_integer_sequence<int, input_parts>{});
    }
    for (int lane = 0; lane < W; lane++) {
      block.outcome[lane] = LaneOutcome::not_attempted;
    }
  }

  template <class Source, int... part>
  [[gnu::always_inline]] static void keep_parts(
      const Source& source, LaneBlock<W>& block,
      std::integer_sequence<int, part...>)
  {
    const Value parts[] = {source.part(part)...};
    (L::store(block.input[part], parts[part]), ...);
  }

  // One path (eigh or eigvalsh, one source) as a function of its own;
  // cleared: C's negligible entries are cleared (always, but at one lane
  // for a matrix the caller has found to have none, LaneRequest).
  template <bool with_vectors, bool cleared, class Source>
  [[gnu::noinline]] static void solve_path(const Source& source,
                                           LaneBlock<W>& block, bool sorted,
                                           const LaneStack& stack)
  {
    Matrix C;
    Value certificate_size{};  // set by prepare where it takes a lane
    Value root_size{};
    Units units;
    Kinds kinds;
    const Mask taken = Shift::template prepare<cleared>(
        source, C, certificate_size, root_size, units, kinds);
    if (!L::any(taken)) {  // nothing for the closed forms
      if constexpr (W > 1) {
        if (!L::any(~(kinds.finite & ~kinds.diagonal))) {
          keep_fallback_block(source, block);
          return;
        }
      }
      write_outcomes(block, kinds, taken, taken, taken, taken);
      return;
    }
    solve_matrix<with_vectors>(block, sorted, C, certificate_size, root_size,
                               kinds, taken, units, stack);
  }

  template <class Source>
  static void solve(const Source& source, LaneBlock<W>& block,
                    LaneRequest request, const LaneStack& stack = LaneStack{})
  {
    // At one lane the matrix the caller has found without a negligible
    // entry takes the path without their step (one lane's masks live in
    // general registers, where the step's test costs the call a few per
    // cent).
    if (W == 1 && request.no_negligible_entry) {
      if (request.vectors) {
        solve_path<true, false>(source, block, request.sort, stack);
      } else {
        solve_path<false, false>(source, block, request.sort, stack);
      }
      return;
    }
    if (request.vectors) {
      solve_path<true, true>(source, block, request.sort, stack);
    } else {
      solve_path<false, true>(source, block, request.sort, stack);
    }
  }

  // The lanes of source whose complex matrix is real (asked once some
  // lane's first off-diagonal imaginary part is +0): every off-diagonal
  // imaginary part +0 as the kernel reads it (a stored lower entry already
  // conjugated: the bits of the three or'ed together are zero) and every
  // diagonal one zero (the sum of their magnitudes is +0; NaN is not).
  template <class Source>
  [[gnu::always_inline]] static Mask real_lanes(const Source& source)
  {
    using Bits = typename L::Bits;
    const auto bits = [&](int index) {
      return reinterpret_cast<Bits>(source.part(index));
    };
    const Bits off_diagonal =
        bits(input_a01_imag) | bits(input_a02_imag) | bits(input_a12_imag);
    const Value diagonal = (L::absolute(source.part(input_a00_imag))
                            + L::absolute(source.part(input_a11_imag)))
                           + L::absolute(source.part(input_a22_imag));
    return (off_diagonal == 0) & (diagonal == 0.0);
  }

  // W complex matrices.  A real one is solved by the real kernel, which
  // reads only the real parts and gives the complex kernel's bits on them
  // in every nonzero output, and +0 for the imaginary parts of the vectors
  // where the complex kernel's products of zeros may leave -0: the results
  // of the same matrix in a real stack, signed zeros included, whatever
  // its neighbours.  An imaginary part -0 (as read), NaN or anything else
  // keeps the complex kernel.  A block of real matrices takes the real
  // kernel at W lanes; a block that mixes them, the complex one, and then
  // each real lane it accepted the real kernel again at one lane (the same
  // bits).
  template <class Source>
  [[gnu::always_inline]] static void solve_complex(const Source& source,
                                                   LaneBlock<W>& block,
                                                   LaneRequest request,
                                                   const LaneStack& stack)
  {
    // On complex data the first off-diagonal imaginary part decides.
    using Bits = typename L::Bits;
    if (!L::any(reinterpret_cast<Bits>(source.part(input_a01_imag)) == 0)) {
      return solve(source, block, request, stack);
    }
    const Mask real = real_lanes(source);
    if (!L::any(~real)) {
      // Read from the block: the real kernel's code for a block is there
      // already (strided real stacks), and a copy of it for the stack's
      // own layout would cost every block the inlining it would take.
      if (stack.layout != LaneStack::Layout::block) {
        Access::load_block(stack, block);
      }
      return Real::solve(BlockSource<W>{block}, block, request, stack);
    }
    solve(source, block, request, stack);
    if constexpr (W > 1) {
      // Only the real lanes the complex kernel accepted: the real kernel
      // takes the same decisions (its quantities differ from the complex
      // kernel's in signs of zeros only), so a lane this stage leaves it
      // leaves too, and the later stages read such a lane's input alike.
      Mask accepted = real;
      for (int lane = 0; lane < W; lane++) {
        accepted[lane] =
            real[lane] && is_accepted(block.outcome[lane]) ? -1 : 0;
      }
      if (L::any(accepted)) {
        solve_real_lanes_alone(accepted, block, request, stack);
      }
    }
  }

  // Those lanes of a mixed block, one at a time, from the block (loaded
  // from the stack first where they are not there) into their outputs in
  // place (or into the block), with their outcomes.
  [[gnu::noinline]] static void solve_real_lanes_alone(Mask real,
                                                       LaneBlock<W>& block,
                                                       LaneRequest request,
                                                       const LaneStack& stack)
  {
    if (stack.layout != LaneStack::Layout::block) {
      Access::load_block(stack, block);
    }
    for (int lane = 0; lane < W; lane++) {
      if (!real[lane]) {
        continue;
      }
      LaneBlock<1> single;
      for (int k = 0; k < input_parts; k++) {
        single.input[k][0] = block.input[k][lane];
      }
      LaneStack alone;
      if (stack.values != nullptr) {
        alone.values = stack.values + lane * 3 * sizeof(double);
      }
      if (stack.vectors != nullptr) {
        alone.vectors = stack.vectors + lane * 18 * sizeof(double);
      }
      ClosedFormLanes<1, RealEntries<1>>::solve(BlockSource<1>{single}, single,
                                                request, alone);
      block.outcome[lane] = single.outcome[0];
      if (alone.values == nullptr) {
        for (int k = 0; k < 3; k++) {
          block.values[k][lane] = single.values[k][0];
        }
        for (int k = 0; k < 18 && request.vectors; k++) {
          block.vectors[k][lane] = single.vectors[k][0];
        }
      }
    }
  }

  // The matrices of block.input, or W consecutive ones of a stack.
  [[gnu::always_inline]] static void solve(LaneBlock<W>& block,
                                           LaneRequest request,
                                           const LaneStack& stack = LaneStack{})
  {
    const char* first = static_cast<const char*>(stack.first);
    switch (stack.layout) {
    case LaneStack::Layout::complex_upper:
      return solve_complex(StackSource<W, std::complex<double>, false>{first},
                           block, request, stack);
    case LaneStack::Layout::complex_lower:
      return solve_complex(StackSource<W, std::complex<double>, true>{first},
                           block, request, stack);
    case LaneStack::Layout::real_upper:
      return Real::solve(StackSource<W, double, false>{first}, block, request,
                         stack);
    case LaneStack::Layout::real_lower:
      return Real::solve(StackSource<W, double, true>{first}, block, request,
                         stack);
    case LaneStack::Layout::block:
      break;
    }
    if (stack.real) {
      return Real::solve(BlockSource<W>{block}, block, request, stack);
    }
    solve_complex(BlockSource<W>{block}, block, request, stack);
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
