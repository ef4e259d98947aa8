// The built library against its own sources compiled without optimisation:
// every output identical bit for bit (NaN compared as NaN) over a large mix
// of inputs.  The unoptimised copy is linked into this binary; the library
// is loaded with dlopen, so that both can be called side by side.
#include "exported_symbols.h"
#include "routine_table.h"
#include "ulp_measures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace torvelin_test {
namespace {

using torvelin_measures::Outcome;
using torvelin_measures::Routine;
using torvelin_measures::routines;

// The library loaded, and the address of each routine in it, in the
// table's order, found by the mangled names of its version script.
struct Library {
  void* handle = nullptr;
  void* functions[std::size(routines)] = {};
};

Library load_library()
{
  Library library;
  library.handle = dlopen(TORVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    ADD_FAILURE() << dlerror();
    return library;
  }
  const auto symbols =
      torvelin_measures::version_script_globals(TORVELIN_VERSION_SCRIPT);
  for (std::size_t n = 0; n < std::size(routines); n++) {
    const std::string symbol =
        torvelin_measures::mangled_function(symbols, routines[n].name);
    library.functions[n] = dlsym(library.handle, symbol.c_str());
    EXPECT_NE(library.functions[n], nullptr)
        << routines[n].name << ": no symbol '" << symbol << "'";
  }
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

// Everything the routine outputs, NaN compared as NaN.
bool same(const Routine& routine, const Outcome& x, const Outcome& y)
{
  return (!routine.has_status() || x.status == y.status) && same(x.w, y.w, 3)
         && (!routine.writes_e() || same(x.e, y.e, 2))
         && (!routine.writes_Q()
             || same(reinterpret_cast<const double*>(x.Q),
                     reinterpret_cast<const double*>(y.Q), 18));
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
      matrices.push_back(hermitian_with_spectrum(
          random, {0.25, 0.25 + std::pow(10.0, -decade), -1.0}));
    }
  }
  const double specials[] = {0.0,
                             -0.0,
                             1.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1e-310,
                             8e307};
  std::uniform_int_distribution<int> pick(
      0, sizeof specials / sizeof specials[0] - 1);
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
  const std::vector<Matrix> matrices = input_mix();
  for (std::size_t n = 0; n < std::size(routines); n++) {
    const Routine& routine = routines[n];
    ASSERT_NE(library.functions[n], nullptr) << routine.name;
    long mismatches = 0;
    for (const Matrix& A : matrices) {
      Matrix a1 = A;
      Matrix a2 = A;
      Outcome unoptimised;
      Outcome built;
      unoptimised.status =
          routine.call(a1.a, unoptimised.Q, unoptimised.w, unoptimised.e);
      built.status = routine.call_at(library.functions[n], a2.a, built.Q,
                                     built.w, built.e);
      mismatches += !same(routine, unoptimised, built);
    }
    EXPECT_EQ(mismatches, 0) << routine.name;
  }
}

}  // namespace
}  // namespace torvelin_test
