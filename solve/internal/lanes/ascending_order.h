// The lane twin of ascending_order.h: the stable ascending order of three
// eigenvalues on W lanes, the eigenvectors moved with their values.
//
// Method
//   ascending_order's network: compare-and-swap of (0, 1), (1, 2), (0, 1)
//   with the strict comparison w[low] > w[high], by selects in every lane
//   (the vectors' parts chosen with the same mask).
//
// Special cases
//   Equal values keep their order; a NaN compares false and stays where it
//   is, as in ascending_order.h, so every lane gives the scalar order.
//
// Real matrices (RealEntries, imaginary_parts.h): the imaginary parts are
// ZeroPart, and a swap moves the nine real parts alone.
#ifndef TORVELIN_SOLVE_LANES_ASCENDING_ORDER_H
#define TORVELIN_SOLVE_LANES_ASCENDING_ORDER_H

#include "imaginary_parts.h"
#include "lanes.h"

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct AscendingLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = typename Entries::Imaginary;
  using Vectors = LaneVectors<Entries>;

  // The network's compare-and-swap steps, in order.
  static constexpr int pairs[3][2] = {{0, 1}, {1, 2}, {0, 1}};

  // w ascending, each step's swap kept (swaps[n]: the lanes where step n
  // exchanged its pair), for a caller that moves vectors held in another
  // layout itself (move_row).
  [[gnu::always_inline]] static void sort_values(Value w[3], Mask swaps[3])
  {
    for (int n = 0; n < 3; n++) {
      const int low = pairs[n][0];
      const int high = pairs[n][1];
      swaps[n] = w[low] > w[high];
      const Value smaller = swaps[n] ? w[high] : w[low];
      const Value larger = swaps[n] ? w[low] : w[high];
      w[low] = smaller;
      w[high] = larger;
    }
  }

  // One row of complex vectors (column k's real and imaginary parts at
  // parts[2 k] and parts[2 k + 1]) moved as sort_values' swaps say.
  [[gnu::always_inline]] static void move_row(Value parts[6],
                                              const Mask swaps[3])
  {
    for (int n = 0; n < 3; n++) {
      for (int imaginary = 0; imaginary < 2; imaginary++) {
        Value& x = parts[2 * pairs[n][0] + imaginary];
        Value& y = parts[2 * pairs[n][1] + imaginary];
        const Value first = swaps[n] ? y : x;
        const Value second = swaps[n] ? x : y;
        x = first;
        y = second;
      }
    }
  }

  // w ascending; vectors (or null) moved with it.
  [[gnu::always_inline]] static void sort(Value w[3], Vectors* vectors)
  {
    auto sort_pair = [&](int low, int high) {
      const Mask swap = w[low] > w[high];
      const Value smaller = swap ? w[high] : w[low];
      const Value larger = swap ? w[low] : w[high];
      w[low] = smaller;
      w[high] = larger;
      if (vectors != nullptr) {
        for (int i = 0; i < 3; i++) {
          Value& x = vectors->real(3 * i + low);
          Value& y = vectors->real(3 * i + high);
          const Value first = swap ? y : x;
          const Value second = swap ? x : y;
          x = first;
          y = second;
          Imaginary& x_imaginary = vectors->imaginary(3 * i + low);
          Imaginary& y_imaginary = vectors->imaginary(3 * i + high);
          const Imaginary first_imaginary =
              Entries::select(swap, y_imaginary, x_imaginary);
          const Imaginary second_imaginary =
              Entries::select(swap, x_imaginary, y_imaginary);
          x_imaginary = first_imaginary;
          y_imaginary = second_imaginary;
        }
      }
    };
    for (const auto& pair : pairs) {
      sort_pair(pair[0], pair[1]);
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
