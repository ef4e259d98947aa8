// The four-lane kernels, compiled with -mavx2 (and not -mfma, so that no
// multiply-add can be fused whatever the flags): see lane_math_kernels.h.
#include "lane_math_array_loops.h"
#include "lane_math_kernels.h"

namespace torvelin_bench {

void atan2_four_lanes_avx2(const double* y, const double* x, double* angle,
                           std::size_t n)
{
  atan2_array<4>(y, x, angle, n);
}

void sincos_four_lanes_avx2(const double* x, double* sine, double* cosine,
                            std::size_t n)
{
  sincos_array<4>(x, sine, cosine, n);
}

}  // namespace torvelin_bench
