// The accurate methods: the closed forms on the shifted, scaled matrix,
// each behind its own guard, with zheevq3 behind both.
//
// eigh
//   zheevh3 on the shifted matrix C (shifted_matrix.h), its result checked
//   by residual and orthogonality (eigenpair_certificate.cpp).  Where the
//   check fails, zheevq3 solves C instead, and its result is checked the
//   same way (Status::inaccurate if that fails too, which has not been
//   observed).  zheevh3's own fallback to zheevq3 needs no special case:
//   its result is checked like any other.
//
// eigvalsh
//   zheevc3 on C, unless the computed eigenvalues lie too close together.
//   The cubic's roots come from rounded coefficients: an error delta in
//   the coefficients moves the root lambda_k by about delta / |p'(lambda_k)|,
//   p'(lambda_k) = prod_{j != k} (lambda_k - lambda_j).  On C, of unit size
//   and with a trace near zero, the coefficients carry errors of a few ulp,
//   so |p'| >= 1/4 at every computed root keeps the eigenvalue errors near
//   16 ulp (measured: at most 15.8 ulp over 2e5 uniform matrices, 13.3 ulp
//   over 1e5 nearly degenerate ones with |p'| >= 1/4).  Closer roots go to
//   zheevq3, checked as for eigh.
//
// Special cases
//   C = 0 (A = c I, the zero matrix included): w = (c, c, c), Q = I.
#include "accurate_routes.h"

#include "eigenpair_certificate.h"
#include "shifted_matrix.h"
#include "solution_fixups.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"

#include <cmath>

namespace torvelin::internal {
namespace {

// Below this |p'(lambda_k)| the cubic's root lambda_k is not trusted.
constexpr double smallest_trusted_derivative = 0.25;

bool roots_are_separated(const double w[3])
{
  const double d01 = w[0] - w[1];
  const double d02 = w[0] - w[2];
  const double d12 = w[1] - w[2];
  // NaN fails every comparison.
  return std::fabs(d01 * d02) >= smallest_trusted_derivative
         && std::fabs(d01 * d12) >= smallest_trusted_derivative
         && std::fabs(d02 * d12) >= smallest_trusted_derivative;
}

// A's imaginary diagonal, which the accurate methods do not read (the
// diagonal of a Hermitian matrix is real) but which must be finite.
bool diagonal_imaginary_is_finite(const Complex A[3][3])
{
  const double parts[3] = {A[0][0].imag(), A[1][1].imag(), A[2][2].imag()};
  return all_finite(parts, 3);
}

// The status of a solve, given the route's: non_finite_input (with NaN
// outputs) for non-finite input, non_finite_result for eigenvalues beyond
// the range.  The methods read the real diagonal and both parts of the
// off-diagonal entries, and a non-finite one among them makes the guard
// fail (NaN or infinity reaches the residual or the root test), so an ok
// result with finite eigenvalues needs no scan of the input; the
// multiple-of-identity shortcut does, since it checks nothing and the
// largest-magnitude tests skip NaN.
Status final_status(const Complex A[3][3], Status status, double w[3],
                    Complex (*Q)[3], Route route)
{
  const bool values_finite = all_finite(w, 3);  // a certified Q is finite
  const bool proven_finite = status == Status::ok && values_finite
                             && route != Route::multiple_of_identity;
  if (!proven_finite && !upper_triangle_is_finite(A)) {
    fill_nan(w, 3);
    if (Q != nullptr) {
      fill_nan(Q);
    }
    return Status::non_finite_input;
  }
  return status == Status::ok && !values_finite ? Status::non_finite_result
                                                : status;
}

// zheevq3 on C, checked.
Status checked_ql(ShiftedMatrix& S, double w[3], Complex Q[3][3])
{
  if (zheevq3(S.C(), Q, w) != 0) {
    return Status::iteration_limit;
  }
  return certify_eigenpairs(S.C(), Q, w) ? Status::ok : Status::inaccurate;
}

}  // namespace

Status eigh_accurate(const Complex A[3][3], double w[3], Complex Q[3][3],
                     Route& route)
{
  route = Route::multiple_of_identity;
  if (!diagonal_imaginary_is_finite(A)) {
    return final_status(A, Status::non_finite_input, w, Q, route);
  }
  ShiftedMatrix S;
  shift_and_scale(A, S);
  Status status = Status::ok;
  if (S.is_zero) {
    route = Route::multiple_of_identity;
    w[0] = w[1] = w[2] = 0.0;
    set_identity(Q);
  } else if (zheevh3(S.C(), Q, w) == 0 && certify_eigenpairs(S.C(), Q, w)) {
    route = Route::closed_form;
  } else {
    route = Route::ql_fallback;
    status = checked_ql(S, w, Q);
  }
  unshift_values(S, w);
  return final_status(A, status, w, Q, route);
}

Status eigvalsh_accurate(const Complex A[3][3], double w[3], Route& route)
{
  route = Route::multiple_of_identity;
  if (!diagonal_imaginary_is_finite(A)) {
    return final_status(A, Status::non_finite_input, w, nullptr, route);
  }
  ShiftedMatrix S;
  shift_and_scale(A, S);
  Status status = Status::ok;
  if (S.is_zero) {
    route = Route::multiple_of_identity;
    w[0] = w[1] = w[2] = 0.0;
  } else {
    zheevc3(S.C(), w);
    if (roots_are_separated(w)) {
      route = Route::closed_form;
    } else {
      route = Route::ql_fallback;
      MatrixStorage Q;
      status = checked_ql(S, w, Q.matrix());
    }
  }
  unshift_values(S, w);
  return final_status(A, status, w, nullptr, route);
}

}  // namespace torvelin::internal
