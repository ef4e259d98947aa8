// Splits [0, count) into contiguous blocks that the threads take in turn,
// and merges their failure counts in index order.
//
// One fixed range per thread leaves every thread waiting for the slowest:
// on a machine whose cores are shared with other programs, a thread that
// loses its core for a while (or a range richer in slow matrices) delays
// the whole call.  So the stack is cut into a few blocks per thread, and
// each thread takes the next block not yet taken until none is left; which
// thread solves a block changes nothing in its results, and the blocks'
// failure counts are merged in block order, so the results are the same,
// bit for bit, for every thread count and every schedule.
#ifndef TORVELIN_SOLVE_PARALLEL_RANGES_H
#define TORVELIN_SOLVE_PARALLEL_RANGES_H

#include "torvelin_solve.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace torvelin::internal {

// Fewer matrices than this per thread do not pay for starting the thread
// (tens of microseconds against about 0.1 us per matrix); no block is
// smaller either.
constexpr std::ptrdiff_t matrices_per_thread = 256;

// Blocks per thread: enough that a thread slowed down for a while leaves
// its share to the others, few enough that taking a block (one atomic
// increment) and its result cost nothing next to solving it.
constexpr std::ptrdiff_t blocks_per_thread = 16;

// The number of threads for a requested thread count (0: all cores): at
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

// The number of blocks for count matrices on that many threads: at most
// blocks_per_thread per thread and one per matrices_per_thread.
inline std::ptrdiff_t block_count(std::ptrdiff_t count, std::ptrdiff_t threads)
{
  const std::ptrdiff_t useful =
      std::max<std::ptrdiff_t>(1, count / matrices_per_thread);
  return std::max<std::ptrdiff_t>(
      1, std::min(threads * blocks_per_thread, useful));
}

// solve_range(begin, end) -> BatchResult (or GradientResult: any result
// with the fields failures, first_failure and first_status) for its own
// range.  The calling thread takes blocks too, so the blocks of any thread
// that could not be started are done by the others.  No exception leaves: the per-matrix
// work does not throw, and a failure to start a thread or to allocate its
// handle is handled here.
template <class SolveRange>
auto run_in_ranges(std::ptrdiff_t count, int threads,
                   const SolveRange& solve_range)
    -> decltype(solve_range(std::ptrdiff_t(), std::ptrdiff_t()))
{
  using Result = decltype(solve_range(std::ptrdiff_t(), std::ptrdiff_t()));
  const std::ptrdiff_t workers_wanted = range_count(count, threads);
  if (workers_wanted == 1) {
    return solve_range(0, count);
  }
  const std::ptrdiff_t blocks = block_count(count, workers_wanted);
  auto begin_of = [&](std::ptrdiff_t block) { return count * block / blocks; };

  std::vector<Result> results;
  std::vector<std::thread> workers;
  try {
    results.resize(blocks);
    workers.reserve(workers_wanted - 1);
  } catch (...) {
    return solve_range(0, count);
  }
  std::atomic<std::ptrdiff_t> next_block{0};
  const auto take_blocks = [&] {
    for (;;) {
      const std::ptrdiff_t block =
          next_block.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks) {
        return;
      }
      results[block] = solve_range(begin_of(block), begin_of(block + 1));
    }
  };
  for (std::ptrdiff_t worker = 1; worker < workers_wanted; worker++) {
    try {
      workers.emplace_back(take_blocks);
    } catch (...) {
      break;  // the threads already started and this one do the rest
    }
  }
  take_blocks();
  for (std::thread& worker : workers) {
    worker.join();  // also makes every block's result visible here
  }

  Result total;
  for (const Result& part : results) {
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
