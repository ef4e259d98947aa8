/*
 * Drives zheev and zheevd on 3x3 matrices through column-major copies. Each constructor asks
 * LAPACK for its preferred workspace sizes and allocates them once. A solve then copies the matrix
 * in, lets LAPACK overwrite that copy, and moves the eigenvectors back to row-major when they were
 * requested. The work arrays belong to the object, so concurrent solves need separate objects.
 */
#include "lapack_peers.h"

#include <cstddef>

// Fortran LAPACK, gfortran calling convention: every argument by reference,
// the lengths of the character arguments appended by value.
extern "C" {
void zheev_(const char* jobz, const char* uplo, const int* n,
            std::complex<double>* a, const int* lda, double* w,
            std::complex<double>* work, const int* lwork, double* rwork,
            int* info, std::size_t jobz_length, std::size_t uplo_length);
void zheevd_(const char* jobz, const char* uplo, const int* n,
             std::complex<double>* a, const int* lda, double* w,
             std::complex<double>* work, const int* lwork, double* rwork,
             const int* lrwork, int* iwork, const int* liwork, int* info,
             std::size_t jobz_length, std::size_t uplo_length);
}

namespace torvelin_peers {

namespace {

// Serves as both n and lda; Fortran takes addresses, so a named object is needed instead of a
// literal.
constexpr int order = 3;
constexpr char upper = 'U';

// LAPACK is column-major: element (i, j) lives at i + 3 j.
void to_column_major(const Matrix3& matrix, Complex column_major[9])
{
  // For example, a[0][2] goes to index 0 + 3 * 2 = 6 and a[2][0] to index 2.
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      column_major[i + 3 * j] = matrix.a[i][j];
    }
  }
}

void from_column_major(const Complex column_major[9], Complex Q[3][3])
{
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      Q[i][j] = column_major[i + 3 * j];
    }
  }
}

}  // namespace

LapackZheev::LapackZheev(bool vectors)
    : job_(vectors ? 'V' : 'N'), work_matrix_{}
{
  Complex optimal_size;
  // A work length of -1 makes zheev compute only the best size and return it in the real part of
  // work[0], so one Complex is enough as the work array.
  const int query = -1;
  // zheev needs 3n - 2 reals, which is 7 for n = 3.
  double real_query[3 * order - 2];
  double w[3];
  int info = 0;
  zheev_(&job_, &upper, &order, work_matrix_, &order, w, &optimal_size, &query,
         real_query, &info, 1, 1);
  work_.resize(static_cast<std::size_t>(optimal_size.real()));
  real_work_.resize(3 * order - 2);
}

int LapackZheev::solve(const Matrix3& matrix, double w[3], Complex Q[3][3])
{
  to_column_major(matrix, work_matrix_);
  const int work_size = static_cast<int>(work_.size());
  int info = 0;
  zheev_(&job_, &upper, &order, work_matrix_, &order, w, work_.data(),
         &work_size, real_work_.data(), &info, 1, 1);
  // With job 'N' the copy holds no eigenvectors after the call, so Q is left untouched.
  if (job_ == 'V') {
    from_column_major(work_matrix_, Q);
  }
  return info;
}

LapackZheevd::LapackZheevd() : work_matrix_{}
{
  const char job = 'V';
  const int query = -1;
  Complex work_size;
  double real_work_size;
  int integer_work_size;
  double w[3];
  int info = 0;
  // Each of the three sizes is queried with -1 and comes back in the first element of its own
  // array: complex, real and integer.
  zheevd_(&job, &upper, &order, work_matrix_, &order, w, &work_size, &query,
          &real_work_size, &query, &integer_work_size, &query, &info, 1, 1);
  work_.resize(static_cast<std::size_t>(work_size.real()));
  real_work_.resize(static_cast<std::size_t>(real_work_size));
  integer_work_.resize(static_cast<std::size_t>(integer_work_size));
}

int LapackZheevd::solve(const Matrix3& matrix, double w[3], Complex Q[3][3])
{
  to_column_major(matrix, work_matrix_);
  const char job = 'V';
  const int work_size = static_cast<int>(work_.size());
  const int real_work_size = static_cast<int>(real_work_.size());
  const int integer_work_size = static_cast<int>(integer_work_.size());
  int info = 0;
  zheevd_(&job, &upper, &order, work_matrix_, &order, w, work_.data(),
          &work_size, real_work_.data(), &real_work_size, integer_work_.data(),
          &integer_work_size, &info, 1, 1);
  // This copy runs whatever info says, so Q holds eigenvectors only when 0 is returned.
  from_column_major(work_matrix_, Q);
  return info;
}

}  // namespace torvelin_peers
