// The backward of eigh at 8 lanes (internal/lanes/backward_lanes.h), compiled
// for AVX-512F without FMA (every multiply and add rounded apart, as at
// every width).  Called only where the processor has it (eigh_backward.cpp).
#include "internal/lanes/backward_lanes.h"

#ifndef __AVX512F__
#error "eigh_backward_avx512.cpp is compiled with -mavx512f"
#endif

namespace torvelin::internal {

GradientResult solve_backward_range_avx512(const BackwardBatch& batch,
                                           std::ptrdiff_t begin,
                                           std::ptrdiff_t end)
{
  return solve_backward_range_at<8>(batch, begin, end);
}

}  // namespace torvelin::internal
