// Eigen 3's SelfAdjointEigenSolver<Matrix3cd>, one solver object reused for
// every matrix.  Eigen reads the lower triangle.
#ifndef TORVELIN_PEERS_EIGEN_PEERS_H
#define TORVELIN_PEERS_EIGEN_PEERS_H

#include "random_matrices.h"

#include <memory>

namespace torvelin_peers {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

class EigenSelfAdjoint {
 public:
  explicit EigenSelfAdjoint(bool vectors);
  ~EigenSelfAdjoint();
  EigenSelfAdjoint(const EigenSelfAdjoint&) = delete;
  EigenSelfAdjoint& operator=(const EigenSelfAdjoint&) = delete;

  // w ascending; with vectors, column k of Q belongs to w[k].  Returns 0 on
  // success, 1 when Eigen reports no convergence.
  int solve(const Matrix3& matrix, double w[3], Complex Q[3][3]);

 private:
  struct Solver;  // keeps Eigen's headers out of the users of this class
  bool vectors_;
  std::unique_ptr<Solver> solver_;
};

}  // namespace torvelin_peers

#endif
