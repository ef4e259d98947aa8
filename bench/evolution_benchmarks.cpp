// The evolution operator and its derivative against eigh on the same stack,
// one thread.
//
//   evolution/<function>/<count>   a contiguous stack of uniform Hermitian
//       matrices (2^20 by default: beyond the caches, as the Python module
//       sees NumPy's arrays), one time for the stack; the counter
//       ns_per_matrix (shown with the suffix n of its 1e-9 scale), comparable across the functions.  eigh_batch writes
//       w and Q, evolution_batch U, evolution_frechet_batch L (reading E).
//
// Run pinned (taskset), as every timing on a shared machine.
#include "input_distributions.h"

#include "torvelin_solve.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

struct Stack {
  std::vector<Matrix3> matrices;
  std::vector<Matrix3> directions;
  std::vector<double> w;
  std::vector<Complex> out;

  explicit Stack(std::size_t count)
  {
    constexpr std::size_t distinct = 1 << 16;
    const std::vector<Matrix3> pool = torvelin_measures::make_pool(
        torvelin_measures::Distribution::uniform, distinct, 27);
    const std::vector<Matrix3> pool_directions = torvelin_measures::make_pool(
        torvelin_measures::Distribution::uniform, distinct, 28);
    for (std::size_t n = 0; n < count; n++) {
      matrices.push_back(pool[n % distinct]);
      directions.push_back(pool_directions[n % distinct]);
    }
    w.resize(3 * count);
    out.resize(9 * count);
  }
};

enum class Function { eigh, evolution, evolution_frechet };

void run(benchmark::State& state, Function function)
{
  const std::ptrdiff_t count = state.range(0);
  Stack stack(count);
  const torvelin::MatrixStack<const Complex> A{&stack.matrices[0].a[0][0]};
  const torvelin::MatrixStack<const Complex> E{&stack.directions[0].a[0][0]};
  const torvelin::MatrixStack<Complex> out{stack.out.data()};
  for (auto _ : state) {
    torvelin::BatchResult result;
    switch (function) {
    case Function::eigh:
      result = torvelin::eigh_batch(
          count, A, torvelin::VectorStack<double>{stack.w.data(), 24}, out, {});
      break;
    case Function::evolution:
      result = torvelin::evolution_batch(count, A, 0.75, out, {});
      break;
    case Function::evolution_frechet:
      result = torvelin::evolution_frechet_batch(count, A, E, 0.75, out, {});
      break;
    }
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_matrix"] = benchmark::Counter(
      double(count) * 1e9, benchmark::Counter::kIsIterationInvariantRate
                               | benchmark::Counter::kInvert);
}

void configure(benchmark::internal::Benchmark* benchmark)
{
  benchmark->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(run, eigh_batch, Function::eigh)
    ->Name("evolution/eigh_batch")
    ->Apply(configure);
BENCHMARK_CAPTURE(run, evolution_batch, Function::evolution)
    ->Name("evolution/evolution_batch")
    ->Apply(configure);
BENCHMARK_CAPTURE(run, evolution_frechet_batch, Function::evolution_frechet)
    ->Name("evolution/evolution_frechet_batch")
    ->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
