/* Solves [[2, -i, 1], [i, 2, i], [1, -i, 2]], whose eigenvalues are 1, 1
   and 4, with the C interface of an installed libTorvelinSolve: one matrix,
   then a batch of two in which the second has a NaN entry.  Prints what it
   found and exits with 1 if it is not what it should be. */
#include "torvelin_solve_c.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static int is_spectrum(const double w[3])
{
  return fabs(w[0] - 1) < 1e-14 && fabs(w[1] - 1) < 1e-14
         && fabs(w[2] - 4) < 1e-14;
}

int main(void)
{
  /* Row-major, each entry real then imaginary part; only the upper
     triangle is read, the zeros below it are not. */
  const double a[18] = {2, 0, 0, -1, 1, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 2, 0};
  double stack[2][18];
  double w[3], q[18], values[2][3];
  int32_t status[2];
  ptrdiff_t first_failure;
  ptrdiff_t failures;
  int good = 1;

  good = torvelin_eigh(a, w, q, NULL) == TORVELIN_STATUS_OK && is_spectrum(w)
         && good;
  printf("eigh: %.12f %.12f %.12f\n", w[0], w[1], w[2]);
  good = torvelin_eigvalsh(a, w, NULL) == TORVELIN_STATUS_OK && is_spectrum(w)
         && good;
  printf("eigvalsh: %.12f %.12f %.12f\n", w[0], w[1], w[2]);

  memcpy(stack[0], a, sizeof a);
  memcpy(stack[1], a, sizeof a);
  stack[1][2] = NAN;
  failures = torvelin_eigvalsh_batch(
      2, stack[0], sizeof stack[0], 6 * sizeof(double), 2 * sizeof(double),
      values[0], sizeof values[0], sizeof(double), status, sizeof status[0],
      NULL, 1, &first_failure);
  good = failures == 1 && first_failure == 1 && is_spectrum(values[0]) && good;
  printf("batch: 2 matrices, %ld failure (%s)\n", (long)failures,
         torvelin_status_name(failures == 1 ? status[first_failure]
                                            : TORVELIN_STATUS_OK));
  return good ? 0 : 1;
}
