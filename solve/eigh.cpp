// eigh: eigenvalues and eigenvectors of one 3x3 Hermitian matrix.
//
// The accurate method is in accurate_routes.cpp; the raw methods call
// zheevh3 or zheevq3, with power-of-two scaling outside [2^-160, 2^160].
// Then, for every method: the stable ascending sort, the canonical phase,
// and the status.
#include "torvelin_solve.h"

#include "accurate_routes.h"
#include "ascending_order.h"
#include "matrix_scaling.h"
#include "solution_fixups.h"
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

// The accurate method reads the real diagonal and both parts of the
// off-diagonal entries, and a non-finite one among them makes its check
// fail (NaN or infinity reaches the residual), so a certified result needs
// no scan of the input: only the imaginary parts of the diagonal, which it
// does not read, are tested first, and the whole input where the result is
// not ok or not finite.
Status eigh_accurate_method(const Complex A[3][3], double w[3], Complex Q[3][3],
                            const Options& options)
{
  const double diagonal_imaginary[3] = {A[0][0].imag(), A[1][1].imag(),
                                        A[2][2].imag()};
  internal::Route route = internal::Route::multiple_of_identity;
  const Status status = internal::all_finite(diagonal_imaginary, 3)
                            ? internal::eigh_accurate(A, w, Q, route)
                            : Status::non_finite_input;
  const bool values_finite =
      internal::all_finite(w, 3);  // a certified Q is finite
  // The multiple-of-identity shortcut calls no routine and checks nothing,
  // and the largest-magnitude tests skip NaN: that route is scanned too.
  const bool checked = status == Status::ok && values_finite
                       && route != internal::Route::multiple_of_identity;
  if (!checked && !internal::upper_triangle_is_finite(A)) {
    internal::fill_nan(w, 3);
    internal::fill_nan(Q);
    return Status::non_finite_input;
  }
  if (options.sort) {
    internal::sort_ascending(w, Q);
  }
  if (options.canonical_phase) {
    internal::make_phase_canonical(Q);
  }
  return status == Status::ok && !values_finite ? Status::non_finite_result
                                                : status;
}

}  // namespace

Status eigh(const Complex A[3][3], double w[3], Complex Q[3][3],
            const Options& options) noexcept
{
  const Method method = options.method;
  if (method == Method::accurate) {
    return eigh_accurate_method(A, w, Q, options);
  }
  if (method != Method::hybrid && method != Method::ql) {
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

}  // namespace torvelin
