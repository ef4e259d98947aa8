// The kernels of solve/internal/lanes/lane_math.h over whole arrays, W values at
// a time: W = 1 and 2 in lane_math_benchmarks.cpp (baseline x86-64, as the
// library builds) and W = 4 in lane_math_avx2.cpp (compiled with -mavx2,
// without -mfma).  Each translation unit instantiates only its own width.
// n must be a multiple of 4.
#ifndef TORVELIN_BENCH_LANE_MATH_KERNELS_H
#define TORVELIN_BENCH_LANE_MATH_KERNELS_H

#include <cstddef>

namespace torvelin_bench {

void atan2_one_lane(const double* y, const double* x, double* angle,
                    std::size_t n);
void atan2_two_lanes(const double* y, const double* x, double* angle,
                     std::size_t n);
void sincos_two_lanes(const double* x, double* sine, double* cosine,
                      std::size_t n);
void atan2_four_lanes_avx2(const double* y, const double* x, double* angle,
                           std::size_t n);
void sincos_four_lanes_avx2(const double* x, double* sine, double* cosine,
                            std::size_t n);

}  // namespace torvelin_bench

#endif
