// Time per matrix of the accurate batch forms on real stacks against
// complex ones, on one thread at the process's lane width: uniform complex
// matrices as a complex stack, uniform real matrices as a real stack
// (MatrixStack<const double>) and the same real matrices as a complex
// stack with zero imaginary parts.  The lane width is the process's
// (TORVELIN_SIMD, or the widest the processor has), in the context field
// lane_width.  Stacks of 4096 matrices, as bench/lane_width_benchmarks.cpp
// times them.
//
// The measure: a real stack's eigh_batch at most 0.7 and its
// eigvalsh_batch at most 0.85 times the complex stack's.
#include "internal/lane_targets.h"
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::MatrixStack;
using torvelin::Status;
using torvelin::VectorStack;

constexpr std::ptrdiff_t stack_size = 4096;

// The stack of one kind in both element types: complex, and its real
// parts as doubles (the real kind's imaginary parts are zero).
struct Stack {
  std::vector<Complex> complex_matrices;
  std::vector<double> real_matrices;
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<Status> status;

  explicit Stack(torvelin_measures::MatrixKind kind)
      : complex_matrices(9 * stack_size),
        real_matrices(9 * stack_size),
        w(3 * stack_size),
        Q(9 * stack_size),
        status(stack_size)
  {
    torvelin_measures::RandomBits random(0x7265616cULL
                                         + static_cast<int>(kind));
    for (std::ptrdiff_t n = 0; n < stack_size; n++) {
      torvelin_measures::make_matrix(
          kind, random,
          reinterpret_cast<Complex(*)[3]>(&complex_matrices[9 * n]));
    }
    for (std::ptrdiff_t k = 0; k < 9 * stack_size; k++) {
      real_matrices[k] = complex_matrices[k].real();
    }
  }
};

enum class Input { complex_stack, real_stack };

template <class Solve>
void time_stack(benchmark::State& state, torvelin_measures::MatrixKind kind,
                const Solve& solve)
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

void register_stack(const std::string& name, torvelin_measures::MatrixKind kind,
                    Input input)
{
  const auto add = [&](const std::string& form, auto solve) {
    benchmark::RegisterBenchmark((name + "/" + form).c_str(),
                                 [kind, solve](benchmark::State& state) {
                                   time_stack(state, kind, solve);
                                 });
  };
  const bool real = input == Input::real_stack;
  add("eigh_batch", [real](Stack& s) {
    const VectorStack<double> w{s.w.data(), 3 * sizeof(double)};
    const MatrixStack<Complex> Q{s.Q.data()};
    const VectorStack<Status> status{s.status.data(), sizeof(Status)};
    benchmark::DoNotOptimize(
        real ? torvelin::eigh_batch(
            stack_size, MatrixStack<const double>{s.real_matrices.data()}, w, Q,
            status)
             : torvelin::eigh_batch(
                 stack_size,
                 MatrixStack<const Complex>{s.complex_matrices.data()}, w, Q,
                 status));
  });
  add("eigvalsh_batch", [real](Stack& s) {
    const VectorStack<double> w{s.w.data(), 3 * sizeof(double)};
    const VectorStack<Status> status{s.status.data(), sizeof(Status)};
    benchmark::DoNotOptimize(
        real ? torvelin::eigvalsh_batch(
            stack_size, MatrixStack<const double>{s.real_matrices.data()}, w,
            status)
             : torvelin::eigvalsh_batch(
                 stack_size,
                 MatrixStack<const Complex>{s.complex_matrices.data()}, w,
                 status));
  });
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::AddCustomContext("lane_width",
                              std::to_string(torvelin::internal::lane_width()));
  benchmark::AddCustomContext("stack_size", std::to_string(stack_size));
  using torvelin_measures::MatrixKind;
  register_stack("uniform_complex", MatrixKind::uniform_complex,
                 Input::complex_stack);
  register_stack("uniform_real_as_complex", MatrixKind::uniform_real,
                 Input::complex_stack);
  register_stack("uniform_real", MatrixKind::uniform_real, Input::real_stack);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
