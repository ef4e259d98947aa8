#include "reference_eigenvalues.h"

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/MPRealSupport>

namespace torvelin_measures {

namespace {
constexpr int reference_bits = 256;
}

std::array<long double, 3> reference_eigenvalues(
    const std::complex<double> A[3][3])
{
  // The default precision is per thread in a thread-safe MPFR build.
  mpfr::mpreal::set_default_prec(reference_bits);
  // A = X + iY is unitarily similar to the real symmetric [[X, -Y], [Y, X]],
  // which has every eigenvalue of A twice.  Doubles convert exactly.
  using Real6 = Eigen::Matrix<mpfr::mpreal, 6, 6>;
  Real6 embedding;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      const std::complex<double> entry =
          (i < j)    ? A[i][j]
          : (i == j) ? std::complex<double>(A[i][i].real(), 0.0)
                     : std::conj(A[j][i]);
      embedding(i, j) = entry.real();
      embedding(i + 3, j + 3) = entry.real();
      embedding(i, j + 3) = -entry.imag();
      embedding(i + 3, j) = entry.imag();
    }
  }
  const Eigen::SelfAdjointEigenSolver<Real6> solver(embedding,
                                                    Eigen::EigenvaluesOnly);
  const auto& values = solver.eigenvalues();  // ascending, in equal pairs
  std::array<long double, 3> result{};
  for (int k = 0; k < 3; k++) {
    result[k] = values(2 * k).toLDouble();
  }
  return result;
}

}  // namespace torvelin_measures
