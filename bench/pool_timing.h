// Times a solver over a whole pool of matrices per benchmark iteration, so
// that the counter ns_per_matrix is the iteration time over the pool size.
// The outputs are kept alive (DoNotOptimize) after every call.
#ifndef TORVELIN_BENCH_POOL_TIMING_H
#define TORVELIN_BENCH_POOL_TIMING_H

#include "random_matrices.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace torvelin_bench {

using Pool = std::vector<torvelin_measures::Matrix3>;

// Where every solver writes: w (or d), e, Q.
struct Outputs {
  double w[3];
  double e[2];
  torvelin_measures::Complex Q[3][3];
};

template <class Solve>
void time_pool(benchmark::State& state, Pool& pool, const Solve& solve)
{
  Outputs outputs{};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (torvelin_measures::Matrix3& matrix : pool) {
      solve(matrix, outputs);
      benchmark::DoNotOptimize(outputs);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_matrix"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * pool.size());
}

}  // namespace torvelin_bench

#endif
