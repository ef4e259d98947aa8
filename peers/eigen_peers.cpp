/*
 * Runs one Eigen solver object on successive 3x3 matrices and copies its results into plain
 * arrays; the mode fixed at construction decides whether Q is written.
 */
#include "eigen_peers.h"

#include <Eigen/Eigenvalues>

namespace torvelin_peers {

struct EigenSelfAdjoint::Solver {
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3cd> eigen;
};

EigenSelfAdjoint::EigenSelfAdjoint(bool vectors)
    : vectors_(vectors), solver_(std::make_unique<Solver>())
{
}

// Defined here because unique_ptr needs the complete Solver type to delete it.
EigenSelfAdjoint::~EigenSelfAdjoint() = default;

int EigenSelfAdjoint::solve(const Matrix3& matrix, double w[3], Complex Q[3][3])
{
  using RowMajor3cd = Eigen::Matrix<Complex, 3, 3, Eigen::RowMajor>;
  // The map views the caller's memory without a copy. The row-major type is needed because Eigen's
  // default order would read the transpose.
  const Eigen::Map<const RowMajor3cd> input(&matrix.a[0][0]);
  auto& eigen = solver_->eigen;
  eigen.compute(input,
                vectors_ ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
  // On failure w and Q are left as the caller passed them.
  if (eigen.info() != Eigen::Success) {
    return 1;
  }
  for (int k = 0; k < 3; k++) {
    w[k] = eigen.eigenvalues()(k);
  }
  if (vectors_) {
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 3; k++) {
        Q[i][k] = eigen.eigenvectors()(i, k);
      }
    }
  }
  return 0;
}

}  // namespace torvelin_peers
