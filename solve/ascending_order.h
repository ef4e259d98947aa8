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

// Sorts w ascending, moving the columns of Q (if not null) with it.
inline void sort_ascending(double w[3], std::complex<double> (*Q)[3])
{
  int order[3];
  ascending_order(w, order);
  if (order[0] == 0 && order[1] == 1) {
    return;
  }
  const double values[3] = {w[0], w[1], w[2]};
  w[0] = values[order[0]];
  w[1] = values[order[1]];
  w[2] = values[order[2]];
  if (Q != nullptr) {
    // Moved as doubles: the routines store the two halves of an entry
    // separately, and a 16-byte load of a pair just stored so would wait for
    // both stores to retire instead of taking their values forwarded.
    double* parts = reinterpret_cast<double*>(Q);
    for (int i = 0; i < 3; i++) {
      double row[6];
      for (int m = 0; m < 6; m++) {
        row[m] = parts[6 * i + m];
      }
      for (int k = 0; k < 3; k++) {
        parts[6 * i + 2 * k] = row[2 * order[k]];
        parts[6 * i + 2 * k + 1] = row[2 * order[k] + 1];
      }
    }
  }
}

}  // namespace torvelin::internal

#endif
