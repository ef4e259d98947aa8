// Time per matrix of the accurate batch forms on stacks of 4096 matrices,
// against the same matrices through the per-matrix calls in a loop (the
// one-lane kernel) and the bare routines' own loops, on one thread.
//
// The batch forms run at the width of the process (TORVELIN_SIMD, or the
// widest the processor has): the context field lane_width says which.
// scripts/benchmark-lanes runs it once per width, and compiled against an
// earlier revision, for the table of docs/performance.md.
#if __has_include("internal/lane_targets.h")
#include "internal/lane_targets.h"
#define TORVELIN_HAS_LANES 1
#endif
#include "matrix_kinds.h"
#include "torvelin_solve.h"
#include "zheevc3.h"
#include "zheevh3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin_measures::MatrixKind;

// 4096 matrices (576 KiB in, 96 KiB values, 576 KiB vectors out): the
// issue's measure, in the level-2 or -3 cache.
constexpr std::ptrdiff_t stack_size = 4096;

struct Stack {
  std::vector<Complex> A;
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<torvelin::Status> status;

  explicit Stack(MatrixKind kind)
      : A(9 * stack_size),
        w(3 * stack_size),
        Q(9 * stack_size),
        status(stack_size)
  {
    torvelin_measures::RandomBits random(0x62617463ULL
                                         + static_cast<int>(kind));
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      torvelin_measures::make_matrix(kind, random, matrix(n));
    }
  }
  Complex (*matrix(std::ptrdiff_t n))[3]
  {
    return reinterpret_cast<Complex(*)[3]>(&A[9 * n]);
  }
  const Complex (*matrices() const)[3][3]
  {
    return reinterpret_cast<const Complex(*)[3][3]>(A.data());
  }
  double (*values())[3] { return reinterpret_cast<double(*)[3]>(w.data()); }
  Complex (*vectors())[3][3]
  {
    return reinterpret_cast<Complex(*)[3][3]>(Q.data());
  }
};

template <class Solve>
void time_stack(benchmark::State& state, MatrixKind kind, const Solve& solve)
{
  Stack stack(kind);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    solve(stack);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_matrix"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * stack_size);
}

void register_kind(MatrixKind kind)
{
  const std::string prefix =
      std::string(torvelin_measures::matrix_kind_name(kind)) + "/";
  const auto add = [&](const std::string& name, auto solve) {
    benchmark::RegisterBenchmark((prefix + name).c_str(),
                                 [kind, solve](benchmark::State& state) {
                                   time_stack(state, kind, solve);
                                 });
  };
  add("eigvalsh_batch", [](Stack& s) {
    benchmark::DoNotOptimize(torvelin::eigvalsh_batch(
        stack_size, s.matrices(), s.values(), s.status.data()));
  });
  add("eigvalsh_per_matrix", [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      s.status[n] = torvelin::eigvalsh(s.matrix(n), s.values()[n]);
    }
  });
  add("eigh_batch", [](Stack& s) {
    benchmark::DoNotOptimize(torvelin::eigh_batch(
        stack_size, s.matrices(), s.values(), s.vectors(), s.status.data()));
  });
  add("eigh_per_matrix", [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      s.status[n] = torvelin::eigh(s.matrix(n), s.values()[n], s.vectors()[n]);
    }
  });
  add("zheevc3_loop", [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(zheevc3(s.matrix(n), s.values()[n]));
    }
  });
  add("zheevh3_loop", [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(
          zheevh3(s.matrix(n), s.vectors()[n], s.values()[n]));
    }
  });
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Built against a revision without lanes (scripts/benchmark-lanes
  // --against), the batch forms are per-matrix loops: width 1.
#ifdef TORVELIN_HAS_LANES
  const int width = torvelin::internal::lane_width();
#else
  const int width = 1;
#endif
  benchmark::AddCustomContext("lane_width", std::to_string(width));
  benchmark::AddCustomContext("stack_size", std::to_string(stack_size));
  for (const MatrixKind kind : {MatrixKind::uniform_complex,
                                MatrixKind::close_pair, MatrixKind::repeated}) {
    register_kind(kind);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
