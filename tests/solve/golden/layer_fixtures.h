// The inputs of the solver layer's golden table: a few matrices of every
// kind the accuracy sweep knows, matrices that once failed, matrices at the
// edges of the accurate methods' routes (ties, grading ratios about 16, the
// ends of the closed forms' windows, one off-diagonal part alone), and the
// sets of many matrices whose results the table keeps as digests.
#ifndef TORVELIN_TESTS_LAYER_FIXTURES_H
#define TORVELIN_TESTS_LAYER_FIXTURES_H

#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
  // An off-diagonal part of its own, every other one zero: not diagonal.
  // Solved as given (|mean diagonal| below the spread) and shifted.
  for (const double shift : {0.0, 2.0}) {
    const std::string shifted = shift == 0.0 ? "" : ", shifted";
    const double a00 = 0.3 + shift, a11 = 0.1 + shift, a22 = -0.2 + shift;
    add("only Re A01 off the diagonal" + shifted, a00, a11, a22, 0.3, 0, 0);
    add("only Im A01 off the diagonal" + shifted, a00, a11, a22,
        Complex(0, 0.3), 0, 0);
    add("only Re A02 off the diagonal" + shifted, a00, a11, a22, 0, 0.3, 0);
    add("only Im A02 off the diagonal" + shifted, a00, a11, a22, 0,
        Complex(0, 0.3), 0);
    add("only Re A12 off the diagonal" + shifted, a00, a11, a22, 0, 0, 0.3);
    add("only Im A12 off the diagonal" + shifted, a00, a11, a22, 0, 0,
        Complex(0, 0.3));
  }
  // Row sizes 1, 1/r, 1/r: graded (QL on A) for r above 16, closed forms up
  // to 16.
  for (const double ratio : {15.0, 16.0, 17.0, 20.0, 31.0}) {
    const double small = 1.0 / ratio;
    add("rows of sizes 1 and 1/" + std::to_string(static_cast<int>(ratio)), 1,
        small, 0.5 * small, Complex(0.3 * small, 0.2 * small),
        Complex(0.1 * small, -0.4 * small),
        Complex(-0.7 * small, 0.25 * small));
  }
  // Largest entries about the ends of the window in which the closed forms
  // take the matrix as given, [2^-8, 2^100], and beyond 2^500, where the
  // lanes leave it to the scaling of the scalar route.
  for (const double scale : {0x1p-8, 0x1.fffp-9, 0x1.8p-9, 0x1.0p-9, 0x1p100,
                             0x1.8p100, 0x1p500, 0x1.8p500, 0x1p600}) {
    char name[64];
    std::snprintf(name, sizeof name, "uniform complex, largest entry %a",
                  scale);
    add(name, 0.25 * scale, -0.5 * scale, 0.125 * scale,
        Complex(0.5 * scale, -scale), Complex(-0.75 * scale, 0.375 * scale),
        Complex(0.625 * scale, 0.0625 * scale));
  }
  // Exact ties: every eigenvalue rounds to 3 (the stable sort keeps the
  // routine's order of the vectors).
  add("3 I + 1e-17 H", 3, 3 + 1e-17, 3 - 2e-17, Complex(1e-17, 2e-17),
      Complex(-3e-17, 1e-17), Complex(2e-17, -1e-17));
  add("3 I + 1e-17 H, real", 3, 3 - 1e-17, 3 + 2e-17, 2e-17, -1e-17, 3e-17);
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

// Many matrices of each kind, for the digests of the golden table: changes
// that move a few bits on a small share of the inputs (a guard, one
// coefficient of the arc tangent) show there.  The kinds as made, and a few
// scaled to the ends of the closed forms' windows: largest entries about
// 2^-8.5 and beyond 2^500.
struct DigestSet {
  std::string name;
  std::vector<LayerFixture> matrices;
};

inline std::vector<DigestSet> digest_sets()
{
  constexpr int matrices_per_set = 1500;
  std::vector<DigestSet> sets;
  const auto make_set = [&](torvelin_measures::MatrixKind kind, double scale,
                            const std::string& name) {
    torvelin_measures::RandomBits random(0x64696765ULL
                                         + static_cast<int>(kind));
    DigestSet set{name, {}};
    for (int n = 0; n < matrices_per_set; n++) {
      LayerFixture f{"", {}};
      torvelin_measures::make_matrix(kind, random, f.A);
      for (auto& row : f.A) {
        for (auto& entry : row) {
          entry *= scale;
        }
      }
      set.matrices.push_back(f);
    }
    sets.push_back(set);
  };
  for (const torvelin_measures::MatrixKind kind :
       torvelin_measures::all_matrix_kinds) {
    make_set(kind, 1.0, torvelin_measures::matrix_kind_name(kind));
  }
  for (const torvelin_measures::MatrixKind kind :
       {torvelin_measures::MatrixKind::uniform_complex,
        torvelin_measures::MatrixKind::near_isotropic_complex,
        torvelin_measures::MatrixKind::close_pair,
        torvelin_measures::MatrixKind::repeated}) {
    const std::string name = torvelin_measures::matrix_kind_name(kind);
    make_set(kind, 0x1.6a09e667f3bcdp-9, name + " times 2^-8.5");
    make_set(kind, 0x1p600, name + " times 2^600");
  }
  return sets;
}

// FNV-1a over the bytes of the values.
inline void fold_into_digest(std::uint64_t& digest, const void* values,
                             std::size_t bytes)
{
  const unsigned char* byte = static_cast<const unsigned char*>(values);
  for (std::size_t i = 0; i < bytes; i++) {
    digest = (digest ^ byte[i]) * 0x100000001b3ULL;
  }
}

constexpr std::uint64_t empty_digest = 0xcbf29ce484222325ULL;

// The outputs of one matrix that the table keeps: eigh's and eigvalsh's with
// the default options, and eigh's with canonical_phase.
struct LayerResult {
  int eigh_status;
  double w[3];
  std::complex<double> Q[3][3];
  int eigvalsh_status;
  double values[3];
  int phased_status;
  std::complex<double> phased_Q[3][3];
};

inline LayerResult per_matrix_result(const std::complex<double> A[3][3])
{
  LayerResult r;
  r.eigh_status = static_cast<int>(torvelin::eigh(A, r.w, r.Q));
  r.eigvalsh_status = static_cast<int>(torvelin::eigvalsh(A, r.values));
  torvelin::Options phased;
  phased.canonical_phase = true;
  double phased_w[3];
  r.phased_status =
      static_cast<int>(torvelin::eigh(A, phased_w, r.phased_Q, phased));
  return r;
}

inline void fold_into_digest(std::uint64_t& digest, const LayerResult& r)
{
  fold_into_digest(digest, &r.eigh_status, sizeof r.eigh_status);
  fold_into_digest(digest, r.w, sizeof r.w);
  fold_into_digest(digest, r.Q, sizeof r.Q);
  fold_into_digest(digest, &r.eigvalsh_status, sizeof r.eigvalsh_status);
  fold_into_digest(digest, r.values, sizeof r.values);
  fold_into_digest(digest, &r.phased_status, sizeof r.phased_status);
  fold_into_digest(digest, r.phased_Q, sizeof r.phased_Q);
}

}  // namespace torvelin_tests

#endif
