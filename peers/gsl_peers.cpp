/*
 * Solves 3x3 Hermitian problems with GSL in storage that the constructor allocates and the
 * destructor frees. Each solve refills the work matrix, runs the solver chosen at construction and
 * copies the results out, so one object cannot serve two threads at once.
 */
#include "gsl_peers.h"

#include <gsl/gsl_errno.h>

namespace torvelin_peers {

// Just one of the two workspaces is allocated; the other pointer stays null, as does vectors_out_
// when only eigenvalues are wanted. Turning the error handler off applies to the whole process and
// outlasts this object.
GslHermitian::GslHermitian(bool vectors)
    : vectors_(vectors),
      work_matrix_(gsl_matrix_complex_alloc(3, 3)),
      values_(gsl_vector_alloc(3)),
      vectors_out_(vectors ? gsl_matrix_complex_alloc(3, 3) : nullptr),
      values_workspace_(vectors ? nullptr : gsl_eigen_herm_alloc(3)),
      vectors_workspace_(vectors ? gsl_eigen_hermv_alloc(3) : nullptr)
{
  // Convergence failures are reported through the return value, not by
  // GSL's default handler, which aborts.
  gsl_set_error_handler_off();
}

GslHermitian::~GslHermitian()
{
  if (vectors_workspace_ != nullptr) {
    gsl_eigen_hermv_free(vectors_workspace_);
  }
  if (values_workspace_ != nullptr) {
    gsl_eigen_herm_free(values_workspace_);
  }
  if (vectors_out_ != nullptr) {
    gsl_matrix_complex_free(vectors_out_);
  }
  gsl_vector_free(values_);
  gsl_matrix_complex_free(work_matrix_);
}

int GslHermitian::solve(const Matrix3& matrix, double w[3], Complex Q[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      gsl_matrix_complex_set(
          work_matrix_, i, j,
          gsl_complex{{matrix.a[i][j].real(), matrix.a[i][j].imag()}});
    }
  }
  const int status =
      vectors_ ? gsl_eigen_hermv(work_matrix_, values_, vectors_out_,
                                 vectors_workspace_)
               : gsl_eigen_herm(work_matrix_, values_, values_workspace_);
  // The results are copied whatever the status, so the caller has to look at the return value
  // before using w or Q.
  for (int k = 0; k < 3; k++) {
    w[k] = gsl_vector_get(values_, k);
  }
  if (vectors_) {
    for (int i = 0; i < 3; i++) {
      for (int k = 0; k < 3; k++) {
        const gsl_complex entry = gsl_matrix_complex_get(vectors_out_, i, k);
        Q[i][k] = Complex(GSL_REAL(entry), GSL_IMAG(entry));
      }
    }
  }
  return status;
}

}  // namespace torvelin_peers
