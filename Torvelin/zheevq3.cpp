// Eigen-decomposition of a 3x3 complex Hermitian matrix by Householder
// reduction and the QL algorithm with implicit shifts.
//
// Method
//   zhetrd3 gives A = Q T Q^H with T real tridiagonal (diagonal w,
//   off-diagonal e).  For each position l = 0, 1 the QL sweep with the
//   Wilkinson-like shift of the leading 2x2 block is repeated until e[l] is
//   negligible; each sweep chases the bulge with Givens rotations from the
//   bottom (m - 1) up to l and accumulates them into the columns of Q.
//
// Special cases
//   Negligible means |e[m]| + g == g in floating point, g = |w[m]| +
//   |w[m+1]|, with no tolerance, or |e[m]| < 2^-1022 (the smallest normal
//   double) beside a g that is not NaN.  A subnormal e[m] beside a g of a
//   few times 2^-1022 has too few bits for the first term to be sure to
//   hold: |e[m]| + g can round up on a tie while a sweep no longer changes
//   w or e, and a finite matrix came back -1.  Setting such an e[m] to
//   zero perturbs the matrix by less than 2^-1022.  LAPACK's dsteqr has a
//   safe-minimum term in its test for the same reason (|e|^2 <= eps^2
//   |d[m]| |d[m+1]| + safmin, on a matrix it has scaled); this routine
//   does not scale, and 2^-1022 leaves every element above the subnormal
//   range to the exact test.  Wherever the exact test holds the second
//   term changes nothing.  NaN never converges (the routine returns -1
//   after 30 sweeps), an infinite diagonal always does.
//
// Accuracy
//   Backward stable: residual and orthogonality within a small multiple of
//   the rounding unit for the entry range where zhetrd3 is accurate
//   (about 1e-160 to 1e76).
#include "zheevq3.h"

#include "internal/zheevq3_deflation.h"
#include "zhetrd3.h"

#include <cmath>

namespace {
// Per off-diagonal position; the deflation bound below the smallest normal
// double, negligible beside any diagonal that is not NaN (see Special
// cases).  Both written once, with the layer's lane twin.
constexpr int max_iterations =
    torvelin::internal::zheevq3_deflation::iteration_limit;
constexpr double negligible_off_diagonal =
    torvelin::internal::zheevq3_deflation::smallest_significant_element;
}  // namespace

int zheevq3(std::complex<double> A[3][3], std::complex<double> Q[3][3],
            double w[3])
{
  double e[3];  // e[2] is scratch: written by the sweep, never read
  zhetrd3(A, Q, w, e);

  for (int l = 0; l < 2; l++) {
    int iterations = 0;
    for (;;) {
      int m = l;
      for (; m <= 1; m++) {
        const double g = std::fabs(w[m]) + std::fabs(w[m + 1]);
        if (std::fabs(e[m]) + g == g
            || (std::fabs(e[m]) < negligible_off_diagonal && !std::isnan(g))) {
          break;
        }
      }
      if (m == l) {
        break;
      }
      if (iterations == max_iterations) {
        return -1;
      }
      iterations++;

      double g = (w[l + 1] - w[l]) / (e[l] + e[l]);
      double r = std::sqrt(g * g + 1.0);
      if (g > 0.0) {
        g = (w[m] - w[l]) + e[l] / (g + r);
      } else {
        g = (w[m] - w[l]) + e[l] / (g - r);
      }

      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      for (int i = m - 1; i >= l; i--) {
        const double f = s * e[i];
        const double b = c * e[i];
        if (std::fabs(f) > std::fabs(g)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          e[i + 1] = f * r;
          s = 1.0 / r;
          c = c * s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          e[i + 1] = g * r;
          c = 1.0 / r;
          s = s * c;
        }

        g = w[i + 1] - p;
        r = (w[i] - g) * s + (c + c) * b;
        p = r * s;
        w[i + 1] = g + p;
        g = r * c - b;

        for (int k = 0; k < 3; k++) {
          const std::complex<double> t = Q[k][i + 1];
          Q[k][i + 1] = c * t + s * Q[k][i];
          Q[k][i] = Q[k][i] * c - t * s;
        }
      }
      w[l] = w[l] - p;
      e[l] = g;
      e[m] = 0.0;
    }
  }
  return 0;
}
