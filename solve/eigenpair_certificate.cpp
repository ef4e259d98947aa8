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
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

inline Complex conj_times(Complex x, Complex y)  // conj(x) y
{
  return {x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real()};
}

constexpr double ulp = 0x1p-52;
constexpr double residual_limit = 32 * ulp;
constexpr double length_limit = 16 * ulp;
constexpr double inner_product_limit = 16 * ulp;
constexpr double trace_limit = 32 * ulp;

// |C q - w q|^2 for column k of Q, C Hermitian from its upper triangle.
double squared_residual(const Complex C[3][3], const Complex Q[3][3], double w, int k)
{
  const Complex q0 = Q[0][k];
  const Complex q1 = Q[1][k];
  const Complex q2 = Q[2][k];
  const Complex r0 = ((C[0][0].real() - w) * q0 + times(C[0][1], q1)) + times(C[0][2], q2);
  const Complex r1 = (conj_times(C[0][1], q0) + (C[1][1].real() - w) * q1) + times(C[1][2], q2);
  const Complex r2 = (conj_times(C[0][2], q0) + conj_times(C[1][2], q1)) + (C[2][2].real() - w) * q2;
  return (std::norm(r0) + std::norm(r1)) + std::norm(r2);
}

double squared_length(const Complex Q[3][3], int k)
{
  return (std::norm(Q[0][k]) + std::norm(Q[1][k])) + std::norm(Q[2][k]);
}

}  // namespace

bool certify_eigenpairs(const Complex C[3][3], Complex Q[3][3], const double w[3])
{
  // conj(q0 x q1), the third column zheevh3 forms.
  Q[0][2] = std::conj(times(Q[1][0], Q[2][1]) - times(Q[2][0], Q[1][1]));
  Q[1][2] = std::conj(times(Q[2][0], Q[0][1]) - times(Q[2][1], Q[0][0]));
  Q[2][2] = std::conj(times(Q[1][1], Q[0][0]) - times(Q[1][0], Q[0][1]));

  const Complex inner_product =
      (conj_times(Q[0][0], Q[0][1]) + conj_times(Q[1][0], Q[1][1])) + conj_times(Q[2][0], Q[2][1]);
  const double trace_error =
      ((w[0] + w[1]) + w[2]) - ((C[0][0].real() + C[1][1].real()) + C[2][2].real());
  // Written so that NaN anywhere fails: every comparison is "within".
  return std::fabs(squared_length(Q, 0) - 1.0) <= length_limit
         && std::fabs(squared_length(Q, 1) - 1.0) <= length_limit
         && std::norm(inner_product) <= inner_product_limit * inner_product_limit
         && std::fabs(trace_error) <= trace_limit
         && squared_residual(C, Q, w[0], 0) <= residual_limit * residual_limit
         && squared_residual(C, Q, w[1], 1) <= residual_limit * residual_limit;
}

}  // namespace torvelin::internal
