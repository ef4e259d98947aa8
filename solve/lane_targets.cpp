// The table of vector targets, the processor's features and TORVELIN_SIMD;
// the public query of the chosen target.
#include "internal/lane_targets.h"

#include <cstdlib>
#include <cstring>

namespace torvelin::internal {
namespace {

// __builtin_cpu_supports also checks that the operating system saves the
// AVX and AVX-512 registers (XCR0).
bool processor_has_avx512()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

bool processor_has_avx2()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool processor_has_sse2()
{
  return true;  // every x86-64 processor
}

}  // namespace

// Widest first, an order the selection relies on: a larger index means fewer lanes. The last
// entry's test returns true on every call, so the search in widest_lane_width ends on a match.
const LaneTarget lane_targets[lane_target_count] = {
    {"avx512", 8, processor_has_avx512, solve_lane_range_avx512,
     solve_lane_matrix_avx512},
    {"avx2", 4, processor_has_avx2, solve_lane_range_avx2,
     solve_lane_matrix_avx2},
    {"sse2", 2, processor_has_sse2, solve_lane_range, solve_lane_matrix},
};

const LaneTarget& select_lane_target(const char* variable, int widest,
                                     std::FILE* report) noexcept
{
  int available = 0;  // the first entry the processor has
  // Stopping at the last entry keeps the index in the table even for a widest below 2. With widest
  // 4, avx512 (8) is passed over and the index stays at 1, avx2.
  while (available < lane_target_count - 1
         && lane_targets[available].width > widest) {
    available++;
  }
  if (variable == nullptr || variable[0] == '\0') {
    return lane_targets[available];
  }
  for (int k = 0; k < lane_target_count; k++) {
    if (std::strcmp(variable, lane_targets[k].name) == 0) {
      // The larger index is the narrower target, so a request can narrow the choice but not widen
      // it: with widest 4, "avx512" (k = 0) still gives avx2, while "sse2" (k = 2) gives sse2.
      return lane_targets[k > available ? k : available];
    }
  }
  if (report != nullptr) {
    std::fprintf(report, "torvelin: TORVELIN_SIMD=%s is not one of", variable);
    for (int k = 0; k < lane_target_count; k++) {
      std::fprintf(report, "%s %s", k == 0 ? "" : ",", lane_targets[k].name);
    }
    std::fprintf(report, "; using %s\n", lane_targets[available].name);
  }
  return lane_targets[available];
}

int widest_lane_width() noexcept
{
  for (const LaneTarget& target : lane_targets) {
    if (target.processor_has()) {
      return target.width;
    }
  }
  return lane_targets[lane_target_count - 1].width;
}

const LaneTarget& lane_target() noexcept
{
  // Initialised once, on the first call, even with several threads calling; later changes to the
  // variable have no effect, and an unknown name is reported here once.
  static const LaneTarget& target = select_lane_target(
      std::getenv("TORVELIN_SIMD"), widest_lane_width(), stderr);
  return target;
}

int lane_width() noexcept
{
  return lane_target().width;
}

int requested_lane_width(const char* variable, int widest) noexcept
{
  // The null report keeps an unknown name silent; the width is then the widest available.
  return select_lane_target(variable, widest, nullptr).width;
}

}  // namespace torvelin::internal

namespace torvelin {

const char* vector_target() noexcept
{
  return internal::lane_target().name;
}

int vector_lanes() noexcept
{
  return internal::lane_target().width;
}

}  // namespace torvelin
