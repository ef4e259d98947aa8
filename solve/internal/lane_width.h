// How many matrices the batch forms solve at once: the widest vector unit
// of the processor, or the one the environment asks for.
#ifndef TORVELIN_SOLVE_LANE_WIDTH_H
#define TORVELIN_SOLVE_LANE_WIDTH_H

namespace torvelin::internal {

// 2 (SSE2), 4 (AVX2) or 8 (AVX-512F): the widest the processor (and the
// operating system, which must save the wider registers) supports.
int widest_lane_width() noexcept;

// The width the batch forms use, decided once per process:
// TORVELIN_SIMD=sse2, avx2 or avx512 asks for 2, 4 or 8, capped at
// widest_lane_width(); unset, empty or any other value means the widest.
// Every width gives the same bits; the variable exists to compare them.
int lane_width() noexcept;

// The width a value of TORVELIN_SIMD asks for, capped at widest (null:
// unset).
int requested_lane_width(const char* variable, int widest) noexcept;

}  // namespace torvelin::internal

#endif
