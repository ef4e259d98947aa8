// The inputs of the solver layer's golden table: a few matrices of every
// kind the accuracy sweep knows, and matrices that once failed.
#ifndef TORVELIN_TESTS_LAYER_FIXTURES_H
#define TORVELIN_TESTS_LAYER_FIXTURES_H

#include "matrix_kinds.h"

#include <complex>
#include <string>
#include <vector>

namespace torvelin_tests {

struct LayerFixture {
  std::string name;
  std::complex<double> A[3][3];
};

inline std::vector<LayerFixture> layer_fixtures()
{
  using Complex = std::complex<double>;
  std::vector<LayerFixture> fixtures;
  const auto add = [&](const std::string& name, double a00, double a11,
                       double a22, Complex a01, Complex a02, Complex a12) {
    LayerFixture f{name, {{a00, a01, a02}, {0.0, a11, a12}, {0.0, 0.0, a22}}};
    fixtures.push_back(f);
  };
  add("first row decoupled, A01 = 1e-100", 1, 0.5, 0.25, 1e-100, 0, 0);
  add("A02 = 1e-100, zero diagonal below", 1, 0, 0, 0, 1e-100, 0);
  add("exactly repeated eigenvalue, complex", -0.2454153284509083,
      0.44268091133416204, -0.31145353527911007,
      Complex(-0.47712169950310246, 0.09582032219039306),
      Complex(-0.1839698143757091, 0.11396917068319805),
      Complex(0.3917541930407661, -0.14586751431733713));
  add("diag(1e20, 1, 2)", 1e20, 1, 2, 0, 0, 0);
  add("2 I plus 1.5 2^-1025 in A01", 2, 2, 2, 1.5 * 0x1p-1025, 0, 0);
  add("isotropic tensor", 0.9988, 1.0017, 0.9941, -0.0113, -0.0007, 0.0031);
  for (const torvelin_measures::MatrixKind kind :
       torvelin_measures::all_matrix_kinds) {
    torvelin_measures::RandomBits random(0x676f6c64ULL
                                         + static_cast<int>(kind));
    for (int n = 0; n < 3; n++) {
      LayerFixture f{std::string(torvelin_measures::matrix_kind_name(kind))
                         + " " + std::to_string(n),
                     {}};
      torvelin_measures::make_matrix(kind, random, f.A);
      fixtures.push_back(f);
    }
  }
  return fixtures;
}

}  // namespace torvelin_tests

#endif
