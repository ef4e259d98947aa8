// The lanes at one and two lanes, for the baseline target (SSE2, every
// x86-64 processor): one lane for the per-matrix functions, two for the
// batch forms on processors without AVX2 (the table's sse2 entry,
// lane_targets.cpp); the QL
// lanes beside them.
#include "internal/lanes/closed_form_lanes.h"
#include "internal/lanes/lane_range.h"
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/zheevq3_lanes.h"

namespace torvelin::internal {

void solve_lane_block(LaneBlock<1>& block, LaneRequest request,
                      const LaneStack& stack)
{
  LaneRange<1>::solve_block(block, request, stack);
}

void solve_lane_matrix(LaneBlock<1>& block, LaneRequest request,
                       const std::complex<double> A[3][3], double w[3],
                       std::complex<double> (*Q)[3])
{
  LaneRange<1>::solve_matrix(block, request, A, w, Q);
}

void solve_lane_block(LaneBlock<2>& block, LaneRequest request,
                      const LaneStack& stack)
{
  LaneRange<2>::solve_block(block, request, stack);
}

void solve_prepared_lane(LaneBlock<1>& block, LaneRequest request,
                         double certificate_size, double root_size)
{
  ClosedFormLanes<1>::solve_prepared(block, request, certificate_size,
                                     root_size);
}

void solve_ql_lane_block(QlLaneBlock<1>& block, bool with_vectors)
{
  Zheevq3Lanes<1>::solve(block, with_vectors);
}

void solve_ql_lane_block(QlLaneBlock<2>& block, bool with_vectors)
{
  Zheevq3Lanes<2>::solve(block, with_vectors);
}

void check_ql_lane_block(QlLaneBlock<1>& block)
{
  AcceptanceRatioLanes<1>::check(block);
}

void check_ql_lane_block(QlLaneBlock<2>& block)
{
  AcceptanceRatioLanes<2>::check(block);
}

BatchResult solve_lane_range(const LaneBatch& batch, std::ptrdiff_t begin,
                             std::ptrdiff_t end)
{
  return LaneRange<2>::solve(batch, begin, end);
}

}  // namespace torvelin::internal
