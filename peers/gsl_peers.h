// GSL's Hermitian eigensolvers with their workspaces allocated once.
// gsl_eigen_herm and gsl_eigen_hermv destroy their input, so each call
// copies the matrix into a preallocated gsl_matrix_complex first.
#ifndef TORVELIN_PEERS_GSL_PEERS_H
#define TORVELIN_PEERS_GSL_PEERS_H

#include "random_matrices.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

namespace torvelin_peers {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

class GslHermitian {
 public:
  explicit GslHermitian(bool vectors);
  ~GslHermitian();
  GslHermitian(const GslHermitian&) = delete;
  GslHermitian& operator=(const GslHermitian&) = delete;

  // w unsorted; with vectors, column k of Q belongs to w[k].  Returns GSL's
  // status (0 on success).
  int solve(const Matrix3& matrix, double w[3], Complex Q[3][3]);

 private:
  bool vectors_;
  gsl_matrix_complex* work_matrix_;
  gsl_vector* values_;
  gsl_matrix_complex* vectors_out_;
  gsl_eigen_herm_workspace* values_workspace_;
  gsl_eigen_hermv_workspace* vectors_workspace_;
};

}  // namespace torvelin_peers

#endif
