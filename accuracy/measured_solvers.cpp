#include "measured_solvers.h"

#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

namespace torvelin_accuracy {

SolverSet::SolverSet()
{
  const StatedRange analytic_range{-52, 50};
  const StatedRange reduction_range{-76, 76};
  solvers_ = {
      {"zheevc3", Kind::values, analytic_range,
       [](Matrix3& A, Outcome& out) { out.status = zheevc3(A.a, out.w); }},
      {"zhetrd3", Kind::tridiagonal, reduction_range,
       [](Matrix3& A, Outcome& out) {
         zhetrd3(A.a, out.Q, out.w, out.e);
         out.status = 0;
       }},
      {"zheevq3", Kind::vectors, reduction_range,
       [](Matrix3& A, Outcome& out) { out.status = zheevq3(A.a, out.Q, out.w); }},
      {"zheevh3", Kind::vectors, reduction_range,
       [](Matrix3& A, Outcome& out) { out.status = zheevh3(A.a, out.Q, out.w); }},
      {"lapack_zheev_N", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = lapack_values_.solve(A, out.w, out.Q); }},
      {"eigen_values", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = eigen_values_.solve(A, out.w, out.Q); }},
      {"gsl_herm", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = gsl_values_.solve(A, out.w, out.Q); }},
      {"lapack_zheev_V", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = lapack_vectors_.solve(A, out.w, out.Q); }},
      {"lapack_zheevd_V", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = lapack_divide_and_conquer_.solve(A, out.w, out.Q);
       }},
      {"eigen_vectors", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = eigen_vectors_.solve(A, out.w, out.Q); }},
      {"gsl_hermv", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) { out.status = gsl_vectors_.solve(A, out.w, out.Q); }},
  };
  ql_index_ = 2;
  hybrid_index_ = 3;
}

}  // namespace torvelin_accuracy
