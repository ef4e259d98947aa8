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
//   modulus.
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

  // Entry (i, j), i <= j, of a Hermitian matrix given by its upper
  // triangle is element upper_index[i][j].
  static constexpr int upper_index[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

  struct Checked {
    Complex B[6];
    Complex R[6];  // B - Q diag(w) Q^H
    Complex G[6];  // I - Q^H Q
  };

  static Complex entry_of(const double (&vectors)[18][W], int i, int k)
  {
    return {L::load(vectors[2 * (3 * i + k)]),
            L::load(vectors[2 * (3 * i + k) + 1])};
  }

  // x conj(y) and conj(x) y as acceptance_bound.cpp's times() gives them
  // on the conjugated operand.
  static Complex times(Complex x, Complex y)
  {
    return {x.real * y.real - x.imag * y.imag,
            x.real * y.imag + x.imag * y.real};
  }

  static Complex conjugate(Complex z) { return {z.real, -z.imag}; }

  static void form(const QlLaneBlock<W>& block, Checked& M)
  {
    Complex Q[3][3];
    Complex weighted[3][3];  // Q diag(w)
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 3; k++) {
        Q[i][k] = entry_of(block.vectors, i, k);
        const Value w = L::load(block.values[k]);
        weighted[i][k] = {w * Q[i][k].real, w * Q[i][k].imag};
      }
    }
    const Value zero = L::broadcast(0.0);
    const Complex B[6] = {
        {L::load(block.checked[ql_a00]), zero},
        {L::load(block.checked[ql_a01_real]),
         L::load(block.checked[ql_a01_imag])},
        {L::load(block.checked[ql_a02_real]),
         L::load(block.checked[ql_a02_imag])},
        {L::load(block.checked[ql_a11]), zero},
        {L::load(block.checked[ql_a12_real]),
         L::load(block.checked[ql_a12_imag])},
        {L::load(block.checked[ql_a22]), zero},
    };
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        const int n = upper_index[i][j];
        M.B[n] = B[n];
        Complex decomposition = times(weighted[i][0], conjugate(Q[j][0]));
        Complex gram = times(conjugate(Q[0][i]), Q[0][j]);
        for (int k = 1; k < 3; k++) {
          const Complex d = times(weighted[i][k], conjugate(Q[j][k]));
          const Complex g = times(conjugate(Q[k][i]), Q[k][j]);
          decomposition = {decomposition.real + d.real,
                           decomposition.imag + d.imag};
          gram = {gram.real + g.real, gram.imag + g.imag};
        }
        M.R[n] = {B[n].real - decomposition.real,
                  B[n].imag - decomposition.imag};
        M.G[n] = {(i == j ? 1.0 : 0.0) - gram.real, 0.0 - gram.imag};
      }
    }
  }

  // |z| <= |re| + |im| <= sqrt(2) |z|, without a square root.
  static Value modulus_bound(Complex z)
  {
    return L::absolute(z.real) + L::absolute(z.imag);
  }

  static Value modulus(Complex z)
  {
    return L::square_root(z.real * z.real + z.imag * z.imag);
  }

  // The largest column sum of size(x_ij) over the Hermitian X given by its
  // upper triangle; NaN if any entry is NaN.
  template <bool bound>
  static Value hermitian_one_norm(const Complex X[6])
  {
    Value moduli[6];
    for (int n = 0; n < 6; n++) {
      moduli[n] = bound ? modulus_bound(X[n]) : modulus(X[n]);
    }
    Value largest = L::broadcast(0.0);
    for (int j = 0; j < 3; j++) {
      const Value sum = (moduli[upper_index[0][j]] + moduli[upper_index[1][j]])
                        + moduli[upper_index[2][j]];
      largest =
          L::choose(L::either(L::greater(sum, largest), L::unequal(sum, sum)),
                    sum, largest);
    }
    return largest;
  }

  static void check(QlLaneBlock<W>& block)
  {
    Checked M;
    form(block, M);
    const Value limit_value = L::broadcast(limit);
    Predicate accepted =
        L::both(L::less(hermitian_one_norm<true>(M.R),
                        limit_value * (hermitian_one_norm<true>(M.B) * 0.5)),
                L::less(hermitian_one_norm<true>(M.G), limit_value));
    if (L::any(L::negation(accepted))) {
      // Written so that NaN fails.
      accepted = L::either(
          accepted,
          L::both(L::less(hermitian_one_norm<false>(M.R),
                          limit_value * hermitian_one_norm<false>(M.B)),
                  L::less(hermitian_one_norm<false>(M.G), limit_value)));
    }
    for (int lane = 0; lane < W; lane++) {
      block.accepted[lane] = L::holds(accepted, lane);
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
