// The lanes at one and two lanes, for the baseline target (SSE2, every
// x86-64 processor): one lane for the per-matrix functions (and the scalar
// route's scaling near the ends of the double range), two for the batch
// forms on processors without AVX2 (the table's sse2 entry,
// lane_targets.cpp); the QL lanes beside them.
#include "internal/lanes/acceptance_ratios.h"
#include "internal/lanes/lane_range.h"
#include "internal/lanes/range_ends.h"
#include "internal/lanes/zheevq3_lanes.h"

namespace torvelin::internal {

void solve_lane_block(LaneBlock<1>& block, LaneRequest request,
                      const LaneStack& stack)
{
  LaneRange<1>::solve_block(block, request, stack);
}

bool solve_lane_matrix(LaneBlock<1>& block, LaneRequest request,
                       const std::complex<double> A[3][3], double w[3],
                       std::complex<double> (*Q)[3])
{
  return LaneRange<1>::solve_matrix(block, request, A, w, Q);
}

void solve_lane_block(LaneBlock<2>& block, LaneRequest request,
                      const LaneStack& stack)
{
  LaneRange<2>::solve_block(block, request, stack);
}

void scale_lane_at_the_range_ends(LaneBlock<1>& block, double& shift,
                                  int& input_exponent, int& shift_exponent,
                                  double& certificate_size)
{
  using Ends = RangeEndLanes<1>;
  Ends::Matrix C;
  Ends::Value size;
  Ends::Units units;
  (void)Ends::prepare(BlockSource<1>{block}, C, size, units);
  const double parts[input_parts] = {C.a[0],      C.b[0],      C.c[0],
                                     C.d_real[0], C.d_imag[0], C.f_real[0],
                                     C.f_imag[0], C.e_real[0], C.e_imag[0],
                                     0.0,         0.0,         0.0};
  for (int part = 0; part < input_parts; part++) {
    block.input[part][0] = parts[part];
  }
  shift = units.shift[0];
  input_exponent = static_cast<int>(units.input_exponent[0]);
  shift_exponent = static_cast<int>(units.shift_exponent[0]);
  certificate_size = size[0];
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
