// The solver layer's defaults bit for bit against their golden table: a
// regrouped shift, a moved threshold or a changed route shows as changed
// bits.  The table belongs to one version of the layer.  The per-matrix
// functions and the batch forms (at the vector width of the process, which
// ctest sets to each one through TORVELIN_SIMD) must both give it.
#include "layer_fixtures.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the solver to stored bits in two ways: full results for the named fixtures, and one digest
// per large set of matrices. Both tables come from the same include file and are matched to the
// generated inputs by position, so sizes and names are asserted before any numbers are compared.
// Per-matrix and batch results are both brought into LayerResult form, which lets one comparison
// and one digest routine serve both. For fixtures an empty difference text means a match; for sets
// the digests must be equal.
struct GoldenRow {
  const char* name;
  int eigh_status;
  double w[3];
  double Q[18];
  int eigvalsh_status;
  double values[3];
  double phased_Q[18];
};

// The include file is read twice. With the macro defined it yields these rows; the #undef must
// come before the second inclusion, which yields the digests.
const GoldenRow golden_rows[] = {
#define TORVELIN_GOLDEN_ROWS
#include "layer_golden.inc"
#undef TORVELIN_GOLDEN_ROWS
};

struct GoldenDigest {
  const char* name;
  std::uint64_t digest;
};

const GoldenDigest golden_digests[] = {
#include "layer_golden.inc"
};

using torvelin_tests::LayerFixture;
using torvelin_tests::LayerResult;

// The results of the batch forms over the matrices, each repeated copies
// times in a row (so that every matrix fills whole blocks of lanes as well
// as mixing with its neighbours): the results of copy 0 of each.
std::vector<LayerResult> batch_results(
    const std::vector<LayerFixture>& matrices, int copies)
{
  using Complex = std::complex<double>;
  const std::ptrdiff_t count =
      static_cast<std::ptrdiff_t>(matrices.size()) * copies;
  std::vector<Complex> A(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    // Integer division maps a slot to its matrix: with 9 copies, slots 18 to 26 all take matrix 2.
    std::memcpy(&A[9 * n], matrices[n / copies].A, 9 * sizeof(Complex));
  }
  std::vector<double> w(3 * count), values(3 * count), phased_w(3 * count);
  std::vector<Complex> Q(9 * count), phased_Q(9 * count);
  std::vector<torvelin::Status> eigh_status(count), eigvalsh_status(count),
      phased_status(count);
  // Views the flat storage as 3x3 matrices without copying, so A must not be resized while stack
  // is in use.
  const auto stack = reinterpret_cast<const Complex(*)[3][3]>(A.data());
  torvelin::Options phased;
  phased.canonical_phase = true;
  (void)torvelin::eigh_batch(
      count, stack, reinterpret_cast<double(*)[3]>(w.data()),
      reinterpret_cast<Complex(*)[3][3]>(Q.data()), eigh_status.data());
  (void)torvelin::eigvalsh_batch(count, stack,
                                 reinterpret_cast<double(*)[3]>(values.data()),
                                 eigvalsh_status.data());
  (void)torvelin::eigh_batch(
      count, stack, reinterpret_cast<double(*)[3]>(phased_w.data()),
      reinterpret_cast<Complex(*)[3][3]>(phased_Q.data()), phased_status.data(),
      phased);
  std::vector<LayerResult> results(matrices.size());
  for (std::size_t k = 0; k < matrices.size(); k++) {
    // Slot of copy 0: with 9 copies, matrix 2 starts at slot 18, its w at double 54 and its Q at
    // element 162.
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(k) * copies;
    LayerResult& r = results[k];
    r.eigh_status = static_cast<int>(eigh_status[n]);
    std::memcpy(r.w, &w[3 * n], sizeof r.w);
    std::memcpy(r.Q, &Q[9 * n], sizeof r.Q);
    r.eigvalsh_status = static_cast<int>(eigvalsh_status[n]);
    std::memcpy(r.values, &values[3 * n], sizeof r.values);
    r.phased_status = static_cast<int>(phased_status[n]);
    std::memcpy(r.phased_Q, &phased_Q[9 * n], sizeof r.phased_Q);
    // The further copies must repeat copy 0 bit for bit, wherever they fall among the lanes. With
    // one copy the loop does not run.
    for (int copy = 1; copy < copies; copy++) {
      const std::ptrdiff_t m = n + copy;
      EXPECT_EQ(std::memcmp(&w[3 * n], &w[3 * m], 3 * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&Q[9 * n], &Q[9 * m], 9 * sizeof(Complex)), 0);
      EXPECT_EQ(std::memcmp(&values[3 * n], &values[3 * m], 3 * sizeof(double)),
                0);
    }
  }
  return results;
}

std::string differences(const char* what, const double* actual,
                        const double* expected, int count)
{
  std::string text;
  for (int i = 0; i < count; i++) {
    // Comparing bytes rather than values tells -0.0 from +0.0 and lets a NaN match an identical
    // NaN, which == would not.
    if (std::memcmp(&actual[i], &expected[i], sizeof(double)) != 0) {
      char line[128];
      std::snprintf(line, sizeof line, "  %s[%d] is %a, expected %a\n", what, i,
                    actual[i], expected[i]);
      text += line;
    }
  }
  return text;
}

// Gathers every difference instead of stopping at the first; the result is empty exactly when
// nothing compared here differs. Each Q is read as 18 doubles, row by row with real before
// imaginary, so "eigh Q[7]" is the imaginary part of Q[1][0].
std::string changes(const GoldenRow& row, const LayerResult& r)
{
  std::string text;
  if (r.eigh_status != row.eigh_status) {
    text += "  eigh status " + std::to_string(r.eigh_status) + "\n";
  }
  if (r.eigvalsh_status != row.eigvalsh_status) {
    text += "  eigvalsh status " + std::to_string(r.eigvalsh_status) + "\n";
  }
  return text + differences("eigh w", r.w, row.w, 3)
         + differences("eigh Q", reinterpret_cast<const double*>(r.Q), row.Q,
                       18)
         + differences("eigvalsh", r.values, row.values, 3)
         + differences("canonical-phase Q",
                       reinterpret_cast<const double*>(r.phased_Q),
                       row.phased_Q, 18);
}

TEST(LayerGolden, DefaultsGiveTheTablesBits)
{
  const auto fixtures = torvelin_tests::layer_fixtures();
  // Must stop the test on a mismatch, because the loop indexes golden_rows by fixture number.
  ASSERT_EQ(fixtures.size(), std::size(golden_rows))
      << "the fixtures and the table differ: regenerate the table";
  for (std::size_t n = 0; n < fixtures.size(); n++) {
    const GoldenRow& row = golden_rows[n];
    // Rows are paired by position alone, so after one wrong name the later comparisons would mean
    // nothing.
    ASSERT_EQ(fixtures[n].name, row.name);
    const std::string changed =
        changes(row, torvelin_tests::per_matrix_result(fixtures[n].A));
    EXPECT_TRUE(changed.empty()) << row.name << ":\n" << changed;
  }
}

TEST(LayerGolden, BatchFormsGiveTheTablesBits)
{
  const auto fixtures = torvelin_tests::layer_fixtures();
  ASSERT_EQ(fixtures.size(), std::size(golden_rows));
  // Nine is odd, so each matrix's first copy starts one lane further along than the previous
  // one's, modulo 2, 4 or 8.
  for (const int copies : {1, 9}) {
    const std::vector<LayerResult> results = batch_results(fixtures, copies);
    for (std::size_t n = 0; n < fixtures.size(); n++) {
      const std::string changed = changes(golden_rows[n], results[n]);
      EXPECT_TRUE(changed.empty())
          << golden_rows[n].name << " (" << copies << " copies):\n"
          << changed;
    }
  }
}

// A digest chains over all results of a set in order, so a mismatch shows that some bit changed
// but not in which matrix.
TEST(LayerGolden, DigestsOfManyMatrices)
{
  const auto sets = torvelin_tests::digest_sets();
  ASSERT_EQ(sets.size(), std::size(golden_digests))
      << "the digest sets and the table differ: regenerate the table";
  for (std::size_t k = 0; k < sets.size(); k++) {
    ASSERT_EQ(sets[k].name, golden_digests[k].name);
    std::uint64_t per_matrix = torvelin_tests::empty_digest;
    std::uint64_t batch = torvelin_tests::empty_digest;
    for (const LayerFixture& matrix : sets[k].matrices) {
      // Folds field by field, which keeps padding bytes of LayerResult out of the digest.
      torvelin_tests::fold_into_digest(
          per_matrix, torvelin_tests::per_matrix_result(matrix.A));
    }
    // One copy per matrix keeps the results in the order of the loop above, as equal digests
    // require.
    for (const LayerResult& r : batch_results(sets[k].matrices, 1)) {
      torvelin_tests::fold_into_digest(batch, r);
    }
    EXPECT_EQ(per_matrix, golden_digests[k].digest)
        << sets[k].name << ": the per-matrix functions' bits changed";
    EXPECT_EQ(batch, golden_digests[k].digest)
        << sets[k].name << ": the batch forms' bits changed";
  }
}

}  // namespace
