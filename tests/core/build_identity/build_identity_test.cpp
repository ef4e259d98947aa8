// The built library against its own sources compiled without optimisation:
// every output identical bit for bit (NaN compared as NaN) over a large mix
// of inputs.  The unoptimised copy is linked into this binary; the library
// is loaded with dlopen, so that both can be called side by side.
#include "ulp_measures.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace torvelin_test {
namespace {

using Analytic = int (*)(Complex (*)[3], double*);
using Tridiagonal = void (*)(Complex (*)[3], Complex (*)[3], double*, double*);
using Decomposition = int (*)(Complex (*)[3], Complex (*)[3], double*);

struct Library {
  void* handle = nullptr;
  Analytic analytic = nullptr;
  Tridiagonal tridiagonal = nullptr;
  Decomposition ql = nullptr;
  Decomposition hybrid = nullptr;
};

template <typename Function>
Function lookup(void* handle, const char* symbol)
{
  return reinterpret_cast<Function>(dlsym(handle, symbol));
}

Library load_library()
{
  Library library;
  library.handle = dlopen(TORVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    ADD_FAILURE() << dlerror();
    return library;
  }
  library.analytic = lookup<Analytic>(library.handle, "_Z7zheevc3PA3_St7complexIdEPd");
  library.tridiagonal = lookup<Tridiagonal>(library.handle, "_Z7zhetrd3PA3_St7complexIdES2_PdS3_");
  library.ql = lookup<Decomposition>(library.handle, "_Z7zheevq3PA3_St7complexIdES2_Pd");
  library.hybrid = lookup<Decomposition>(library.handle, "_Z7zheevh3PA3_St7complexIdES2_Pd");
  return library;
}

bool same(const double* x, const double* y, int count)
{
  for (int i = 0; i < count; i++) {
    const bool both_nan = std::isnan(x[i]) && std::isnan(y[i]);
    if (!both_nan && std::memcmp(&x[i], &y[i], sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

bool same(const Matrix& P, const Matrix& Q)
{
  return same(reinterpret_cast<const double*>(P.a), reinterpret_cast<const double*>(Q.a), 18);
}

// Uniform matrices over the whole exponent range, nearly repeated spectra,
// and matrices with zero, infinite and NaN parts.
std::vector<Matrix> input_mix()
{
  MersenneDraws random(31);
  std::vector<Matrix> matrices;
  for (int decade = -300; decade <= 300; decade += 10) {
    for (int n = 0; n < 500; n++) {
      matrices.push_back(uniform_hermitian(random, std::pow(10.0, decade)));
    }
  }
  for (int decade = 1; decade <= 14; decade++) {
    for (int n = 0; n < 1000; n++) {
      matrices.push_back(hermitian_with_spectrum(random, {0.25, 0.25 + std::pow(10.0, -decade), -1.0}));
    }
  }
  const double specials[] = {0.0, -0.0, 1.0, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e-310, 8e307};
  std::uniform_int_distribution<int> pick(0, sizeof specials / sizeof specials[0] - 1);
  for (int n = 0; n < 5000; n++) {
    Matrix A = uniform_hermitian(random);
    double* parts = reinterpret_cast<double*>(A.a);
    parts[pick(random.engine()) % 18] = specials[pick(random.engine())];
    parts[pick(random.engine()) % 18] = specials[pick(random.engine())];
    matrices.push_back(A);
  }
  return matrices;
}

TEST(BuildIdentity, LibraryMatchesUnoptimisedSourcesBitForBit)
{
  const Library library = load_library();
  ASSERT_NE(library.handle, nullptr);
  ASSERT_TRUE(library.analytic && library.tridiagonal && library.ql && library.hybrid);

  long mismatches[4] = {};
  for (const Matrix& A : input_mix()) {
    Matrix a1 = A;
    Matrix a2 = A;
    double w1[3], w2[3], e1[2], e2[2];
    Matrix Q1, Q2;

    zheevc3(a1.a, w1);
    library.analytic(a2.a, w2);
    mismatches[0] += !same(w1, w2, 3);

    zhetrd3(a1.a, Q1.a, w1, e1);
    library.tridiagonal(a2.a, Q2.a, w2, e2);
    mismatches[1] += !(same(w1, w2, 3) && same(e1, e2, 2) && same(Q1, Q2));

    int r1 = zheevq3(a1.a, Q1.a, w1);
    int r2 = library.ql(a2.a, Q2.a, w2);
    mismatches[2] += !(r1 == r2 && same(w1, w2, 3) && same(Q1, Q2));

    r1 = zheevh3(a1.a, Q1.a, w1);
    r2 = library.hybrid(a2.a, Q2.a, w2);
    mismatches[3] += !(r1 == r2 && same(w1, w2, 3) && same(Q1, Q2));
  }
  EXPECT_EQ(mismatches[0], 0) << "zheevc3";
  EXPECT_EQ(mismatches[1], 0) << "zhetrd3";
  EXPECT_EQ(mismatches[2], 0) << "zheevq3";
  EXPECT_EQ(mismatches[3], 0) << "zheevh3";
}

}  // namespace
}  // namespace torvelin_test
