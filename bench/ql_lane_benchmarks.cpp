// Time per matrix of the QL lanes (internal/lanes/zheevq3_lanes.h) at each
// width the processor has, against zheevq3 in a loop, on the matrices the
// layer sends to QL: graded ones, and close pairs (scaled into unit size,
// as the layer gives them to QL).  Also the acceptance check on lanes
// against meets_acceptance_bound on the same results.  One thread.
//
//   torvelin_ql_lane_benchmarks [--benchmark_filter=...]
//
// ns_per_matrix is the counter to read.
#include "internal/acceptance_bound.h"
#include "internal/lane_targets.h"
#include "internal/ql_lane_block.h"
#include "matrix_kinds.h"
#include "zheevq3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::internal::QlLaneBlock;
using torvelin_measures::MatrixKind;

// 4096 matrices: the batch benchmarks' stack size.
constexpr int pool_size = 4096;

// Times lane solvers and checks against per-matrix loops on identical inputs. A pool draws
// matrices of one kind and scales them, and blocks_of deals them out to the lanes of W-wide
// blocks. The register functions only store closures; each closure builds its own pool and blocks
// when it runs, then hands the work to time_pool, so that setup stays outside the clock. The
// widths above 2 are registered only if the processor reports them.
struct Pool {
  std::vector<Complex> A;  // pool_size matrices of unit size, upper triangle
  explicit Pool(MatrixKind kind) : A(9 * pool_size)
  {
    // The seed depends on the kind alone, so every pool of a kind holds the same matrices and the
    // loops and lanes are timed on equal input.
    torvelin_measures::RandomBits random(0x716c6265ULL
                                         + static_cast<int>(kind));
    for (int n = 0; n < pool_size; n++) {
      Complex M[3][3];
      torvelin_measures::make_matrix(kind, random, M);
      double largest = 0.0;
      for (int i = 0; i < 3; i++) {
        for (int j = i; j < 3; j++) {
          largest = std::fmax(largest, std::fabs(M[i][j].real()));
          largest = std::fmax(largest, std::fabs(M[i][j].imag()));
        }
      }
      int exponent;
      // frexp writes largest as m * 2^exponent with m in [0.5, 1). For largest = 6 that is 0.75 *
      // 2^3, so the entries are multiplied by 2^-3 and the largest becomes 0.75. A power of two
      // changes no significant bits short of underflow. An all-zero matrix gives exponent 0 and
      // stays zero.
      std::frexp(largest, &exponent);
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          // Entries below the diagonal become zero and the diagonal loses its imaginary part, so
          // only the upper triangle carries the Hermitian matrix.
          const Complex a = j < i ? 0.0 : i == j ? M[i][i].real() : M[i][j];
          matrix(n)[i][j] = {std::ldexp(a.real(), -exponent),
                             std::ldexp(a.imag(), -exponent)};
        }
      }
    }
  }
  Complex (*matrix(int n))[3]
  {
    // Matrix n is the nine consecutive entries from A[9 * n], row by row: n = 2 starts at A[18].
    return reinterpret_cast<Complex(*)[3]>(&A[9 * n]);
  }
};

// One call of body must process the whole pool, because the counter divides by iterations times
// pool_size: 8192000 ns over 10 iterations is 8192000 / 40960 = 200 ns per matrix.
template <class Body>
void time_pool(benchmark::State& state, const Body& body)
{
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    // Makes the compiler treat the results in memory as read, so the stores of body are not
    // dropped.
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_matrix"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * pool_size);
}

// The pool in blocks of W, prepared before the timing: the kernel alone.
template <int W>
std::vector<QlLaneBlock<W>> blocks_of(Pool& pool)
{
  // W must divide pool_size, or the last matrices would index past the final block; 1, 2, 4 and 8
  // all divide 4096.
  std::vector<QlLaneBlock<W>> blocks(pool_size / W);
  for (int n = 0; n < pool_size; n++) {
    // Matrix n goes to lane n % W of block n / W: with W = 4, matrix 10 is lane 2 of block 2. The
    // same matrix goes into checked at the same lane.
    torvelin::internal::set_ql_lane_matrix(blocks[n / W].matrix, n % W,
                                           pool.matrix(n));
    torvelin::internal::set_ql_lane_matrix(blocks[n / W].checked, n % W,
                                           pool.matrix(n));
  }
  return blocks;
}

// W must match the block type that solve and check accept; passing them as callables lets each
// width bring its own entry point.
template <int W, class Solve, class Check>
void register_width(MatrixKind kind, const std::string& width,
                    const Solve& solve, const Check& check)
{
  const std::string prefix =
      std::string(torvelin_measures::matrix_kind_name(kind)) + "/";
  for (const bool with_vectors : {true, false}) {
    // The closure runs only after this function has returned, so kind, solve and with_vectors are
    // captured by value.
    benchmark::RegisterBenchmark(
        (prefix + "ql_lanes_" + width + (with_vectors ? "" : "_values"))
            .c_str(),
        [kind, solve, with_vectors](benchmark::State& state) {
          Pool pool(kind);
          std::vector<QlLaneBlock<W>> blocks = blocks_of<W>(pool);
          time_pool(state, [&] {
            for (QlLaneBlock<W>& block : blocks) {
              solve(block, with_vectors);
            }
          });
        });
  }
  benchmark::RegisterBenchmark((prefix + "check_lanes_" + width).c_str(),
                               [kind, solve, check](benchmark::State& state) {
                                 Pool pool(kind);
                                 std::vector<QlLaneBlock<W>> blocks =
                                     blocks_of<W>(pool);
                                 // Solved once with vectors before the clock starts, so the timed
                                 // loop covers the check alone, on finished results.
                                 for (QlLaneBlock<W>& block : blocks) {
                                   solve(block, true);
                                 }
                                 time_pool(state, [&] {
                                   for (QlLaneBlock<W>& block : blocks) {
                                     check(block);
                                   }
                                 });
                               });
}

void register_kind(MatrixKind kind)
{
  const std::string prefix =
      std::string(torvelin_measures::matrix_kind_name(kind)) + "/";
  benchmark::RegisterBenchmark(
      (prefix + "zheevq3_loop").c_str(), [kind](benchmark::State& state) {
        Pool pool(kind);
        std::vector<Complex> Q(9 * pool_size);
        std::vector<double> w(3 * pool_size);
        // Each matrix writes to its own nine entries of Q and three of w, so the loop walks output
        // arrays as large as a real stack would need.
        time_pool(state, [&] {
          for (int n = 0; n < pool_size; n++) {
            benchmark::DoNotOptimize(
                zheevq3(pool.matrix(n),
                        reinterpret_cast<Complex(*)[3]>(&Q[9 * n]), &w[3 * n]));
          }
        });
      });
  benchmark::RegisterBenchmark(
      (prefix + "meets_acceptance_bound_loop").c_str(),
      [kind](benchmark::State& state) {
        Pool pool(kind);
        std::vector<Complex> Q(9 * pool_size);
        std::vector<double> w(3 * pool_size);
        // This untimed pass fills Q and w, which the timed loop then only reads through the check.
        for (int n = 0; n < pool_size; n++) {
          (void)zheevq3(pool.matrix(n),
                        reinterpret_cast<Complex(*)[3]>(&Q[9 * n]), &w[3 * n]);
        }
        time_pool(state, [&] {
          for (int n = 0; n < pool_size; n++) {
            benchmark::DoNotOptimize(torvelin::internal::meets_acceptance_bound(
                pool.matrix(n), 0, reinterpret_cast<Complex(*)[3]>(&Q[9 * n]),
                &w[3 * n]));
          }
        });
      });
  using torvelin::internal::check_ql_lane_block;
  using torvelin::internal::solve_ql_lane_block;
  register_width<1>(
      kind, "1", [](QlLaneBlock<1>& b, bool v) { solve_ql_lane_block(b, v); },
      [](QlLaneBlock<1>& b) { check_ql_lane_block(b); });
  register_width<2>(
      kind, "2", [](QlLaneBlock<2>& b, bool v) { solve_ql_lane_block(b, v); },
      [](QlLaneBlock<2>& b) { check_ql_lane_block(b); });
  // Wider kernels use instructions that fault on a processor without them, hence the test at run
  // time. The tests are cumulative: a widest width of 8 registers 1, 2, 4 and 8, while 2 registers
  // just 1 and 2.
  const int widest = torvelin::internal::widest_lane_width();
  if (widest >= 4) {
    register_width<4>(
        kind, "4_avx2",
        [](QlLaneBlock<4>& b, bool v) {
          torvelin::internal::solve_ql_lane_block_avx2(b, v);
        },
        [](QlLaneBlock<4>& b) {
          torvelin::internal::check_ql_lane_block_avx2(b);
        });
  }
  if (widest >= 8) {
    register_width<8>(
        kind, "8_avx512",
        [](QlLaneBlock<8>& b, bool v) {
          torvelin::internal::solve_ql_lane_block_avx512(b, v);
        },
        [](QlLaneBlock<8>& b) {
          torvelin::internal::check_ql_lane_block_avx512(b);
        });
  }
}

}  // namespace

int main(int argc, char** argv)
{
  // Initialize removes the flags it knows from argv, so whatever is left over is reported as an
  // error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::AddCustomContext(
      "widest_lane_width",
      std::to_string(torvelin::internal::widest_lane_width()));
  benchmark::AddCustomContext("pool_size", std::to_string(pool_size));
  // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered by
  // then.
  for (const MatrixKind kind :
       {MatrixKind::graded_1e8, MatrixKind::close_pair, MatrixKind::repeated}) {
    register_kind(kind);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
