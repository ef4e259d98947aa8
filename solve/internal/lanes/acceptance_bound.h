// The lane twin of acceptance_bound.h: what a closed-form result on W lanes
// must meet to be returned, so that it keeps the bound that
// meets_acceptance_bound checks on QL's results.  eigh: the certificate of
// the decomposition; eigvalsh: the separation of the roots.
//
// Method
//   Certificate (eigh), on C (unit columns q0, q1 with real third entries;
//   q2 = conj(q0 x q1), the imaginary part of its third entry apart).
//   Column 2 is conj(q0 x q1).  For unit q0, q1 the Lagrange identity
//   gives |q2|^2 = |q0|^2 |q1|^2 - |q0^H q1|^2, and q2 is orthogonal to q0
//   and q1 up to the rounding of the cross product (a few ulp), so Q is
//   unitary to a few ulp once |q_k|^2 - 1 (k = 0, 1) and q0^H q1 are small.
//   The lengths need no check: the closed form multiplies each vector v by
//   sqrt(1/|v|^2) of its own computed squared length, finite and positive
//   when it accepts, which leaves |q_k|^2 within 6 ulp of 1.  The inner
//   product is checked, and the residuals C q_k - w_k q_k of all three
//   columns.
//   Root separation (eigvalsh): |p'(lambda_k)| >= s^2 / 4 at each root,
//   p'(lambda_k) = prod_{j != k} (lambda_k - lambda_j), s the size of C
//   (its largest entry as given, 1 for the shifted C); the reason is in
//   accurate_routes.cpp.
//
// Limits
//   Residual: 16 ulp times size, size = min(1, |A|_max in the units of
//   C) for the shifted C, |A|_max for a matrix solved as given (then
//   C = A and the shift's rounding below is absent).  Back in the units
//   of A, with the rounding of the shifted diagonal (half an ulp of C's
//   entries) and of the shifted-back eigenvalues (half an ulp of
//   |lambda| <= 3 |A|_max), each column's residual stays within
//   16 + 0.5 + 1.5 + the check's own rounding (below 4) = 22 ulp of
//   |A|_max, inside the 8 n ulp = 24 ulp per column that Eigen's tests
//   ask of an eigensolver, and every eigenvalue within 16 ulp of |A|_2
//   of the exact one: LAPACK's eigenvalue ratio stays far below 50.
//   With size capped at 1 the residual is also never looser than 16 ulp
//   of C, which keeps the accuracy of spectra clustered far from zero
//   that the shift exists for.  12 ulp sent 1.3% of uniform complex and
//   7% of uniform real matrices to QL, 16 sends about 0.8% and 5%.
//   Inner product: 16 ulp, as LAPACK's orthogonality ratio (at most
//   about 45 ulp in a column sum, ratio 15) needs.
//
// Accuracy of the checks themselves
//   Every quantity is a sum of at most nine products of numbers below 4
//   size in magnitude, so its rounding error is a few ulp of size.  Any
//   NaN fails: every comparison is "within".
//
// Real matrices (RealEntries, imaginary_parts.h): the residuals' imaginary
// parts are ZeroPart, and each residual takes its real products alone.
#ifndef TORVELIN_SOLVE_LANES_ACCEPTANCE_BOUND_H
#define TORVELIN_SOLVE_LANES_ACCEPTANCE_BOUND_H

#include "closed_form.h"
#include "lanes.h"
#include "shifted_matrix.h"

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct LaneAcceptance {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = typename Entries::Imaginary;
  using Matrix = typename ShiftedLanes<W, Entries>::Matrix;
  using Column = typename ClosedForm<W, Entries>::Column;
  using Decomposition = typename ClosedForm<W, Entries>::Decomposition;

  // The certificate's limits: 16 ulp (see Limits above).
  static constexpr double residual_limit = 16 * 0x1p-52;
  static constexpr double squared_inner_product_limit =
      (16 * 0x1p-52) * (16 * 0x1p-52);
  // eigvalsh's root separation (accurate_routes.cpp).
  static constexpr double smallest_trusted_derivative = 0.25;

  // eigvalsh's acceptance: |p'(lambda_k)| >= s^2 / 4 at every root.
  static Mask roots_are_separated(const Value w[3], Value size)
  {
    const Value d01 = w[0] - w[1];
    const Value d02 = w[0] - w[2];
    const Value d12 = w[1] - w[2];
    const Value limit = smallest_trusted_derivative * (size * size);
    return (L::absolute(d01 * d02) >= limit) & (L::absolute(d01 * d12) >= limit)
           & (L::absolute(d02 * d12) >= limit);
  }

  // |C q - lambda q|^2 for the unit column q, C Hermitian; z_imag the
  // imaginary part of the third entry.
  static Value squared_residual(const Matrix& C, const Column& q,
                                Imaginary z_imag, Value lambda)
  {
    const Value d0 = C.a - lambda;
    const Value d1 = C.b - lambda;
    const Value d2 = C.c - lambda;
    // r0 = (c00 - w) q0 + c01 q1 + c02 q2
    const Value r0_real =
        (d0 * q.x_real + (C.d_real * q.y_real - C.d_imag * q.y_imag))
        + (C.f_real * q.z - C.f_imag * z_imag);
    const Imaginary r0_imag =
        (d0 * q.x_imag + (C.d_real * q.y_imag + C.d_imag * q.y_real))
        + (C.f_real * z_imag + C.f_imag * q.z);
    // r1 = conj(c01) q0 + (c11 - w) q1 + c12 q2
    const Value r1_real =
        ((C.d_real * q.x_real + C.d_imag * q.x_imag) + d1 * q.y_real)
        + (C.e_real * q.z - C.e_imag * z_imag);
    const Imaginary r1_imag =
        ((C.d_real * q.x_imag - C.d_imag * q.x_real) + d1 * q.y_imag)
        + (C.e_real * z_imag + C.e_imag * q.z);
    // r2 = conj(c02) q0 + conj(c12) q1 + (c22 - w) q2
    const Value r2_real = ((C.f_real * q.x_real + C.f_imag * q.x_imag)
                           + (C.e_real * q.y_real + C.e_imag * q.y_imag))
                          + d2 * q.z;
    const Imaginary r2_imag = ((C.f_real * q.x_imag - C.f_imag * q.x_real)
                               + (C.e_real * q.y_imag - C.e_imag * q.y_real))
                              + d2 * z_imag;
    return ((r0_real * r0_real + r0_imag * r0_imag)
            + (r1_real * r1_real + r1_imag * r1_imag))
           + (r2_real * r2_real + r2_imag * r2_imag);
  }

  // The certificate of the decomposition Q of C with eigenvalues w, the
  // residual judged against size.
  static Mask certificate(const Matrix& C, const Decomposition& Q,
                          const Value w[3], Value size)
  {
    const Value limit = residual_limit * size;
    const Value squared_limit = limit * limit;
    const Imaginary zero = Entries::zero();
    return (Q.squared_inner <= squared_inner_product_limit)
           & (squared_residual(C, Q.q0, zero, w[0]) <= squared_limit)
           & (squared_residual(C, Q.q1, zero, w[1]) <= squared_limit)
           & (squared_residual(C, Q.q2, Q.q2_z_imag, w[2]) <= squared_limit);
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
