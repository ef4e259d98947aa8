// The vector targets the batch forms run on, as one table in priority
// order, and the choice of one per process: the widest the processor has,
// or the one TORVELIN_SIMD names.
//
// Adding a target: a source lanes_<name>.cpp compiled with the target's
// flags (and -mno-fma) that defines its range function from
// lanes/lane_range.h, and an entry here in priority order (widest first);
// the tests of the table (tests/solve/lane_width_test.cpp) check every
// entry.
#ifndef TORVELIN_SOLVE_LANE_TARGETS_H
#define TORVELIN_SOLVE_LANE_TARGETS_H

#include "lane_block.h"
#include "torvelin_solve.h"

#include <cstddef>
#include <cstdio>

namespace torvelin::internal {

struct LaneTarget {
  const char* name;  // as TORVELIN_SIMD names it
  int width;         // matrices per block: lanes of a double
  // Whether the processor (and the operating system, which must save the
  // wider registers) runs the target's code.
  bool (*processor_has)();
  // The range loop compiled for the target (lane_block.h).
  BatchResult (*solve_range)(const LaneBatch& batch, std::ptrdiff_t begin,
                             std::ptrdiff_t end);
  // The per-matrix calls' one lane compiled for the target (lane_block.h).
  bool (*solve_matrix)(LaneBlock<1>& block, LaneRequest request,
                       const std::complex<double> A[3][3], double w[3],
                       std::complex<double> (*Q)[3]);
};

// avx512 (8 lanes, AVX-512F), avx2 (4, AVX2), sse2 (2, every x86-64
// processor): each processor test implies the ones after it.
constexpr int lane_target_count = 3;
extern const LaneTarget lane_targets[lane_target_count];

// The target for a value of TORVELIN_SIMD (null: unset) on a processor
// whose widest target has `widest` lanes: the named one, or where the
// processor lacks it the widest it has below it; unset or empty: the
// widest.  Any other value is reported on report (one line naming the
// value and the accepted names; report null: not reported) and gives the
// widest.
const LaneTarget& select_lane_target(const char* variable, int widest,
                                     std::FILE* report) noexcept;

// The target the batch forms use, chosen once per process from the
// processor and TORVELIN_SIMD (an unknown value reported on standard error,
// once).  Every target gives the same bits; the variable exists to compare
// them.
const LaneTarget& lane_target() noexcept;

// The widest target's width the processor has: 2, 4 or 8.
int widest_lane_width() noexcept;

// lane_target().width, and select_lane_target(variable, widest).width
// unreported.
int lane_width() noexcept;
int requested_lane_width(const char* variable, int widest) noexcept;

}  // namespace torvelin::internal

#endif
