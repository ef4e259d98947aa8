// The generator's kinds are what their comments say: exactly Hermitian,
// real where is_real_symmetric says so, the same matrices for the same
// seed, and the matrices programs make with the spectra and correlations
// that make them what they are (measured with the 256-bit reference).
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using torvelin_measures::all_matrix_kinds;
using torvelin_measures::Complex;
using torvelin_measures::matrix_kind_name;
using torvelin_measures::MatrixKind;
using torvelin_measures::RandomBits;

// A generated matrix with its reference eigenvalues; the checks below rely on w[0] being the
// smallest and w[2] the largest.
struct Sample {
  Complex A[3][3];
  std::array<long double, 3> w;  // ascending
};

std::vector<Sample> samples(MatrixKind kind, int count)
{
  // A fixed seed, shifted by the kind, gives each kind its own repeatable stream, so the
  // statistics compared with fixed bounds below do not vary from run to run.
  RandomBits random(0x6b696e64ULL + static_cast<int>(kind));
  std::vector<Sample> result(count);
  for (Sample& sample : result) {
    torvelin_measures::make_matrix(kind, random, sample.A);
    sample.w = torvelin_measures::reference_eigenvalues(sample.A);
  }
  return result;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value; for an even
// count it returns the upper of the two middle ones, so {4, 1, 3, 2} gives 3.
long double median(std::vector<long double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(MatrixKinds, HermitianFiniteAndRealWhereSaid)
{
  for (const MatrixKind kind : all_matrix_kinds) {
    const std::string name = matrix_kind_name(kind);
    RandomBits random(0x68657266ULL + static_cast<int>(kind));
    // Gathered over all 200 matrices: one nonzero imaginary part is enough for a complex kind,
    // while a real kind must show none.
    bool some_imaginary_part = false;
    for (int n = 0; n < 200; n++) {
      Complex A[3][3];
      torvelin_measures::make_matrix(kind, random, A);
      for (int i = 0; i < 3; i++) {
        ASSERT_EQ(A[i][i].imag(), 0.0) << name;
        for (int j = 0; j < 3; j++) {
          // The mirror comparison alone would let an infinity through, since equal infinities
          // compare equal.
          ASSERT_TRUE(std::isfinite(A[i][j].real())
                      && std::isfinite(A[i][j].imag()))
              << name;
          // Compared by value, not by bits: conj turns an imaginary part 0.0 into -0.0, and the
          // two must count as equal.
          const Complex mirror = std::conj(A[j][i]);
          ASSERT_EQ(A[i][j].real(), mirror.real()) << name;
          ASSERT_EQ(A[i][j].imag(), mirror.imag()) << name;
          some_imaginary_part |= A[i][j].imag() != 0.0;
        }
      }
    }
    EXPECT_EQ(some_imaginary_part, !torvelin_measures::is_real_symmetric(kind))
        << name;
  }
}

TEST(MatrixKinds, TheSameSeedGivesTheSameMatrices)
{
  for (const MatrixKind kind : all_matrix_kinds) {
    // Both generators advance in step, so a difference in how many draws a matrix consumes would
    // show up in the matrices after it.
    RandomBits first(99), second(99);
    for (int n = 0; n < 20; n++) {
      Complex A[3][3], B[3][3];
      torvelin_measures::make_matrix(kind, first, A);
      torvelin_measures::make_matrix(kind, second, B);
      ASSERT_EQ(std::memcmp(A, B, sizeof A), 0) << matrix_kind_name(kind);
    }
  }
}

// Each kind programs make, with what it must show on 300 matrices.
struct ProgramKind {
  MatrixKind kind;
  std::function<void(const std::vector<Sample>&, const std::string&)> check;
};

// Share of the largest eigenvalue in the trace, median.
long double dominance(const std::vector<Sample>& sample)
{
  std::vector<long double> shares;
  for (const Sample& s : sample) {
    // The sum of the eigenvalues equals the trace. Eigenvalues 0.1, 0.2 and 2.7 give a share of
    // 0.9.
    shares.push_back(s.w[2] / (s.w[0] + s.w[1] + s.w[2]));
  }
  return median(shares);
}

// |T01| / sqrt(T00 T11), median: zero-mean noise of about 1 / sqrt(L)
// without a correlation between the Pauli components.
long double coherence(const std::vector<Sample>& sample)
{
  std::vector<long double> values;
  for (const Sample& s : sample) {
    // For a positive semidefinite matrix this ratio lies between 0 and 1: T01 = 3+4i with both
    // diagonal entries 10 gives 0.5.
    values.push_back(std::abs(s.A[0][1])
                     / std::sqrt(s.A[0][0].real() * s.A[1][1].real()));
  }
  return median(values);
}

void positive_definite(const std::vector<Sample>& sample,
                       const std::string& name)
{
  // The smallest eigenvalue decides for all three. A failed ASSERT returns from this helper only,
  // so multi_look still goes on to its dominance bounds.
  for (const Sample& s : sample) {
    ASSERT_GT(s.w[0], 0.0L) << name;
  }
}

void multi_look(const std::vector<Sample>& sample, const std::string& name,
                long double low_dominance, long double high_dominance)
{
  positive_definite(sample, name);
  EXPECT_GT(dominance(sample), low_dominance) << name;
  EXPECT_LT(dominance(sample), high_dominance) << name;
}

// The rank of s/L sum k k^H for L looks: L eigenvalues well away from 0,
// the others 0 up to the rounding of the sums.
void rank(const std::vector<Sample>& sample, const std::string& name, int looks)
{
  for (const Sample& s : sample) {
    for (int k = 0; k < 3; k++) {
      // The order is ascending, so the zeros come first: one look expects them at k = 0 and 1, two
      // looks at k = 0 only. Rounding can make them slightly negative, hence the magnitude in the
      // bound.
      const bool zero = k < 3 - looks;
      if (zero) {
        EXPECT_LT(std::fabs(s.w[k]), 1e-14L * s.w[2]) << name;
      } else {
        EXPECT_GT(s.w[k], 1e-10L * s.w[2]) << name;
      }
    }
  }
}

TEST(MatrixKinds, ProgramKindsHaveTheirSpectra)
{
  const ProgramKind kinds[] = {
      {MatrixKind::coherency_dominant_3_looks,
       [](const auto& s, const auto& name) {
         multi_look(s, name, 0.9, 1.0);
         EXPECT_GT(coherence(s), 0.7) << name;
       }},
      {MatrixKind::coherency_dominant_9_looks,
       [](const auto& s, const auto& name) {
         multi_look(s, name, 0.9, 1.0);
         EXPECT_GT(coherence(s), 0.7) << name;
       }},
      {MatrixKind::coherency_volume_3_looks,
       [](const auto& s, const auto& name) { multi_look(s, name, 0.65, 0.82); }},
      {MatrixKind::coherency_volume_9_looks,
       [](const auto& s, const auto& name) { multi_look(s, name, 0.5, 0.66); }},
      {MatrixKind::coherency_rank_1,
       [](const auto& s, const auto& name) { rank(s, name, 1); }},
      {MatrixKind::coherency_rank_2,
       [](const auto& s, const auto& name) { rank(s, name, 2); }},
      {MatrixKind::diffusion_tensor,
       [](const auto& sample, const auto& name) {
         for (const Sample& s : sample) {
           // The two small eigenvalues nearly coincide. A relative gap of 0.5e-7 at 0.3e-3 is
           // 1.5e-11 in absolute terms, still well above the 1e-12 tolerance on w[0] below.
           const long double gap = (s.w[1] - s.w[0]) / s.w[0];
           EXPECT_GT(gap, 0.5e-7L) << name;
           EXPECT_LT(gap, 2e-5L) << name;
           EXPECT_NEAR(s.w[0], 0.3e-3L, 1e-12L) << name;
           EXPECT_NEAR(s.w[2], 1.7e-3L, 1e-12L) << name;
         }
       }},
      {MatrixKind::plane_covariance,
       [](const auto& sample, const auto& name) {
         // Smallest over middle eigenvalue: {1e-6, 0.1, 1} gives 1e-5. Each sample must stay below
         // 0.05, but only the median has to fall between 1e-9 and 1e-4; its lower bound rules out
         // a kind that is typically singular to rounding.
         std::vector<long double> flatness;
         for (const Sample& s : sample) {
           EXPECT_GT(s.w[0], 0.0L) << name;
           EXPECT_LT(s.w[0] / s.w[1], 0.05L) << name;
           flatness.push_back(s.w[0] / s.w[1]);
         }
         EXPECT_LT(median(flatness), 1e-4L) << name;
         EXPECT_GT(median(flatness), 1e-9L) << name;
       }},
  };
  for (const ProgramKind& kind : kinds) {
    // A fatal failure inside a check ends that check alone, so the remaining kinds are still
    // tested.
    kind.check(samples(kind.kind, 300), matrix_kind_name(kind.kind));
  }
}

}  // namespace
