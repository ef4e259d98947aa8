// Splits [0, count) into contiguous ranges, one per thread, and merges
// their failure counts in index order.
#ifndef TORVELIN_SOLVE_PARALLEL_RANGES_H
#define TORVELIN_SOLVE_PARALLEL_RANGES_H

#include "torvelin_solve.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace torvelin::internal {

// Fewer matrices than this per thread do not pay for starting the thread
// (tens of microseconds against about 0.1 us per matrix).
constexpr std::ptrdiff_t matrices_per_thread = 256;

// The number of ranges for a requested thread count (0: all cores): at
// most the available cores and one per matrices_per_thread, at least 1.
inline std::ptrdiff_t range_count(std::ptrdiff_t count, int threads)
{
  if (threads == 1 || count <= matrices_per_thread) {
    return 1;  // without asking the system for the cores
  }
  const std::ptrdiff_t cores = available_cores();
  const std::ptrdiff_t wanted =
      threads == 0 ? cores : std::min<std::ptrdiff_t>(threads, cores);
  const std::ptrdiff_t useful =
      (count + matrices_per_thread - 1) / matrices_per_thread;
  return std::max<std::ptrdiff_t>(1, std::min(wanted, useful));
}

// solve_range(begin, end) -> BatchResult for its own range.  The calling
// thread solves the first range and any range whose thread could not be
// started.  No exception leaves: the per-matrix work does not throw, and a
// failure to start a thread or to allocate its handle is handled here.
template <class SolveRange>
BatchResult run_in_ranges(std::ptrdiff_t count, int threads,
                          const SolveRange& solve_range)
{
  const std::ptrdiff_t ranges = range_count(count, threads);
  auto begin_of = [&](std::ptrdiff_t range) { return count * range / ranges; };
  if (ranges == 1) {
    return solve_range(0, count);
  }

  std::vector<BatchResult> results;
  std::vector<std::thread> workers;
  std::vector<std::ptrdiff_t> inline_ranges;
  try {
    results.resize(ranges);
    workers.reserve(ranges - 1);
    inline_ranges.reserve(ranges);
  } catch (...) {
    return solve_range(0, count);
  }
  inline_ranges.push_back(0);
  for (std::ptrdiff_t range = 1; range < ranges; range++) {
    try {
      workers.emplace_back([&, range] {
        results[range] = solve_range(begin_of(range), begin_of(range + 1));
      });
    } catch (...) {
      inline_ranges.push_back(range);
    }
  }
  for (const std::ptrdiff_t range : inline_ranges) {
    results[range] = solve_range(begin_of(range), begin_of(range + 1));
  }
  for (std::thread& worker : workers) {
    worker.join();
  }

  BatchResult total;
  for (const BatchResult& part : results) {
    if (part.failures > 0 && total.failures == 0) {
      total.first_failure = part.first_failure;
      total.first_status = part.first_status;
    }
    total.failures += part.failures;
  }
  return total;
}

}  // namespace torvelin::internal

#endif
