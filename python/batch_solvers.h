// Per-matrix work of the module's three functions: scale into the routines'
// accurate range, call the routine, scale back, optionally sort, and store
// the results of matrix n into C-contiguous output arrays.
#ifndef TORVELIN_PYTHON_BATCH_SOLVERS_H
#define TORVELIN_PYTHON_BATCH_SOLVERS_H

#include <complex>
#include <cstddef>

#include "ascending_order.h"
#include "matrix_scaling.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

namespace torvelin_python {

enum class Method { analytic, hybrid, ql };

// The power of two A was multiplied by (0: A is untouched).
inline int scale_into_range(std::complex<double> A[3][3], bool scale)
{
  const int exponent = scale ? torvelin_support::scaling_exponent(A) : 0;
  if (exponent != 0) {
    torvelin_support::scale_matrix(A, exponent);
  }
  return exponent;
}

inline void scale_back(double* values, int count, int exponent)
{
  if (exponent != 0) {
    torvelin_support::scale_values(values, count, -exponent);
  }
}

// Stores w into out, ascending when sort is set; order[k] is the index in w
// of out[k].
inline void store_values(const double w[3], bool sort, double* out, int order[3])
{
  if (sort) {
    torvelin_support::ascending_order(w, order);
  } else {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
  }
  for (int k = 0; k < 3; k++) {
    out[k] = w[order[k]];
  }
}

// Eigenvalues and eigenvectors (zheevh3 or zheevq3).  values: 3 per matrix;
// vectors: 9 per matrix, row-major, column k belonging to value k; status:
// one per matrix, or null.
struct EigenpairSolver {
  Method method;
  bool sort;
  bool scale;
  double* values;
  std::complex<double>* vectors;
  int* status;

  int operator()(std::complex<double> A[3][3], std::ptrdiff_t n) const
  {
    const int exponent = scale_into_range(A, scale);
    // The routine writes the vectors straight into the output.
    auto Q = reinterpret_cast<std::complex<double>(*)[3]>(vectors + 9 * n);
    double w[3];
    const int result = method == Method::ql ? zheevq3(A, Q, w) : zheevh3(A, Q, w);
    scale_back(w, 3, exponent);

    int order[3];
    store_values(w, sort, values + 3 * n, order);
    if (order[0] != 0 || order[1] != 1) {
      for (int i = 0; i < 3; i++) {
        const std::complex<double> row[3] = {Q[i][0], Q[i][1], Q[i][2]};
        for (int k = 0; k < 3; k++) {
          Q[i][k] = row[order[k]];
        }
      }
    }
    if (status != nullptr) {
      status[n] = result;
    }
    return result;
  }
};

// Eigenvalues only: zheevc3, or the eigenvalues of zheevh3 or zheevq3.
struct EigenvalueSolver {
  Method method;
  bool sort;
  bool scale;
  double* values;
  int* status;

  int operator()(std::complex<double> A[3][3], std::ptrdiff_t n) const
  {
    const int exponent = scale_into_range(A, scale);
    double w[3];
    int result = 0;
    if (method == Method::analytic) {
      result = zheevc3(A, w);
    } else {
      std::complex<double> Q[3][3];
      result = method == Method::ql ? zheevq3(A, Q, w) : zheevh3(A, Q, w);
    }
    scale_back(w, 3, exponent);

    int order[3];
    store_values(w, sort, values + 3 * n, order);
    if (status != nullptr) {
      status[n] = result;
    }
    return result;
  }
};

// A = Q T Q^H with T real tridiagonal (zhetrd3): diagonal 3 per matrix,
// off-diagonal 2 per matrix, Q 9 per matrix row-major.  Never fails.
struct TridiagonalSolver {
  bool scale;
  double* diagonal;
  double* off_diagonal;
  std::complex<double>* transformation;

  int operator()(std::complex<double> A[3][3], std::ptrdiff_t n) const
  {
    const int exponent = scale_into_range(A, scale);
    double* d = diagonal + 3 * n;
    double* e = off_diagonal + 2 * n;
    zhetrd3(A, reinterpret_cast<std::complex<double>(*)[3]>(transformation + 9 * n), d, e);
    scale_back(d, 3, exponent);
    scale_back(e, 2, exponent);
    return 0;
  }
};

}  // namespace torvelin_python

#endif
