// zheevq3 on W matrices at once: zhetrd3's Householder reduction and the
// QL iteration with implicit shifts, written once on the lane operations
// of ql_lane_operations.h (Lanes<W>, plain doubles at one lane), so that
// every lane gives the bits of W = 1 at every width.
//
// Method
//   Every lane does the same operations in the same order; where the
//   scalar routine branches, both sides are computed and each lane selects
//   its own.  A lane whose iteration has ended stops changing (its values
//   are selected back unchanged), and the block iterates until every lane
//   has converged or used up its sweeps.
//   1. Reduction (zhetrd3).  The couplings A01, A02 are taken times the
//      power of two 2^k that brings their largest part into [1, 2) (two
//      exact products through the exponent bits, the first by 2^600 for a
//      subnormal largest part).  The reflection depends only on the
//      direction of u, so g, u and q scale by 2^k, the weight by 2^-2k and
//      everything else not at all, exactly: the scaling changes no bit
//      where the plain evaluation neither overflows nor underflows, and
//      keeps the reflection accurate for couplings of any size (a nearly
//      decoupled first row).  With
//        h = |A01|^2 + |A02|^2,   g = -+sqrt(h) (sign opposite to Re A01),
//        u = (0, conj(A01) - g, conj(A02)),   omega0 = h - g A01,
//      zhetrd3's weight 0.5 (1 + conj(omega0)/omega0) / Re(omega0) is
//      1/omega0 (write omega0 = |omega0| e^{i t}: 1 + e^{-2it} =
//      2 cos t e^{-it}, and Re(omega0) = |omega0| cos t), taken here as
//        omega = (x, -y) / (x^2 + y^2),   omega0 = x + i y,
//      and |omega|^2 / 2 as 0.5 / (x^2 + y^2): no complex division.  After
//      the scaling x lies in [1, 32) and |y| below 8, so no square
//      leaves the range.  Then q = omega A u - K u, K = |omega|^2 u^H A u
//      / 2, the diagonal d, Q's rows and columns 1 and 2, and f, the new
//      (1,2) element, as in zhetrd3.
//      e[1] = |f| and the phase conj(f)/|f| from f times the power of two
//      that brings its larger part into [1, 2) (for a subnormal f, first
//      2^600, as zhetrd3 does): |f| is the square root of the sum of the
//      squared scaled parts times the inverse powers (exact but for the
//      last product, which rounds once when |f| is subnormal), and the
//      phase has unit modulus whatever the size of f.
//   2. QL (zheevq3): for l = 0 and then l = 1, the first m >= l with e[m]
//      negligible (zheevq3_deflation.h: |e[m]| + g == g,
//      g = |w[m]| + |w[m+1]|, or |e[m]| below 2^-1022), the shift of the
//      leading 2x2 block and the Givens rotations from m - 1 down to l,
//      accumulated into Q's columns; 30 sweeps per position at most.  With
//      three rows a sweep is a rotation at i = 1 (when m = 2) followed by
//      one at i = 0 (when l = 0): a block sweep computes both and each lane
//      keeps those its own (l, m) calls for.  A lane whose e[0] becomes
//      negligible goes on to l = 1 in the same step.  While every lane is
//      at l = 0 with m = 2 (the first sweeps, as a rule) the sweep is the
//      same one with its lanes known, without a select; once every lane
//      still iterating is at l = 1, with l and m known.  Q lives in the
//      block (QlLaneBlock::vectors), where each rotation updates its two
//      columns.
//
// Special cases
//   Couplings that are all zero: no reflection, d the diagonal, Q = I
//   until the phase.  f = 0: no phase.  A lane with a NaN never converges
//   and ends after 30 sweeps; NaN and infinities stay in their own lane
//   (the other lanes' selects drop whatever such a lane computes, and no
//   operation traps).  Lanes that do not converge hold the iteration's
//   last values.
//
// Accuracy
//   Backward stable as zheevq3: for finite input of unit size (largest
//   part in [0.5, 1), the only input the solver layer gives it) the
//   residual and the orthogonality stay within a small multiple of the
//   rounding unit, and graded matrices keep the relative accuracy of their
//   small eigenvalues.  No rescaling is needed beyond the couplings' and
//   f's: every other product is of numbers below 16.  The bits are this
//   kernel's own, not zheevq3's (the weight, |f| and the phase are formed
//   differently, the couplings always scaled).
#ifndef TORVELIN_SOLVE_LANES_ZHEEVQ3_LANES_H
#define TORVELIN_SOLVE_LANES_ZHEEVQ3_LANES_H

#include "internal/ql_lane_block.h"
#include "ql_lane_operations.h"
#include "internal/zheevq3_deflation.h"

namespace torvelin::internal {
namespace {

template <int W>
struct Zheevq3Lanes {
  using L = QlLaneOperations<W>;
  using Value = typename L::Value;
  using Bits = typename L::Bits;
  using Predicate = typename L::Predicate;

  struct Complex {
    Value real, imag;
  };

  // The upper triangle of M, the diagonal real.
  struct Matrix {
    Value a00, a11, a22;
    Complex a01, a02, a12;
  };

  // Q's 18 parts in the order of LaneBlock::vectors: Q[i][k] at
  // 2 (3 i + k) (real) and 2 (3 i + k) + 1 (imaginary).
  static constexpr int part(int row, int column, int imaginary)
  {
    return 2 * (3 * row + column) + imaginary;
  }

  // Q where the block keeps it (QlLaneBlock::vectors): 18 parts do not fit
  // the registers beside the iteration's, so each rotation reads and
  // writes its columns there, and the result needs no copy at the end.
  struct Vectors {
    double (&parts)[18][W];

    Value get(int n) const { return L::load(parts[n]); }
    void set(int n, Value value) const { L::store(parts[n], value); }
  };

  static Complex times(Complex x, Complex y)
  {
    return {x.real * y.real - x.imag * y.imag,
            x.real * y.imag + x.imag * y.real};
  }

  // conj(x) y.
  static Complex conjugate_times(Complex x, Complex y)
  {
    return {x.real * y.real + x.imag * y.imag,
            x.real * y.imag - x.imag * y.real};
  }

  static Value real_of_conjugate_times(Complex x, Complex y)
  {
    return x.real * y.real + x.imag * y.imag;
  }

  static Value choose(Predicate p, Value x, Value y)
  {
    return L::choose(p, x, y);
  }

  static Complex choose(Predicate p, Complex x, Complex y)
  {
    return {L::choose(p, x.real, y.real), L::choose(p, x.imag, y.imag)};
  }

  // Powers of two that bring largest (finite, >= 0) into [1, 2):
  // largest * up_subnormal * up lies there, and x * down *
  // down_subnormal undoes the scaling with at most one rounding (in the
  // last product).  For a subnormal largest, up_subnormal = 2^600 first
  // (exact) makes it normal; the exponent field E of the normal number
  // then gives up = 2^(1023 - E) (field 2046 - E) and down = 2^(E - 1023)
  // (field E).  largest = 0 gives finite powers that multiply zeros only.
  struct Powers {
    Value up_subnormal, up, down, down_subnormal;
  };

  static Powers normalising_powers(Value largest)
  {
    Powers powers;
    const Predicate subnormal = L::less(largest, L::broadcast(0x1p-1022));
    powers.up_subnormal =
        choose(subnormal, L::broadcast(0x1p600), L::broadcast(1.0));
    powers.down_subnormal =
        choose(subnormal, L::broadcast(0x1p-600), L::broadcast(1.0));
    const Value normal = largest * powers.up_subnormal;
    const Bits field = (L::bits_of(normal) >> 52) & 0x7ffULL;
    powers.up = L::value_of((2046ULL - field) << 52);
    powers.down = L::value_of(field << 52);
    return powers;
  }

  static Complex scaled_up(Complex z, const Powers& powers)
  {
    return {(z.real * powers.up_subnormal) * powers.up,
            (z.imag * powers.up_subnormal) * powers.up};
  }

  static Value scaled_down(Value x, const Powers& powers)
  {
    return (x * powers.down) * powers.down_subnormal;
  }

  static Value larger_part(Complex z)
  {
    return L::larger(L::absolute(z.real), L::absolute(z.imag));
  }

  static Matrix load(const double (&parts)[ql_matrix_parts][W])
  {
    Matrix M;
    M.a00 = L::load(parts[ql_a00]);
    M.a11 = L::load(parts[ql_a11]);
    M.a22 = L::load(parts[ql_a22]);
    M.a01 = {L::load(parts[ql_a01_real]), L::load(parts[ql_a01_imag])};
    M.a02 = {L::load(parts[ql_a02_real]), L::load(parts[ql_a02_imag])};
    M.a12 = {L::load(parts[ql_a12_real]), L::load(parts[ql_a12_imag])};
    return M;
  }

  // Step 1: T = Q^H M Q with diagonal w and off-diagonal e; Q's parts when
  // with_vectors.
  template <bool with_vectors>
  static void reduce(const Matrix& M, Value w[3], Value e[2],
                     const Vectors& vectors)
  {
    const Value zero = L::broadcast(0.0);
    const Powers coupling =
        normalising_powers(L::larger(larger_part(M.a01), larger_part(M.a02)));
    const Complex a01 = scaled_up(M.a01, coupling);
    const Complex a02 = scaled_up(M.a02, coupling);
    const Complex a12 = M.a12;

    const Value h = (a01.real * a01.real + a01.imag * a01.imag)
                    + (a02.real * a02.real + a02.imag * a02.imag);
    const Value root = L::square_root(h);
    // A NaN or -0.0 real part takes the + sign.
    const Value g = choose(L::greater(a01.real, zero), -root, root);
    const Complex u1 = {a01.real - g, -a01.imag};
    const Complex u2 = {a02.real, -a02.imag};
    // omega0 = h - g A01 = x + i y; x >= h > 0 unless the couplings are
    // zero (or NaN): then no reflection.
    const Value x = h - a01.real * g;
    const Value y = -(g * a01.imag);
    const Predicate reflected = L::greater(x, zero);
    const Value squared_modulus = x * x + y * y;
    const Complex omega = {x / squared_modulus, -y / squared_modulus};
    const Value weight = 0.5 / squared_modulus;

    // M u, rows 1 and 2.
    const Complex f1 = {
        M.a11 * u1.real + (a12.real * u2.real - a12.imag * u2.imag),
        M.a11 * u1.imag + (a12.real * u2.imag + a12.imag * u2.real)};
    const Complex f2 = {
        (a12.real * u1.real + a12.imag * u1.imag) + M.a22 * u2.real,
        (a12.real * u1.imag - a12.imag * u1.real) + M.a22 * u2.imag};
    Complex q1 = times(omega, f1);
    Complex q2 = times(omega, f2);
    const Value K =
        (real_of_conjugate_times(u1, f1) + real_of_conjugate_times(u2, f2))
        * weight;
    q1 = {q1.real - K * u1.real, q1.imag - K * u1.imag};
    q2 = {q2.real - K * u2.real, q2.imag - K * u2.imag};

    w[0] = M.a00;
    w[1] =
        choose(reflected, M.a11 - 2.0 * real_of_conjugate_times(u1, q1), M.a11);
    w[2] =
        choose(reflected, M.a22 - 2.0 * real_of_conjugate_times(u2, q2), M.a22);
    e[0] = scaled_down(g, coupling);

    const Complex u2_q1 = conjugate_times(u2, q1);
    const Complex q2_u1 = conjugate_times(q2, u1);
    const Complex reflected_f = {(a12.real - u2_q1.real) - q2_u1.real,
                                 (a12.imag - u2_q1.imag) - q2_u1.imag};
    const Complex f = choose(reflected, reflected_f, a12);

    // Q in registers until the reduction ends (stored once, below).
    Value Q[with_vectors ? 18 : 1];
    if constexpr (with_vectors) {
      // The identity, part by part (a loop of zeros becomes a string
      // store, whose start-up costs more than the stores).
      const Value one = L::broadcast(1.0);
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          Q[part(i, j, 0)] = i == j ? one : zero;
          Q[part(i, j, 1)] = zero;
        }
      }
      // Q = P^H applied to the identity, columns 1 and 2.
      const Complex* u[3] = {nullptr, &u1, &u2};
      for (int j = 1; j < 3; j++) {
        const Complex factor = {
            omega.real * u[j]->real + omega.imag * u[j]->imag,
            omega.imag * u[j]->real - omega.real * u[j]->imag};
        for (int i = 1; i < 3; i++) {
          const Complex product = times(factor, *u[i]);
          const int re = part(i, j, 0);
          const int im = part(i, j, 1);
          Q[re] = choose(reflected, Q[re] - product.real, Q[re]);
          Q[im] = choose(reflected, Q[im] - product.imag, Q[im]);
        }
      }
    }

    const Powers size = normalising_powers(larger_part(f));
    const Complex direction = scaled_up(f, size);
    const Value modulus = L::square_root(direction.real * direction.real
                                         + direction.imag * direction.imag);
    e[1] = scaled_down(modulus, size);
    if constexpr (with_vectors) {
      // The phase conj(f)/|f| on Q's last column, where f != 0 (a NaN
      // counts as != 0).
      const Predicate rotated = L::unequal(e[1], zero);
      const Complex phase = {direction.real / modulus,
                             -direction.imag / modulus};
      for (int i = 1; i < 3; i++) {
        const Complex entry = {Q[part(i, 2, 0)], Q[part(i, 2, 1)]};
        const Complex product = choose(rotated, times(phase, entry), entry);
        Q[part(i, 2, 0)] = product.real;
        Q[part(i, 2, 1)] = product.imag;
      }
      // Unrolled: as a loop, the compiler makes the array a copy source
      // in memory.
#pragma GCC unroll 18
      for (int n = 0; n < 18; n++) {
        vectors.set(n, Q[n]);
      }
    }
  }

  // |e| + (|wa| + |wb|) == |wa| + |wb|, or |e| below the smallest normal
  // double (zheevq3_deflation.h).
  static Predicate negligible(Value e, Value wa, Value wb)
  {
    const Value g = L::absolute(wa) + L::absolute(wb);
    const Value size = L::absolute(e);
    return L::either(
        L::equal(size + g, g),
        L::less(size,
                L::broadcast(zheevq3_deflation::smallest_significant_element)));
  }

  // One Givens rotation of the sweep at position i, in zheevq3's order:
  // from f = s e[i], b = c e[i], the running g and p and w[i], w[i+1].
  struct Rotation {
    Value c, s, e_next, w_next, p, g;
  };

  static Rotation rotation(Value f, Value b, Value g, Value w_i, Value w_next,
                           Value p)
  {
    Rotation R;
    const Predicate by_f = L::greater(L::absolute(f), L::absolute(g));
    const Value ratio = choose(by_f, g, f) / choose(by_f, f, g);
    const Value r = L::square_root(ratio * ratio + 1.0);
    R.e_next = choose(by_f, f, g) * r;
    const Value inverse = 1.0 / r;
    const Value product = ratio * inverse;
    R.c = choose(by_f, product, inverse);
    R.s = choose(by_f, inverse, product);
    const Value shifted = w_next - p;
    const Value t = (w_i - shifted) * R.s + (R.c + R.c) * b;
    R.p = t * R.s;
    R.w_next = shifted + R.p;
    R.g = t * R.c - b;
    return R;
  }

  // Columns i and i + 1 of Q rotated by (c, s) in the lanes of p.
  static void rotate_columns(const Vectors& Q, int i, Predicate p, Value c,
                             Value s)
  {
    for (int row = 0; row < 3; row++) {
      for (int imaginary = 0; imaginary < 2; imaginary++) {
        const int left_part = part(row, i, imaginary);
        const int right_part = part(row, i + 1, imaginary);
        const Value left = Q.get(left_part);
        const Value right = Q.get(right_part);
        const Value new_right = c * right + s * left;
        const Value new_left = left * c - right * s;
        Q.set(right_part, choose(p, new_right, right));
        Q.set(left_part, choose(p, new_left, left));
      }
    }
  }

  // One QL sweep in the lanes of active, at l = 1 (second) or l = 0, m = 1
  // where l = 0 and e[1] is negligible, m = 2 otherwise.
  template <bool with_vectors>
  static void sweep(Predicate active, Predicate second, Predicate small1,
                    Value w[3], Value e[2], const Vectors& Q)
  {
    const Predicate to_end = L::either(second, L::negation(small1));  // m = 2
    const Value w_l = choose(second, w[1], w[0]);
    const Value w_next = choose(second, w[2], w[1]);
    const Value e_l = choose(second, e[1], e[0]);
    const Value w_m = choose(to_end, w[2], w[1]);

    Value g = (w_next - w_l) / (e_l + e_l);
    const Value r = L::square_root(g * g + 1.0);
    g = (w_m - w_l)
        + e_l / choose(L::greater(g, L::broadcast(0.0)), g + r, g - r);

    Value s = L::broadcast(1.0);
    Value c = L::broadcast(1.0);
    Value p = L::broadcast(0.0);
    const Predicate at_one = L::both(active, to_end);  // rotation at i = 1
    if (L::any(at_one)) {
      // s = c = 1: f = s e[1] and b = c e[1] are e[1] itself.
      const Rotation R = rotation(e[1], e[1], g, w[1], w[2], p);
      s = choose(at_one, R.s, s);
      c = choose(at_one, R.c, c);
      p = choose(at_one, R.p, p);
      g = choose(at_one, R.g, g);
      w[2] = choose(at_one, R.w_next, w[2]);
      if constexpr (with_vectors) {
        rotate_columns(Q, 1, at_one, R.c, R.s);
      }
    }
    const Predicate at_zero = L::both(active, L::negation(second));  // i = 0
    if (L::any(at_zero)) {
      const Rotation R = rotation(s * e[0], c * e[0], g, w[0], w[1], p);
      e[1] = choose(at_zero, R.e_next, e[1]);
      w[1] = choose(at_zero, R.w_next, w[1]);
      p = choose(at_zero, R.p, p);
      g = choose(at_zero, R.g, g);
      if constexpr (with_vectors) {
        rotate_columns(Q, 0, at_zero, R.c, R.s);
      }
    }
    // w[l] -= p, e[l] = g, e[m] = 0 (e[2] is not kept).
    const Predicate at_second = L::both(active, second);
    w[0] = choose(at_zero, w[0] - p, w[0]);
    w[1] = choose(at_second, w[1] - p, w[1]);
    e[0] = choose(at_zero, g, e[0]);
    e[1] = choose(
        at_second, g,
        choose(L::both(at_zero, L::negation(to_end)), L::broadcast(0.0), e[1]));
  }

  // Step 2: the QL iteration on T; returns the lanes that converged.
  template <bool with_vectors>
  static Predicate iterate(Value w[3], Value e[2], const Vectors& Q)
  {
    const Value limit = L::broadcast(zheevq3_deflation::iteration_limit);
    Predicate active = L::every_lane();
    Predicate second = L::no_lane();  // l = 1
    Predicate failed = L::no_lane();
    Value iterations = L::broadcast(0.0);  // sweeps at the current l
    for (;;) {
      const Predicate small0 = negligible(e[0], w[0], w[1]);
      const Predicate small1 = negligible(e[1], w[1], w[2]);
      // l = 0 converged: on to l = 1 with a fresh count.
      const Predicate advanced =
          L::both(L::both(active, L::negation(second)), small0);
      second = L::either(second, advanced);
      iterations = choose(advanced, L::broadcast(0.0), iterations);
      // l = 1 converged: done.
      active = L::both(active, L::negation(L::both(second, small1)));
      const Predicate exhausted = L::both(active, L::equal(iterations, limit));
      failed = L::either(failed, exhausted);
      active = L::both(active, L::negation(exhausted));
      if (!L::any(active)) {
        return L::negation(failed);
      }
      iterations = choose(active, iterations + 1.0, iterations);
      // Every lane at l = 0 with m = 2 (the first sweeps, as a rule): the
      // same sweep with its lanes known, which leaves out every select.
      // Every active lane at l = 1 (the last sweeps, as a rule): l and m
      // known, which leaves out the selects of the rotation at i = 0 and
      // of the shift (the lanes not active keep their values either way).
      if (!L::any(L::negation(
              L::both(active, L::negation(L::either(second, small1)))))) {
        sweep<with_vectors>(L::every_lane(), L::no_lane(), L::no_lane(), w, e,
                            Q);
      } else if (!L::any(L::both(active, L::negation(second)))) {
        sweep<with_vectors>(active, L::every_lane(), L::no_lane(), w, e, Q);
      } else {
        sweep<with_vectors>(active, second, small1, w, e, Q);
      }
    }
  }

  // One function per kernel, with every step inlined into it: the same
  // code whatever else the including source holds.  Returns the lanes
  // that converged.
  template <bool with_vectors>
  [[gnu::flatten, gnu::noinline]] static Predicate solve_lanes(
      QlLaneBlock<W>& block)
  {
    const Matrix M = load(block.matrix);
    Value w[3];
    Value e[2];
    const Vectors Q{block.vectors};  // untouched without vectors
    reduce<with_vectors>(M, w, e, Q);
    const Predicate converged = iterate<with_vectors>(w, e, Q);
    for (int k = 0; k < 3; k++) {
      L::store(block.values[k], w[k]);
    }
    return converged;
  }

  // QL on block.matrix: block.values, block.vectors (with_vectors) and,
  // returned, the lanes that converged (block.converged is not written).
  static Predicate solve_lanes(QlLaneBlock<W>& block, bool with_vectors)
  {
    if (with_vectors) {
      return solve_lanes<true>(block);
    }
    return solve_lanes<false>(block);
  }

  // QL on block.matrix: block.values, block.vectors (with_vectors) and
  // block.converged.
  static void solve(QlLaneBlock<W>& block, bool with_vectors)
  {
    const Predicate converged = solve_lanes(block, with_vectors);
    for (int lane = 0; lane < W; lane++) {
      block.converged[lane] = L::holds(converged, lane);
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
