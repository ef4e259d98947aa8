// The closed-form and QL kernels at four lanes, compiled for AVX2 (without
// FMA: the kernels' bits are those of every multiply and add rounded
// apart).
// Called only where the processor has AVX2 (lane_width.cpp).
#include "internal/closed_form_lanes.h"
#include "internal/lane_range.h"
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/zheevq3_lanes.h"

#ifndef __AVX2__
#error "lanes_avx2.cpp is compiled with -mavx2"
#endif

namespace torvelin::internal {

void solve_lane_block_avx2(LaneBlock<4>& block, LaneRequest request,
                           LaneStack stack)
{
  ClosedFormLanes<4>::solve(block, request, stack);
}

void solve_ql_lane_block_avx2(QlLaneBlock<4>& block, bool with_vectors)
{
  Zheevq3Lanes<4>::solve(block, with_vectors);
}

void check_ql_lane_block_avx2(QlLaneBlock<4>& block)
{
  AcceptanceRatioLanes<4>::check(block);
}

BatchResult solve_lane_range_avx2(const LaneBatch& batch, std::ptrdiff_t begin,
                                  std::ptrdiff_t end)
{
  return LaneRange<4>::solve(batch, begin, end);
}

}  // namespace torvelin::internal
