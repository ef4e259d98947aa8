// The lanes at four lanes, compiled for AVX2 (without FMA: the kernels'
// bits are those of every multiply and add rounded apart).  Called only
// where the processor has AVX2 (the table's avx2 entry, lane_targets.cpp); the QL
// lanes beside them.
#include "internal/lanes/lane_range.h"
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/zheevq3_lanes.h"

#ifndef __AVX2__
#error "lanes_avx2.cpp is compiled with -mavx2"
#endif

namespace torvelin::internal {

void solve_lane_block_avx2(LaneBlock<4>& block, LaneRequest request,
                           const LaneStack& stack)
{
  LaneRange<4>::solve_block(block, request, stack);
}

bool solve_lane_matrix_avx2(LaneBlock<1>& block, LaneRequest request,
                            const std::complex<double> A[3][3], double w[3],
                            std::complex<double> (*Q)[3])
{
  return LaneRange<1>::solve_matrix(block, request, A, w, Q);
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
