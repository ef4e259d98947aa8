/*
 * Fills one list of callables that all take a matrix and an outcome, so a caller can loop over
 * routines and peers alike. Table routines come first, then peers, which run on workspaces held in
 * the same object. Those callables keep a pointer to that object, so they must not outlive it.
 */
#include "measured_solvers.h"

#include <string>

namespace torvelin_accuracy {

SolverSet::SolverSet()
{
  for (const torvelin_measures::Routine& routine :
       torvelin_measures::routines) {
    // The size before the push is the position this entry is about to get; without a match the
    // index stays 0.
    if (routine.name == std::string("zheevq3")) {
      ql_index_ = solvers_.size();
    }
    if (routine.name == std::string("zheevh3")) {
      hybrid_index_ = solvers_.size();
    }
    solvers_.push_back({routine.name, routine.kind, routine.stated_range,
                        [&routine](Matrix3& A, Outcome& out) {
                          // The capture refers to the table's entry, so the table must outlive
                          // this set.
                          out.status = routine.call(A.a, out.Q, out.w, out.e);
                        }});
  }
  const std::vector<MeasuredSolver> peers = {
      {"lapack_zheev_N", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         // Peers take w before Q, the reverse of the routines, and are not handed out.e.
         out.status = lapack_values_.solve(A, out.w, out.Q);
       }},
      {"eigen_values", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = eigen_values_.solve(A, out.w, out.Q);
       }},
      {"gsl_herm", Kind::values, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = gsl_values_.solve(A, out.w, out.Q);
       }},
      {"lapack_zheev_V", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = lapack_vectors_.solve(A, out.w, out.Q);
       }},
      {"lapack_zheevd_V", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = lapack_divide_and_conquer_.solve(A, out.w, out.Q);
       }},
      {"eigen_vectors", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = eigen_vectors_.solve(A, out.w, out.Q);
       }},
      {"gsl_hermv", Kind::vectors, std::nullopt,
       [this](Matrix3& A, Outcome& out) {
         out.status = gsl_vectors_.solve(A, out.w, out.Q);
       }},
  };
  // Appending at the end keeps the two recorded indices valid.
  solvers_.insert(solvers_.end(), peers.begin(), peers.end());
}

}  // namespace torvelin_accuracy
