// Time per matrix on every kind of the generator (measures/matrix_kinds.h),
// one thread, at the width of the process (TORVELIN_SIMD, or the widest the
// processor has: the context field lane_width says which): stacks of 4096
// matrices through the accurate batch forms, the per-matrix calls in a
// loop, the bare routines' own loops and Eigen's
// SelfAdjointEigenSolver<Matrix3cd> one matrix at a time; the real kinds
// also as real stacks through the batch forms' double overloads.
//
// Each benchmark is named "kind/call" and reports ns_per_matrix and, for
// the layer's calls, not_ok: the matrices whose status was not ok in the
// last pass (0 expected on every kind).  scripts/benchmark-kinds runs it
// over several rounds and checks the ratios it gives against their targets.
#if __has_include("internal/lane_targets.h")
#include "internal/lane_targets.h"
#define TORVELIN_HAS_LANES 1
#endif
#include "eigen_peers.h"
#include "matrix_kinds.h"
#include "torvelin_solve.h"
#include "zheevc3.h"
#include "zheevh3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin_measures::MatrixKind;

// 4096 matrices (576 KiB in, 96 KiB values, 576 KiB vectors out), as in
// bench/lane_width_benchmarks.cpp: in the level-2 or -3 cache.
constexpr std::ptrdiff_t stack_size = 4096;

// One kind's matrices, as complex and (for the real kinds) real stacks and
// as the peers' matrix type, with the outputs.
struct Stack {
  std::vector<Complex> A;
  std::vector<double> real_A;  // empty unless the kind is real symmetric
  std::vector<torvelin_measures::Matrix3> matrices;
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<torvelin::Status> status;

  explicit Stack(MatrixKind kind)
      : A(9 * stack_size),
        matrices(stack_size),
        w(3 * stack_size),
        Q(9 * stack_size),
        status(stack_size)
  {
    torvelin_measures::RandomBits random(0x6b696e64ULL
                                         + static_cast<int>(kind));
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      torvelin_measures::make_matrix(kind, random, matrix(n));
      std::memcpy(matrices[n].a, matrix(n), sizeof matrices[n].a);
    }
    if (torvelin_measures::is_real_symmetric(kind)) {
      real_A.resize(9 * stack_size);
      for (std::size_t k = 0; k < A.size(); k++) {
        real_A[k] = A[k].real();
      }
    }
  }
  Complex (*matrix(std::ptrdiff_t n))[3]
  {
    return reinterpret_cast<Complex(*)[3]>(&A[9 * n]);
  }
  const Complex (*complex_stack() const)[3][3]
  {
    return reinterpret_cast<const Complex(*)[3][3]>(A.data());
  }
  torvelin::MatrixStack<const double> real_stack() const
  {
    torvelin::MatrixStack<const double> stack;
    stack.data = real_A.data();
    return stack;
  }
  double (*values())[3] { return reinterpret_cast<double(*)[3]>(w.data()); }
  Complex (*vectors())[3][3]
  {
    return reinterpret_cast<Complex(*)[3][3]>(Q.data());
  }
  torvelin::VectorStack<double> value_stack()
  {
    return {w.data(), 3 * sizeof(double)};
  }
  torvelin::MatrixStack<Complex> vector_stack()
  {
    torvelin::MatrixStack<Complex> stack;
    stack.data = Q.data();
    return stack;
  }
  torvelin::VectorStack<torvelin::Status> status_stack()
  {
    return {status.data(), sizeof(torvelin::Status)};
  }
  std::ptrdiff_t not_ok() const
  {
    std::ptrdiff_t count = 0;
    for (const torvelin::Status s : status) {
      count += s != torvelin::Status::ok;
    }
    return count;
  }
};

// Made once per kind, on first use, and shared by its benchmarks.
Stack& stack_of(MatrixKind kind)
{
  static std::map<MatrixKind, std::unique_ptr<Stack>> stacks;
  auto& stack = stacks[kind];
  if (!stack) {
    stack = std::make_unique<Stack>(kind);
  }
  return *stack;
}

// How a call reports: the layer's calls write statuses, the routines and
// Eigen do not.
enum class Statuses { written, none };

template <class Solve>
void time_stack(benchmark::State& state, MatrixKind kind, Statuses statuses,
                const Solve& solve)
{
  Stack& stack = stack_of(kind);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    solve(stack);
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_matrix"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * stack_size);
  if (statuses == Statuses::written) {
    state.counters["not_ok"] = static_cast<double>(stack.not_ok());
  }
}

void register_kind(MatrixKind kind)
{
  const std::string prefix =
      std::string(torvelin_measures::matrix_kind_name(kind)) + "/";
  const auto add = [&](const std::string& name, Statuses statuses, auto solve) {
    benchmark::RegisterBenchmark(
        (prefix + name).c_str(),
        [kind, statuses, solve](benchmark::State& state) {
          time_stack(state, kind, statuses, solve);
        });
  };
  add("eigh_batch", Statuses::written, [](Stack& s) {
    benchmark::DoNotOptimize(torvelin::eigh_batch(stack_size, s.complex_stack(),
                                                  s.values(), s.vectors(),
                                                  s.status.data()));
  });
  add("eigvalsh_batch", Statuses::written, [](Stack& s) {
    benchmark::DoNotOptimize(torvelin::eigvalsh_batch(
        stack_size, s.complex_stack(), s.values(), s.status.data()));
  });
  add("eigh_per_matrix", Statuses::written, [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      s.status[n] = torvelin::eigh(s.matrix(n), s.values()[n], s.vectors()[n]);
    }
  });
  add("eigvalsh_per_matrix", Statuses::written, [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      s.status[n] = torvelin::eigvalsh(s.matrix(n), s.values()[n]);
    }
  });
  add("zheevh3_loop", Statuses::none, [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(
          zheevh3(s.matrix(n), s.vectors()[n], s.values()[n]));
    }
  });
  add("zheevc3_loop", Statuses::none, [](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(zheevc3(s.matrix(n), s.values()[n]));
    }
  });
  // One solver object per benchmark, reused for every matrix, as
  // bench/solver_benchmarks.cpp times Eigen.
  const auto eigen = std::make_shared<torvelin_peers::EigenSelfAdjoint>(true);
  add("eigen_eigh", Statuses::none, [eigen](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(
          eigen->solve(s.matrices[n], s.values()[n], s.vectors()[n]));
    }
  });
  const auto eigen_values =
      std::make_shared<torvelin_peers::EigenSelfAdjoint>(false);
  add("eigen_eigvalsh", Statuses::none, [eigen_values](Stack& s) {
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      benchmark::DoNotOptimize(
          eigen_values->solve(s.matrices[n], s.values()[n], nullptr));
    }
  });
  if (torvelin_measures::is_real_symmetric(kind)) {
    add("eigh_batch_real", Statuses::written, [](Stack& s) {
      benchmark::DoNotOptimize(
          torvelin::eigh_batch(stack_size, s.real_stack(), s.value_stack(),
                               s.vector_stack(), s.status_stack()));
    });
    add("eigvalsh_batch_real", Statuses::written, [](Stack& s) {
      benchmark::DoNotOptimize(torvelin::eigvalsh_batch(
          stack_size, s.real_stack(), s.value_stack(), s.status_stack()));
    });
  }
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
#ifdef TORVELIN_HAS_LANES
  const int width = torvelin::internal::lane_width();
#else
  const int width = 1;
#endif
  benchmark::AddCustomContext("lane_width", std::to_string(width));
  benchmark::AddCustomContext("stack_size", std::to_string(stack_size));
  for (const MatrixKind kind : torvelin_measures::all_matrix_kinds) {
    register_kind(kind);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
