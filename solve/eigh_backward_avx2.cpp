// The backward of eigh at 4 lanes (internal/lanes/backward_lanes.h), compiled
// for AVX2 without FMA (every multiply and add rounded apart, as at
// every width).  Called only where the processor has it (eigh_backward.cpp).
#include "internal/lanes/backward_lanes.h"

#ifndef __AVX2__
#error "eigh_backward_avx2.cpp is compiled with -mavx2"
#endif

namespace torvelin::internal {

GradientResult solve_backward_range_avx2(const BackwardBatch& batch,
                                         std::ptrdiff_t begin,
                                         std::ptrdiff_t end)
{
  return solve_backward_range_at<4>(batch, begin, end);
}

}  // namespace torvelin::internal
