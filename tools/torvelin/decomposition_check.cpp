#include "decomposition_check.h"

#include "matrix_scaling.h"

#include <cmath>
#include <limits>

namespace torvelin_tool {
namespace {

using Complex = std::complex<double>;

constexpr double unit = std::numeric_limits<double>::epsilon();  // 2^-52

double squared_modulus(Complex z)
{
  return z.real() * z.real() + z.imag() * z.imag();
}

}  // namespace

CheckResult check_decomposition(const Complex matrix[3][3], Method method,
                                const Solution& solution)
{
  // Both measures are invariant under scaling A and the eigenvalues by a
  // power of two; scaling the largest entry into [0.5, 1) keeps the squares
  // of the Frobenius norms from overflowing or underflowing.
  const double largest = torvelin_support::largest_upper_magnitude(matrix);
  int exponent = 0;
  if (largest > 0.0 && std::isfinite(largest)) {
    std::frexp(largest, &exponent);
    exponent = -exponent;
  }

  Complex hermitian[3][3];
  for (int i = 0; i < 3; i++) {
    hermitian[i][i] = std::ldexp(matrix[i][i].real(), exponent);
    for (int j = i + 1; j < 3; j++) {
      hermitian[i][j] = Complex(std::ldexp(matrix[i][j].real(), exponent),
                                std::ldexp(matrix[i][j].imag(), exponent));
      hermitian[j][i] = std::conj(hermitian[i][j]);
    }
  }

  // The matrix Q is multiplied with from the right: diag(w) or T.
  double right[3][3] = {};
  for (int k = 0; k < 3; k++) {
    right[k][k] = std::ldexp(solution.values[k], exponent);
  }
  if (method == Method::tridiagonal) {
    right[0][1] = right[1][0] = std::ldexp(solution.offdiagonal[0], exponent);
    right[1][2] = right[2][1] = std::ldexp(solution.offdiagonal[1], exponent);
  }

  const auto& q = solution.vectors;
  double residual_squared = 0.0;
  double orthogonality_squared = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Complex residual = 0.0;
      Complex gram = i == j ? -1.0 : 0.0;
      for (int k = 0; k < 3; k++) {
        residual += hermitian[i][k] * q[k][j] - q[i][k] * right[k][j];
        gram += std::conj(q[k][i]) * q[k][j];
      }
      residual_squared += squared_modulus(residual);
      orthogonality_squared += squared_modulus(gram);
    }
  }

  CheckResult result;
  const double scaled_largest = std::ldexp(largest, exponent);
  const double residual = std::sqrt(residual_squared);
  result.residual = residual == 0.0 ? 0.0 : residual / (unit * scaled_largest);
  result.orthogonality = std::sqrt(orthogonality_squared) / unit;
  return result;
}

}  // namespace torvelin_tool
