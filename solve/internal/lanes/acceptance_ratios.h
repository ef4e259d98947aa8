// acceptance_bound.cpp on W results at once: LAPACK's residual and
// orthogonality ratios of an eigen-decomposition against B, with the
// decisions of meets_acceptance_bound in every lane at every width.
//
// Method
//   acceptance_bound.cpp's, operation for operation: R = B - Q diag(w) Q^H
//   and G = I - Q^H Q on their upper triangles, the column sums of the
//   Hermitian matrices, a first pass that bounds every modulus by
//   |re| + |im| against half the residual's limit, and the exact pass with
//   square roots only when some lane of the block fails the first.  A lane
//   passes when either pass accepts it.  The sums are formed in the scalar
//   check's grouping; its complex sums start from 0.0 and these from their
//   first term, which changes at most the sign of a zero sum, and no
//   modulus.  Each entry's size is formed as soon as the entry is, and
//   nothing is kept for the exact pass, which forms the entries again.
//   Only what the decisions see is computed, with the same values:
//   - a product with a conjugate as the sum or difference of the plain
//     products (x - (-y) is x + y, and (-x) y is -(x y), exactly);
//   - the size of 0 - z as that of z (|-x| = |x|, (-x)^2 = x^2), for the
//     imaginary parts of R's diagonal and the entries of G off it;
//   - the diagonals of B and G as real: B's imaginary parts are zero, and
//     those of G's diagonal are sums of a a - a a, +0 for finite products
//     and NaN only where the real part is infinite or NaN too (a part of Q
//     infinite or NaN, or a product beyond the range, whose square is as
//     well), so that the lane fails on the real part alone;
//   - "the largest column sum of R (of G) is below the limit" as "every
//     column sum is": a NaN sum fails either way (the largest column sum
//     is NaN as soon as one is).
//
// Special cases
//   Any NaN in a lane fails that lane (every comparison is "below", and a
//   NaN column sum is taken as the largest).  Lanes do not disturb each
//   other.
//
// Accuracy
//   As acceptance_bound.h: the check's own rounding stays below 6 units of
//   either ratio, for B with its largest part magnitude in [2^-500,
//   2^500].
#ifndef TORVELIN_SOLVE_LANES_ACCEPTANCE_RATIOS_H
#define TORVELIN_SOLVE_LANES_ACCEPTANCE_RATIOS_H

#include "internal/ql_lane_block.h"
#include "ql_lane_operations.h"

namespace torvelin::internal {
namespace {

template <int W>
struct AcceptanceRatioLanes {
  using L = QlLaneOperations<W>;
  using Value = typename L::Value;
  using Predicate = typename L::Predicate;

  // LAPACK's threshold plus the check's own rounding, times n ulp
  // (acceptance_bound.cpp).
  static constexpr double limit = (50.0 + 6.0) * 3 * 0x1p-52;

  struct Complex {
    Value real, imag;
  };

  static Complex entry_of(const double (&vectors)[18][W], int i, int k)
  {
    return {L::load(vectors[2 * (3 * i + k)]),
            L::load(vectors[2 * (3 * i + k) + 1])};
  }

  // |z| <= |re| + |im| <= sqrt(2) |z|, without a square root (bound), or
  // |z| itself.
  template <bool bound>
  static Value size(Complex z)
  {
    if constexpr (bound) {
      return L::absolute(z.real) + L::absolute(z.imag);
    } else {
      return L::square_root(z.real * z.real + z.imag * z.imag);
    }
  }

  // The size of a real entry x: |x|, or sqrt(x^2) as the modulus of
  // (x, 0) comes out.
  template <bool bound>
  static Value size(Value x)
  {
    if constexpr (bound) {
      return L::absolute(x);
    } else {
      return L::square_root(x * x);
    }
  }

  // (Q diag(w) Q^H)_ij: the sum over k of (w_k Q_ik) conj(Q_jk), from its
  // first term; weighted: row i of Q diag(w).
  static Complex decomposition(const Complex (&weighted)[3],
                               const Complex (&Q)[3][3], int j)
  {
    const auto term = [&](int k) {
      const Complex x = weighted[k];
      const Complex y = Q[j][k];
      return Complex{x.real * y.real + x.imag * y.imag,
                     x.imag * y.real - x.real * y.imag};
    };
    Complex sum = term(0);
    for (int k = 1; k < 3; k++) {
      const Complex t = term(k);
      sum = {sum.real + t.real, sum.imag + t.imag};
    }
    return sum;
  }

  // (Q^H Q)_ij: the sum over k of conj(Q_ki) Q_kj, from its first term.
  static Complex gram(const Complex (&Q)[3][3], int i, int j)
  {
    const auto term = [&](int k) {
      const Complex x = Q[k][i];
      const Complex y = Q[k][j];
      return Complex{x.real * y.real + x.imag * y.imag,
                     x.real * y.imag - x.imag * y.real};
    };
    Complex sum = term(0);
    for (int k = 1; k < 3; k++) {
      const Complex t = term(k);
      sum = {sum.real + t.real, sum.imag + t.imag};
    }
    return sum;
  }

  // (Q^H Q)_ii, real: the sum over k of |Q_ki|^2.
  static Value gram_diagonal(const Complex (&Q)[3][3], int i)
  {
    const auto term = [&](int k) {
      const Complex x = Q[k][i];
      return x.real * x.real + x.imag * x.imag;
    };
    return (term(0) + term(1)) + term(2);
  }

  // The column sums of the sizes of a Hermitian matrix's upper triangle,
  // in acceptance_bound.cpp's grouping: (s00 + s01) + s02, (s01 + s11) +
  // s12, (s02 + s12) + s22.  The sizes come in the order (0,0), (0,1),
  // (0,2), (1,1), (1,2), (2,2) (n = 0 to 5), and each sum is formed as soon
  // as its terms are there: no more than two sizes wait in registers.
  struct ColumnSums {
    Value sums[3];
    Value s01, s02;

    void add(int n, Value s)
    {
      switch (n) {
      case 0:  // (0,0)
        sums[0] = s;
        break;
      case 1:  // (0,1)
        sums[0] = sums[0] + s;
        s01 = s;
        break;
      case 2:  // (0,2)
        sums[0] = sums[0] + s;
        s02 = s;
        break;
      case 3:  // (1,1)
        sums[1] = s01 + s;
        break;
      case 4:  // (1,2)
        sums[1] = sums[1] + s;
        sums[2] = s02 + s;
        break;
      default:  // (2,2)
        sums[2] = sums[2] + s;
        break;
      }
    }
  };

  // The largest column sum, NaN where any is NaN: acceptance_bound.cpp's
  // running choice from 0.0, whose first step gives column 0's sum as it
  // is (+0 or more, or NaN).
  static Value largest_column_sum(const ColumnSums& column)
  {
    const Value(&sums)[3] = column.sums;
    Value largest = sums[0];
    for (int j = 1; j < 3; j++) {
      largest = L::choose(
          L::either(L::greater(sums[j], largest), L::unequal(sums[j], sums[j])),
          sums[j], largest);
    }
    return largest;
  }

  // Every column sum below limit (the largest below it; false where any
  // is NaN).
  static Predicate column_sums_below(const ColumnSums& column,
                                     Value limit_value)
  {
    const Value(&sums)[3] = column.sums;
    return L::both(
        L::both(L::less(sums[0], limit_value), L::less(sums[1], limit_value)),
        L::less(sums[2], limit_value));
  }

  // One pass: the lanes whose residual and orthogonality ratios lie below
  // the limit, the moduli bounded by |re| + |im| against half the
  // residual's limit (bound) or exact.
  // Flattened: every helper inlined, whatever the inliner's budget for the
  // rest of the source.
  template <bool bound>
  [[gnu::flatten, gnu::noinline]] static Predicate passes(
      const QlLaneBlock<W>& block)
  {
    Complex Q[3][3];
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 3; k++) {
        Q[i][k] = entry_of(block.vectors, i, k);
      }
    }
    const Value w[3] = {L::load(block.values[0]), L::load(block.values[1]),
                        L::load(block.values[2])};
    const double(&b)[ql_matrix_parts][W] = block.checked;
    // The sizes of the entries of B, R and G, summed by column as they
    // come, row by row; each row of Q diag(w) formed just before its
    // entries (all 18 parts at once would not fit the registers).
    ColumnSums checked_sums;
    ColumnSums residual_sums;
    ColumnSums gram_sums;
    Complex weighted[3];
    const auto diagonal = [&](int n, int i, int part) {
      const Value b_ii = L::load(b[part]);
      const Complex d = decomposition(weighted, Q, i);
      checked_sums.add(n, size<bound>(b_ii));
      residual_sums.add(n, size<bound>(Complex{b_ii - d.real, d.imag}));
      gram_sums.add(n, size<bound>(1.0 - gram_diagonal(Q, i)));
    };
    const auto off_diagonal = [&](int n, int i, int j, int real_part) {
      const Complex b_ij = {L::load(b[real_part]), L::load(b[real_part + 1])};
      const Complex d = decomposition(weighted, Q, j);
      checked_sums.add(n, size<bound>(b_ij));
      residual_sums.add(
          n, size<bound>(Complex{b_ij.real - d.real, b_ij.imag - d.imag}));
      gram_sums.add(n, size<bound>(gram(Q, i, j)));
    };
    const auto weigh_row = [&](int i) {
      for (int k = 0; k < 3; k++) {
        weighted[k] = {w[k] * Q[i][k].real, w[k] * Q[i][k].imag};
      }
    };
    weigh_row(0);
    diagonal(0, 0, ql_a00);
    off_diagonal(1, 0, 1, ql_a01_real);
    off_diagonal(2, 0, 2, ql_a02_real);
    weigh_row(1);
    diagonal(3, 1, ql_a11);
    off_diagonal(4, 1, 2, ql_a12_real);
    weigh_row(2);
    diagonal(5, 2, ql_a22);
    const Value limit_value = L::broadcast(limit);
    const Value checked_norm = largest_column_sum(checked_sums);
    const Value residual_limit =
        bound ? limit_value * (checked_norm * 0.5) : limit_value * checked_norm;
    return L::both(column_sums_below(residual_sums, residual_limit),
                   column_sums_below(gram_sums, limit_value));
  }

  // The lanes whose values and vectors meet LAPACK's ratios against
  // block.checked (block.accepted is not written).
  static Predicate accepted_lanes(const QlLaneBlock<W>& block)
  {
    const Predicate accepted = passes<true>(block);
    if (L::any(L::negation(accepted))) {
      return L::either(accepted, passes<false>(block));
    }
    return accepted;
  }

  // block.accepted: the lanes accepted_lanes() gives.
  static void check(QlLaneBlock<W>& block)
  {
    const Predicate accepted = accepted_lanes(block);
    for (int lane = 0; lane < W; lane++) {
      block.accepted[lane] = L::holds(accepted, lane);
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
