// The library against its golden tables: every output of every row, as a
// 64-bit pattern, so that a regrouped sum, a moved threshold or a changed
// iteration count shows, and NaN and -0.0 are compared exactly.  The tables
// are written by golden_generator.cpp; their headers say from what.
#include "double_bits.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Complex = std::complex<double>;

// The layouts the generator writes; matrices as 18 doubles, row by row,
// real then imaginary part.
struct EigenvalueRow {
  const char* name;
  double A[18];
  int result;
  double w[3];
};

struct TridiagonalRow {
  const char* name;
  double A[18];
  double d[3];
  double e[2];
  double Q[18];
};

struct DecompositionRow {
  const char* name;
  double A[18];
  int result;
  double w[3];
  double Q[18];
};

const EigenvalueRow zheevc3_rows[] = {
#include "zheevc3_golden.inc"
};
const TridiagonalRow zhetrd3_rows[] = {
#include "zhetrd3_golden.inc"
};
const DecompositionRow zheevq3_rows[] = {
#include "zheevq3_golden.inc"
};
const DecompositionRow zheevh3_rows[] = {
#include "zheevh3_golden.inc"
};

// Outputs start as a signalling NaN that no table holds, so an output left
// unwritten fails too.
constexpr std::uint64_t unwritten = 0x7ff4000000000bad;

// Same bits, except that a NaN matches any NaN but the unwritten pattern:
// the sign and payload of a NaN are not fixed by IEEE 754 arithmetic (x86
// returns the first operand's NaN, and a compiler may swap the operands of
// a commutative operation, as the sanitizer builds do).
bool matches(double actual, double expected)
{
  if (std::isnan(actual) && std::isnan(expected)) {
    return bits_of(actual) != unwritten;
  }
  return bits_of(actual) == bits_of(expected);
}

struct Outputs {
  Complex Q[3][3];
  double w[3];
  double e[2];

  Outputs()
  {
    double* parts[] = {reinterpret_cast<double*>(Q), w, e};
    const int counts[] = {18, 3, 2};
    for (int k = 0; k < 3; k++) {
      for (int i = 0; i < counts[k]; i++) {
        parts[k][i] = bits(unwritten);
      }
    }
  }
};

void load(const double parts[18], Complex A[3][3])
{
  std::memcpy(A, parts, 18 * sizeof(double));
}

std::string hex(double x)
{
  char text[64];
  std::snprintf(text, sizeof text, "%a [0x%016llx]", x,
                static_cast<unsigned long long>(bits_of(x)));
  return text;
}

// Collects the outputs of one row that differ from the table.
class RowCheck {
 public:
  RowCheck(const char* table, std::size_t index, const char* name)
      : table_(table), index_(index), name_(name)
  {
  }

  void result(int actual, int expected)
  {
    if (actual != expected) {
      differences_ += "\n  return code is " + std::to_string(actual)
                      + ", expected " + std::to_string(expected);
    }
  }

  void values(const char* output, const double* actual, const double* expected,
              int count)
  {
    for (int i = 0; i < count; i++) {
      if (!matches(actual[i], expected[i])) {
        differences_ += "\n  " + std::string(output) + "[" + std::to_string(i)
                        + "] is " + hex(actual[i]) + ", expected "
                        + hex(expected[i]);
      }
    }
  }

  void matrix(const char* output, const Complex actual[3][3],
              const double expected[18])
  {
    const double* parts = reinterpret_cast<const double*>(actual);
    for (int i = 0; i < 18; i++) {
      if (!matches(parts[i], expected[i])) {
        differences_ += "\n  " + std::string(i % 2 ? "Im " : "Re ") + output
                        + "[" + std::to_string(i / 6) + "]["
                        + std::to_string(i / 2 % 3) + "] is " + hex(parts[i])
                        + ", expected " + hex(expected[i]);
      }
    }
  }

  ~RowCheck()
  {
    if (!differences_.empty()) {
      ADD_FAILURE() << table_ << " row " << index_ << " \"" << name_
                    << "\":" << differences_;
    }
  }

 private:
  const char* table_;
  std::size_t index_;
  const char* name_;
  std::string differences_;
};

TEST(GoldenResults, Zheevc3)
{
  for (std::size_t n = 0; n < std::size(zheevc3_rows); n++) {
    const EigenvalueRow& row = zheevc3_rows[n];
    Complex A[3][3];
    load(row.A, A);
    Outputs out;
    RowCheck check("zheevc3_golden.inc", n, row.name);
    check.result(zheevc3(A, out.w), row.result);
    check.values("w", out.w, row.w, 3);
  }
}

TEST(GoldenResults, Zhetrd3)
{
  for (std::size_t n = 0; n < std::size(zhetrd3_rows); n++) {
    const TridiagonalRow& row = zhetrd3_rows[n];
    Complex A[3][3];
    load(row.A, A);
    Outputs out;
    zhetrd3(A, out.Q, out.w, out.e);
    RowCheck check("zhetrd3_golden.inc", n, row.name);
    check.values("d", out.w, row.d, 3);
    check.values("e", out.e, row.e, 2);
    check.matrix("Q", out.Q, row.Q);
  }
}

void check_decomposition(const char* table, const DecompositionRow* rows,
                         std::size_t count,
                         int (*solve)(Complex[3][3], Complex[3][3], double[3]))
{
  for (std::size_t n = 0; n < count; n++) {
    const DecompositionRow& row = rows[n];
    Complex A[3][3];
    load(row.A, A);
    Outputs out;
    RowCheck check(table, n, row.name);
    check.result(solve(A, out.Q, out.w), row.result);
    check.values("w", out.w, row.w, 3);
    check.matrix("Q", out.Q, row.Q);
  }
}

TEST(GoldenResults, Zheevq3)
{
  check_decomposition("zheevq3_golden.inc", zheevq3_rows,
                      std::size(zheevq3_rows), zheevq3);
}

TEST(GoldenResults, Zheevh3)
{
  check_decomposition("zheevh3_golden.inc", zheevh3_rows,
                      std::size(zheevh3_rows), zheevh3);
}

}  // namespace
