#include "reference_eigenvalues.h"

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/MPRealSupport>

namespace torvelin_accuracy {

namespace {
constexpr int reference_bits = 256;
}

std::array<long double, 3> reference_eigenvalues(const torvelin_bench::Matrix3& matrix)
{
  // The default precision is per thread in a thread-safe MPFR build.
  mpfr::mpreal::set_default_prec(reference_bits);
  // A = X + iY is unitarily similar to the real symmetric [[X, -Y], [Y, X]],
  // which has every eigenvalue of A twice.  Doubles convert exactly.
  using Real6 = Eigen::Matrix<mpfr::mpreal, 6, 6>;
  Real6 embedding;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      const double re = matrix.a[i][j].real();
      const double im = matrix.a[i][j].imag();
      embedding(i, j) = re;
      embedding(i + 3, j + 3) = re;
      embedding(i, j + 3) = -im;
      embedding(i + 3, j) = im;
    }
  }
  const Eigen::SelfAdjointEigenSolver<Real6> solver(embedding, Eigen::EigenvaluesOnly);
  const auto& values = solver.eigenvalues();  // ascending, in equal pairs
  std::array<long double, 3> result{};
  for (int k = 0; k < 3; k++) {
    result[k] = values(2 * k).toLDouble();
  }
  return result;
}

}  // namespace torvelin_accuracy
