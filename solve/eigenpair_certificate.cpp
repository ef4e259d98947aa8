// Certificate of a closed-form eigen-decomposition of a 3x3 Hermitian
// matrix of unit size: the residual of every column, and as much of
// Q^H Q - I as needs checking.
//
// Method
//   Column 2 is conj(q0 x q1).  For unit q0, q1 the Lagrange identity gives
//   |q2|^2 = |q0|^2 |q1|^2 - |q0^H q1|^2, and q2 is orthogonal to q0 and q1
//   up to the rounding of the cross product (a few ulp), so Q is unitary to
//   a few ulp once |q_k|^2 - 1 (k = 0, 1) and q0^H q1 are small.  The
//   lengths need no check: the closed form multiplies each vector v by
//   sqrt(1/|v|^2) of its own computed squared length, finite and positive
//   when it accepts, which leaves |q_k|^2 within 6 ulp of 1.  The inner
//   product is checked, and the residuals r_k = C q_k - w_k q_k are formed
//   for all three columns, columns 0 and 1 side by side in the lanes of a
//   vector.
//
// Limits
//   Residual: 16 ulp times size, size = min(1, |A|_max in the units of C)
//   for the shifted C, |A|_max for a matrix solved as given (then C = A and
//   the shift's rounding below is absent).
//   Back in the units of A, with the rounding of the shifted diagonal (half
//   an ulp of C's entries) and of the shifted-back eigenvalues (half an ulp
//   of |lambda| <= 3 |A|_max), each column's residual stays within
//   16 + 0.5 + 1.5 + the check's own rounding (below 4) = 22 ulp of
//   |A|_max, inside the 8 n ulp = 24 ulp per column that Eigen's tests ask
//   of an eigensolver, and every eigenvalue within 16 ulp of |A|_2 of the
//   exact one: LAPACK's eigenvalue ratio stays far below 50.  With size
//   capped at 1 the residual is also never looser than 16 ulp of C, which
//   keeps the accuracy of spectra clustered far from zero that the shift
//   exists for.  Measured (docs/accuracy.md): worst column residuals of
//   about 5.4 n ulp |A|_max, and 0.8% (uniform complex) and 5% (uniform
//   real) of matrices sent to QL; 12 ulp sent 1.3% and 7%.
//   Inner product: 16 ulp, as LAPACK's orthogonality ratio (at most about
//   45 ulp in a column sum, ratio 15) needs.
//
// Accuracy of the check itself
//   Every quantity is a sum of at most nine products of numbers below 4
//   size in magnitude, so its rounding error is a few ulp of size.
#include "internal/eigenpair_certificate.h"

#include <cmath>

namespace torvelin::internal {
namespace {

using Complex = std::complex<double>;

inline Complex conj_times(Complex x, Complex y)  // conj(x) y, finite operands
{
  return {x.real() * y.real() + x.imag() * y.imag(),
          x.real() * y.imag() - x.imag() * y.real()};
}

constexpr double ulp = 0x1p-52;
constexpr double residual_limit = 16 * ulp;
constexpr double inner_product_limit = 16 * ulp;

// Two columns side by side: lane l belongs to column columns[l].  Each
// lane is rounded as the scalar operation would be (no fused operations on
// the baseline target), and the compiler issues one packed instruction for
// both.
typedef double Pair __attribute__((vector_size(16)));

// Returned in a register on the baseline target.

// |C q_k - w_k q_k|^2 for the columns k = first, second of Q, C Hermitian
// from its upper triangle.
inline Pair squared_residuals(const Complex C[3][3], const Complex Q[3][3],
                              const double w[3], int first, int second)
{
  const Pair q0re = {Q[0][first].real(), Q[0][second].real()},
             q0im = {Q[0][first].imag(), Q[0][second].imag()};
  const Pair q1re = {Q[1][first].real(), Q[1][second].real()},
             q1im = {Q[1][first].imag(), Q[1][second].imag()};
  const Pair q2re = {Q[2][first].real(), Q[2][second].real()},
             q2im = {Q[2][first].imag(), Q[2][second].imag()};
  const Pair lambda = {w[first], w[second]};
  const double c01re = C[0][1].real(), c01im = C[0][1].imag();
  const double c02re = C[0][2].real(), c02im = C[0][2].imag();
  const double c12re = C[1][2].real(), c12im = C[1][2].imag();
  const Pair d0 = C[0][0].real() - lambda;
  const Pair d1 = C[1][1].real() - lambda;
  const Pair d2 = C[2][2].real() - lambda;

  // r0 = (c00 - w) q0 + c01 q1 + c02 q2
  const Pair r0re = (d0 * q0re + (c01re * q1re - c01im * q1im))
                    + (c02re * q2re - c02im * q2im);
  const Pair r0im = (d0 * q0im + (c01re * q1im + c01im * q1re))
                    + (c02re * q2im + c02im * q2re);
  // r1 = conj(c01) q0 + (c11 - w) q1 + c12 q2
  const Pair r1re = ((c01re * q0re + c01im * q0im) + d1 * q1re)
                    + (c12re * q2re - c12im * q2im);
  const Pair r1im = ((c01re * q0im - c01im * q0re) + d1 * q1im)
                    + (c12re * q2im + c12im * q2re);
  // r2 = conj(c02) q0 + conj(c12) q1 + (c22 - w) q2
  const Pair r2re =
      ((c02re * q0re + c02im * q0im) + (c12re * q1re + c12im * q1im))
      + d2 * q2re;
  const Pair r2im =
      ((c02re * q0im - c02im * q0re) + (c12re * q1im - c12im * q1re))
      + d2 * q2im;

  return ((r0re * r0re + r0im * r0im) + (r1re * r1re + r1im * r1im))
         + (r2re * r2re + r2im * r2im);
}

}  // namespace

bool certify_eigenpairs(const Complex C[3][3], const Complex Q[3][3],
                        const double w[3], double size)
{
  const Pair residual01 = squared_residuals(C, Q, w, 0, 1);
  const Pair residual2 = squared_residuals(C, Q, w, 2, 2);
  const Complex inner_product =
      (conj_times(Q[0][0], Q[0][1]) + conj_times(Q[1][0], Q[1][1]))
      + conj_times(Q[2][0], Q[2][1]);

  const double limit = residual_limit * size;
  const double squared_limit = limit * limit;
  // Written so that NaN anywhere fails: every comparison is "within".  The
  // non-short-circuit & computes them all, one branch instead of four.
  return (std::norm(inner_product) <= inner_product_limit * inner_product_limit)
         & (residual01[0] <= squared_limit) & (residual01[1] <= squared_limit)
         & (residual2[0] <= squared_limit);
}

}  // namespace torvelin::internal
