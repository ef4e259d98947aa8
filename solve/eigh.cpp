// eigh: eigenvalues and eigenvectors of one 3x3 Hermitian matrix.
//
// The accurate method is in accurate_routes.cpp; the raw methods call
// zheevh3 or zheevq3, with power-of-two scaling outside [2^-160, 2^160].
// Then, for every method: the stable ascending sort, the canonical phase,
// and the status.
#include "torvelin_solve.h"

#include "internal/accurate_routes.h"
#include "internal/ascending_order.h"
#include "internal/matrix_scaling.h"
#include "internal/solution_fixups.h"
#include "zheevh3.h"
#include "zheevq3.h"

namespace torvelin {
namespace {

using internal::Complex;

Status eigh_raw(const Complex A[3][3], double w[3], Complex Q[3][3],
                const Options& options)
{
  const int exponent = options.scale ? internal::window_exponent(A) : 0;
  int result;
  if (exponent == 0) {
    // The routines take A as non-const but never write it.
    Complex(*matrix)[3] = const_cast<Complex(*)[3]>(A);
    result = options.method == Method::ql ? zheevq3(matrix, Q, w)
                                          : zheevh3(matrix, Q, w);
  } else {
    internal::MatrixStorage storage;
    Complex(*scaled)[3] = storage.matrix();
    internal::copy_scaled_upper(A, exponent, scaled);
    result = options.method == Method::ql ? zheevq3(scaled, Q, w)
                                          : zheevh3(scaled, Q, w);
    internal::scale_values(w, 3, -exponent);
  }
  return result == 0 ? Status::ok : Status::iteration_limit;
}

// The accurate method, its status settled in accurate_routes.cpp; then
// the order and the phase.
Status eigh_accurate_method(const Complex A[3][3], double w[3], Complex Q[3][3],
                            const Options& options)
{
  internal::Route route;
  const Status status = internal::solve_accurate(A, w, Q, route, options.sort);
  if (status == Status::non_finite_input) {
    return status;
  }
  if (options.canonical_phase) {
    internal::make_phase_canonical(Q);
  }
  return status;
}

// Every method but the accurate one.  Out of line, so that the accurate
// method's calls keep a frame of their own size.
[[gnu::noinline]] Status eigh_other_method(const Complex A[3][3], double w[3],
                                           Complex Q[3][3],
                                           const Options& options)
{
  const Method method = options.method;
  if (!eigh_accepts(method)) {
    internal::fill_nan(w, 3);
    internal::fill_nan(Q);
    return Status::invalid_argument;
  }
  // The raw routines' outputs are kept even for non-finite input.
  const Status status = eigh_raw(A, w, Q, options);
  if (options.sort) {
    internal::sort_ascending(w, Q);
  }
  if (options.canonical_phase) {
    internal::make_phase_canonical(Q);
  }
  if (!internal::upper_triangle_is_finite(A)) {
    return Status::non_finite_input;
  }
  if (status == Status::ok
      && !(internal::all_finite(w, 3)
           && internal::all_finite(reinterpret_cast<double*>(Q), 18))) {
    return Status::non_finite_result;
  }
  return status;
}

}  // namespace

Status eigh(const Complex A[3][3], double w[3], Complex Q[3][3],
            const Options& options) noexcept
{
  if (options.method == Method::accurate) {
    return eigh_accurate_method(A, w, Q, options);
  }
  return eigh_other_method(A, w, Q, options);
}

}  // namespace torvelin
