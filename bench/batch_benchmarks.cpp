// The batch forms' own cost, their thread scaling and the memory bandwidth
// they reach.
//
//   overhead/<function>_<method>/<loop>/<count>   one thread, a stack of 1024
//       uniform matrices (in the level-2 cache) or of 2^20 (beyond the
//       caches, as the Python module sees NumPy's arrays): loop "bare" is the
//       routine's own loop
//       (zheevc3, zheevh3, zheevq3 on matrix n into row n of the outputs),
//       "batch" the batch form with the raw method of that routine and the
//       default options (scale, sort), no statuses, "batch_statuses" with
//       statuses.  The counter ns_per_matrix is comparable across loops.
//   threads/<function>_<method>/<threads>   a stack of 2^21 uniform matrices
//       (about 300 MiB in and out: beyond every cache) on 1..N threads; the
//       counter ns_per_matrix, and speed_up over the one-thread run of the
//       same function when that ran before it.
//   bandwidth/copy   memcpy of a 1 GiB buffer into another, cut in one range
//       per thread on every core of the affinity mask: bytes_per_second
//       counts what is read and what is written.
//   bandwidth/eigh_batch   eigh_batch (the defaults) on 10^7 uniform matrices
//       on every core: bytes_per_second counts 144 bytes read and 24 + 144
//       written per matrix, and fraction_of_copy is that over the copy
//       bandwidth measured in the same process.
//
// Run pinned (taskset), as every timing on a shared machine.
#include "input_distributions.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"

#include "torvelin_solve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using torvelin::Method;
using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

// A contiguous stack of uniform matrices and room for every output.  Large
// stacks repeat a pool of 2^16 distinct matrices (too many for a branch
// predictor to learn) instead of drawing each one.
struct Stack {
  std::vector<Matrix3> matrices;
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<torvelin::Status> status;

  explicit Stack(std::size_t count)
  {
    constexpr std::size_t distinct = 1 << 16;
    const std::vector<Matrix3> pool =
        torvelin_measures::make_pool(torvelin_measures::Distribution::uniform,
                                     std::min(count, distinct), 20240601);
    matrices.resize(count);
    for (std::size_t n = 0; n < count; n += pool.size()) {
      std::copy_n(pool.begin(), std::min(pool.size(), count - n),
                  matrices.begin() + n);
    }
    // Every output page is touched once here, so that no run pays for
    // first touches.
    w.assign(3 * count, 0.0);
    Q.assign(9 * count, Complex());
    status.assign(count, torvelin::Status::ok);
  }
  std::ptrdiff_t count() const
  {
    return static_cast<std::ptrdiff_t>(matrices.size());
  }
  const Complex (*A() const)[3][3] { return &matrices[0].a; }
  Complex (*a(std::ptrdiff_t n))[3] { return matrices[n].a; }
  double (*values())[3] { return reinterpret_cast<double(*)[3]>(w.data()); }
  double* values(std::ptrdiff_t n) { return w.data() + 3 * n; }
  Complex (*vectors())[3][3]
  {
    return reinterpret_cast<Complex(*)[3][3]>(Q.data());
  }
  Complex (*vectors(std::ptrdiff_t n))[3]
  {
    return reinterpret_cast<Complex(*)[3]>(Q.data() + 9 * n);
  }
};

// One stack per size, made once and shared by the benchmarks.
Stack& stack_of(std::size_t count)
{
  static std::map<std::size_t, std::unique_ptr<Stack>> stacks;
  std::unique_ptr<Stack>& stack = stacks[count];
  if (!stack) {
    stack = std::make_unique<Stack>(count);
  }
  return *stack;
}

void count_matrices(benchmark::State& state, std::ptrdiff_t count)
{
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["ns_per_matrix"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate
                                      | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// One thread: the batch forms against the routines' own loops.

enum class Loop { bare, batch, batch_statuses };

void eigvalsh_overhead(benchmark::State& state, Method method, Loop loop)
{
  Stack& stack = stack_of(state.range(0));
  torvelin::Options options;
  options.method = method;
  torvelin::Status* statuses =
      loop == Loop::batch_statuses ? stack.status.data() : nullptr;
  for (auto _ : state) {
    if (loop == Loop::bare) {
      Complex scratch[3][3];
      for (std::ptrdiff_t n = 0; n < stack.count(); n++) {
        const int result = method == Method::analytic
                               ? zheevc3(stack.a(n), stack.values(n))
                           : method == Method::hybrid
                               ? zheevh3(stack.a(n), scratch, stack.values(n))
                               : zheevq3(stack.a(n), scratch, stack.values(n));
        benchmark::DoNotOptimize(result);
      }
    } else {
      benchmark::DoNotOptimize(torvelin::eigvalsh_batch(
          stack.count(), stack.A(), stack.values(), statuses, options));
    }
    benchmark::ClobberMemory();
  }
  count_matrices(state, stack.count());
}

void eigh_overhead(benchmark::State& state, Method method, Loop loop)
{
  Stack& stack = stack_of(state.range(0));
  torvelin::Options options;
  options.method = method;
  torvelin::Status* statuses =
      loop == Loop::batch_statuses ? stack.status.data() : nullptr;
  for (auto _ : state) {
    if (loop == Loop::bare) {
      for (std::ptrdiff_t n = 0; n < stack.count(); n++) {
        const int result =
            method == Method::hybrid
                ? zheevh3(stack.a(n), stack.vectors(n), stack.values(n))
                : zheevq3(stack.a(n), stack.vectors(n), stack.values(n));
        benchmark::DoNotOptimize(result);
      }
    } else {
      benchmark::DoNotOptimize(
          torvelin::eigh_batch(stack.count(), stack.A(), stack.values(),
                               stack.vectors(), statuses, options));
    }
    benchmark::ClobberMemory();
  }
  count_matrices(state, stack.count());
}

// ---------------------------------------------------------------------------
// Threads.

constexpr std::size_t uncached_count = 1 << 21;

// The one-thread time per matrix of each function, for the speed-ups.
std::map<std::string, double>& one_thread_ns()
{
  static std::map<std::string, double> times;
  return times;
}

void thread_scaling(benchmark::State& state, const std::string& function,
                    Method method, bool vectors)
{
  Stack& stack = stack_of(uncached_count);
  torvelin::Options options;
  options.method = method;
  const int threads = static_cast<int>(state.range(0));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (vectors) {
      benchmark::DoNotOptimize(
          torvelin::eigh_batch(stack.count(), stack.A(), stack.values(),
                               stack.vectors(), nullptr, options, threads));
    } else {
      benchmark::DoNotOptimize(torvelin::eigvalsh_batch(
          stack.count(), stack.A(), stack.values(), nullptr, options, threads));
    }
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  const double ns = elapsed.count() / (state.iterations() * stack.count());
  if (threads == 1) {
    one_thread_ns()[function] = ns;
  }
  const auto one = one_thread_ns().find(function);
  if (one != one_thread_ns().end()) {
    state.counters["speed_up"] = one->second / ns;
  }
  count_matrices(state, stack.count());
}

// ---------------------------------------------------------------------------
// Bandwidth.

constexpr std::size_t copy_bytes = std::size_t(1) << 30;
constexpr std::ptrdiff_t bandwidth_count = 10'000'000;
constexpr double bytes_per_matrix = 144 + 24 + 144;

// Runs part(k) for k in [0, parts) on parts threads, part 0 on this one.
template <class Part>
void on_threads(int parts, const Part& part)
{
  std::vector<std::thread> workers;
  for (int k = 1; k < parts; k++) {
    workers.emplace_back([&part, k] { part(k); });
  }
  part(0);
  for (std::thread& worker : workers) {
    worker.join();
  }
}

struct CopyBuffers {
  std::vector<char> source = std::vector<char>(copy_bytes, 1);
  std::vector<char> target = std::vector<char>(copy_bytes, 0);

  // One memcpy of the whole buffer, a contiguous range per thread.
  void copy(int parts)
  {
    on_threads(parts, [this, parts](int k) {
      const std::size_t begin = copy_bytes * k / parts;
      const std::size_t end = copy_bytes * (k + 1) / parts;
      std::memcpy(target.data() + begin, source.data() + begin, end - begin);
    });
  }
};

CopyBuffers& copy_buffers()
{
  static CopyBuffers buffers;
  return buffers;
}

// The best of a few copies, in bytes (read + written) per second.
double copy_bandwidth(int parts)
{
  CopyBuffers& buffers = copy_buffers();
  double best = 0.0;
  for (int round = 0; round < 5; round++) {
    const auto start = std::chrono::steady_clock::now();
    buffers.copy(parts);
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    best = std::max(best, 2.0 * copy_bytes / elapsed.count());
  }
  return best;
}

void bandwidth_copy(benchmark::State& state)
{
  const int cores = torvelin::available_cores();
  CopyBuffers& buffers = copy_buffers();
  for (auto _ : state) {
    buffers.copy(cores);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * copy_bytes);
  state.counters["threads"] = cores;
}

void bandwidth_eigh_batch(benchmark::State& state)
{
  const int cores = torvelin::available_cores();
  const double copy_rate = copy_bandwidth(cores);
  Stack& stack = stack_of(bandwidth_count);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        torvelin::eigh_batch(stack.count(), stack.A(), stack.values(),
                             stack.vectors(), nullptr, torvelin::Options(), 0));
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  const double rate =
      bytes_per_matrix * stack.count() * state.iterations() / elapsed.count();
  state.SetBytesProcessed(static_cast<std::int64_t>(
      bytes_per_matrix * stack.count() * state.iterations()));
  state.counters["threads"] = cores;
  state.counters["copy_bytes_per_second"] = copy_rate;
  state.counters["fraction_of_copy"] = rate / copy_rate;
  count_matrices(state, stack.count());
}

const char* loop_name(Loop loop)
{
  switch (loop) {
  case Loop::bare:
    return "bare";
  case Loop::batch:
    return "batch";
  case Loop::batch_statuses:
    return "batch_statuses";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const struct {
    const char* name;
    Method method;
  } raw_methods[] = {{"analytic", Method::analytic},
                     {"hybrid", Method::hybrid},
                     {"ql", Method::ql}};
  for (const auto& raw : raw_methods) {
    for (const Loop loop : {Loop::bare, Loop::batch, Loop::batch_statuses}) {
      const std::string suffix = std::string(raw.name) + "/" + loop_name(loop);
      benchmark::RegisterBenchmark(
          ("overhead/eigvalsh_" + suffix).c_str(),
          [method = raw.method, loop](benchmark::State& state) {
            eigvalsh_overhead(state, method, loop);
          })
          ->Arg(1024)
          ->Arg(1 << 20);
      if (raw.method != Method::analytic) {
        benchmark::RegisterBenchmark(
            ("overhead/eigh_" + suffix).c_str(),
            [method = raw.method, loop](benchmark::State& state) {
              eigh_overhead(state, method, loop);
            })
            ->Arg(1024)
            ->Arg(1 << 20);
      }
    }
  }

  const int cores = torvelin::available_cores();
  std::vector<std::int64_t> thread_counts;
  for (int threads = 1; threads < cores; threads *= 2) {
    thread_counts.push_back(threads);
  }
  thread_counts.push_back(cores);
  const struct {
    const char* name;
    Method method;
    bool vectors;
  } scaled[] = {{"eigvalsh_analytic", Method::analytic, false},
                {"eigvalsh_accurate", Method::accurate, false},
                {"eigh_accurate", Method::accurate, true}};
  for (const auto& function : scaled) {
    auto* registered = benchmark::RegisterBenchmark(
        (std::string("threads/") + function.name).c_str(),
        [function](benchmark::State& state) {
          thread_scaling(state, function.name, function.method,
                         function.vectors);
        });
    for (const std::int64_t threads : thread_counts) {
      registered->Arg(threads);
    }
    registered->UseRealTime();
  }

  benchmark::RegisterBenchmark("bandwidth/copy", bandwidth_copy)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bandwidth/eigh_batch", bandwidth_eigh_batch)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
