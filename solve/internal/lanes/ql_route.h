// The QL route of the accurate methods on W lanes: the lane twin of
// accurate_routes.cpp's QL route (solve_unshifted and checked_ql), which
// runs this very code at one lane, so that a matrix gets the same bits
// whether a batch solves it in a block of W or a per-matrix call alone.
//
// Method
//   For each lane that the closed form and its deflation left (graded,
//   rejected, uncertified), from its raw input:
//   1. Unshifted (a graded matrix, or one solved as given): M = 2^k A with
//      2^k the power of two that brings its largest part into [0.5, 1),
//      judged against B = M; the eigenvalues back as 2^-k w.  This keeps
//      the relative accuracy of a graded matrix's small eigenvalues.  Both
//      scalings are ldexp's, bit for bit, over the whole double range
//      (lanes/range_ends.h: in two exact steps where one power of two
//      cannot hold 2^k), as the scalar route makes them.
//   2. Shifted: M = C, the shifted and scaled matrix of the closed form
//      (shifted_matrix.h), judged against A itself with the eigenvalues in
//      A's units, 2^-j w + mu.
//   3. eigh: QL on M (zheevq3_lanes.h) with the eigenvectors, and
//      LAPACK's ratios against B (acceptance_ratios.h).  eigvalsh: QL on M
//      without them (and without B); the ratios need eigenvectors, which
//      eigvalsh does not give, and its eigenvalues rest on QL's backward
//      stability (the eigenvalues of a matrix within a few ulp of M; the
//      ratios have never been seen to fail on any kind of the accuracy
//      sweep).
//   A lane is accepted when it converged (and, for eigh, passed the check)
//   and has finite eigenvalues; its outputs are written into the block
//   (sorted when asked) with LaneOutcome::accepted_lane_ql.
//
// Special cases
//   Shifted lanes outside the direct scaling window [2^-500, 2^500] (their
//   C is the range ends' own, lanes/range_ends.h), and every lane not
//   accepted, are left as they were: the scalar route solves them, with
//   this code at one lane where it applies, and gives their status
//   (iteration_limit, inaccurate, non_finite_result).  The lanes not taken are given a copy
//   of a taken lane's matrix, so that no lane makes the others iterate.
//   A block whose lanes left are all graded (the common case) needs
//   neither C nor its units: every such lane is unshifted.
//
// Accuracy
//   That of QL (backward stable; graded matrices keep the relative
//   accuracy of their small eigenvalues), checked by LAPACK's ratios.
#ifndef TORVELIN_SOLVE_LANES_QL_ROUTE_H
#define TORVELIN_SOLVE_LANES_QL_ROUTE_H

#include "acceptance_ratios.h"
#include "ascending_order.h"
#include "internal/lane_block.h"
#include "internal/ql_lane_block.h"
#include "internal/route_thresholds.h"
#include "lanes.h"
#include "range_ends.h"
#include "shifted_matrix.h"
#include "stack_access.h"
#include "zheevq3_lanes.h"

namespace torvelin::internal {
namespace {

template <int W>
struct QlRouteLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Shift = ShiftedLanes<W>;
  using Ends = RangeEndLanes<W>;

  // The lanes of block (outcomes the closed form left) solved by QL where
  // the route takes them; with the sizes of block.input (Shift::sizes)
  // that the fallback stage read: largest, and graded
  // (Shift::graded); left: the lanes that need the fallback
  // (needs_fallback).  Returns whether QL accepted every lane of the block
  // (with finite eigenvalues).
  static bool solve(LaneBlock<W>& block, LaneRequest request,
                    Value sizes_largest, Mask graded, Mask left)
  {
    const BlockSource<W> source{block};
    // prepare() leaves C and the units unwritten where no lane lies in the
    // direct scaling window; none of those lanes is taken here.
    typename Shift::Matrix C{};
    typename Shift::Units units{};
    Mask unshifted = left;
    Mask shifted = left & ~left;
    Value largest = sizes_largest;
    // Where every lane left is graded, every one is unshifted, and the
    // shifted matrix and its units are not needed.
    if (L::any(left & ~graded)) {
      Value certificate_size{};
      Value root_size{};
      typename Shift::Kinds kinds{};
      (void)Shift::prepare(source, C, certificate_size, root_size, units,
                           kinds);
      // A graded lane may lie anywhere in the double range; the other
      // lanes outside the window are the range ends', solved shifted.
      const Mask in_window = (kinds.largest >= direct_scaling_smallest)
                             & (kinds.largest <= direct_scaling_largest);
      unshifted = left & (kinds.graded | (in_window & ~units.shifted));
      shifted = left & kinds.scalable & ~kinds.graded & units.shifted;
      largest = kinds.largest;
    }
    const Mask taken = unshifted | shifted;
    if (!L::any(taken)) {
      return false;
    }
    // 2^k, which brings the largest part into [0.5, 1), and 2^-k.
    const Mask window = (largest >= direct_scaling_smallest)
                        & (largest <= direct_scaling_largest);
    if (L::any(~window)) {  // a lane that may need two steps each way
      const typename Ends::Exponent exponent =
          Ends::normalising_exponent(largest);
      return solve_taken(block, request, C, units, taken, unshifted, shifted,
                         Ends::scaling(exponent), Ends::scaling(-exponent));
    }
    // Inside the window both are normal, 2^k = ldexp(1, k) and one
    // product each (Ends::scaling's first factor is 1 there): from the
    // exponent field E of the largest part, k = 1022 - E, so 2^k has the
    // field 2045 - E and 2^-k the field E + 1.
    using Bits = typename L::Bits;
    const Bits field = (reinterpret_cast<Bits>(largest) >> 52) & 0x7ffULL;
    return solve_taken(block, request, C, units, taken, unshifted, shifted,
                       Power{reinterpret_cast<Value>((2045ULL - field) << 52)},
                       Power{reinterpret_cast<Value>((field + 1ULL) << 52)});
  }

  // x 2^e for a normal 2^e.
  struct Power {
    Value power;
    Value apply(Value x) const { return x * power; }
  };

  // QL on the taken lanes (unshifted: M = up A; shifted: M = C), and the
  // outputs of those it accepts; up and down (Ends::Scaling or Power)
  // apply 2^k and 2^-k.  Returns whether every lane was accepted.
  template <class Scaling>
  [[gnu::always_inline]] static bool solve_taken(
      LaneBlock<W>& block, LaneRequest request, const typename Shift::Matrix& C,
      const typename Shift::Units& units, Mask taken, Mask unshifted,
      Mask shifted, const Scaling& up, const Scaling& down)
  {
    const BlockSource<W> source{block};
    const bool any_shifted = L::any(shifted);
    const bool every_lane_taken = !L::any(~taken);

    const Value a[ql_matrix_parts] = {
        source.part(input_a00),      source.part(input_a11),
        source.part(input_a22),      source.part(input_a01_real),
        source.part(input_a01_imag), source.part(input_a02_real),
        source.part(input_a02_imag), source.part(input_a12_real),
        source.part(input_a12_imag)};
    const Value c[ql_matrix_parts] = {C.a,      C.b,      C.c,
                                      C.d_real, C.d_imag, C.f_real,
                                      C.f_imag, C.e_real, C.e_imag};
    // The first taken lane stands in for the others (their results are
    // dropped, whatever they hold).
    int first = 0;
    while (!taken[first]) {
      first++;
    }
    QlLaneBlock<W> ql;
    for (int part = 0; part < ql_matrix_parts; part++) {
      const Value scaled = up.apply(a[part]);
      Value m = scaled;
      Value b = scaled;
      if (any_shifted) {
        m = unshifted ? scaled : c[part];
        b = unshifted ? scaled : a[part];
      }
      if (!every_lane_taken) {
        m = taken ? m : L::broadcast(m[first]);
        b = taken ? b : L::broadcast(b[first]);
      }
      L::store(ql.matrix[part], m);
      if (request.vectors) {  // eigvalsh does not check
        L::store(ql.checked[part], b);
      }
    }
    const Mask converged = QlLaneOperations<W>::mask(
        Zheevq3Lanes<W>::solve_lanes(ql, request.vectors));

    // The eigenvalues in the units of B (for the check), then of A.
    Value w[3];
    for (int k = 0; k < 3; k++) {
      w[k] = L::load(ql.values[k]);
      if (any_shifted) {
        w[k] = shifted ? w[k] * units.unit + units.shift : w[k];
        L::store(ql.values[k], w[k]);
      }
    }
    Mask accepted = taken & converged;
    if (request.vectors) {
      accepted &= QlLaneOperations<W>::mask(
          AcceptanceRatioLanes<W>::accepted_lanes(ql));
    }
    for (int k = 0; k < 3; k++) {
      w[k] = unshifted ? down.apply(w[k]) : w[k];
      accepted &= (w[k] * 0.0) == 0.0;  // finite
    }
    // The stable ascending order (ascending_order.h), its swaps kept: the
    // vectors follow them below, one row at a time.
    using Order = AscendingLanes<W>;
    Mask swaps[3];
    if (request.sort) {
      Order::sort_values(w, swaps);
    }
    // The outputs of the accepted lanes into the block: stored as they are
    // where every lane is accepted, otherwise blended as whole vectors
    // (lane by lane, each part would be read back from the vector just
    // stored, which the processor cannot forward).
    const bool every_lane_accepted = !L::any(~accepted);
    for (int lane = 0; lane < W; lane++) {
      if (every_lane_accepted || accepted[lane]) {
        block.outcome[lane] = LaneOutcome::accepted_lane_ql;
      }
    }
    const auto output = [&](double* destination, Value value) {
      if (every_lane_accepted) {
        L::store(destination, value);
      } else {
        L::store(destination, accepted ? value : L::load(destination));
      }
    };
    for (int k = 0; k < 3; k++) {
      output(block.values[k], w[k]);
    }
    // Q from the QL block to the outputs a row at a time, its columns
    // swapped as w's values were: the six parts of a row stay in registers
    // (all 18 would not).  Row i's part of column k: 2 k + imaginary.
    for (int row = 0; row < 3 && request.vectors; row++) {
      Value parts[6];
      for (int n = 0; n < 6; n++) {
        parts[n] = L::load(ql.vectors[6 * row + n]);
      }
      if (request.sort) {
        Order::move_row(parts, swaps);
      }
      for (int n = 0; n < 6; n++) {
        output(block.vectors[6 * row + n], parts[n]);
      }
    }
    return every_lane_accepted;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
