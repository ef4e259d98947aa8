// Kinds of Hermitian test matrices, generated deterministically from a
// seed: the inputs of the accuracy tests of the solver layer and of the
// accuracy page's rows for it.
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
};

// The kinds whose small eigenvalues are determined to high relative
// accuracy by the entries (graded and diagonal matrices): for them the
// relative error of the smallest eigenvalue is a measure of its own.
constexpr bool has_relatively_accurate_eigenvalues(MatrixKind kind)
{
  return kind == MatrixKind::graded_1e4 || kind == MatrixKind::graded_1e8
         || kind == MatrixKind::graded_1e12 || kind == MatrixKind::diagonal;
}

const char* matrix_kind_name(MatrixKind kind);

// Fills the whole matrix A (both triangles, Hermitian).
void make_matrix(MatrixKind kind, RandomBits& random,
                 std::complex<double> A[3][3]);

}  // namespace torvelin_measures

#endif
