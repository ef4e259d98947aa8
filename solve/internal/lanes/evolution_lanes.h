// The evolution operator and its Frechet derivative formed on W matrices
// at once (evolution.cpp states the method and its accuracy), from the
// eigenvectors and the phases' sines and cosines the scalar step put in
// the block (internal/evolution_block.h).
//
// Written on Lanes<W> (lanes.h): every operation is the IEEE operation
// lane by lane, each multiply and add rounded on its own, no decision
// taken, so a lane's result depends on that lane's data only, whatever W.
// Each width is compiled in a source of its own (evolution_lanes_*.cpp),
// everything here in an unnamed namespace, as lanes.h explains.
//
// The order of the operations, which fixes the bits (q_k the columns):
//   complex products re = a.re b.re - a.im b.im, im = a.re b.im + a.im b.re
//   (with the conjugate's signs where one factor is conjugated); a sum of
//   three terms (p_0 + p_1) + p_2;
//   |q_k|^2 = (|q_0k|^2 + |q_1k|^2) + |q_2k|^2, |z|^2 = re^2 + im^2, and
//   q_k scaled by 1 / sqrt(|q_k|^2);
//   q_k -= (q_j^H q_k) q_j;
//   evolution: q_0 normalised, q_2 made orthogonal to it and normalised;
//   c = e^{-i t w_1}, d_k = c (e^{-i x_k} - 1) with e^{-i x} - 1 =
//   -2 sin(x/2) (sin(x/2) + i cos(x/2)); u_ik = d_k q_ik;
//   U_ij = ([i == j] c + u_i0 conj(q_j0)) + u_i2 conj(q_j2), the first sum
//   left out off the diagonal;
//   derivative: q_0, q_1, q_2 by modified Gram-Schmidt; h_k = e^{-i t w_k
//   / 2}; F_kk = -i t h_k h_k, F_ij = F_ji = (-i t h_i h_j) ratio_ij with
//   -i t z = (t im z, -(t re z)) and ratio_ij = sin(x_ij) / x_ij (1 at
//   x_ij = 0); X = Q^H (E Q), Z = F o X, L = (Q Z) Q^H.
#ifndef TORVELIN_SOLVE_LANES_EVOLUTION_LANES_H
#define TORVELIN_SOLVE_LANES_EVOLUTION_LANES_H

#include "internal/evolution_block.h"
#include "lanes.h"
#include "unit_phase.h"

namespace torvelin::internal {
namespace {

template <int W>
struct EvolutionLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;

  struct Number {
    Value re, im;
  };

  static Number times(const Number& x, const Number& y)
  {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
  }

  // x * conj(y).
  static Number times_conjugate(const Number& x, const Number& y)
  {
    return {x.re * y.re + x.im * y.im, x.im * y.re - x.re * y.im};
  }

  // conj(x) * y.
  static Number conjugate_times(const Number& x, const Number& y)
  {
    return {x.re * y.re + x.im * y.im, x.re * y.im - x.im * y.re};
  }

  static Number plus(const Number& x, const Number& y)
  {
    return {x.re + y.re, x.im + y.im};
  }

  static Number sum(const Number& x, const Number& y, const Number& z)
  {
    return plus(plus(x, y), z);
  }

  static Value squared_modulus(const Number& z)
  {
    return z.re * z.re + z.im * z.im;
  }

  // Column k made a unit vector.
  static void normalise(Number q[3][3], int k)
  {
    const Value squared_norm =
        (squared_modulus(q[0][k]) + squared_modulus(q[1][k]))
        + squared_modulus(q[2][k]);
    const Value scale = 1.0 / L::square_root(squared_norm);
    for (int i = 0; i < 3; i++) {
      q[i][k] = {q[i][k].re * scale, q[i][k].im * scale};
    }
  }

  // Column k less its component along the unit column j.
  static void orthogonalise(Number q[3][3], int k, int j)
  {
    const Number overlap = sum(conjugate_times(q[0][j], q[0][k]),
                               conjugate_times(q[1][j], q[1][k]),
                               conjugate_times(q[2][j], q[2][k]));
    for (int i = 0; i < 3; i++) {
      const Number part = times(overlap, q[i][j]);
      q[i][k] = {q[i][k].re - part.re, q[i][k].im - part.im};
    }
  }

  template <int capacity>
  static void load_vectors(const EvolutionBlock<capacity>& block, int n,
                           Number q[3][3])
  {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        q[i][j] = {L::load(&block.q_re[i][j][n]),
                   L::load(&block.q_im[i][j][n])};
      }
    }
  }

  template <int capacity>
  static void store_result(EvolutionBlock<capacity>& block, int n,
                           const Number result[3][3])
  {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        L::store(&block.out_re[i][j][n], result[i][j].re);
        L::store(&block.out_im[i][j][n], result[i][j].im);
      }
    }
  }

  // e^{-i x} for x the argument k of the lanes.
  template <int capacity>
  static Number phase(const EvolutionBlock<capacity>& block, int k, int n)
  {
    Value sine;
    Value cosine;
    sincos_any_argument<W>(L::load(&block.phase[k][n]), sine, cosine);
    return {cosine, -sine};
  }

  // e^{-i x} - 1 = -2 sin(x/2) (sin(x/2) + i cos(x/2)), no cancellation of
  // cos x against 1, for x/2 the argument k of the lanes.
  template <int capacity>
  static Number phase_minus_one(const EvolutionBlock<capacity>& block, int k,
                                int n)
  {
    Value sine;
    Value cosine;
    sincos_any_argument<W>(L::load(&block.phase[k][n]), sine, cosine);
    const Value factor = -2.0 * sine;
    return {factor * sine, factor * cosine};
  }

  // sin(x) / x for the half difference p, 1 at x = 0 (and, in double, for
  // |x| below 2^-26).
  template <int capacity>
  static Value sine_ratio(const EvolutionBlock<capacity>& block, int p, int n)
  {
    const Value x = L::load(&block.half_difference[p][n]);
    Value sine;
    Value cosine;
    sincos_any_argument<W>(x, sine, cosine);
    const Mask zero = x == 0.0;
    return zero ? L::broadcast(1.0) : sine / (zero ? L::broadcast(1.0) : x);
  }

  // U of matrices n .. n + W - 1.
  template <int capacity>
  static void form(EvolutionBlock<capacity>& block, int n)
  {
    Number q[3][3];
    load_vectors(block, n, q);
    normalise(q, 0);
    orthogonalise(q, 2, 0);
    normalise(q, 2);
    const Number common = phase(block, 0, n);
    const Number lower = times(common, phase_minus_one(block, 1, n));
    const Number upper = times(common, phase_minus_one(block, 2, n));
    Number U[3][3];
    for (int i = 0; i < 3; i++) {
      const Number lower_part = times(lower, q[i][0]);
      const Number upper_part = times(upper, q[i][2]);
      for (int j = 0; j < 3; j++) {
        const Number first = times_conjugate(lower_part, q[j][0]);
        const Number second = times_conjugate(upper_part, q[j][2]);
        U[i][j] =
            i == j ? plus(plus(common, first), second) : plus(first, second);
      }
    }
    store_result(block, n, U);
  }

  // -i t z.
  static Number minus_i_times(const Value& t, const Number& z)
  {
    return {t * z.im, 0.0 - t * z.re};
  }

  // L of matrices n .. n + W - 1.
  template <int capacity>
  static void form_frechet(EvolutionBlock<capacity>& block, int n)
  {
    Number q[3][3];
    load_vectors(block, n, q);
    normalise(q, 0);
    orthogonalise(q, 1, 0);
    normalise(q, 1);
    orthogonalise(q, 2, 0);
    orthogonalise(q, 2, 1);
    normalise(q, 2);

    const Value t = L::load(&block.time[n]);
    Number half[3];
    for (int k = 0; k < 3; k++) {
      half[k] = phase(block, k, n);
    }
    Number F[3][3];
    for (int k = 0; k < 3; k++) {
      F[k][k] = minus_i_times(t, times(half[k], half[k]));
    }
    const int first[3] = {0, 0, 1};
    const int second[3] = {1, 2, 2};
    for (int p = 0; p < 3; p++) {
      const int i = first[p];
      const int j = second[p];
      const Number value = minus_i_times(t, times(half[i], half[j]));
      const Value ratio = sine_ratio(block, p, n);
      F[i][j] = {value.re * ratio, value.im * ratio};
      F[j][i] = F[i][j];
    }

    Number E[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        E[i][j] = {L::load(&block.e_re[i][j][n]),
                   L::load(&block.e_im[i][j][n])};
      }
    }
    Number EQ[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        EQ[i][j] = sum(times(E[i][0], q[0][j]), times(E[i][1], q[1][j]),
                       times(E[i][2], q[2][j]));
      }
    }
    Number Z[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const Number x = sum(conjugate_times(q[0][i], EQ[0][j]),
                             conjugate_times(q[1][i], EQ[1][j]),
                             conjugate_times(q[2][i], EQ[2][j]));
        Z[i][j] = times(F[i][j], x);
      }
    }
    Number QZ[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        QZ[i][j] = sum(times(q[i][0], Z[0][j]), times(q[i][1], Z[1][j]),
                       times(q[i][2], Z[2][j]));
      }
    }
    Number result[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        result[i][j] = sum(times_conjugate(QZ[i][0], q[j][0]),
                           times_conjugate(QZ[i][1], q[j][1]),
                           times_conjugate(QZ[i][2], q[j][2]));
      }
    }
    store_result(block, n, result);
  }
};

// Matrices [0, count) of a block: W at a time, the rest one at a time.
template <int W, int capacity>
void form_evolution_range(EvolutionBlock<capacity>& block, int count)
{
  int n = 0;
  for (; count - n >= W; n += W) {
    EvolutionLanes<W>::form(block, n);
  }
  for (; n < count; n++) {
    EvolutionLanes<1>::form(block, n);
  }
}

template <int W, int capacity>
void form_evolution_frechet_range(EvolutionBlock<capacity>& block, int count)
{
  int n = 0;
  for (; count - n >= W; n += W) {
    EvolutionLanes<W>::form_frechet(block, n);
  }
  for (; n < count; n++) {
    EvolutionLanes<1>::form_frechet(block, n);
  }
}

}  // namespace
}  // namespace torvelin::internal

#endif
