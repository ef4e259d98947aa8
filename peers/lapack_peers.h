// Reference LAPACK's Hermitian eigensolvers on one 3x3 matrix at a time,
// called through their Fortran symbols with the workspace sized once by a
// workspace query and reused for every call.
#ifndef TORVELIN_PEERS_LAPACK_PEERS_H
#define TORVELIN_PEERS_LAPACK_PEERS_H

#include "random_matrices.h"

#include <vector>

namespace torvelin_peers {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

// zheev: tridiagonal reduction and implicit QL/QR; with vectors or without.
class LapackZheev {
 public:
  explicit LapackZheev(bool vectors);
  // w ascending; with vectors, column k of Q belongs to w[k].  Returns
  // LAPACK's info (0 on success).
  int solve(const Matrix3& matrix, double w[3], Complex Q[3][3]);

 private:
  char job_;
  Complex work_matrix_[9];
  std::vector<Complex> work_;
  std::vector<double> real_work_;
};

// zheevd with vectors: divide and conquer (for n = 3 LAPACK takes its
// QL/QR path inside, with the larger workspace of zheevd).
class LapackZheevd {
 public:
  LapackZheevd();
  int solve(const Matrix3& matrix, double w[3], Complex Q[3][3]);

 private:
  Complex work_matrix_[9];
  std::vector<Complex> work_;
  std::vector<double> real_work_;
  std::vector<int> integer_work_;
};

}  // namespace torvelin_peers

#endif
