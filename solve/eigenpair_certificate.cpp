// Certificate of an eigen-decomposition of a 3x3 Hermitian matrix of unit
// size, at a third of the cost of forming C Q - Q W and Q^H Q - I in full.
//
// Method
//   Column 2 is recomputed as q2 = conj(q0 x q1).  For unit q0, q1 the
//   Lagrange identity gives |q2|^2 = 1 - |q0^H q1|^2, and q2 is orthogonal
//   to q0 and q1 up to the rounding of the cross product (a few ulp), so
//   Q is unitary to a few ulp once |q_k|^2 - 1 and q0^H q1 are small:
//   those three numbers are all of Q^H Q - I that needs checking.
//   The residual of q2 follows from those of q0 and q1.  Expanding C q2 in
//   the nearly orthonormal basis Q, its component along q_k (k = 0, 1) is
//   q_k^H C q2 = (C q_k)^H q2 = w_k q_k^H q2 + r_k^H q2, at most
//   |w_k| |q_k^H q2| + |r_k|, and its component along q2 is the Rayleigh
//   quotient rho2 = trace(Q^H C Q) - rho0 - rho1 = trace C - w0 - w1
//   - q0^H r0 - q1^H r1 (plus the small non-unitarity of Q).  So
//     |C q2 - w2 q2| <= 2 (|r0| + |r1|) + |w0 + w1 + w2 - trace C| + O(ulp),
//   and the checks below bound every entry of C Q - Q W and Q^H Q - I.
//   On the closed-form route of zheevh3 the recomputed column is the one
//   the routine wrote (same products in the same grouping); after zheevq3
//   it differs from the routine's by a unit factor at most.
//
// Accuracy of the check itself
//   Every quantity is a sum of at most four products of numbers below 4 in
//   magnitude, so its rounding error is below 2^-48 (16 ulp) in the worst
//   case and a few ulp in practice; the limits below leave room for it
//   within the acceptance bound the callers state (50 in LAPACK's units).
#include "eigenpair_certificate.h"

#include <cmath>

namespace torvelin::internal {
namespace {

using Complex = std::complex<double>;

// The plain product (ac - bd) + (ad + bc)i.  For finite operands it is
// what std::complex's operator* gives, without the call into the compiler
// runtime that handles infinities and NaN; the certificate fails on those
// anyway.
inline Complex times(Complex x, Complex y)
{
  return {x.real() * y.real() - x.imag() * y.imag(),
          x.real() * y.imag() + x.imag() * y.real()};
}

inline Complex conj_times(Complex x, Complex y)  // conj(x) y
{
  return {x.real() * y.real() + x.imag() * y.imag(),
          x.real() * y.imag() - x.imag() * y.real()};
}

constexpr double ulp = 0x1p-52;
// 16 ulp of residual bounds the eigenvalue errors by about 16 ulp of C's
// size, at most 32 ulp relative to its largest eigenvalue (C's largest
// entry is at least 0.5): within LAPACK's 50 with room for the rounding of
// the check itself.  At 32 ulp the worst measured eigenvalue error of close
// pairs came to 44; at 16 it is 16, for fallback rates of 0.5% (complex)
// and 4% (real uniform matrices) instead of 0.15% and 2%.
constexpr double residual_limit = 16 * ulp;
constexpr double length_limit = 16 * ulp;
constexpr double inner_product_limit = 16 * ulp;
constexpr double trace_limit = 32 * ulp;

// Columns 0 and 1 side by side: lane k of a Pair belongs to column k.
// Each lane is rounded as the scalar operation would be (no fused
// operations on the baseline target), and the compiler issues one packed
// instruction for both columns.
typedef double Pair __attribute__((vector_size(16)));

// |C q_k - w_k q_k|^2 and |q_k|^2 for k = 0, 1, C Hermitian from its upper
// triangle.
void residuals_and_lengths(const Complex C[3][3], const Complex Q[3][3],
                           const double w[3], Pair& squared_residual,
                           Pair& squared_length)
{
  const Pair q0re = {Q[0][0].real(), Q[0][1].real()},
             q0im = {Q[0][0].imag(), Q[0][1].imag()};
  const Pair q1re = {Q[1][0].real(), Q[1][1].real()},
             q1im = {Q[1][0].imag(), Q[1][1].imag()};
  const Pair q2re = {Q[2][0].real(), Q[2][1].real()},
             q2im = {Q[2][0].imag(), Q[2][1].imag()};
  const Pair lambda = {w[0], w[1]};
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

  squared_residual = ((r0re * r0re + r0im * r0im) + (r1re * r1re + r1im * r1im))
                     + (r2re * r2re + r2im * r2im);
  squared_length = ((q0re * q0re + q0im * q0im) + (q1re * q1re + q1im * q1im))
                   + (q2re * q2re + q2im * q2im);
}

}  // namespace

bool certify_eigenpairs(const Complex C[3][3], Complex Q[3][3],
                        const double w[3])
{
  // conj(q0 x q1), the third column zheevh3 forms.
  Q[0][2] = std::conj(times(Q[1][0], Q[2][1]) - times(Q[2][0], Q[1][1]));
  Q[1][2] = std::conj(times(Q[2][0], Q[0][1]) - times(Q[2][1], Q[0][0]));
  Q[2][2] = std::conj(times(Q[1][1], Q[0][0]) - times(Q[1][0], Q[0][1]));

  const Complex inner_product =
      (conj_times(Q[0][0], Q[0][1]) + conj_times(Q[1][0], Q[1][1]))
      + conj_times(Q[2][0], Q[2][1]);
  const double trace_error =
      ((w[0] + w[1]) + w[2])
      - ((C[0][0].real() + C[1][1].real()) + C[2][2].real());
  Pair residual;
  Pair length;
  residuals_and_lengths(C, Q, w, residual, length);
  // Written so that NaN anywhere fails: every comparison is "within".  The
  // non-short-circuit & computes them all, one branch instead of six.
  return (std::fabs(length[0] - 1.0) <= length_limit)
         & (std::fabs(length[1] - 1.0) <= length_limit)
         & (std::norm(inner_product)
            <= inner_product_limit * inner_product_limit)
         & (std::fabs(trace_error) <= trace_limit)
         & (residual[0] <= residual_limit * residual_limit)
         & (residual[1] <= residual_limit * residual_limit);
}

}  // namespace torvelin::internal
