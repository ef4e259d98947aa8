// evolution, evolution_frechet: U = exp(-i t A) for one 3x3 Hermitian A and
// real t, and its Frechet derivative in a direction E.
//
// Method
//   1. A = V diag(w) V^H by eigh with the accurate method, w ascending
//      (the same bits as the batch forms' lanes).
//   2. U = e^{-i t w_1} (I + sum_{k = 0, 2} (e^{-i t (w_k - w_1)} - 1) v_k v_k^H),
//      the phases taken relative to the middle eigenvalue, whose own
//      projector drops out (I = P_0 + P_1 + P_2).  Only v_0 and v_2 enter,
//      and they are made orthonormal in double first (v_0 normalised,
//      v_2 -= (v_0^H v_2) v_0, normalised): eigh certifies its vectors to
//      16 ulp of orthogonality, which would become up to about 32 ulp of
//      non-unitarity in V diag V^H; after the pass the departure is a few
//      ulp.  e^{-i x} - 1 is -2 sin(x/2) (sin(x/2) + i cos(x/2)): no
//      cancellation, and exactly 0 where w_k = w_1, so that t = 0 gives I
//      exactly and a repeated eigenvalue adds nothing.
//      Each phase is the sine and cosine of the rounded product (t w_1,
//      t (w_k - w_1) / 2) on the lanes (internal/lanes/unit_phase.h: a
//      Cody-Waite reduction by pi/2 in three parts up to |x| = 2^20, the
//      C library's sincos beyond, both exact to about an ulp of the
//      reduced argument), so the phase error is that of the product, half
//      an ulp of |t w|, and about 3 ulp of the sine and cosine.
//   3. evolution_frechet: V made orthonormal by one modified Gram-Schmidt
//      pass, then the Daleckii-Krein formula L = V (F o (V^H E V)) V^H with
//      F_ij = -i t e^{-i t (w_i + w_j) / 2} sin(x_ij) / x_ij,
//      x_ij = t (w_i - w_j) / 2, the divided difference
//      (e^{-i t w_i} - e^{-i t w_j}) / (w_i - w_j) written without the
//      cancellation of its numerator; at x_ij = 0 (equal eigenvalues) it is
//      -i t e^{-i t w_i}, the derivative itself.  The half phases
//      h_k = e^{-i t w_k / 2} give e^{-i t w_k} = h_k^2 and the mean
//      phases h_i h_j: six sines and cosines per matrix.
//   Steps 2 and 3 run on vector lanes (internal/lanes/evolution_lanes.h),
//   one lane here, W matrices at once in the batch forms: the same
//   operations in every lane, each multiply and add rounded on its own,
//   every sum over its index in increasing order, so the bits are those
//   of every width.  The statuses and the phases' arguments are the
//   scalar step before them (internal/evolution_operator.h).
//
// Special cases
//   t = 0: U = I exactly, L = 0 (F = 0).  A diagonal A: its unit
//   eigenvectors are exact, U is diagonal with entries e^{-i t a_kk} to a
//   few ulp.  Repeated eigenvalues: the terms of the repeated pair vanish
//   (U) or take the limit -i t e^{-i t w} (L), whatever basis eigh chose
//   in the eigenspace.  Non-finite A, E or t: non_finite_input, NaN out.
//   An eigenvalue beyond the double range, or a phase product beyond it
//   (|t| |A| near 1.8e308): non_finite_result, NaN out: no phase exists.
//   An entry of L beyond the double range: non_finite_result, NaN out.
//   A method other than Method::accurate: invalid_argument, NaN out.
//
// Accuracy (measured by the accuracy tool against exp(-i t A) at 256 bits,
// scripts/accuracy, docs/accuracy.md)
//   Unitarity: max_ij |(U^H U - I)_ij| stays below 16 ulp for every finite
//   A and t (it depends only on the orthonormality of v_0, v_2 and the
//   unit moduli of the phases, not on t).  Error: |U - U_ref|_max <= 20 ulp
//   (1 + |t| |A|_1): the eigenvalues carry errors of about an ulp of |A|,
//   which the phases multiply by |t|; close eigenvalues (ill-conditioned
//   vectors) cost nothing more, since their projectors enter multiplied by
//   e^{-i t (w_k - w_1)} - 1 = O(|t| gap).
#include "torvelin_solve.h"

#include "internal/evolution_operator.h"
#include "internal/matrix_scaling.h"

namespace torvelin {
namespace {

using internal::Complex;

// The decomposition both functions start from: eigh's accurate method,
// ascending, with the routines' own phases.
Status decompose(const Complex A[3][3], double w[3], Complex Q[3][3])
{
  Options eigh_options;
  eigh_options.method = Method::accurate;
  eigh_options.sort = true;
  eigh_options.canonical_phase = false;
  return eigh(A, w, Q, eigh_options);
}

}  // namespace

Status evolution(const Complex A[3][3], double t, Complex U[3][3],
                 const Options& options) noexcept
{
  if (options.method != Method::accurate) {
    internal::fill_nan_matrix(U);
    return Status::invalid_argument;
  }
  double w[3];
  internal::MatrixStorage vectors;
  const Status eigh_status = decompose(A, w, vectors.matrix());
  internal::EvolutionBlock<1> block;
  internal::set_vectors(block, 0, vectors.matrix());
  const Status status =
      internal::prepare_evolution(w, t, eigh_status, block, 0);
  internal::form_evolution_lanes(block);
  internal::store_result(block, 0, status, U);
  return status;
}

Status evolution_frechet(const Complex A[3][3], const Complex E[3][3], double t,
                         Complex L[3][3], const Options& options) noexcept
{
  if (options.method != Method::accurate) {
    internal::fill_nan_matrix(L);
    return Status::invalid_argument;
  }
  double w[3];
  internal::MatrixStorage vectors;
  const Status eigh_status = decompose(A, w, vectors.matrix());
  internal::EvolutionBlock<1> block;
  internal::set_vectors(block, 0, vectors.matrix());
  Status status =
      internal::prepare_evolution_frechet(w, E, t, eigh_status, block, 0);
  internal::form_evolution_frechet_lanes(block);
  status = internal::finish_evolution_frechet(block, 0, status);
  internal::store_result(block, 0, status, L);
  return status;
}

}  // namespace torvelin
