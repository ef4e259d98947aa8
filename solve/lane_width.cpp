// The lane width of the batch forms: the processor's features, and
// TORVELIN_SIMD.
#include "internal/lane_width.h"

#include <cstdlib>
#include <cstring>

namespace torvelin::internal {

int widest_lane_width() noexcept
{
  // __builtin_cpu_supports also checks that the operating system saves
  // the AVX and AVX-512 registers (XCR0).
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    return 8;
  }
  if (__builtin_cpu_supports("avx2")) {
    return 4;
  }
  return 2;
}

int requested_lane_width(const char* variable, int widest) noexcept
{
  int wanted = widest;
  if (variable != nullptr) {
    if (std::strcmp(variable, "sse2") == 0) {
      wanted = 2;
    } else if (std::strcmp(variable, "avx2") == 0) {
      wanted = 4;
    } else if (std::strcmp(variable, "avx512") == 0) {
      wanted = 8;
    }
  }
  return wanted < widest ? wanted : widest;
}

int lane_width() noexcept
{
  static const int width =
      requested_lane_width(std::getenv("TORVELIN_SIMD"), widest_lane_width());
  return width;
}

}  // namespace torvelin::internal
