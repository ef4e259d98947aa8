// The four-lane kernels, compiled with -mavx2 (and not -mfma, so that no
// multiply-add can be fused whatever the flags): see lane_math_kernels.h.
#include "lane_math_array_loops.h"
#include "lane_math_kernels.h"

namespace torvelin_bench {

typedef double FourLanes __attribute__((vector_size(32)));

void atan2_four_lanes_avx2(const double* y, const double* x, double* angle,
                           std::size_t n)
{
  atan2_array<FourLanes>(y, x, angle, n);
}

void sincos_four_lanes_avx2(const double* x, double* sine, double* cosine,
                            std::size_t n)
{
  sincos_array<FourLanes>(x, sine, cosine, n);
}

}  // namespace torvelin_bench
