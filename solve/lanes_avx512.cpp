// The lanes at eight lanes, compiled for AVX-512F.  The target has fused
// multiply-adds; -mno-fma and -ffp-contract=off keep every multiply and
// add apart, and the build's scan for fused instructions checks it.
// Called only where the processor has AVX-512F (the table's avx512 entry,
// lane_targets.cpp); the QL
// lanes beside them.
#include "internal/lanes/lane_range.h"
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/zheevq3_lanes.h"

#ifndef __AVX512F__
#error "lanes_avx512.cpp is compiled with -mavx512f"
#endif

namespace torvelin::internal {

void solve_lane_block_avx512(LaneBlock<8>& block, LaneRequest request,
                             const LaneStack& stack)
{
  LaneRange<8>::solve_block(block, request, stack);
}

bool solve_lane_matrix_avx512(LaneBlock<1>& block, LaneRequest request,
                              const std::complex<double> A[3][3], double w[3],
                              std::complex<double> (*Q)[3])
{
  return LaneRange<1>::solve_matrix(block, request, A, w, Q);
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
