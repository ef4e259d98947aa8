// The evolution operator exp(-i t A) and its Frechet derivative from an
// eigen-decomposition A = V diag(w) V^H (w ascending, as eigh sorts it):
// the scalar step between eigh and the lanes that form the result
// (lanes/evolution_lanes.h), which the per-matrix functions (evolution.cpp)
// and the batch forms (evolution_batch.cpp) share, so that both give the
// same bits: the statuses and the phases' arguments.  The
// method and its accuracy are stated in evolution.cpp.
#ifndef TORVELIN_SOLVE_INTERNAL_EVOLUTION_OPERATOR_H
#define TORVELIN_SOLVE_INTERNAL_EVOLUTION_OPERATOR_H

#include "evolution_block.h"
#include "torvelin_solve.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

namespace torvelin::internal {

using Complex = std::complex<double>;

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

// Whether a status leaves the output NaN.
inline bool without_result(Status status)
{
  return status == Status::non_finite_input
         || status == Status::non_finite_result;
}

// The eigenvectors Q (columns) into lane n.
template <int capacity>
inline void set_vectors(EvolutionBlock<capacity>& block, int n,
                        const Complex Q[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      block.q_re[i][j][n] = Q[i][j].real();
      block.q_im[i][j][n] = Q[i][j].imag();
    }
  }
}

// Lane n's U or L, or NaN where the status leaves no result, into the
// matrix at `matrix` (entry (i, j) at matrix + i * row_stride + j *
// column_stride bytes), part by part (a std::complex built from the two
// lanes' arrays would pass through memory, and stall the store).
template <int capacity>
inline void store_result(const EvolutionBlock<capacity>& block, int n,
                         Status status, char* matrix, std::ptrdiff_t row_stride,
                         std::ptrdiff_t column_stride)
{
  const bool nan_out = without_result(status);
  const double nan = std::nan("");
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      char* entry = matrix + i * row_stride + j * column_stride;
      const double re = nan_out ? nan : block.out_re[i][j][n];
      const double im = nan_out ? nan : block.out_im[i][j][n];
      std::memcpy(entry, &re, sizeof re);
      std::memcpy(entry + sizeof re, &im, sizeof im);
    }
  }
}

template <int capacity>
inline void store_result(const EvolutionBlock<capacity>& block, int n,
                         Status status, Complex R[3][3])
{
  store_result(block, n, status, reinterpret_cast<char*>(&R[0][0]),
               3 * sizeof(Complex), sizeof(Complex));
}

// The scalar step before the lanes form U = exp(-i t A) for lane n, from w
// (ascending) and eigh's status on A: the phases, relative to the middle
// eigenvalue, U = e^{-i t w1} (I + sum_{k = 0, 2} (e^{-i t (w_k - w1)} - 1)
// q_k q_k^H).  Returns the status of the evolution: eigh's
// non_finite_input or a non-finite t (non_finite_input), eigh's
// non_finite_result or a phase beyond the double range
// (non_finite_result), each leaving U NaN (the lane's phases set to 0);
// else eigh_status (ok or inaccurate).
template <int capacity>
inline Status prepare_evolution(const double w[3], double t, Status eigh_status,
                                EvolutionBlock<capacity>& block, int n)
{
  Status status = eigh_status;
  double arguments[3] = {0.0, 0.0, 0.0};
  if (eigh_status == Status::non_finite_input || !is_finite(t)) {
    status = Status::non_finite_input;
  } else {
    const double middle_phase = t * w[1];
    const double lower_phase = t * (w[0] - w[1]);
    const double upper_phase = t * (w[2] - w[1]);
    if (eigh_status == Status::non_finite_result || !is_finite(middle_phase)
        || !is_finite(lower_phase) || !is_finite(upper_phase)) {
      status = Status::non_finite_result;
    } else {
      arguments[0] = middle_phase;
      arguments[1] = 0.5 * lower_phase;
      arguments[2] = 0.5 * upper_phase;
    }
  }
  for (int k = 0; k < 3; k++) {
    block.phase[k][n] = arguments[k];
  }
  return status;
}

// The scalar step before the lanes form the Frechet derivative L = d/ds
// exp(-i t (A + s E)) at s = 0 for lane n, E any complex matrix (read
// whole): the half phases t w_k / 2, the half differences
// x = t (w_i - w_j) / 2, the time and E.  The statuses as for
// prepare_evolution, a non-finite entry of E giving non_finite_input too;
// finish_evolution_frechet adds those of L itself.
template <int capacity>
inline Status prepare_evolution_frechet(const double w[3],
                                        const Complex E[3][3], double t,
                                        Status eigh_status,
                                        EvolutionBlock<capacity>& block, int n)
{
  bool direction_finite = true;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      block.e_re[i][j][n] = E[i][j].real();
      block.e_im[i][j][n] = E[i][j].imag();
      direction_finite = direction_finite && is_finite(E[i][j].real())
                         && is_finite(E[i][j].imag());
    }
  }
  Status status = eigh_status;
  double half_phase[3] = {0.0, 0.0, 0.0};
  double half_difference[3] = {0.0, 0.0, 0.0};  // pairs (0, 1), (0, 2), (1, 2)
  if (eigh_status == Status::non_finite_input || !is_finite(t)
      || !direction_finite) {
    status = Status::non_finite_input;
  } else {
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
      status = Status::non_finite_result;
      for (int k = 0; k < 3; k++) {
        half_phase[k] = 0.0;
        half_difference[k] = 0.0;
      }
    }
  }
  block.time[n] = without_result(status) ? 0.0 : t;
  for (int k = 0; k < 3; k++) {
    block.phase[k][n] = half_phase[k];
    block.half_difference[k][n] = half_difference[k];
  }
  return status;
}

// The status of a formed derivative: an entry of L beyond the double
// range makes it non_finite_result, and L NaN (what overflow leaves, inf
// or a NaN whose sign depends on the order of the operands the compiler
// chose, is not defined alike at every width).
template <int capacity>
inline Status finish_evolution_frechet(const EvolutionBlock<capacity>& block,
                                       int n, Status status)
{
  if (without_result(status)) {
    return status;
  }
  double poison = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      poison += block.out_re[i][j][n] * 0.0 + block.out_im[i][j][n] * 0.0;
    }
  }
  return poison == 0.0 ? status : Status::non_finite_result;
}

}  // namespace torvelin::internal

#endif
