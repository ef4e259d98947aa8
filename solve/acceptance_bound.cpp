// LAPACK's residual and orthogonality ratios of an eigen-decomposition,
// for the results of the accurate methods' QL route (the fallback of the
// closed forms, graded matrices: every matrix of a clustered spectrum).
//
// Method
//   B, R = B - Q diag(w) Q^H and G = I - Q^H Q are Hermitian: their upper
//   triangles are formed (six entries each) and the lower ones mirrored in
//   the column sums.  A first pass bounds every modulus by |re| + |im|, at
//   most sqrt(2) too large, and halves the residual's limit to make up for
//   both the residual and the norm of B being so bounded: a result that
//   passes it passes the exact check, which takes square roots and runs
//   only otherwise.  The decisions are those of the exact check.
#include "internal/acceptance_bound.h"

#include "internal/matrix_scaling.h"

#include <cmath>

namespace torvelin::internal {
namespace {

constexpr double ulp = 0x1p-52;
constexpr int order = 3;
// LAPACK's threshold, and the largest rounding error of the check itself in
// the same units.
constexpr double acceptance_threshold = 50.0;
constexpr double check_rounding = 6.0;

// The plain product (ac - bd) + (ad + bc)i: for finite operands what
// std::complex's operator* gives, without its call into the compiler
// runtime for infinities and NaN, which fail the check anyway.
inline Complex times(Complex x, Complex y)
{
  return {x.real() * y.real() - x.imag() * y.imag(),
          x.real() * y.imag() + x.imag() * y.real()};
}

struct Modulus {
  double operator()(Complex z) const
  {
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
  }
};

// |z| <= |re| + |im| <= sqrt(2) |z|, without a square root.
struct ModulusBound {
  double operator()(Complex z) const
  {
    return std::fabs(z.real()) + std::fabs(z.imag());
  }
};

// Entry (i, j), i <= j, of a Hermitian matrix given by its upper triangle
// is element upper_index[i][j]; (j, i) has the same modulus.
constexpr int upper_index[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

struct CheckedMatrices {
  Complex B[6];  // 2^exponent A, its diagonal real
  Complex R[6];  // B - Q diag(w) Q^H
  Complex G[6];  // I - Q^H Q
};

void form(const Complex A[3][3], int exponent, const Complex Q[3][3],
          const double w[3], CheckedMatrices& M)
{
  Complex weighted[3][3];  // Q diag(w)
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) {
      weighted[i][k] = Complex(w[k] * Q[i][k].real(), w[k] * Q[i][k].imag());
    }
  }
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      const int n = upper_index[i][j];
      const double imaginary = i == j ? 0.0 : A[i][j].imag();
      M.B[n] = Complex(scale_by_power_of_two(A[i][j].real(), exponent),
                       scale_by_power_of_two(imaginary, exponent));
      Complex decomposition = 0.0;  // (Q diag(w) Q^H)_ij
      Complex gram = 0.0;           // (Q^H Q)_ij
      for (int k = 0; k < 3; k++) {
        decomposition += times(weighted[i][k], std::conj(Q[j][k]));
        gram += times(std::conj(Q[k][i]), Q[k][j]);
      }
      M.R[n] = M.B[n] - decomposition;
      M.G[n] = (i == j ? 1.0 : 0.0) - gram;
    }
  }
}

// The largest column sum of size(x_ij) over the Hermitian X given by its
// upper triangle; NaN if any entry is NaN.
template <class Size>
double hermitian_one_norm(const Complex X[6], Size size)
{
  double moduli[6];
  for (int n = 0; n < 6; n++) {
    moduli[n] = size(X[n]);
  }
  double largest = 0.0;
  for (int j = 0; j < 3; j++) {
    const double sum = (moduli[upper_index[0][j]] + moduli[upper_index[1][j]])
                       + moduli[upper_index[2][j]];
    largest = (sum > largest || std::isnan(sum)) ? sum : largest;
  }
  return largest;
}

}  // namespace

bool meets_acceptance_bound(const Complex A[3][3], int exponent,
                            const Complex Q[3][3], const double w[3])
{
  const double limit = (acceptance_threshold + check_rounding) * order * ulp;
  CheckedMatrices M;
  form(A, exponent, Q, w, M);
  if (hermitian_one_norm(M.R, ModulusBound())
          < limit * (hermitian_one_norm(M.B, ModulusBound()) * 0.5)
      && hermitian_one_norm(M.G, ModulusBound()) < limit) {
    return true;
  }
  // Written so that NaN fails.
  return hermitian_one_norm(M.R, Modulus())
             < limit * hermitian_one_norm(M.B, Modulus())
         && hermitian_one_norm(M.G, Modulus()) < limit;
}

}  // namespace torvelin::internal
