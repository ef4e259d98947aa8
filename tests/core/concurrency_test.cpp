// The routines keep no state: calls from several threads on distinct arrays
// give the same bits as serial calls.
#include "routine_table.h"
#include "ulp_measures.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace torvelin_test {
namespace {

using torvelin_measures::Outcome;
using torvelin_measures::routines;

// The outcomes of all routines for one matrix.
struct Results {
  std::array<Outcome, std::size(routines)> outcomes;

  bool operator==(const Results& other) const
  {
    for (std::size_t n = 0; n < outcomes.size(); n++) {
      if (!same_bits(outcomes[n], other.outcomes[n])) {
        return false;
      }
    }
    return true;
  }
};

Results solve_all(const Matrix& A)
{
  Results results;
  for (std::size_t n = 0; n < results.outcomes.size(); n++) {
    results.outcomes[n] = routines[n].solve(A);
  }
  return results;
}

TEST(Concurrency, ThreadsGiveTheBitsOfSerialCalls)
{
  MersenneDraws random(13);
  std::vector<Matrix> matrices;
  for (const double scale : {1e-9, 1.0, 1e40}) {
    for (int n = 0; n < 1000; n++) {
      matrices.push_back(uniform_hermitian(random, scale));
    }
  }
  std::vector<Results> serial;
  for (const Matrix& A : matrices) {
    serial.push_back(solve_all(A));
  }

  constexpr int thread_count = 8;
  std::vector<std::vector<Results>> parallel(
      thread_count, std::vector<Results>(matrices.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; t++) {
    threads.emplace_back([&, t] {
      // Each thread walks the matrices from another starting point.
      for (size_t n = 0; n < matrices.size(); n++) {
        const size_t i =
            (n + t * matrices.size() / thread_count) % matrices.size();
        parallel[t][i] = solve_all(matrices[i]);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < thread_count; t++) {
    for (size_t i = 0; i < matrices.size(); i++) {
      ASSERT_TRUE(parallel[t][i] == serial[i])
          << "thread " << t << ", matrix " << i;
    }
  }
}

}  // namespace
}  // namespace torvelin_test
