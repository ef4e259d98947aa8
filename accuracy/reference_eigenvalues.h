// Eigenvalues of a Hermitian 3x3 matrix computed with 256-bit MPFR
// arithmetic, the reference against which every solver is measured.
#ifndef TORVELIN_ACCURACY_REFERENCE_EIGENVALUES_H
#define TORVELIN_ACCURACY_REFERENCE_EIGENVALUES_H

#include "hermitian_inputs.h"

#include <array>

namespace torvelin_accuracy {

// Ascending, rounded to long double: its 64-bit significand resolves errors
// of the double-precision solvers to a small fraction of a unit of 2^-52.
// Reads the full matrix (both triangles, as given).  Thread-safe.
std::array<long double, 3> reference_eigenvalues(const torvelin_bench::Matrix3& matrix);

}  // namespace torvelin_accuracy

#endif
