/* torvelin_solve_c.h from a C99 program, compiled with -std=c99 -Wall
   -Wextra -Werror -pedantic: the header is C, and the C symbols are
   exported by libTorvelinSolve.  [[2, -i, 1], [i, 2, i], [1, -i, 2]] has
   the eigenvalues 1, 1 and 4. */
#include "torvelin_solve_c.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* The eigenvalues must come in the given order. A NaN makes its comparison false, so it counts as
   not close. */
static int close_to(const double w[3], double w0, double w1, double w2)
{
  return fabs(w[0] - w0) < 1e-14 && fabs(w[1] - w1) < 1e-14
         && fabs(w[2] - w2) < 1e-14;
}

int main(void)
{
  /* Each pair is a real and an imaginary part: row 0 reads 2, -i, 1. */
  const double a[18] = {2, 0, 0, -1, 1, 0, /* row 0 */
                        0, 1, 2, 0,  0, 1, /* row 1 */
                        1, 0, 0, -1, 2, 0};
  double w[3], q[18], d[3], e[2], stack_w[2][3];
  double stack_a[2][18];
  int32_t status[2];
  /* 7 is neither -1 nor the index 1 expected from the batch below. */
  ptrdiff_t first_failure = 7;
  torvelin_options options = torvelin_default_options();
  int failures = 0;

  memcpy(stack_a[0], a, sizeof a);
  memcpy(stack_a[1], a, sizeof a);
  /* Spoils the second matrix alone, so the batch must report one failure, at index 1, and still
     solve matrix 0. */
  stack_a[1][0] = NAN;

  if (torvelin_eigh(a, w, q, NULL) != TORVELIN_STATUS_OK
      || !close_to(w, 1, 1, 4)) {
    failures++;
  }
  options.method = TORVELIN_METHOD_ANALYTIC;
  if (torvelin_eigvalsh(a, w, &options) != TORVELIN_STATUS_OK
      || !close_to(w, 1, 1, 4)) {
    failures++;
  }
  /* The analytic method, accepted for eigenvalues just above, is refused where vectors are wanted. */
  if (torvelin_eigh(a, w, q, &options) != TORVELIN_ERROR_BAD_OPTION) {
    failures++;
  }
  /* A unitary reduction keeps the trace, here 2 + 2 + 2 = 6. */
  if (torvelin_tridiagonalize(a, d, e, q, NULL) != TORVELIN_STATUS_OK
      || fabs(d[0] + d[1] + d[2] - 6) > 1e-14) {
    failures++;
  }
  if (torvelin_eigvalsh_batch(2, stack_a[0], sizeof stack_a[0], 48, 16,
                              stack_w[0], sizeof stack_w[0], sizeof(double),
                              status, sizeof status[0], NULL, 0, &first_failure)
          != 1
      || first_failure != 1 || status[0] != TORVELIN_STATUS_OK
      || status[1] != TORVELIN_STATUS_NON_FINITE_INPUT
      || !close_to(stack_w[0], 1, 1, 4)) {
    failures++;
  }
  {
    /* A diffusion tensor in the lower order: Dxx, Dxy, Dyy, Dxz, Dyz, Dzz. */
    const float tensor[6] = {2, 0, 1, 0, 0, 4};
    /* Each of the six components has its own pointer and stride, so they could also lie in
       separate arrays. */
    torvelin_packed_stack packed;
    double largest[6];
    int k;
    for (k = 0; k < 6; k++) {
      packed.component[k] = &tensor[k];
      packed.matrix_stride[k] = sizeof tensor;
    }
    packed.layout = TORVELIN_PACKED_LOWER;
    packed.element = TORVELIN_ELEMENT_FLOAT;
    /* The tensor is diagonal with 2, 1 and 4, expected back as 4, 2, 1. The vector of 4 is the z
       axis up to sign; with 16 bytes per entry, its real z part is largest[4]. */
    if (torvelin_eigh_packed_batch(1, &packed, w, 24, 8, largest, 48, 16, 0,
                                   TORVELIN_VECTORS_LARGEST, 1, NULL, 0, NULL,
                                   1, NULL)
            != 0
        || w[0] != 4 || w[1] != 2 || w[2] != 1 || fabs(largest[4]) != 1) {
      failures++;
    }
  }
  if (strcmp(torvelin_status_name(TORVELIN_ERROR_OVERLAP), "overlap") != 0) {
    failures++;
  }
  printf("libTorvelinSolve %s, %d cores: %s\n", torvelin_version(),
         torvelin_available_cores(), failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
