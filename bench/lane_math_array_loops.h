// The loops behind lane_math_kernels.h, for a vector type V of W lanes
// (loads and stores by memcpy: the arrays need no alignment).
#ifndef TORVELIN_BENCH_LANE_MATH_ARRAY_LOOPS_H
#define TORVELIN_BENCH_LANE_MATH_ARRAY_LOOPS_H

#include "internal/lane_math.h"

#include <cstddef>
#include <cstring>

namespace torvelin_bench {

template <class V>
inline void atan2_array(const double* y, const double* x, double* angle,
                        std::size_t n)
{
  constexpr std::size_t width = sizeof(V) / sizeof(double);
  for (std::size_t i = 0; i < n; i += width) {
    V y_lanes;
    V x_lanes;
    std::memcpy(&y_lanes, y + i, sizeof(V));
    std::memcpy(&x_lanes, x + i, sizeof(V));
    const V result =
        torvelin::internal::lanes::atan2_upper_half(y_lanes, x_lanes);
    std::memcpy(angle + i, &result, sizeof(V));
  }
}

template <class V>
inline void sincos_array(const double* x, double* sine, double* cosine,
                         std::size_t n)
{
  constexpr std::size_t width = sizeof(V) / sizeof(double);
  for (std::size_t i = 0; i < n; i += width) {
    V x_lanes;
    std::memcpy(&x_lanes, x + i, sizeof(V));
    V sine_lanes;
    V cosine_lanes;
    torvelin::internal::lanes::sincos_first_sextant(x_lanes, sine_lanes,
                                                    cosine_lanes);
    std::memcpy(sine + i, &sine_lanes, sizeof(V));
    std::memcpy(cosine + i, &cosine_lanes, sizeof(V));
  }
}

}  // namespace torvelin_bench

#endif
