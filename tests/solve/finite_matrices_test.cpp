// Finite matrices that must be solved: one table of matrices with
// subnormal and tiny parts beside parts of order 1, zero rows and corners
// near 2^-1022, among them every kind that once came back iteration-limit,
// through every interface of the default method: eigh and eigvalsh, their
// batch forms on the whole table and on each matrix alone (complex stacks,
// and real stacks for the real matrices), the C interface and the tool.
// Each must return ok with finite results whose LAPACK ratios (residual,
// orthogonality, eigenvalues against the 256-bit reference) are below 50.
#include "acceptance_ratios.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#ifdef TORVELIN_TOOL_PATH
#include "tool_runner.h"
#endif

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::Status;
using namespace torvelin_measures;

struct FiniteCase {
  const char* name;
  double a00, a11, a22;
  Complex a01, a02, a12;
};

// Upper triangles, as hexadecimal literals where they came from a search
// (accuracy/finite_matrix_search.cpp) or a report.
// clang-format off
const FiniteCase finite_cases[] = {
    // Reported: [[7.432671872338475, -1.5514817397713174e-29 +
    // 1.4494375896316259e-28j, 2.489341807290576], [., 0, 0], [., 0,
    // 3.5601181736115222e-307]].  The graded route scales it by 2^-3 and the
    // reduction makes e[1] and d[2] subnormal.
    {"reported: tiny A01, A22 = 2^-1018",
     0x1.dbb0e55d65f11p+2, 0.0, 0x1p-1018,
     {-0x1.3aad89a270a37p-96, 0x1.6f79e0c74ce5p-93}, {0x1.3ea2c0997074ap+1, 0.0}, {0.0, 0.0}},
    // The same family: [[a, t, b], [., 0, 0], [., 0, c]], t tiny, c near 2^-1018.
    {"A01 about 1e-41, A22 about 2^-1017",
     0x1.96a5709d3cf4dp+2, 0.0, 0x1.f7fcf69b99728p-1018,
     {-0x1.2dab18942f439p-141, 0x1.4e4f1b445b163p-137}, {0x1.ffd1b747eeec8p+0, 0.0}, {0.0, 0.0}},
    {"A01 about 1e-40, negative a, b and c",
     -0x1.5e2f14ccbc4fcp+2, 0.0, -0x1.111f7bc85208ep-1018,
     {-0x1.36cf6403071c7p-132, -0x1.0dde5c6b843fbp-132}, {-0x1.9104366dfec09p+1, 0.0}, {0.0, 0.0}},
    {"A01 about 1e-16, A22 about -2^-1019",
     -0x1.2e1d34c06cd13p+2, 0.0, -0x1.38bf698631b9p-1019,
     {-0x1.40a93b03a031cp-53, -0x1.ddd3e22381561p-52}, {-0x1.8d2e2d0341d28p+1, 0.0}, {0.0, 0.0}},
    // A zero middle row beside a coupling with a subnormal or tiny part and
    // a corner near 2^-1022.
    {"zero row 1, subnormal Im A02, subnormal A22",
     0x1.bf9be9cebf42cp-2, 0.0, 0x0.e7c0818b38c74p-1022,
     {0.0, 0.0}, {-0x1.9e8ce4875707p-5, 0x0.7ae0003ace5e5p-1022}, {0.0, 0.0}},
    {"zero row 1, Im A02 about 1e-125, A22 about -2^-1021",
     -0x1.e7c3a3c569e3cp-1, 0.0, -0x1.0aac200eebafep-1021,
     {0.0, 0.0}, {0x1.3bb91e46f0d02p-2, -0x1.e7f82b338fe89p-414}, {0.0, 0.0}},
    {"zero row 1, subnormal Re A02, A22 about 2^-1021",
     0x1.c0d4251485557p-1, 0.0, 0x1.34b2b718075fap-1021,
     {0.0, 0.0}, {0x0.06bb7bcd7be3fp-1022, -0x1.4ff4d0969e602p-2}, {0.0, 0.0}},
    {"zero row 1, Im A02 of a few subnormal units",
     -0x1.9664c3ab1cdf2p-1, 0.0, 0x1.cfc5b01f13e02p-1022,
     {0.0, 0.0}, {0x1.dfb532e7e4db4p-2, -0x0.0000000b47c7ap-1022}, {0.0, 0.0}},
    {"tiny A01 and A02 parts, subnormal A12 and A22",
     0x1.5f88833d92f31p-1, 0.0, -0x1.cc1a25646425cp-1022,
     {-0x1.052e3011d750dp-886, -0x1.0d9ab4cfc11bap-1010}, {-0x1.f97d9d0da638p-3, 0x1.287ecb058934p-356},
     {0x0.59e2af02648b8p-1022, -0x0.034ffab5cb807p-1022}},
    // Made by hand: the other routes these parts can take.
    {"zero row 1, real", 1.0, 0.0, 2.0, {0.0, 0.0}, {0.5, 0.0}, {0.0, 0.0}},
    {"2^-1074 corner and A02 beside order 1",
     1.0, 0.5, 0x1p-1074, {0.25, 0.125}, {0x1p-1074, 0.0}, {0.5, 0.0}},
    {"only A12, subnormal", 1.0, 0.0, 0.0, {0.0, 0.0}, {0.0, 0.0}, {0x1p-1073, 0x1p-1074}},
    {"every part subnormal",
     0x1p-1060, -0x1p-1062, 0x1p-1070, {0x1p-1061, 0x1p-1063}, {0.0, 0x1p-1064}, {0x1p-1062, 0.0}},
    {"near the top of the range, with a unit corner",
     0x1p1022, -0x1p1022, 1.0, {0x1p1021, 0.0}, {0.0, 0.0}, {0.0, 0.0}},
};
// clang-format on

// The full Hermitian matrix (the lower triangle the conjugate of the upper),
// so that every reader, and the tool's Hermitian check, sees the same one.
struct Matrix {
  Complex a[3][3];
};

Matrix full_matrix(const FiniteCase& c)
{
  return Matrix{{{c.a00, c.a01, c.a02},
                 {std::conj(c.a01), c.a11, c.a12},
                 {std::conj(c.a02), std::conj(c.a12), c.a22}}};
}

bool is_real(const FiniteCase& c)
{
  return c.a01.imag() == 0.0 && c.a02.imag() == 0.0 && c.a12.imag() == 0.0;
}

bool all_finite(const double* values, int count)
{
  for (int i = 0; i < count; i++) {
    if (!std::isfinite(values[i])) {
      return false;
    }
  }
  return true;
}

// One result of one interface: ok, finite, and within LAPACK's ratios.  Q
// is null for eigenvalues only.
void expect_solved(const std::string& where, const FiniteCase& c, int status,
                   const double w[3], const Complex (*Q)[3])
{
  SCOPED_TRACE(std::string(c.name) + ", " + where);
  const Matrix A = full_matrix(c);
  EXPECT_EQ(status, static_cast<int>(Status::ok))
      << torvelin::status_name(static_cast<Status>(status));
  ASSERT_TRUE(all_finite(w, 3));
  EXPECT_LT(eigenvalue_ratio(w, reference_eigenvalues(A.a)),
            acceptance_threshold);
  if (Q != nullptr) {
    ASSERT_TRUE(all_finite(reinterpret_cast<const double*>(Q), 18));
    EXPECT_LT(residual_ratio(A.a, Q, w), acceptance_threshold);
    EXPECT_LT(orthogonality_ratio(Q), acceptance_threshold);
  }
}

constexpr std::size_t case_count = std::size(finite_cases);

std::vector<Matrix> table_stack()
{
  std::vector<Matrix> stack;
  for (const FiniteCase& c : finite_cases) {
    stack.push_back(full_matrix(c));
  }
  return stack;
}

TEST(FiniteMatrices, PerMatrixCallsSolveEveryOne)
{
  for (const FiniteCase& c : finite_cases) {
    const Matrix A = full_matrix(c);
    double w[3];
    Complex Q[3][3];
    expect_solved("eigh", c, static_cast<int>(torvelin::eigh(A.a, w, Q)), w, Q);
    double values[3];
    expect_solved("eigvalsh", c,
                  static_cast<int>(torvelin::eigvalsh(A.a, values)), values,
                  nullptr);
  }
}

// The batch forms on a stack of [first, first + count) of the table, the
// complex stack and, when every matrix of it is real, the real one.
void expect_batch_solved(std::size_t first, std::size_t count,
                         const std::string& where)
{
  const std::vector<Matrix> all = table_stack();
  const auto* A = reinterpret_cast<const Complex(*)[3][3]>(all.data() + first);
  std::vector<double> w(3 * count), values(3 * count);
  std::vector<Complex> Q(9 * count);
  std::vector<Status> statuses(count), value_statuses(count);
  const auto* Q_matrices = reinterpret_cast<const Complex(*)[3][3]>(Q.data());
  (void)torvelin::eigh_batch(count, A, reinterpret_cast<double(*)[3]>(w.data()),
                             reinterpret_cast<Complex(*)[3][3]>(Q.data()),
                             statuses.data());
  (void)torvelin::eigvalsh_batch(count, A,
                                 reinterpret_cast<double(*)[3]>(values.data()),
                                 value_statuses.data());
  bool real = true;
  for (std::size_t n = 0; n < count; n++) {
    const FiniteCase& c = finite_cases[first + n];
    real = real && is_real(c);
    expect_solved("eigh_batch, " + where, c, static_cast<int>(statuses[n]),
                  &w[3 * n], Q_matrices[n]);
    expect_solved("eigvalsh_batch, " + where, c,
                  static_cast<int>(value_statuses[n]), &values[3 * n], nullptr);
  }
  if (!real) {
    return;
  }
  std::vector<double> real_parts(9 * count);
  for (std::size_t n = 0; n < count; n++) {
    for (int k = 0; k < 9; k++) {
      real_parts[9 * n + k] = all[first + n].a[k / 3][k % 3].real();
    }
  }
  const torvelin::MatrixStack<const double> real_stack{real_parts.data()};
  const torvelin::VectorStack<double> w_stack{w.data(), 3 * sizeof(double)};
  const torvelin::VectorStack<Status> status_stack{statuses.data(),
                                                   sizeof(Status)};
  (void)torvelin::eigh_batch(count, real_stack, w_stack,
                             torvelin::MatrixStack<Complex>{Q.data()},
                             status_stack);
  (void)torvelin::eigvalsh_batch(
      count, real_stack,
      torvelin::VectorStack<double>{values.data(), 3 * sizeof(double)},
      torvelin::VectorStack<Status>{value_statuses.data(), sizeof(Status)});
  for (std::size_t n = 0; n < count; n++) {
    const FiniteCase& c = finite_cases[first + n];
    expect_solved("eigh_batch, real stack, " + where, c,
                  static_cast<int>(statuses[n]), &w[3 * n], Q_matrices[n]);
    expect_solved("eigvalsh_batch, real stack, " + where, c,
                  static_cast<int>(value_statuses[n]), &values[3 * n], nullptr);
  }
}

TEST(FiniteMatrices, BatchFormsSolveTheWholeTable)
{
  expect_batch_solved(0, case_count, "the whole table");
}

TEST(FiniteMatrices, BatchFormsSolveEachMatrixAlone)
{
  for (std::size_t n = 0; n < case_count; n++) {
    expect_batch_solved(n, 1, "alone");
  }
}

TEST(FiniteMatrices, CInterfaceSolvesEveryOne)
{
  const std::vector<Matrix> all = table_stack();
  const auto* parts = reinterpret_cast<const double*>(all.data());
  for (std::size_t n = 0; n < case_count; n++) {
    double w[3];
    Complex Q[3][3];
    expect_solved(
        "torvelin_eigh", finite_cases[n],
        torvelin_eigh(parts + 18 * n, w, reinterpret_cast<double*>(Q), nullptr),
        w, Q);
    double values[3];
    expect_solved("torvelin_eigvalsh", finite_cases[n],
                  torvelin_eigvalsh(parts + 18 * n, values, nullptr), values,
                  nullptr);
  }
  std::vector<double> w(3 * case_count), values(3 * case_count);
  std::vector<Complex> Q(9 * case_count);
  std::vector<std::int32_t> statuses(case_count), value_statuses(case_count);
  const auto* Q_matrices = reinterpret_cast<const Complex(*)[3][3]>(Q.data());
  EXPECT_EQ(torvelin_eigh_batch(case_count, parts, 144, 48, 16, w.data(), 24, 8,
                                reinterpret_cast<double*>(Q.data()), 144, 48,
                                16, statuses.data(), 4, nullptr, 1, nullptr),
            0);
  EXPECT_EQ(
      torvelin_eigvalsh_batch(case_count, parts, 144, 48, 16, values.data(), 24,
                              8, value_statuses.data(), 4, nullptr, 1, nullptr),
      0);
  for (std::size_t n = 0; n < case_count; n++) {
    expect_solved("torvelin_eigh_batch", finite_cases[n], statuses[n],
                  &w[3 * n], Q_matrices[n]);
    expect_solved("torvelin_eigvalsh_batch", finite_cases[n], value_statuses[n],
                  &values[3 * n], nullptr);
  }
}

#ifdef TORVELIN_TOOL_PATH
// The tool on the table as raw doubles (18 per matrix), writing raw
// doubles: the three eigenvalues and, for eigh, the 18 of Q row by row.
// It exits with 0 only when every matrix is ok.
TEST(FiniteMatrices, ToolSolvesEveryOne)
{
  const std::vector<Matrix> all = table_stack();
  const std::string input(reinterpret_cast<const char*>(all.data()),
                          all.size() * sizeof(Matrix));
  for (const bool values_only : {false, true}) {
    std::vector<std::string> arguments = {"--binary", "--format", "binary"};
    if (values_only) {
      arguments.push_back("--values");
    }
    const ToolRun run = run_tool(arguments, input);
    const std::string where = values_only ? "tool --values" : "tool";
    EXPECT_EQ(run.exit_status, 0) << where << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << where;
    const std::size_t per_matrix = values_only ? 3 : 21;
    ASSERT_EQ(run.output.size(), case_count * per_matrix * sizeof(double))
        << where;
    for (std::size_t n = 0; n < case_count; n++) {
      double result[21];
      std::memcpy(result, run.output.data() + n * per_matrix * sizeof(double),
                  per_matrix * sizeof(double));
      expect_solved(where, finite_cases[n], 0, result,
                    values_only
                        ? nullptr
                        : reinterpret_cast<const Complex(*)[3]>(result + 3));
    }
  }
}
#endif

}  // namespace
