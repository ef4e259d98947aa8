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
    if constexpr (W == 1) {
      // One lane: the three comparisons as branches (a one-lane mask lives
      // in a general-purpose register, where each comparison combined into
      // it costs a flag, a negation and an and).
      const bool separated = L::absolute(d01 * d02)[0] >= limit[0]
                             && L::absolute(d01 * d12)[0] >= limit[0]
                             && L::absolute(d02 * d12)[0] >= limit[0];
      return Mask{separated ? -1L : 0L};
    }
    return (L::absolute(d01 * d02) >= limit) & (L::absolute(d01 * d12) >= limit)
           & (L::absolute(d02 * d12) >= limit);
  }

  // |C q - lambda q|^2 for the unit column q = (x, y, z), C Hermitian with
  // the entries of c (each a Value, or a double for every lane); zi the
  // imaginary part of the third entry.  One expression for every type of
  // lane, so that each lane's value is the same.
  template <class Entries_, class V, class I>
  [[gnu::always_inline]] static V squared_residual_of(
      const Entries_& c, V xr, I xi, V yr, I yi, V z, I zi, V lambda)
  {
    const V d0 = c.a - lambda;
    const V d1 = c.b - lambda;
    const V d2 = c.c - lambda;
    // r0 = (c00 - w) q0 + c01 q1 + c02 q2
    const V r0_real = (d0 * xr + (c.d_real * yr - c.d_imag * yi))
                      + (c.f_real * z - c.f_imag * zi);
    const auto r0_imag = (d0 * xi + (c.d_real * yi + c.d_imag * yr))
                         + (c.f_real * zi + c.f_imag * z);
    // r1 = conj(c01) q0 + (c11 - w) q1 + c12 q2
    const V r1_real = ((c.d_real * xr + c.d_imag * xi) + d1 * yr)
                      + (c.e_real * z - c.e_imag * zi);
    const auto r1_imag = ((c.d_real * xi - c.d_imag * xr) + d1 * yi)
                         + (c.e_real * zi + c.e_imag * z);
    // r2 = conj(c02) q0 + conj(c12) q1 + (c22 - w) q2
    const V r2_real =
        ((c.f_real * xr + c.f_imag * xi) + (c.e_real * yr + c.e_imag * yi))
        + d2 * z;
    const auto r2_imag =
        ((c.f_real * xi - c.f_imag * xr) + (c.e_real * yi - c.e_imag * yr))
        + d2 * zi;
    return ((r0_real * r0_real + r0_imag * r0_imag)
            + (r1_real * r1_real + r1_imag * r1_imag))
           + (r2_real * r2_real + r2_imag * r2_imag);
  }

  static Value squared_residual(const Matrix& C, const Column& q,
                                Imaginary z_imag, Value lambda)
  {
    return squared_residual_of(C, q.x_real, q.x_imag, q.y_real, q.y_imag,
                               q.z, z_imag, lambda);
  }

  // The entries of a one-lane C as doubles.
  struct OneMatrix {
    double a, b, c, d_real, d_imag, e_real, e_imag, f_real, f_imag;
  };

  // The squared residuals of the columns first, first + 1, ... of a
  // one-lane Q, one per lane of Vector; lanes past column 2 repeat it,
  // their residuals unread (zero lanes there cost a register-to-register
  // vmovq each, which valgrind 3.19 does not decode: callgrind's counts of
  // eigh stopped at it).
  template <class Vector>
  [[gnu::always_inline]] static Vector residuals_of_one(
      const OneMatrix& entries, const Decomposition& Q, const Value w[3],
      int first)
  {
    constexpr int lanes = sizeof(Vector) / sizeof(double);
    const Column* columns[3] = {&Q.q0, &Q.q1, &Q.q2};
    Vector x_real, x_imag, y_real, y_imag, z, z_imag, lambda;
    for (int lane = 0; lane < lanes; lane++) {
      const int column = first + lane < 3 ? first + lane : 2;
      const Column& q = *columns[column];
      x_real[lane] = q.x_real[0];
      x_imag[lane] = q.x_imag[0];
      y_real[lane] = q.y_real[0];
      y_imag[lane] = q.y_imag[0];
      z[lane] = q.z[0];
      z_imag[lane] = column == 2 ? Q.q2_z_imag[0] : 0.0;
      lambda[lane] = w[column][0];
    }
    return squared_residual_of(entries, x_real, x_imag, y_real, y_imag, z,
                               z_imag, lambda);
  }

  // At one lane, the three columns' residuals side by side in the lanes of
  // vectors (four doubles with AVX, two and two without): the same
  // operations on each column as squared_residual, so the same values and
  // decisions, in about a third of the instructions.
  static Mask certificate_of_one(const Matrix& C, const Decomposition& Q,
                                 const Value w[3], Value size)
  {
    const OneMatrix entries = {C.a[0],      C.b[0],      C.c[0],
                               C.d_real[0], C.d_imag[0], C.e_real[0],
                               C.e_imag[0], C.f_real[0], C.f_imag[0]};
    double residuals[3];
#ifdef __AVX__
    typedef double Four __attribute__((vector_size(32)));
    const Four all = residuals_of_one<Four>(entries, Q, w, 0);
    for (int k = 0; k < 3; k++) {
      residuals[k] = all[k];
    }
#else
    typedef double Two __attribute__((vector_size(16)));
    const Two first = residuals_of_one<Two>(entries, Q, w, 0);
    const Two last = residuals_of_one<Two>(entries, Q, w, 2);
    residuals[0] = first[0];
    residuals[1] = first[1];
    residuals[2] = last[0];
#endif
    const double limit = residual_limit * size[0];
    const double squared_limit = limit * limit;
    const bool certified = (Q.squared_inner[0] <= squared_inner_product_limit)
                           & (residuals[0] <= squared_limit)
                           & (residuals[1] <= squared_limit)
                           & (residuals[2] <= squared_limit);
    return Mask{certified ? -1L : 0L};
  }

  // The certificate of the decomposition Q of C with eigenvalues w, the
  // residual judged against size.
  static Mask certificate(const Matrix& C, const Decomposition& Q,
                          const Value w[3], Value size)
  {
    if constexpr (W == 1 && !Entries::real) {
      return certificate_of_one(C, Q, w, size);
    }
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
