// The outputs of W lanes stored as W consecutive records of a stack: part
// p of lane l (parts are Values, one double per lane) goes to
// destination[P l + p], at any byte address.
//
// Method
//   A transposition in registers: at 4 lanes, each group of four parts is
//   one 4 x 4 transposition (two unpacks and two lane swaps per pair of
//   parts) and four stores of four doubles; a last pair of parts is
//   unpacked into four stores of two, a last triple written as groups
//   that overlap, the later store overwriting the earlier one's filler.
//   At 8 lanes the same on each half of the register, at 2 lanes one
//   unpack per pair of parts.  Lane by lane, each part would be
//   extracted from its register on its own (two instructions a double).
//
// Special cases
//   Nothing outside the W records is written: a filler double lands only
//   where a later store of the same call writes the right value.  The
//   values are moved, never computed: the bits are the lanes', signs of
//   zero and NaN payloads included.  Other widths, and targets without the
//   instructions (the tests' wide lanes on baseline code), store lane by
//   lane.
#ifndef TORVELIN_SOLVE_LANES_RECORD_STORES_H
#define TORVELIN_SOLVE_LANES_RECORD_STORES_H

#include "lanes.h"

#include <immintrin.h>

namespace torvelin::internal {
namespace {

typedef double UnalignedDouble __attribute__((aligned(1)));

template <int W>
struct RecordStores {
  using L = Lanes<W>;
  using Value = typename L::Value;

  // part(p) for p in [0, P): the Value of part p.
  template <int P, class Part>
  [[gnu::always_inline]] static void store(UnalignedDouble* destination,
                                           const Part& part)
  {
#ifdef __AVX512F__
    if constexpr (W == 8) {
      // A half of the register by a shuffle (_mm512_extractf64x4_pd draws
      // a false uninitialised warning from its pass-through operand).
      const auto half = [&](int high) {
        return [&part, high](int p) {
          const Value whole = part(p);
          return reinterpret_cast<__m256d>(
              high ? __builtin_shufflevector(whole, whole, 4, 5, 6, 7)
                   : __builtin_shufflevector(whole, whole, 0, 1, 2, 3));
        };
      };
      store_four<P>(destination, half(0));
      store_four<P>(destination + 4 * P, half(1));
      return;
    }
#endif
#ifdef __AVX__
    if constexpr (W == 4) {
      store_four<P>(destination, [&part](int p) {
        return reinterpret_cast<__m256d>(part(p));
      });
      return;
    }
#endif
    if constexpr (W == 2) {
      int p = 0;
      for (; p + 2 <= P; p += 2) {
        const __m128d a = reinterpret_cast<__m128d>(part(p));
        const __m128d b = reinterpret_cast<__m128d>(part(p + 1));
        _mm_storeu_pd(destination + p, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(destination + P + p, _mm_unpackhi_pd(a, b));
      }
      if constexpr (P % 2 == 1) {
        const Value last = part(P - 1);
        destination[P - 1] = last[0];
        destination[2 * P - 1] = last[1];
      }
      return;
    }
    for (int lane = 0; lane < W; lane++) {
      for (int p = 0; p < P; p++) {
        destination[P * lane + p] = part(p)[lane];
      }
    }
  }

#ifdef __AVX__
  // Parts p .. p + 3 of four lanes, as records of `size` doubles; filled:
  // d is a filler, and the last record gets three doubles.
  [[gnu::always_inline]] static void store_group(UnalignedDouble* destination,
                                                 int p, __m256d a, __m256d b,
                                                 __m256d c, __m256d d,
                                                 bool filled, int size)
  {
    const __m256d ab_even = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
    const __m256d ab_odd = _mm256_unpackhi_pd(a, b);   // a1 b1 a3 b3
    const __m256d cd_even = _mm256_unpacklo_pd(c, d);
    const __m256d cd_odd = _mm256_unpackhi_pd(c, d);
    const __m256d lane[4] = {_mm256_permute2f128_pd(ab_even, cd_even, 0x20),
                             _mm256_permute2f128_pd(ab_odd, cd_odd, 0x20),
                             _mm256_permute2f128_pd(ab_even, cd_even, 0x31),
                             _mm256_permute2f128_pd(ab_odd, cd_odd, 0x31)};
    for (int l = 0; l < 4; l++) {
      UnalignedDouble* record = destination + size * l + p;
      if (filled && l == 3) {
        _mm_storeu_pd(record, _mm256_castpd256_pd128(lane[l]));
        record[2] = _mm_cvtsd_f64(_mm256_extractf128_pd(lane[l], 1));
      } else {
        _mm256_storeu_pd(record, lane[l]);
      }
    }
  }

  // Four lanes of 256-bit parts (part(p) an __m256d).
  template <int P, class Part>
  [[gnu::always_inline]] static void store_four(UnalignedDouble* destination,
                                                const Part& part)
  {
    static_assert(P >= 3, "groups of at least three parts");
    // A last group of three goes first, as four parts whose fourth repeats
    // the third: its filler lands on the next record's first part, which a
    // later store writes (the next lane's in this group, group 0's after
    // it); the last record's group is stored three doubles wide.
    if constexpr (P % 4 == 3) {
      store_group(destination, P - 3, part(P - 3), part(P - 2), part(P - 1),
                  part(P - 1), true, P);
    }
    for (int p = 0; p + 4 <= P; p += 4) {
      store_group(destination, p, part(p), part(p + 1), part(p + 2),
                  part(p + 3), false, P);
    }
    if constexpr (P % 4 == 2) {
      const int p = P - 2;
      const __m256d even = _mm256_unpacklo_pd(part(p), part(p + 1));
      const __m256d odd = _mm256_unpackhi_pd(part(p), part(p + 1));
      _mm_storeu_pd(destination + p, _mm256_castpd256_pd128(even));
      _mm_storeu_pd(destination + P + p, _mm256_castpd256_pd128(odd));
      _mm_storeu_pd(destination + 2 * P + p, _mm256_extractf128_pd(even, 1));
      _mm_storeu_pd(destination + 3 * P + p, _mm256_extractf128_pd(odd, 1));
    }
    if constexpr (P % 4 == 1) {
      const int p = P - 1;
      for (int l = 0; l < 4; l++) {
        destination[P * l + p] = reinterpret_cast<typename Lanes<4>::Value>(
            part(p))[l];
      }
    }
  }
#endif
};

}  // namespace
}  // namespace torvelin::internal

#endif
