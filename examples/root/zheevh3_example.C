// Diagonalising a 3x3 complex Hermitian matrix with zheevh3 from ROOT.
//
// Loading libTorvelin registers it with ROOT's interpreter, which then
// finds the four headers (zheevc3.h, zhetrd3.h, zheevq3.h, zheevh3.h)
// through the include paths the library registered.  Run it with
//
//   root -l -b -q zheevh3_example.C
//
// with libTorvelin.so on LD_LIBRARY_PATH (or give R__LOAD_LIBRARY the full
// path).  At the interactive prompt the same is
//
//   root [0] gSystem->Load("libTorvelin")
//   root [1] #include "zheevh3.h"
//   root [2] std::complex<double> A[3][3] = {{2, {0, 1}, 0}, {0, 2, 0}, {0, 0, 1}};
//   root [3] std::complex<double> Q[3][3]; double w[3];
//   root [4] zheevh3(A, Q, w)
//
// The project's CI has no ROOT: it checks the registration against its own
// stand-in for ROOT's core library, and compiles and runs this macro as
// plain C++.
R__LOAD_LIBRARY(libTorvelin)

#include "zheevh3.h"

#include <complex>
#include <cstdio>

int zheevh3_example()
{
  // Only the upper triangle is read: A[1][0] = conj(A[0][1]) and so on.
  std::complex<double> A[3][3] = {
      {{2.0, 0.0}, {0.0, 1.0}, {1.0, -1.0}},
      {{0.0, 0.0}, {3.0, 0.0}, {0.5, 0.0}},
      {{0.0, 0.0}, {0.0, 0.0}, {-1.0, 0.0}},
  };
  std::complex<double> Q[3][3];
  double w[3];
  const int status = zheevh3(A, Q, w);
  if (status != 0) {
    std::printf("zheevh3 failed with %d\n", status);
    return status;
  }
  for (int k = 0; k < 3; k++) {
    std::printf("eigenvalue %d: %9.6f  eigenvector (", k, w[k]);
    for (int i = 0; i < 3; i++) {
      std::printf("%s%.6f%+.6fi", i > 0 ? ", " : "", Q[i][k].real(),
                  Q[i][k].imag());
    }
    std::printf(")\n");
  }
  return 0;
}
