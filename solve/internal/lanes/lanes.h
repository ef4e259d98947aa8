// W doubles side by side in one register: the lane types of the
// vectorised closed forms, and the few operations they need beyond the
// operators.
//
// The types are GCC vector extensions.  Every operator acts lane by lane
// with the rounding of the scalar operation (+ - * / and the comparisons
// are IEEE operations in every lane; the library is built with
// -ffp-contract=off, so no multiply and add are fused), and a comparison
// gives a mask of all-ones or all-zero lanes that `mask ? x : y` selects
// with.  So a computation written once on Lanes<W> gives, in each lane,
// exactly the bits it gives at W = 1: the widths differ in speed only.
//
// The one vocabulary of the lane code: every kernel in this folder is
// written on Lanes<W> (Value, Mask, Bits, and load, store, broadcast,
// absolute, clear_below, larger, square_root, any).
//
// Each width is compiled in a source of its own with its target's flags
// (lanes_baseline.cpp, lanes_avx2.cpp, lanes_avx512.cpp).  Everything that
// such a source instantiates from here or from the kernels lies in an
// unnamed namespace, so that the linker cannot merge a copy compiled for a
// wider target into code that runs on a narrower one (the build checks
// that the per-target objects define no weak or unique symbol).
#ifndef TORVELIN_SOLVE_LANES_LANES_H
#define TORVELIN_SOLVE_LANES_LANES_H

#include <immintrin.h>

#include <cstring>

namespace torvelin::internal {
namespace {

// The vector types of each width, spelt out: GCC takes a vector_size that
// depends on a template parameter only at instantiation, and then not for
// subscripts in the template's own definition.
template <int W>
struct LaneTypes;

#define TORVELIN_LANE_TYPES(width)                                      \
  template <>                                                           \
  struct LaneTypes<width> {                                             \
    typedef double Value __attribute__((vector_size(8 * width)));       \
    typedef long Mask __attribute__((vector_size(8 * width)));          \
    typedef unsigned long Bits __attribute__((vector_size(8 * width))); \
  };
TORVELIN_LANE_TYPES(1)
TORVELIN_LANE_TYPES(2)
TORVELIN_LANE_TYPES(4)
TORVELIN_LANE_TYPES(8)
#undef TORVELIN_LANE_TYPES

template <int W>
struct Lanes {
  // W doubles; what a comparison of two of them gives (-1, all ones, or 0
  // per lane); the same bits as unsigned integers.
  using Value = typename LaneTypes<W>::Value;
  using Mask = typename LaneTypes<W>::Mask;
  using Bits = typename LaneTypes<W>::Bits;

  static Value load(const double* source)
  {
    Value value;
    std::memcpy(&value, source, sizeof value);
    return value;
  }

  static void store(double* destination, Value value)
  {
    std::memcpy(destination, &value, sizeof value);
  }

  static Value broadcast(double x) { return Value{} + x; }

  // |x|: the sign bit cleared, as fabs.  At one lane through fabs itself,
  // which stays in a floating-point register (the compiler does integer
  // operations on a one-lane vector in general-purpose registers).
  static Value absolute(Value x)
  {
    if constexpr (W == 1) {
      return Value{__builtin_fabs(x[0])};
    } else {
      return reinterpret_cast<Value>(reinterpret_cast<Bits>(x)
                                     & 0x7fffffffffffffffULL);
    }
  }

  // x where size < below is false (NaN sizes too), a zero of x's sign
  // where it is true: the magnitude bits cleared.
  static Value clear_below(Value x, Value size, Value below)
  {
    const Bits magnitude =
        reinterpret_cast<Bits>(size < below) & 0x7fffffffffffffffULL;
    return reinterpret_cast<Value>(reinterpret_cast<Bits>(x) & ~magnitude);
  }

  // x > y ? x : y lane by lane.  Where either is NaN the comparison is
  // false and y comes out: a NaN y is kept, a NaN x is dropped.
  static Value larger(Value x, Value y) { return x > y ? x : y; }

  // The correctly rounded square root (the IEEE operation of every width,
  // never an approximation).
  static Value square_root(Value x)
  {
#ifdef __AVX512F__
    if constexpr (W == 8) {
      // _mm512_sqrt_pd with x itself as the (unused) pass-through lanes:
      // the intrinsic's undefined ones draw a false uninitialised warning.
      return reinterpret_cast<Value>(__builtin_ia32_sqrtpd512_mask(
          reinterpret_cast<__v8df>(x), reinterpret_cast<__v8df>(x),
          static_cast<__mmask8>(-1), _MM_FROUND_CUR_DIRECTION));
    }
#endif
#ifdef __AVX__
    if constexpr (W == 4) {
      return reinterpret_cast<Value>(
          _mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
    }
#endif
    if constexpr (W == 2) {
      return reinterpret_cast<Value>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
    }
    // One lane, or a width wider than the target's registers (only the
    // tests build such): lane by lane, the same correctly rounded result.
    Value root;
    for (int lane = 0; lane < W; lane++) {
      const __m128d v = _mm_set_sd(x[lane]);
      root[lane] = _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
    }
    return root;
  }

  // Whether any lane of the mask has a bit set: one test of the whole
  // register where the target has it (a loop over the lanes extracts each
  // one on its own).
  static bool any(Mask mask)
  {
#ifdef __AVX512F__
    if constexpr (W == 8) {
      const __m512i bits = reinterpret_cast<__m512i>(mask);
      return _mm512_test_epi64_mask(bits, bits) != 0;
    }
#endif
#ifdef __AVX__
    if constexpr (W == 4) {
      const __m256i bits = reinterpret_cast<__m256i>(mask);
      return !_mm256_testz_si256(bits, bits);
    }
#endif
    if constexpr (W == 2) {
      const __m128i bits = reinterpret_cast<__m128i>(mask);
      return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128()))
             != 0xffff;
    }
    long bits = 0;
    for (int lane = 0; lane < W; lane++) {
      bits |= mask[lane];
    }
    return bits != 0;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
