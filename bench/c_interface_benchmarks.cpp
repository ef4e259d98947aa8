// The C batch call against the C++ batch call on the same contiguous stack
// of uniform random matrices, one thread: the C interface only checks its
// arguments (a few comparisons per call) and forwards, so the two should
// take the same time per matrix.
#include "input_distributions.h"
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

// One set of inputs and outputs that both interfaces use: the typed accessors serve the C++ calls,
// the flat pointers the C calls, and both view the same memory without copying.
struct Stack {
  std::vector<Matrix3> matrices;
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<torvelin::Status> status;

  // The fixed seed gives every benchmark of the same count identical matrices. Each matrix gets 3
  // eigenvalues, 9 vector entries and one status; count must be at least 1, since A() refers to
  // matrices[0].
  explicit Stack(std::size_t count)
      : matrices(torvelin_measures::make_pool(
          torvelin_measures::Distribution::uniform, count, 3)),
        w(3 * count),
        Q(9 * count),
        status(count)
  {
  }
  std::ptrdiff_t count() const
  {
    return static_cast<std::ptrdiff_t>(matrices.size());
  }
  const Complex (*A() const)[3][3] { return &matrices[0].a; }
  // std::complex<double> may be accessed as two adjacent doubles, real part first, so matrix n
  // starts 18 * n doubles in.
  const double* a() const
  {
    return reinterpret_cast<const double*>(matrices.data());
  }
  double* q() { return reinterpret_cast<double*>(Q.data()); }
  // The view relies on torvelin::Status being as wide as std::int32_t, which the stride of 4 bytes
  // in the C calls also assumes.
  std::int32_t* status_codes()
  {
    return reinterpret_cast<std::int32_t*>(status.data());
  }
};

// The counter multiplies the count by the iterations, divides by the elapsed time and inverts,
// giving seconds per matrix: 10000 matrices over 1000 iterations in 1 s give 1e-7, which the
// console prints as 100n.
void finish(benchmark::State& state, const Stack& stack)
{
  state.SetItemsProcessed(state.iterations() * stack.count());
  state.counters["ns_per_matrix"] =
      benchmark::Counter(static_cast<double>(stack.count()),
                         benchmark::Counter::kIsIterationInvariantRate
                             | benchmark::Counter::kInvert);
}

void cpp_eigh_batch(benchmark::State& state)
{
  // Built before the timed loop, so drawing the matrices is not measured.
  Stack stack(state.range(0));
  for (auto _ : state) {
    const auto result =
        torvelin::eigh_batch(stack.count(), stack.A(),
                             reinterpret_cast<double(*)[3]>(stack.w.data()),
                             reinterpret_cast<Complex(*)[3][3]>(stack.Q.data()),
                             stack.status.data());
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  finish(state, stack);
}

void c_eigh_batch(benchmark::State& state)
{
  Stack stack(state.range(0));
  for (auto _ : state) {
    std::ptrdiff_t first_failure;
    // The numbers after each pointer are byte strides for matrix, row and entry: entry [2][1][2]
    // lies at 2 * 144 + 1 * 48 + 2 * 16 = 368. Eigenvalues step by 24 and 8.
    const std::ptrdiff_t failures = torvelin_eigh_batch(
        stack.count(), stack.a(), 144, 48, 16, stack.w.data(), 24, 8, stack.q(),
        144, 48, 16, stack.status_codes(), 4, nullptr, 1, &first_failure);
    benchmark::DoNotOptimize(failures);
    benchmark::ClobberMemory();
  }
  finish(state, stack);
}

void cpp_eigvalsh_batch(benchmark::State& state)
{
  Stack stack(state.range(0));
  for (auto _ : state) {
    const auto result = torvelin::eigvalsh_batch(
        stack.count(), stack.A(),
        reinterpret_cast<double(*)[3]>(stack.w.data()), stack.status.data());
    benchmark::DoNotOptimize(result);
    // Makes the compiler treat the written arrays as observed, so the stores stay in every
    // iteration.
    benchmark::ClobberMemory();
  }
  finish(state, stack);
}

void c_eigvalsh_batch(benchmark::State& state)
{
  Stack stack(state.range(0));
  for (auto _ : state) {
    std::ptrdiff_t first_failure;
    const std::ptrdiff_t failures = torvelin_eigvalsh_batch(
        stack.count(), stack.a(), 144, 48, 16, stack.w.data(), 24, 8,
        stack.status_codes(), 4, nullptr, 1, &first_failure);
    benchmark::DoNotOptimize(failures);
    benchmark::ClobberMemory();
  }
  finish(state, stack);
}

// 1 matrix: the cost of the argument checks is the whole difference;
// 10000: per-matrix time.
BENCHMARK(cpp_eigh_batch)->Arg(1)->Arg(10000);
BENCHMARK(c_eigh_batch)->Arg(1)->Arg(10000);
BENCHMARK(cpp_eigvalsh_batch)->Arg(1)->Arg(10000);
BENCHMARK(c_eigvalsh_batch)->Arg(1)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
