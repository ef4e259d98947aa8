// Solves [[2, -i, 1], [i, 2, i], [1, -i, 2]], whose eigenvalues are 1, 1
// and 4, with the C++ interface of an installed libTorvelinSolve: one
// matrix, then a batch of two in which the second has a NaN entry.  Prints
// what it found and exits with 1 if it is not what it should be.
#include "torvelin_solve.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

namespace {

bool is_spectrum(const double w[3])
{
  return std::fabs(w[0] - 1) < 1e-14 && std::fabs(w[1] - 1) < 1e-14
         && std::fabs(w[2] - 4) < 1e-14;
}

}  // namespace

int main()
{
  using Complex = std::complex<double>;
  // Only the upper triangle is read; the zeros below it are not.
  const Complex A[3][3] = {
      {2.0, Complex(0, -1), 1.0}, {0.0, 2.0, Complex(0, 1)}, {0.0, 0.0, 2.0}};
  Complex matrices[2][3][3];
  for (auto& matrix : matrices) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        matrix[i][j] = A[i][j];
      }
    }
  }
  matrices[1][0][1] = std::numeric_limits<double>::quiet_NaN();

  double w[3];
  Complex Q[3][3];
  bool good = torvelin::eigh(A, w, Q) == torvelin::Status::ok && is_spectrum(w);
  std::printf("eigh: %.12f %.12f %.12f\n", w[0], w[1], w[2]);
  good = torvelin::eigvalsh(A, w) == torvelin::Status::ok && is_spectrum(w)
         && good;
  std::printf("eigvalsh: %.12f %.12f %.12f\n", w[0], w[1], w[2]);

  double values[2][3];
  torvelin::Status status[2];
  const torvelin::BatchResult result =
      torvelin::eigvalsh_batch(2, matrices, values, status);
  good = result.failures == 1 && result.first_failure == 1
         && is_spectrum(values[0]) && good;
  std::printf("batch: 2 matrices, %ld failure (%s)\n",
              static_cast<long>(result.failures),
              torvelin::status_name(result.first_status));
  return good ? 0 : 1;
}
