// Times the four routines of several builds of the library in one process,
// so that all builds meet the same machine state: the copy linked into this
// binary (the "straightforward compile") and each shared library named on
// the command line, loaded with dlopen.  Run with Google Benchmark's
// --benchmark_enable_random_interleaving and repetitions, so that a change
// in the machine's load spreads over all builds alike.
//
//   torvelin_build_comparison [benchmark flags] LIBRARY...
//
// Built by bench/compare_builds.py, which also compiles the variants.
#include "input_distributions.h"

#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;
using Pool = std::vector<Matrix3>;

using Analytic = int (*)(Complex (*)[3], double*);
using Tridiagonal = void (*)(Complex (*)[3], Complex (*)[3], double*, double*);
using Decomposition = int (*)(Complex (*)[3], Complex (*)[3], double*);

struct Build {
  std::string name;
  Analytic analytic;
  Tridiagonal tridiagonal;
  Decomposition ql;
  Decomposition hybrid;
};

// The routines are C++ functions: dlsym needs their mangled names.
template <class Function>
Function find(void* library, const char* symbol, const std::string& path)
{
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    std::fprintf(stderr, "%s: no symbol %s\n", path.c_str(), symbol);
    std::exit(1);
  }
  return reinterpret_cast<Function>(address);
}

Build load(const std::string& path)
{
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(1);
  }
  return {path,
          find<Analytic>(library, "_Z7zheevc3PA3_St7complexIdEPd", path),
          find<Tridiagonal>(library, "_Z7zhetrd3PA3_St7complexIdES2_PdS3_", path),
          find<Decomposition>(library, "_Z7zheevq3PA3_St7complexIdES2_Pd", path),
          find<Decomposition>(library, "_Z7zheevh3PA3_St7complexIdES2_Pd", path)};
}

struct Outputs {
  double w[3];
  double e[2];
  Complex Q[3][3];
};

template <class Solve>
void time_pool(benchmark::State& state, Pool& pool, Solve solve)
{
  Outputs out{};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (Matrix3& matrix : pool) {
      solve(matrix, out);
      benchmark::DoNotOptimize(out);
    }
  }
  const std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  state.counters["ns_per_matrix"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * pool.size());
}

void register_build(const std::string& label, const Build& build, const std::string& distribution,
                    Pool& pool, bool direct)
{
  const std::string prefix = distribution + "/" + label + "/";
  if (direct) {
    // Direct calls, as a program with the sources compiled in makes them.
    benchmark::RegisterBenchmark((prefix + "zheevc3").c_str(), [&pool](benchmark::State& state) {
      time_pool(state, pool, [](Matrix3& m, Outputs& o) { zheevc3(m.a, o.w); });
    });
    benchmark::RegisterBenchmark((prefix + "zhetrd3").c_str(), [&pool](benchmark::State& state) {
      time_pool(state, pool, [](Matrix3& m, Outputs& o) { zhetrd3(m.a, o.Q, o.w, o.e); });
    });
    benchmark::RegisterBenchmark((prefix + "zheevq3").c_str(), [&pool](benchmark::State& state) {
      time_pool(state, pool, [](Matrix3& m, Outputs& o) { zheevq3(m.a, o.Q, o.w); });
    });
    benchmark::RegisterBenchmark((prefix + "zheevh3").c_str(), [&pool](benchmark::State& state) {
      time_pool(state, pool, [](Matrix3& m, Outputs& o) { zheevh3(m.a, o.Q, o.w); });
    });
    return;
  }
  // Calls through the addresses the dynamic loader resolved, as calls
  // through the PLT of a program linked with the library are.
  benchmark::RegisterBenchmark((prefix + "zheevc3").c_str(), [&pool, build](benchmark::State& state) {
    time_pool(state, pool, [&build](Matrix3& m, Outputs& o) { build.analytic(m.a, o.w); });
  });
  benchmark::RegisterBenchmark((prefix + "zhetrd3").c_str(), [&pool, build](benchmark::State& state) {
    time_pool(state, pool, [&build](Matrix3& m, Outputs& o) { build.tridiagonal(m.a, o.Q, o.w, o.e); });
  });
  benchmark::RegisterBenchmark((prefix + "zheevq3").c_str(), [&pool, build](benchmark::State& state) {
    time_pool(state, pool, [&build](Matrix3& m, Outputs& o) { build.ql(m.a, o.Q, o.w); });
  });
  benchmark::RegisterBenchmark((prefix + "zheevh3").c_str(), [&pool, build](benchmark::State& state) {
    time_pool(state, pool, [&build](Matrix3& m, Outputs& o) { build.hybrid(m.a, o.Q, o.w); });
  });
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  std::vector<Build> builds;
  for (int n = 1; n < argc; n++) {
    builds.push_back(load(argv[n]));
  }
  Pool uniform = torvelin_measures::make_pool(torvelin_measures::Distribution::uniform, 1024, 11);
  Pool fallback = torvelin_measures::make_pool(torvelin_measures::Distribution::fallback, 1024, 12);
  const Build linked{"linked", nullptr, nullptr, nullptr, nullptr};
  for (auto [distribution, pool] : {std::pair<const char*, Pool*>{"uniform", &uniform},
                                    std::pair<const char*, Pool*>{"fallback", &fallback}}) {
    register_build("linked", linked, distribution, *pool, true);
    for (std::size_t n = 0; n < builds.size(); n++) {
      register_build("shared" + std::to_string(n), builds[n], distribution, *pool, false);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
