/*
 * Solves one 3x3 complex matrix with the chosen routine and classifies the outcome. The matrix is
 * scaled by a power of two if needed, handed to the routine, and its values are scaled back and
 * optionally sorted. The status is decided last, so a caller must read it before relying on the
 * numbers, which are filled in even when the solve fails.
 */
#include "solver.h"

#include "ascending_order.h"
#include "matrix_scaling.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace torvelin_tool {
namespace {

// The entries every routine may read: the upper triangle with the diagonal.
bool all_finite(const double* values, int count)
{
  // Infinities and NaN have the exponent field 0x7ff, the only one that
  // carries into bit 11 when 1 is added.  Integer operations without
  // branches, which the compiler vectorises.
  std::uint64_t carries = 0;
  for (int i = 0; i < count; i++) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    // The exponent field of 1.0 is 0x3ff and becomes 0x400, leaving bit 11 clear; that of infinity
    // is 0x7ff and becomes 0x800, which sets it.
    carries |= ((bits >> 52 & 0x7ff) + 1) & 0x800;
  }
  return carries == 0;
}

bool upper_triangle_is_finite(const std::complex<double> matrix[3][3])
{
  const double* parts = reinterpret_cast<const double*>(matrix);
  // Each entry is two doubles and each row six, so row 0 is read whole, row 1 from its diagonal at
  // offset 8, and row 2 only at offset 16. Bad values below the diagonal are therefore not
  // reported.
  return all_finite(parts, 6) && all_finite(parts + 8, 4) && all_finite(parts + 16, 2);
}

bool solution_is_finite(const Solution& solution, Method method)
{
  if (!all_finite(solution.values, 3)) {
    return false;
  }
  // The analytic routine gets no vectors array, so the vectors are unset here and must not be
  // read.
  if (method == Method::analytic) {
    return true;
  }
  if (method == Method::tridiagonal && !all_finite(solution.offdiagonal, 2)) {
    return false;
  }
  return all_finite(reinterpret_cast<const double*>(solution.vectors), 18);
}

// Ascending order; NaN eigenvalues stay where the comparisons leave them.
void sort_ascending(Solution& solution, bool with_vectors)
{
  int order[3];
  torvelin_support::ascending_order(solution.values, order);
  const Solution unsorted = solution;
  for (int k = 0; k < 3; k++) {
    // order[k] is the old position of the value that moves to k: values 3, 1, 2 give order 1, 2,
    // 0. Columns follow the same mapping, which keeps each vector with its value.
    solution.values[k] = unsorted.values[order[k]];
    if (with_vectors) {
      for (int i = 0; i < 3; i++) {
        solution.vectors[i][k] = unsorted.vectors[i][order[k]];
      }
    }
  }
}

int call_routine(std::complex<double> matrix[3][3], Method method, Solution& solution)
{
  switch (method) {
  case Method::hybrid:
    return zheevh3(matrix, solution.vectors, solution.values);
  case Method::ql:
    return zheevq3(matrix, solution.vectors, solution.values);
  case Method::analytic:
    return zheevc3(matrix, solution.values);
  case Method::tridiagonal:
    zhetrd3(matrix, solution.vectors, solution.values, solution.offdiagonal);
    return 0;
  }
  return 0;
}

}  // namespace

const char* status_name(SolveStatus status)
{
  switch (status) {
  case SolveStatus::ok:
    return "ok";
  case SolveStatus::non_finite_input:
    return "non-finite-input";
  case SolveStatus::iteration_limit:
    return "iteration-limit";
  case SolveStatus::non_finite_result:
    return "non-finite-result";
  }
  return "";
}

void solve(const std::complex<double> matrix[3][3], const SolveSettings& settings,
           Solution& solution)
{
  solution.offdiagonal[0] = solution.offdiagonal[1] = 0.0;

  const int exponent = settings.scale ? torvelin_support::scaling_exponent(matrix) : 0;
  int result;
  if (exponent == 0) {
    // The routines take A as non-const but never write it.
    result = call_routine(const_cast<std::complex<double>(*)[3]>(matrix), settings.method,
                          solution);
  } else {
    std::complex<double> scaled[3][3];
    std::memcpy(scaled, matrix, sizeof scaled);
    torvelin_support::scale_matrix(scaled, exponent);
    result = call_routine(scaled, settings.method, solution);
  }
  if (exponent != 0) {
    // Eigenvalues and tridiagonal entries scale with the matrix, so the opposite exponent restores
    // them; the vectors don't change. This must precede the finiteness check, which then also
    // catches overflow from scaling back.
    torvelin_support::scale_values(solution.values, 3, -exponent);
    if (settings.method == Method::tridiagonal) {
      torvelin_support::scale_values(solution.offdiagonal, 2, -exponent);
    }
  }
  if (settings.sort) {
    sort_ascending(solution, settings.method != Method::analytic);
  }

  // Input is tested first because a NaN entry can also cause a failed iteration or a non-finite
  // result, and the cause should be reported.
  if (!upper_triangle_is_finite(matrix)) {
    solution.status = SolveStatus::non_finite_input;
  } else if (result != 0) {
    solution.status = SolveStatus::iteration_limit;
  } else if (!solution_is_finite(solution, settings.method)) {
    solution.status = SolveStatus::non_finite_result;
  } else {
    solution.status = SolveStatus::ok;
  }
}

}  // namespace torvelin_tool
