// Time per matrix of the four routines, of the solver layer's eigh and
// eigvalsh, and of LAPACK, Eigen and GSL on
// pools of matrices generated before any timing, one benchmark per routine
// and input distribution.  Every benchmark iteration solves the whole pool,
// so the counter ns_per_matrix is the iteration time over the pool size.
//
// The label of each benchmark names its kind: "values" (eigenvalues only),
// "vectors" (eigenvalues and eigenvectors) or "tridiagonal" (zhetrd3), so
// that reports compare every routine with the peers of its own kind.
#include "eigen_peers.h"
#include "gsl_peers.h"
#include "input_distributions.h"
#include "lapack_peers.h"
#include "pool_timing.h"
#include "routine_table.h"
#include "zheevh3_fallback.h"

#include "torvelin_solve.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torvelin_bench {
namespace {

using namespace torvelin_measures;
using namespace torvelin_peers;

// 1024 matrices (144 KiB) stay in the level-2 cache next to the solvers'
// code, and are many enough that branch predictors cannot learn them.
constexpr std::size_t pool_size = 1024;

// A solver as registered: its name, its kind, and a function that times it
// on a pool (constructing any peer object, and querying workspaces, before
// the timed loop).
struct TimedSolver {
  std::string name;
  std::string kind;
  std::function<void(benchmark::State&, Pool&)> run;
};

template <class Peer>
std::function<void(benchmark::State&, Pool&)> peer_runner(bool vectors)
{
  return [vectors](benchmark::State& state, Pool& pool) {
    Peer peer(vectors);
    time_pool(state, pool, [&peer](Matrix3& matrix, Outputs& out) {
      peer.solve(matrix, out.w, out.Q);
    });
  };
}

// Routine number index of the table, called directly (the call is a
// constant, so no indirection is timed); zheevh3 also counts its fallbacks.
template <std::size_t index>
TimedSolver routine_solver()
{
  constexpr const Routine& routine = routines[index];
  return {routine.name, kind_name(routine.kind),
          [](benchmark::State& state, Pool& pool) {
            time_pool(state, pool, [](Matrix3& matrix, Outputs& out) {
              routine.call(matrix.a, out.Q, out.w, out.e);
            });
            if (routine.name == std::string("zheevh3")) {
              int fallbacks = 0;
              for (const Matrix3& matrix : pool) {
                fallbacks += zheevh3_takes_fallback(matrix) ? 1 : 0;
              }
              state.counters["fallback_fraction"] =
                  static_cast<double>(fallbacks) / pool.size();
            }
          }};
}

template <std::size_t... index>
std::vector<TimedSolver> routine_solvers(std::index_sequence<index...>)
{
  return {routine_solver<index>()...};
}

std::vector<TimedSolver> timed_solvers()
{
  std::vector<TimedSolver> solvers =
      routine_solvers(std::make_index_sequence<std::size(routines)>());
  std::vector<TimedSolver> others = {
      // The solver layer's defaults (accurate), and its raw hybrid method
      // (zheevh3 with the layer's scaling test, sort and status).
      {"eigvalsh", "values",
       [](benchmark::State& state, Pool& pool) {
         time_pool(state, pool, [](Matrix3& matrix, Outputs& out) {
           benchmark::DoNotOptimize(torvelin::eigvalsh(matrix.a, out.w));
         });
       }},
      {"eigh", "vectors",
       [](benchmark::State& state, Pool& pool) {
         time_pool(state, pool, [](Matrix3& matrix, Outputs& out) {
           benchmark::DoNotOptimize(torvelin::eigh(matrix.a, out.w, out.Q));
         });
       }},
      {"eigh_hybrid", "vectors",
       [](benchmark::State& state, Pool& pool) {
         torvelin::Options options;
         options.method = torvelin::Method::hybrid;
         time_pool(state, pool, [&options](Matrix3& matrix, Outputs& out) {
           benchmark::DoNotOptimize(
               torvelin::eigh(matrix.a, out.w, out.Q, options));
         });
       }},
      {"lapack_zheev_N", "values", peer_runner<LapackZheev>(false)},
      {"eigen_values", "values", peer_runner<EigenSelfAdjoint>(false)},
      {"gsl_herm", "values", peer_runner<GslHermitian>(false)},
      {"lapack_zheev_V", "vectors", peer_runner<LapackZheev>(true)},
      {"lapack_zheevd_V", "vectors",
       [](benchmark::State& state, Pool& pool) {
         LapackZheevd peer;
         time_pool(state, pool, [&peer](Matrix3& matrix, Outputs& out) {
           peer.solve(matrix, out.w, out.Q);
         });
       }},
      {"eigen_vectors", "vectors", peer_runner<EigenSelfAdjoint>(true)},
      {"gsl_hermv", "vectors", peer_runner<GslHermitian>(true)},
  };
  solvers.insert(solvers.end(), others.begin(), others.end());
  return solvers;
}

}  // namespace
}  // namespace torvelin_bench

int main(int argc, char** argv)
{
  using namespace torvelin_bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // All pools exist before the first benchmark runs.
  std::map<Distribution, Pool> pools;
  std::uint64_t seed = 20240601;
  for (const Distribution distribution : all_distributions()) {
    pools[distribution] = make_pool(distribution, pool_size, seed++);
  }
  benchmark::AddCustomContext("pool_size", std::to_string(pool_size));
  for (const Distribution distribution : all_distributions()) {
    Pool& pool = pools[distribution];
    for (const TimedSolver& solver : timed_solvers()) {
      const std::string name =
          distribution_name(distribution) + "/" + solver.name;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [solver, &pool](benchmark::State& state) {
                                     state.SetLabel(solver.kind);
                                     solver.run(state, pool);
                                   });
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
