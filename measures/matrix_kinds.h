// Kinds of Hermitian test matrices, generated deterministically from a
// seed: the inputs of the accuracy tests of the solver layer, of the
// accuracy page's rows for it and of the benchmarks by kind.  The first
// kinds probe the routes; the last ones are matrices that programs make
// (polarimetric coherency matrices, diffusion tensors, point covariances).
#ifndef TORVELIN_MEASURES_MATRIX_KINDS_H
#define TORVELIN_MEASURES_MATRIX_KINDS_H

#include "random_matrices.h"

#include <complex>

namespace torvelin_measures {

enum class MatrixKind {
  uniform_complex,  // entries uniform in [-1, 1] (both parts), real diagonal
  uniform_real,     // real symmetric, entries uniform in [-1, 1]
  near_isotropic_complex,  // c I + delta H, delta / c = 10^-u, u uniform in [1, 9]
  near_isotropic_real,     // the same, H real symmetric
  close_pair,  // U diag(1, 1 + g, x) U^H, g = 10^-u, u in [1, 12], x in [-2, 2]
  repeated,  // U diag(a, a, b) U^H: a double eigenvalue up to the rounding of U
  wide_spectrum,        // U diag(1, 1e-4, 1e-8) U^H
  real_spectrum_123,    // O diag(1, -2, 3) O^T, O random real orthogonal
  first_row_decoupled,  // uniform complex, A01 and A02 times 10^-u, u in [0, 300]
  last_row_decoupled,  // uniform complex, A02 and A12 times 10^-u, u in [0, 300]
  sparse_wide,  // each upper entry zero with probability 1/2, else uniform
                // times 10^u, u uniform in [-300, 300]
  graded_1e4,  // D^1/2 H D^1/2, D = diag(g, 1, 1/g), H uniform complex, g = 1e4
  graded_1e8,  // the same, g = 1e8
  graded_1e12,     // the same, g = 1e12
  diagonal,        // real diagonal, entries uniform times 10^u, u in [-20, 20],
                   // every fourth matrix with a repeated entry; zero elsewhere
  wide_scale,      // uniform_complex times 10^u, u uniform in [-300, 300]
  near_overflow,   // uniform_complex times 2^1020
  near_underflow,  // uniform_complex times 2^-1060 (partly subnormal)
  // Polarimetric coherency matrices T = s/L sum_l k_l k_l^H of L looks:
  // k_l = U diag(v)^1/2 z_l, z_l standard circular complex Gaussian, U a
  // random unitary (the mechanism's orientation in the Pauli basis, which
  // correlates the components), v the Pauli variances, s = 10^u, u in
  // [-3, 0] (the span of backscatter across an image).
  coherency_dominant_3_looks,  // v = (1, 0.05, 0.001), L = 3
  coherency_dominant_9_looks,  // v = (1, 0.05, 0.001), L = 9
  coherency_volume_3_looks,    // v = (0.5, 0.25, 0.25), L = 3
  coherency_volume_9_looks,    // v = (0.5, 0.25, 0.25), L = 9
  coherency_rank_1,  // v = (1, 0.05, 0.001), L = 1: rank 1, a double zero
  coherency_rank_2,  // v = (1, 0.05, 0.001), L = 2: rank 2
  diffusion_tensor,  // real, O diag(1.7, 0.3 + d, 0.3) 1e-3 O^T, prolate,
                     // d / 0.3 = 10^-u, u in [5, 7], O random orthogonal
  plane_covariance,  // real, sample covariance of N points, N in [20, 100],
                     // on a random plane through a centre in [-10, 10]^3,
                     // in-plane spreads 1 and 0.1..1, normal noise 10^-u,
                     // u in [2, 4] (all Gaussian): one eigenvalue tiny
};

constexpr MatrixKind all_matrix_kinds[] = {
    MatrixKind::uniform_complex,
    MatrixKind::uniform_real,
    MatrixKind::near_isotropic_complex,
    MatrixKind::near_isotropic_real,
    MatrixKind::close_pair,
    MatrixKind::repeated,
    MatrixKind::wide_spectrum,
    MatrixKind::real_spectrum_123,
    MatrixKind::first_row_decoupled,
    MatrixKind::last_row_decoupled,
    MatrixKind::sparse_wide,
    MatrixKind::graded_1e4,
    MatrixKind::graded_1e8,
    MatrixKind::graded_1e12,
    MatrixKind::diagonal,
    MatrixKind::wide_scale,
    MatrixKind::near_overflow,
    MatrixKind::near_underflow,
    MatrixKind::coherency_dominant_3_looks,
    MatrixKind::coherency_dominant_9_looks,
    MatrixKind::coherency_volume_3_looks,
    MatrixKind::coherency_volume_9_looks,
    MatrixKind::coherency_rank_1,
    MatrixKind::coherency_rank_2,
    MatrixKind::diffusion_tensor,
    MatrixKind::plane_covariance,
};

// The kinds whose small eigenvalues are determined to high relative
// accuracy by the entries (graded and diagonal matrices): for them the
// relative error of the smallest eigenvalue is a measure of its own.
constexpr bool has_relatively_accurate_eigenvalues(MatrixKind kind)
{
  return kind == MatrixKind::graded_1e4 || kind == MatrixKind::graded_1e8
         || kind == MatrixKind::graded_1e12 || kind == MatrixKind::diagonal;
}

// The kinds whose matrices are real symmetric (every imaginary part zero),
// which the benchmarks also solve as real stacks.
constexpr bool is_real_symmetric(MatrixKind kind)
{
  return kind == MatrixKind::uniform_real
         || kind == MatrixKind::near_isotropic_real
         || kind == MatrixKind::real_spectrum_123
         || kind == MatrixKind::diagonal || kind == MatrixKind::diffusion_tensor
         || kind == MatrixKind::plane_covariance;
}

const char* matrix_kind_name(MatrixKind kind);

// Fills the whole matrix A (both triangles, Hermitian).
void make_matrix(MatrixKind kind, RandomBits& random,
                 std::complex<double> A[3][3]);

}  // namespace torvelin_measures

#endif
