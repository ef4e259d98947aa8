// eigvalsh: eigenvalues of one 3x3 Hermitian matrix.
//
// The accurate method is in accurate_routes.cpp; the raw methods call
// zheevc3, zheevh3 or zheevq3, with power-of-two scaling outside
// [2^-160, 2^160].  Then the stable ascending sort and the status.
#include "torvelin_solve.h"

#include "internal/accurate_routes.h"
#include "internal/ascending_order.h"
#include "internal/matrix_scaling.h"
#include "internal/solution_fixups.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"

namespace torvelin {
namespace {

using internal::Complex;

Status eigvalsh_raw(const Complex A[3][3], double w[3], const Options& options)
{
  const int exponent = options.scale ? internal::window_exponent(A) : 0;
  internal::MatrixStorage scaled;
  Complex(*matrix)[3] =
      const_cast<Complex(*)[3]>(A);  // never written by the routines
  if (exponent != 0) {
    internal::copy_scaled_upper(A, exponent, scaled.matrix());
    matrix = scaled.matrix();
  }
  int result = 0;
  if (options.method == Method::analytic) {
    result = zheevc3(matrix, w);
  } else {
    internal::MatrixStorage Q;
    result = options.method == Method::ql ? zheevq3(matrix, Q.matrix(), w)
                                          : zheevh3(matrix, Q.matrix(), w);
  }
  internal::scale_values(w, 3, -exponent);
  return result == 0 ? Status::ok : Status::iteration_limit;
}

// The accurate method, its status settled in accurate_routes.cpp; then
// the order.
Status eigvalsh_accurate_method(const Complex A[3][3], double w[3],
                                const Options& options)
{
  internal::Route route;
  const Status status =
      internal::solve_accurate(A, w, nullptr, route, options.sort);
  return status;
}

// Every method but the accurate one.  Out of line, so that the accurate
// method's calls keep a frame of their own size.
[[gnu::noinline]] Status eigvalsh_other_method(const Complex A[3][3],
                                               double w[3],
                                               const Options& options)
{
  const Method method = options.method;
  if (!eigvalsh_accepts(method)) {
    internal::fill_nan(w, 3);
    return Status::invalid_argument;
  }
  const Status status = eigvalsh_raw(A, w, options);
  if (options.sort) {
    internal::sort_ascending(w, nullptr);
  }
  if (!internal::upper_triangle_is_finite(A)) {
    return Status::non_finite_input;
  }
  if (status == Status::ok && !internal::all_finite(w, 3)) {
    return Status::non_finite_result;
  }
  return status;
}

}  // namespace

Status eigvalsh(const Complex A[3][3], double w[3],
                const Options& options) noexcept
{
  if (options.method == Method::accurate) {
    return eigvalsh_accurate_method(A, w, options);
  }
  return eigvalsh_other_method(A, w, options);
}

}  // namespace torvelin
