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
  graded,    // U diag(1, 1e-4, 1e-8) U^H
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
    MatrixKind::graded,
    MatrixKind::wide_scale,
    MatrixKind::near_overflow,
    MatrixKind::near_underflow,
};

const char* matrix_kind_name(MatrixKind kind);

// Fills the whole matrix A (both triangles, Hermitian).
void make_matrix(MatrixKind kind, RandomBits& random,
                 std::complex<double> A[3][3]);

}  // namespace torvelin_measures

#endif
