// tridiagonalize: A = Q T Q^H by zhetrd3, with power-of-two scaling
// outside [2^-160, 2^160] (d and e scaled back, Q invariant).
#include "torvelin_solve.h"

#include "internal/matrix_scaling.h"
#include "zhetrd3.h"

namespace torvelin {

using internal::Complex;

Status tridiagonalize(const Complex A[3][3], double d[3], double e[2],
                      Complex Q[3][3], const Options& options) noexcept
{
  const int exponent = options.scale ? internal::window_exponent(A) : 0;
  if (exponent == 0) {
    zhetrd3(const_cast<Complex(*)[3]>(A), Q, d, e);  // A is never written
  } else {
    internal::MatrixStorage scaled;
    internal::copy_scaled_upper(A, exponent, scaled.matrix());
    zhetrd3(scaled.matrix(), Q, d, e);
    internal::scale_values(d, 3, -exponent);
    internal::scale_values(e, 2, -exponent);
  }
  if (!internal::upper_triangle_is_finite(A)) {
    return Status::non_finite_input;
  }
  if (!(internal::all_finite(d, 3) && internal::all_finite(e, 2)
        && internal::all_finite(reinterpret_cast<double*>(Q), 18))) {
    return Status::non_finite_result;
  }
  return Status::ok;
}

}  // namespace torvelin
