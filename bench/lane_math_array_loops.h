// The loops behind lane_math_kernels.h, W lanes at a time (loads and
// stores through Lanes<W>: the arrays need no alignment).
#ifndef TORVELIN_BENCH_LANE_MATH_ARRAY_LOOPS_H
#define TORVELIN_BENCH_LANE_MATH_ARRAY_LOOPS_H

#include "internal/lanes/lane_math.h"

#include <cstddef>

namespace torvelin_bench {

// Runs the lane kernels over whole arrays: each pass loads W inputs from index i, calls one kernel
// and stores W results at the same index. There is no scalar tail, so n must be a multiple of W;
// with W = 4 and n = 1024, i goes 0, 4, ..., 1020.
template <int W>
inline void atan2_array(const double* y, const double* x, double* angle,
                        std::size_t n)
{
  using L = torvelin::internal::Lanes<W>;
  for (std::size_t i = 0; i < n; i += W) {
    L::store(angle + i, torvelin::internal::atan2_upper_half<W>(
                            L::load(y + i), L::load(x + i)));
  }
}

template <int W>
inline void sincos_array(const double* x, double* sine, double* cosine,
                         std::size_t n)
{
  using L = torvelin::internal::Lanes<W>;
  for (std::size_t i = 0; i < n; i += W) {
    typename L::Value sine_lanes;
    typename L::Value cosine_lanes;
    // One call fills both results, which then go to separate arrays.
    torvelin::internal::sincos_first_sextant<W>(L::load(x + i), sine_lanes,
                                                cosine_lanes);
    L::store(sine + i, sine_lanes);
    L::store(cosine + i, cosine_lanes);
  }
}

}  // namespace torvelin_bench

#endif
