// Time per value of the vector kernels of solve/internal/lanes/lane_math.h, on
// 1024 arguments like the closed form's (atan2: y in [0, 1], x in [-1, 1];
// sincos: x in [0, pi/3]), at W = 1 (atan2: the per-matrix calls' width)
// and W = 2 (baseline x86-64) and at W = 4 in a
// translation unit compiled with -mavx2 (run only where the CPU has AVX2).
// The counter ns_per_value is the iteration time over the 1024 values.
// Before timing, the binary checks that both builds give the same bits
// (and fails if not).
#include "lane_math_array_loops.h"
#include "lane_math_kernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace torvelin_bench {

void atan2_one_lane(const double* y, const double* x, double* angle,
                    std::size_t n)
{
  atan2_array<1>(y, x, angle, n);
}

void atan2_two_lanes(const double* y, const double* x, double* angle,
                     std::size_t n)
{
  atan2_array<2>(y, x, angle, n);
}

void sincos_two_lanes(const double* x, double* sine, double* cosine,
                      std::size_t n)
{
  sincos_array<2>(x, sine, cosine, n);
}

namespace {

constexpr std::size_t value_count = 1024;  // 8 KiB per array: in L1

std::vector<double> uniform_values(double low, double high, unsigned seed)
{
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> distribution(low, high);
  std::vector<double> values(value_count);
  for (double& value : values) {
    value = distribution(engine);
  }
  return values;
}

// Runs the timed loop of one kernel call per iteration and sets
// ns_per_value.
template <class Call>
void time_values(benchmark::State& state, const Call& call)
{
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    call();
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_value"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * value_count);
}

template <void (*kernel)(const double*, const double*, double*, std::size_t)>
void time_atan2(benchmark::State& state)
{
  const std::vector<double> y = uniform_values(0, 1, 1);
  const std::vector<double> x = uniform_values(-1, 1, 2);
  std::vector<double> angle(value_count);
  time_values(state, [&] {
    kernel(y.data(), x.data(), angle.data(), value_count);
    benchmark::DoNotOptimize(angle.data());
  });
}

template <void (*kernel)(const double*, double*, double*, std::size_t)>
void time_sincos(benchmark::State& state)
{
  const std::vector<double> x = uniform_values(0, M_PI / 3, 3);
  std::vector<double> sine(value_count);
  std::vector<double> cosine(value_count);
  time_values(state, [&] {
    kernel(x.data(), sine.data(), cosine.data(), value_count);
    benchmark::DoNotOptimize(sine.data());
    benchmark::DoNotOptimize(cosine.data());
  });
}

// The AVX2 translation unit against the baseline one on the benchmark's
// arguments: the same bits are the kernels' promise (the test suite checks
// W = 1, 2, 4, 8 under baseline flags; this checks other instructions).
int differing_avx2_results()
{
  const std::vector<double> y = uniform_values(0, 1, 1);
  const std::vector<double> x = uniform_values(-1, 1, 2);
  const std::vector<double> sextant = uniform_values(0, M_PI / 3, 3);
  std::vector<double> two[3];
  std::vector<double> four[3];
  for (int i = 0; i < 3; i++) {
    two[i].resize(value_count);
    four[i].resize(value_count);
  }
  atan2_two_lanes(y.data(), x.data(), two[0].data(), value_count);
  atan2_four_lanes_avx2(y.data(), x.data(), four[0].data(), value_count);
  sincos_two_lanes(sextant.data(), two[1].data(), two[2].data(), value_count);
  sincos_four_lanes_avx2(sextant.data(), four[1].data(), four[2].data(),
                         value_count);
  int differing = 0;
  for (int i = 0; i < 3; i++) {
    differing +=
        std::memcmp(two[i].data(), four[i].data(), value_count * sizeof(double))
        != 0;
  }
  return differing;
}

}  // namespace
}  // namespace torvelin_bench

int main(int argc, char** argv)
{
  using namespace torvelin_bench;
  benchmark::RegisterBenchmark("atan2_upper_half/W=1",
                               time_atan2<atan2_one_lane>);
  benchmark::RegisterBenchmark("atan2_upper_half/W=2",
                               time_atan2<atan2_two_lanes>);
  benchmark::RegisterBenchmark("sincos_first_sextant/W=2",
                               time_sincos<sincos_two_lanes>);
  if (__builtin_cpu_supports("avx2")) {
    if (differing_avx2_results() != 0) {
      std::fprintf(
          stderr,
          "lane_math: the AVX2 build of the kernels gives other bits than the "
          "baseline build\n");
      return 1;
    }
    benchmark::RegisterBenchmark("atan2_upper_half/W=4/avx2",
                                 time_atan2<atan2_four_lanes_avx2>);
    benchmark::RegisterBenchmark("sincos_first_sextant/W=4/avx2",
                                 time_sincos<sincos_four_lanes_avx2>);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
