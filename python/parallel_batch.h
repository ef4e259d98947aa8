// Runs a per-matrix solver over a strided stack of matrices on several
// threads and gathers how many matrices failed and which failed first.
//
// The stack is cut into one contiguous range of matrices per thread; each
// thread walks its range with its own cursor and touches only the outputs
// of its own matrices.  Nothing is allocated per matrix.
#ifndef TORVELIN_PYTHON_PARALLEL_BATCH_H
#define TORVELIN_PYTHON_PARALLEL_BATCH_H

#include <sched.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "strided_matrices.h"

namespace torvelin_python {

struct BatchFailures {
  std::ptrdiff_t count = 0;
  std::ptrdiff_t first = -1;  // flat index of the first failed matrix, -1 if none
};

// Cores this process may run on (its affinity mask, which taskset and
// container limits narrow), at least 1.
inline int available_cores()
{
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return std::max(1, CPU_COUNT(&cores));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Solve is called as solve(A, n) for matrix n with A a scratch copy of its
// upper triangle (the lower one zero), which it may change; it returns the routine's result code (0 for success).
template <class Element, class Solve>
BatchFailures solve_range(const StridedMatrices& matrices, std::ptrdiff_t begin,
                          std::ptrdiff_t end, const Solve& solve)
{
  BatchFailures failures;
  MatrixCursor cursor(matrices, begin);
  // Declared once: only the upper triangle is loaded, the lower one stays
  // zero (no routine writes A, and scaling zero gives zero).
  std::complex<double> A[3][3];
  for (std::ptrdiff_t n = begin; n < end; n++, cursor.advance()) {
    load_upper_triangle<Element>(matrices, cursor.matrix(), A);
    if (solve(A, n) != 0) {
      if (failures.count++ == 0) {
        failures.first = n;
      }
    }
  }
  return failures;
}

// threads = 0 means all available cores.  Touches no Python object as long
// as Solve does not, so it may run with the GIL released.
template <class Element, class Solve>
BatchFailures solve_batch(const StridedMatrices& matrices, std::ptrdiff_t count, int threads,
                          const Solve& solve)
{
  if (count == 0) {
    return {};  // an empty batch axis: the cursor could not even be placed
  }
  const std::ptrdiff_t wanted = threads == 0 ? available_cores() : threads;
  const std::ptrdiff_t parts = std::min(wanted, count);

  std::vector<BatchFailures> part_failures(parts);
  auto solve_part = [&](std::ptrdiff_t part) {
    const std::ptrdiff_t begin = count * part / parts;
    const std::ptrdiff_t end = count * (part + 1) / parts;
    part_failures[part] = solve_range<Element>(matrices, begin, end, solve);
  };

  // The calling thread takes the first part; a thread that cannot be
  // started leaves its part to the calling thread as well.
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  std::vector<std::ptrdiff_t> inline_parts{0};
  inline_parts.reserve(parts);  // no allocation while threads run
  for (std::ptrdiff_t part = 1; part < parts; part++) {
    try {
      workers.emplace_back(solve_part, part);
    } catch (const std::system_error&) {
      inline_parts.push_back(part);
    }
  }
  for (std::ptrdiff_t part : inline_parts) {
    solve_part(part);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }

  BatchFailures total;
  for (const BatchFailures& failures : part_failures) {  // parts are in index order
    if (failures.count > 0 && total.count == 0) {
      total.first = failures.first;
    }
    total.count += failures.count;
  }
  return total;
}

}  // namespace torvelin_python

#endif
