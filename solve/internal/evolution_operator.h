// The evolution operator exp(-i t A) and its Frechet derivative from an
// eigen-decomposition A = V diag(w) V^H (w ascending, as eigh sorts it):
// the scalar step after eigh that the per-matrix functions (evolution.cpp)
// and the batch forms (evolution_batch.cpp) share, so that both give the
// same bits.  The method and its accuracy are stated in evolution.cpp.
#ifndef TORVELIN_SOLVE_INTERNAL_EVOLUTION_OPERATOR_H
#define TORVELIN_SOLVE_INTERNAL_EVOLUTION_OPERATOR_H

#include "torvelin_solve.h"

#include <cmath>
#include <complex>

namespace torvelin::internal {

using Complex = std::complex<double>;

// Products written out, each multiply and add rounded on its own, so that
// no library routine for the special values of complex multiplication is
// called on the way (NaN cannot arise: every factor is finite here).
inline Complex times(const Complex& x, const Complex& y)
{
  return {x.real() * y.real() - x.imag() * y.imag(),
          x.real() * y.imag() + x.imag() * y.real()};
}

// x * conj(y).
inline Complex times_conjugate(const Complex& x, const Complex& y)
{
  return {x.real() * y.real() + x.imag() * y.imag(),
          x.imag() * y.real() - x.real() * y.imag()};
}

// conj(x) * y.
inline Complex conjugate_times(const Complex& x, const Complex& y)
{
  return {x.real() * y.real() + x.imag() * y.imag(),
          x.real() * y.imag() - x.imag() * y.real()};
}

// e^{-i x} for the rounded argument x, by the C library's sincos (an exact
// argument reduction at every magnitude).
inline Complex unit_phase(double x)
{
  double sine;
  double cosine;
  sincos(x, &sine, &cosine);
  return {cosine, -sine};
}

// e^{-i x} - 1 = -2 sin(x/2) (sin(x/2) + i cos(x/2)): no cancellation of
// cos x against 1 for small x, and exactly 0 for x = 0.
inline Complex unit_phase_minus_one(double x)
{
  double sine;
  double cosine;
  sincos(0.5 * x, &sine, &cosine);
  const double factor = -2.0 * sine;
  return {factor * sine, factor * cosine};
}

// sin(x) / x, 1 at x = 0 (and, in double, for |x| below 2^-26).
inline double sine_ratio(double x)
{
  return x == 0.0 ? 1.0 : std::sin(x) / x;
}

// |z|^2 = re^2 + im^2 (std::norm squares std::abs, a slower and less
// exact route).
inline double squared_modulus(const Complex& z)
{
  return z.real() * z.real() + z.imag() * z.imag();
}

// Column k of Q made a unit vector: multiplied by 1 / sqrt(|q_k|^2).
inline void normalise_column(Complex Q[3][3], int k)
{
  const double squared_norm =
      (squared_modulus(Q[0][k]) + squared_modulus(Q[1][k]))
      + squared_modulus(Q[2][k]);
  const double scale = 1.0 / std::sqrt(squared_norm);
  for (int i = 0; i < 3; i++) {
    Q[i][k] = {Q[i][k].real() * scale, Q[i][k].imag() * scale};
  }
}

// Column k of Q less its component along the unit column j:
// q_k -= (q_j^H q_k) q_j.
inline void orthogonalise_column(Complex Q[3][3], int k, int j)
{
  const Complex overlap =
      (conjugate_times(Q[0][j], Q[0][k]) + conjugate_times(Q[1][j], Q[1][k]))
      + conjugate_times(Q[2][j], Q[2][k]);
  for (int i = 0; i < 3; i++) {
    Q[i][k] -= times(overlap, Q[i][j]);
  }
}

inline bool is_finite(double x)
{
  return x - x == 0.0;  // false for infinities and NaN
}

inline void fill_nan_matrix(Complex M[3][3])
{
  const double nan = std::nan("");
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      M[i][j] = {nan, nan};
    }
  }
}

// U = exp(-i t A) from w (ascending) and Q (columns the eigenvectors, on
// return columns 0 and 2 re-orthonormalised, column 1 as given), the
// status of eigh on A being eigh_status.  Returns the status of the
// evolution: eigh's non_finite_input, a non-finite t (non_finite_input),
// eigh's non_finite_result, a phase beyond the double range
// (non_finite_result), each with U NaN; else eigh_status (ok or
// inaccurate) with U formed.
inline Status form_evolution(const double w[3], Complex Q[3][3], double t,
                             Status eigh_status, Complex U[3][3])
{
  if (eigh_status == Status::non_finite_input || !is_finite(t)) {
    fill_nan_matrix(U);
    return Status::non_finite_input;
  }
  // The phases relative to the middle eigenvalue: its own projector drops
  // out, U = e^{-i t w1} (I + sum_{k = 0, 2} (e^{-i t (w_k - w1)} - 1) q_k q_k^H).
  const double middle_phase = t * w[1];
  const double lower_phase = t * (w[0] - w[1]);
  const double upper_phase = t * (w[2] - w[1]);
  if (eigh_status == Status::non_finite_result || !is_finite(middle_phase)
      || !is_finite(lower_phase) || !is_finite(upper_phase)) {
    fill_nan_matrix(U);
    return Status::non_finite_result;
  }
  normalise_column(Q, 0);
  orthogonalise_column(Q, 2, 0);
  normalise_column(Q, 2);
  const Complex common = unit_phase(middle_phase);
  const Complex lower = times(common, unit_phase_minus_one(lower_phase));
  const Complex upper = times(common, unit_phase_minus_one(upper_phase));
  Complex lower_column[3];
  Complex upper_column[3];
  for (int i = 0; i < 3; i++) {
    lower_column[i] = times(lower, Q[i][0]);
    upper_column[i] = times(upper, Q[i][2]);
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      const Complex identity = i == j ? common : Complex(0.0, 0.0);
      U[i][j] = (identity + times_conjugate(lower_column[i], Q[j][0]))
                + times_conjugate(upper_column[i], Q[j][2]);
    }
  }
  return eigh_status;
}

// The Frechet derivative L = d/ds exp(-i t (A + s E)) at s = 0, with E any
// complex matrix (read whole), from w (ascending) and Q (on return
// re-orthonormalised by one modified Gram-Schmidt pass), by the
// Daleckii-Krein formula L = V (F o (V^H E V)) V^H, F the divided
// differences of e^{-i t x} at the eigenvalues.  The statuses as for
// form_evolution, a non-finite entry of E giving non_finite_input too, and
// an entry of L beyond the double range non_finite_result (L as computed).
inline Status form_evolution_frechet(const double w[3], Complex Q[3][3],
                                     const Complex E[3][3], double t,
                                     Status eigh_status, Complex L[3][3])
{
  bool direction_finite = true;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      direction_finite = direction_finite && is_finite(E[i][j].real())
                         && is_finite(E[i][j].imag());
    }
  }
  if (eigh_status == Status::non_finite_input || !is_finite(t)
      || !direction_finite) {
    fill_nan_matrix(L);
    return Status::non_finite_input;
  }
  // Half phases t w_k / 2 (e^{-i t w_k} = h_k^2, e^{-i t (w_i + w_j) / 2} =
  // h_i h_j) and half differences x_ij = t (w_i - w_j) / 2.
  double half_phase[3];
  double half_difference[3];  // pairs (0, 1), (0, 2), (1, 2)
  const int first[3] = {0, 0, 1};
  const int second[3] = {1, 2, 2};
  bool finite = eigh_status != Status::non_finite_result;
  for (int k = 0; k < 3; k++) {
    half_phase[k] = 0.5 * (t * w[k]);
    half_difference[k] = 0.5 * (t * (w[first[k]] - w[second[k]]));
    finite =
        finite && is_finite(half_phase[k]) && is_finite(half_difference[k]);
  }
  if (!finite) {
    fill_nan_matrix(L);
    return Status::non_finite_result;
  }
  normalise_column(Q, 0);
  orthogonalise_column(Q, 1, 0);
  normalise_column(Q, 1);
  orthogonalise_column(Q, 2, 0);
  orthogonalise_column(Q, 2, 1);
  normalise_column(Q, 2);

  // F: F_kk = -i t e^{-i t w_k}; F_ij = F_ji = (e^{-i t w_i} - e^{-i t
  // w_j}) / (w_i - w_j) = -i t e^{-i t (w_i + w_j) / 2} sin(x_ij) / x_ij,
  // which is F_kk's value itself where w_i = w_j (x_ij = 0).
  Complex half[3];
  for (int k = 0; k < 3; k++) {
    half[k] = unit_phase(half_phase[k]);
  }
  const Complex minus_i_t(0.0, -t);
  Complex F[3][3];
  for (int k = 0; k < 3; k++) {
    F[k][k] = times(minus_i_t, times(half[k], half[k]));
  }
  for (int p = 0; p < 3; p++) {
    const int i = first[p];
    const int j = second[p];
    const Complex mean_phase = times(half[i], half[j]);
    const double ratio = sine_ratio(half_difference[p]);
    const Complex value = times(minus_i_t, mean_phase);
    F[i][j] = {value.real() * ratio, value.imag() * ratio};
    F[j][i] = F[i][j];
  }

  // X = V^H (E V), then Z = F o X, then L = (V Z) V^H; each sum over its
  // index in increasing order.
  Complex EV[3][3];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      EV[i][j] = (times(E[i][0], Q[0][j]) + times(E[i][1], Q[1][j]))
                 + times(E[i][2], Q[2][j]);
    }
  }
  Complex Z[3][3];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      const Complex x = (conjugate_times(Q[0][i], EV[0][j])
                         + conjugate_times(Q[1][i], EV[1][j]))
                        + conjugate_times(Q[2][i], EV[2][j]);
      Z[i][j] = times(F[i][j], x);
    }
  }
  Complex VZ[3][3];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      VZ[i][j] = (times(Q[i][0], Z[0][j]) + times(Q[i][1], Z[1][j]))
                 + times(Q[i][2], Z[2][j]);
    }
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      L[i][j] = (times_conjugate(VZ[i][0], Q[j][0])
                 + times_conjugate(VZ[i][1], Q[j][1]))
                + times_conjugate(VZ[i][2], Q[j][2]);
      finite = finite && is_finite(L[i][j].real()) && is_finite(L[i][j].imag());
    }
  }
  return finite ? eigh_status : Status::non_finite_result;
}

}  // namespace torvelin::internal

#endif
