// The closed-form and QL kernels at eight lanes, compiled for AVX-512F.
// The target has fused multiply-adds; -ffp-contract=off keeps every
// multiply and add apart, and the build's scan for fused instructions
// checks it.
// Called only where the processor has AVX-512F (lane_width.cpp).
#include "internal/closed_form_lanes.h"
#include "internal/lane_range.h"
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/zheevq3_lanes.h"

#ifndef __AVX512F__
#error "lanes_avx512.cpp is compiled with -mavx512f"
#endif

namespace torvelin::internal {

void solve_lane_block_avx512(LaneBlock<8>& block, LaneRequest request,
                             LaneStack stack)
{
  ClosedFormLanes<8>::solve(block, request, stack);
}

void solve_ql_lane_block_avx512(QlLaneBlock<8>& block, bool with_vectors)
{
  Zheevq3Lanes<8>::solve(block, with_vectors);
}

void check_ql_lane_block_avx512(QlLaneBlock<8>& block)
{
  AcceptanceRatioLanes<8>::check(block);
}

BatchResult solve_lane_range_avx512(const LaneBatch& batch,
                                    std::ptrdiff_t begin, std::ptrdiff_t end)
{
  return LaneRange<8>::solve(batch, begin, end);
}

}  // namespace torvelin::internal
