// One part of a pair of doubles of W consecutive records of a stack, as a
// Value: the pair (a complex entry's real and imaginary parts, or two
// neighbours of a real record) at entry + P l for record l, read with one
// load a lane.
//
// Method
//   The pairs of lanes 0 and 2 (and 1 and 3) are joined in one 256-bit
//   register; an unpack of the two registers gives the first parts of the
//   four lanes, the other unpack the second parts.  At 8 lanes the same
//   on each half, at 2 lanes one unpack.  Lane by lane, each double would
//   be loaded and inserted on its own, and the compiler keeps many of them
//   in memory on the way.
//
// Special cases
//   Only the pair's 16 bytes of each record are read.  The values are
//   moved, never computed: the bits are the stack's.  Other widths, and
//   targets without the instructions, say pairs = false and are read
//   lane by lane by the caller.
#ifndef TORVELIN_SOLVE_LANES_RECORD_LOADS_H
#define TORVELIN_SOLVE_LANES_RECORD_LOADS_H

#include "lanes.h"
#include "record_stores.h"

#include <immintrin.h>

namespace torvelin::internal {
namespace {

template <int W>
struct RecordLoads {
  using Value = typename Lanes<W>::Value;

#if defined(__AVX512F__)
  static constexpr bool pairs = W == 2 || W == 4 || W == 8;
#elif defined(__AVX__)
  static constexpr bool pairs = W == 2 || W == 4;
#else
  static constexpr bool pairs = W == 2;
#endif

#ifdef __AVX__
  // Part `second` (0 or 1) of the pair at `entry` in records 0 .. 3 (P
  // doubles apart).
  template <int P>
  [[gnu::always_inline]] static __m256d four(const UnalignedDouble* entry,
                                             int second)
  {
    const __m256d even = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_loadu_pd(entry)),
        _mm_loadu_pd(entry + 2 * P), 1);  // lanes 0 and 2
    const __m256d odd = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_loadu_pd(entry + P)),
        _mm_loadu_pd(entry + 3 * P), 1);  // lanes 1 and 3
    return second ? _mm256_unpackhi_pd(even, odd)
                     : _mm256_unpacklo_pd(even, odd);
  }
#endif

  template <int P>
  [[gnu::always_inline]] static Value pair_part(const UnalignedDouble* entry,
                                                int second)
  {
#ifdef __AVX512F__
    if constexpr (W == 8) {
      typedef double Half __attribute__((vector_size(32)));
      const Half low = reinterpret_cast<Half>(four<P>(entry, second));
      const Half high =
          reinterpret_cast<Half>(four<P>(entry + 4 * P, second));
      return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
#endif
#ifdef __AVX__
    if constexpr (W == 4) {
      return reinterpret_cast<Value>(four<P>(entry, second));
    }
#endif
    if constexpr (W == 2) {
      const __m128d lane0 = _mm_loadu_pd(entry);
      const __m128d lane1 = _mm_loadu_pd(entry + P);
      return reinterpret_cast<Value>(second ? _mm_unpackhi_pd(lane0, lane1)
                                            : _mm_unpacklo_pd(lane0, lane1));
    }
    return Value{};  // not reached: pairs is false
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
