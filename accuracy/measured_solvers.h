// The routines and peers the accuracy tool measures, behind one calling
// shape.  A SolverSet owns the peers' workspaces: one set per thread.
#ifndef TORVELIN_ACCURACY_MEASURED_SOLVERS_H
#define TORVELIN_ACCURACY_MEASURED_SOLVERS_H

#include "eigen_peers.h"
#include "gsl_peers.h"
#include "lapack_peers.h"
#include "random_matrices.h"
#include "routine_table.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvelin_accuracy {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

using Kind = torvelin_measures::RoutineKind;
using torvelin_measures::Outcome;
using torvelin_measures::StatedRange;

// The four routines (with their stated ranges) and the peers (which state
// no limit).
struct MeasuredSolver {
  std::string name;
  Kind kind;
  std::optional<StatedRange> range;
  std::function<void(Matrix3&, Outcome&)> solve;
};

class SolverSet {
 public:
  SolverSet();
  SolverSet(const SolverSet&) = delete;
  SolverSet& operator=(const SolverSet&) = delete;

  const std::vector<MeasuredSolver>& solvers() const { return solvers_; }
  // Positions of zheevq3 and zheevh3, whose outcomes tell whether zheevh3
  // took its fallback.
  std::size_t ql_index() const { return ql_index_; }
  std::size_t hybrid_index() const { return hybrid_index_; }

 private:
  torvelin_peers::LapackZheev lapack_values_{false};
  torvelin_peers::LapackZheev lapack_vectors_{true};
  torvelin_peers::LapackZheevd lapack_divide_and_conquer_;
  torvelin_peers::EigenSelfAdjoint eigen_values_{false};
  torvelin_peers::EigenSelfAdjoint eigen_vectors_{true};
  torvelin_peers::GslHermitian gsl_values_{false};
  torvelin_peers::GslHermitian gsl_vectors_{true};
  std::vector<MeasuredSolver> solvers_;
  std::size_t ql_index_ = 0;
  std::size_t hybrid_index_ = 0;
};

}  // namespace torvelin_accuracy

#endif
