// eigvalsh: eigenvalues of one 3x3 Hermitian matrix.
//
// The accurate method is in accurate_routes.cpp; the raw methods call
// zheevc3, zheevh3 or zheevq3, with power-of-two scaling outside
// [2^-160, 2^160].  Then the stable ascending sort and the status.
#include "torvelin_solve.h"

#include "accurate_routes.h"
#include "ascending_order.h"
#include "matrix_scaling.h"
#include "solution_fixups.h"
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

// As for eigh: the accurate method's guard fails on non-finite input it
// reads, so the input is scanned only where the result is not ok or not
// finite (and the imaginary diagonal, which it does not read, first).
Status eigvalsh_accurate_method(const Complex A[3][3], double w[3],
                                const Options& options)
{
  const double diagonal_imaginary[3] = {A[0][0].imag(), A[1][1].imag(),
                                        A[2][2].imag()};
  internal::Route route = internal::Route::multiple_of_identity;
  const Status status = internal::all_finite(diagonal_imaginary, 3)
                            ? internal::eigvalsh_accurate(A, w, route)
                            : Status::non_finite_input;
  const bool values_finite = internal::all_finite(w, 3);
  // The multiple-of-identity shortcut calls no routine and checks nothing,
  // and the largest-magnitude tests skip NaN: that route is scanned too.
  const bool checked = status == Status::ok && values_finite
                       && route != internal::Route::multiple_of_identity;
  if (!checked && !internal::upper_triangle_is_finite(A)) {
    internal::fill_nan(w, 3);
    return Status::non_finite_input;
  }
  if (options.sort) {
    internal::sort_ascending(w, nullptr);
  }
  return status == Status::ok && !values_finite ? Status::non_finite_result
                                                : status;
}

}  // namespace

Status eigvalsh(const Complex A[3][3], double w[3],
                const Options& options) noexcept
{
  const Method method = options.method;
  if (method == Method::accurate) {
    return eigvalsh_accurate_method(A, w, options);
  }
  if (method != Method::hybrid && method != Method::ql
      && method != Method::analytic) {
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

}  // namespace torvelin
