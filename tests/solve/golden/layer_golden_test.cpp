// The solver layer's defaults bit for bit against their golden table: a
// regrouped shift, a moved threshold or a changed route shows as changed
// bits.  The table belongs to one version of the layer.
#include "layer_fixtures.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct GoldenRow {
  const char* name;
  int eigh_status;
  double w[3];
  double Q[18];
  int eigvalsh_status;
  double values[3];
};

const GoldenRow golden_rows[] = {
#include "layer_golden.inc"
};

std::string differences(const char* what, const double* actual,
                        const double* expected, int count)
{
  std::string text;
  for (int i = 0; i < count; i++) {
    if (std::memcmp(&actual[i], &expected[i], sizeof(double)) != 0) {
      char line[128];
      std::snprintf(line, sizeof line, "  %s[%d] is %a, expected %a\n", what, i,
                    actual[i], expected[i]);
      text += line;
    }
  }
  return text;
}

TEST(LayerGolden, DefaultsGiveTheTablesBits)
{
  const auto fixtures = torvelin_tests::layer_fixtures();
  ASSERT_EQ(fixtures.size(), std::size(golden_rows))
      << "the fixtures and the table differ: regenerate the table";
  for (std::size_t n = 0; n < fixtures.size(); n++) {
    const GoldenRow& row = golden_rows[n];
    ASSERT_EQ(fixtures[n].name, row.name);
    double w[3];
    std::complex<double> Q[3][3];
    double values[3];
    EXPECT_EQ(static_cast<int>(torvelin::eigh(fixtures[n].A, w, Q)),
              row.eigh_status)
        << row.name;
    EXPECT_EQ(static_cast<int>(torvelin::eigvalsh(fixtures[n].A, values)),
              row.eigvalsh_status)
        << row.name;
    const std::string changed =
        differences("eigh w", w, row.w, 3)
        + differences("eigh Q", reinterpret_cast<const double*>(Q), row.Q, 18)
        + differences("eigvalsh", values, row.values, 3);
    EXPECT_TRUE(changed.empty()) << row.name << ":\n" << changed;
  }
}

}  // namespace
