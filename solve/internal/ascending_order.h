// The stable ascending order of three eigenvalues, and the reordering of
// eigenvalues with their eigenvectors.
#ifndef TORVELIN_SOLVE_ASCENDING_ORDER_H
#define TORVELIN_SOLVE_ASCENDING_ORDER_H

#include <complex>
#include <utility>

namespace torvelin::internal {

// order[k] is the position in w of the k-th smallest value.  Three
// compare-and-swap steps with a strict comparison: equal values keep their
// relative order, and a NaN (which compares false) stays where it is, so
// the result is deterministic.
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

// w[k] = old w[order[k]], and the columns of Q (if not null) likewise,
// with the order known at compile time: straight-line moves.  Moved as
// doubles: the routines store the two halves of an entry separately, and a
// 16-byte load of a pair just stored so would wait for both stores to
// retire instead of taking their values forwarded.
template <int first, int second, int third>
void permute(double w[3], std::complex<double> (*Q)[3])
{
  const double values[3] = {w[0], w[1], w[2]};
  w[0] = values[first];
  w[1] = values[second];
  w[2] = values[third];
  if (Q != nullptr) {
    double* parts = reinterpret_cast<double*>(Q);
    for (int i = 0; i < 3; i++) {
      double* row = parts + 6 * i;
      const double copy[6] = {row[0], row[1], row[2], row[3], row[4], row[5]};
      row[0] = copy[2 * first];
      row[1] = copy[2 * first + 1];
      row[2] = copy[2 * second];
      row[3] = copy[2 * second + 1];
      row[4] = copy[2 * third];
      row[5] = copy[2 * third + 1];
    }
  }
}

// Sorts w ascending, moving the columns of Q (if not null) with it.
inline void sort_ascending(double w[3], std::complex<double> (*Q)[3])
{
  // zheevc3's order, largest, smallest, middle, without ties: the stable
  // order is known at once (the common case of the closed forms).
  if (w[1] < w[2] && w[2] < w[0]) {
    permute<1, 2, 0>(w, Q);
    return;
  }
  int order[3];
  ascending_order(w, order);
  switch (3 * order[0] + order[1]) {
  case 1:  // 0 1 2: already ascending
    return;
  case 2:
    permute<0, 2, 1>(w, Q);
    return;
  case 3:
    permute<1, 0, 2>(w, Q);
    return;
  case 5:
    permute<1, 2, 0>(w, Q);  // zheevc3's order, largest, smallest, middle
    return;
  case 6:
    permute<2, 0, 1>(w, Q);
    return;
  case 7:
    permute<2, 1, 0>(w, Q);
    return;
  }
}

}  // namespace torvelin::internal

#endif
