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
#include "exported_symbols.h"
#include "input_distributions.h"
#include "pool_timing.h"
#include "routine_table.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using torvelin_bench::Outputs;
using torvelin_bench::Pool;
using torvelin_bench::time_pool;
using torvelin_measures::Complex;
using torvelin_measures::Matrix3;
using torvelin_measures::routines;

constexpr std::size_t routine_count = std::size(routines);

// The addresses of the routines in one shared library, in the table's
// order, looked up by the mangled names of the library's version script.
struct Build {
  std::string name;
  void* functions[routine_count];
};

Build load(const std::string& path)
{
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(1);
  }
  const auto symbols =
      torvelin_measures::version_script_globals(TORVELIN_VERSION_SCRIPT);
  Build build{path, {}};
  for (std::size_t index = 0; index < routine_count; index++) {
    const std::string symbol =
        torvelin_measures::mangled_function(symbols, routines[index].name);
    build.functions[index] = dlsym(library, symbol.c_str());
    if (build.functions[index] == nullptr) {
      std::fprintf(stderr, "%s: no symbol for %s\n", path.c_str(),
                   routines[index].name);
      std::exit(1);
    }
  }
  return build;
}

// Routine number index: direct calls, as a program with the sources
// compiled in makes them (build == nullptr), or calls through the address
// the dynamic loader resolved, as calls through the PLT of a program
// linked with the library are.  The calls are constants, so no other
// indirection is timed.
template <std::size_t index>
void register_routine(const std::string& prefix, const Build* build, Pool& pool)
{
  constexpr const torvelin_measures::Routine& routine = routines[index];
  const std::string name = prefix + routine.name;
  if (build == nullptr) {
    benchmark::RegisterBenchmark(
        name.c_str(), [&pool](benchmark::State& state) {
          time_pool(state, pool, [](Matrix3& m, Outputs& o) {
            routine.call(m.a, o.Q, o.w, o.e);
          });
        });
    return;
  }
  void* function = build->functions[index];
  benchmark::RegisterBenchmark(
      name.c_str(), [&pool, function](benchmark::State& state) {
        time_pool(state, pool, [function](Matrix3& m, Outputs& o) {
          routine.call_at(function, m.a, o.Q, o.w, o.e);
        });
      });
}

template <std::size_t... index>
void register_build(const std::string& prefix, const Build* build, Pool& pool,
                    std::index_sequence<index...>)
{
  (register_routine<index>(prefix, build, pool), ...);
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  std::vector<Build> builds;
  for (int n = 1; n < argc; n++) {
    builds.push_back(load(argv[n]));
  }
  Pool uniform = torvelin_measures::make_pool(
      torvelin_measures::Distribution::uniform, 1024, 11);
  Pool fallback = torvelin_measures::make_pool(
      torvelin_measures::Distribution::fallback, 1024, 12);
  const auto each_routine = std::make_index_sequence<routine_count>();
  for (auto [distribution, pool] :
       {std::pair<const char*, Pool*>{"uniform", &uniform},
        std::pair<const char*, Pool*>{"fallback", &fallback}}) {
    register_build(std::string(distribution) + "/linked/", nullptr, *pool,
                   each_routine);
    for (std::size_t n = 0; n < builds.size(); n++) {
      register_build(
          std::string(distribution) + "/shared" + std::to_string(n) + "/",
          &builds[n], *pool, each_routine);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
