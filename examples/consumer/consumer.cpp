// Solves one Hermitian matrix with each routine of an installed Torvelin
// and checks the eigenvalues against the known ones (1, 3, 5).
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

using Complex = std::complex<double>;

// [[2, i, 0], [-i, 2, 0], [0, 0, 5]] has the eigenvalues 1, 3 and 5.
void fill_example(Complex A[3][3])
{
  const Complex i(0.0, 1.0);
  const Complex rows[3][3] = {{2.0, i, 0.0}, {-i, 2.0, 0.0}, {0.0, 0.0, 5.0}};
  std::copy(&rows[0][0], &rows[0][0] + 9, &A[0][0]);
}

bool eigenvalues_are_known_ones(const char* routine, double w[3])
{
  std::sort(w, w + 3);
  std::printf("%s: %.17g %.17g %.17g\n", routine, w[0], w[1], w[2]);
  const double expected[3] = {1.0, 3.0, 5.0};
  for (int k = 0; k < 3; k++) {
    if (!(std::fabs(w[k] - expected[k]) <= 1e-14)) {
      std::fprintf(stderr, "%s: eigenvalue %d is %.17g, expected %g\n", routine,
                   k, w[k], expected[k]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main()
{
  Complex A[3][3];
  Complex Q[3][3];
  double w[3];
  double e[2];
  fill_example(A);

  bool good = true;
  good = zheevc3(A, w) == 0 && eigenvalues_are_known_ones("zheevc3", w) && good;
  good =
      zheevq3(A, Q, w) == 0 && eigenvalues_are_known_ones("zheevq3", w) && good;
  good =
      zheevh3(A, Q, w) == 0 && eigenvalues_are_known_ones("zheevh3", w) && good;

  // The tridiagonal form keeps the trace.
  zhetrd3(A, Q, w, e);
  const double trace = w[0] + w[1] + w[2];
  std::printf("zhetrd3: trace %.17g\n", trace);
  good = std::fabs(trace - 9.0) <= 1e-14 && good;

  return good ? 0 : 1;
}
