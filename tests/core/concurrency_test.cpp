// The routines keep no state: calls from several threads on distinct arrays
// give the same bits as serial calls.
#include "ulp_measures.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace torvelin_test {
namespace {

// All outputs of all four routines for one matrix.
struct Results {
  Matrix Q_tridiagonal, Q_ql, Q_hybrid;
  double w_analytic[3], d[3], e[2], w_ql[3], w_hybrid[3];
  int ql_result, hybrid_result;

  bool operator==(const Results& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

Results solve_all(const Matrix& A)
{
  Results r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  Matrix copy = A;
  zheevc3(copy.a, r.w_analytic);
  zhetrd3(copy.a, r.Q_tridiagonal.a, r.d, r.e);
  r.ql_result = zheevq3(copy.a, r.Q_ql.a, r.w_ql);
  r.hybrid_result = zheevh3(copy.a, r.Q_hybrid.a, r.w_hybrid);
  return r;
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
  std::vector<std::vector<Results>> parallel(thread_count, std::vector<Results>(matrices.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; t++) {
    threads.emplace_back([&, t] {
      // Each thread walks the matrices from another starting point.
      for (size_t n = 0; n < matrices.size(); n++) {
        const size_t i = (n + t * matrices.size() / thread_count) % matrices.size();
        parallel[t][i] = solve_all(matrices[i]);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < thread_count; t++) {
    for (size_t i = 0; i < matrices.size(); i++) {
      ASSERT_TRUE(parallel[t][i] == serial[i]) << "thread " << t << ", matrix " << i;
    }
  }
}

}  // namespace
}  // namespace torvelin_test
