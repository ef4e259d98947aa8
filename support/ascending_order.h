// The permutation that sorts three eigenvalues ascending, shared by the
// front ends (the command-line tool and the Python module).
#ifndef TORVELIN_SUPPORT_ASCENDING_ORDER_H
#define TORVELIN_SUPPORT_ASCENDING_ORDER_H

#include <utility>

namespace torvelin_support {

// order[k] is the position in w of the k-th smallest value.  Three
// compare-and-swap steps; equal values keep their relative order and a NaN
// (which compares false) stays where it is, so the result is deterministic.
inline void ascending_order(const double w[3], int order[3])
{
  order[0] = 0;
  order[1] = 1;
  order[2] = 2;
  auto sort_pair = [&](int low, int high) {
    if (w[order[low]] > w[order[high]]) {
      std::swap(order[low], order[high]);
    }
  };
  sort_pair(0, 1);
  sort_pair(1, 2);
  sort_pair(0, 1);
}

}  // namespace torvelin_support

#endif
