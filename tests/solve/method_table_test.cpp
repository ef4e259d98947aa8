// The one table of methods and statuses (torvelin_methods.h) against every
// place that repeats or reads it: the C header's constants and the Fortran
// module's parameters (read from their text), the methods each function of
// the C++ layer and of the C interface accepts, and the status names.
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <complex>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::Method;
using torvelin::Status;

// "TORVELIN_STATUS_NON_FINITE_INPUT" for the status "non-finite-input".
std::string constant_name(const char* group, const char* name)
{
  std::string constant = std::string("TORVELIN_") + group + "_";
  for (const char* c = name; *c != '\0'; c++) {
    constant += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
  }
  return constant;
}

// Every constant of the groups METHOD and STATUS the file defines, with its
// value, as the pattern (name, value) finds them.
std::map<std::string, int> defined_constants(const char* path,
                                             const std::regex& definition)
{
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::map<std::string, int> constants;
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_search(line, match, definition)) {
      EXPECT_EQ(constants.count(match[1]), 0u)
          << match[1] << " is defined twice in " << path;
      constants[match[1]] = std::stoi(match[2]);
    }
  }
  return constants;
}

// The constants the table implies, name to code.
std::map<std::string, int> constants_of_the_table()
{
  std::map<std::string, int> constants;
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    constants[constant_name("METHOD", entry.name)] =
        static_cast<int>(entry.method);
  }
  for (const torvelin::StatusEntry& entry : torvelin::status_table) {
    constants[constant_name("STATUS", entry.name)] =
        static_cast<int>(entry.status);
  }
  return constants;
}

TEST(MethodTable, TheCHeaderDefinesItsMethodsAndStatusesWithTheirCodes)
{
  const std::regex definition(
      R"(^#define (TORVELIN_(?:METHOD|STATUS)_\w+) \(?(-?\d+)\)?)");
  EXPECT_EQ(defined_constants(TORVELIN_SOLVE_C_HEADER, definition),
            constants_of_the_table());
}

TEST(MethodTable, TheFortranModuleHasItsMethodsAndStatusesWithTheirCodes)
{
  const std::regex definition(
      R"(^\s*integer\(c_int\), parameter, public :: (TORVELIN_(?:METHOD|STATUS)_\w+) = (-?\d+))",
      std::regex::icase);
  EXPECT_EQ(defined_constants(TORVELIN_FORTRAN_MODULE, definition),
            constants_of_the_table());
}

// Codes below, on and beyond the table, as a caller may pass them.
std::vector<int> method_codes()
{
  std::vector<int> codes = {-1};
  for (int code = 0;
       code <= static_cast<int>(std::size(torvelin::method_table)); code++) {
    codes.push_back(code);
  }
  codes.push_back(1 << 20);
  return codes;
}

bool in_table(Method method)
{
  return torvelin::find_method(method) != nullptr;
}

// Each function on one matrix, in C++ and in C, accepts a method exactly
// when the table says; an unknown code is accepted by none.
TEST(MethodTable, TheFunctionsAcceptTheMethodsTheTableGivesThem)
{
  const Complex A[3][3] = {{2.0, 1.0, 0.0}, {1.0, 3.0, 0.5}, {0.0, 0.5, 4.0}};
  for (const int code : method_codes()) {
    SCOPED_TRACE("method code " + std::to_string(code));
    const Method method = static_cast<Method>(code);
    const torvelin::MethodEntry* entry = torvelin::find_method(method);
    const bool eigh_accepts = entry != nullptr && entry->eigh;
    const bool eigvalsh_accepts = entry != nullptr && entry->eigvalsh;
    EXPECT_EQ(torvelin::eigh_accepts(method), eigh_accepts);
    EXPECT_EQ(torvelin::eigvalsh_accepts(method), eigvalsh_accepts);

    torvelin::Options options;
    options.method = method;
    double w[3];
    Complex Q[3][3];
    EXPECT_EQ(torvelin::eigh(A, w, Q, options) != Status::invalid_argument,
              eigh_accepts);
    EXPECT_EQ(torvelin::eigvalsh(A, w, options) != Status::invalid_argument,
              eigvalsh_accepts);

    torvelin_options c_options = torvelin_default_options();
    c_options.method = code;
    const double* a = reinterpret_cast<const double*>(A);
    double q[18];
    EXPECT_EQ(torvelin_eigh(a, w, q, &c_options) != TORVELIN_ERROR_BAD_OPTION,
              eigh_accepts);
    EXPECT_EQ(torvelin_eigvalsh(a, w, &c_options) != TORVELIN_ERROR_BAD_OPTION,
              eigvalsh_accepts);
  }
}

// The batch forms: a method of the table that the function does not accept
// is rejected before anything is written; a code that is no method fails
// every matrix with invalid_argument (eigh's answer to it); the C batch
// functions reject both.
TEST(MethodTable, TheBatchFormsAcceptTheMethodsTheTableGivesThem)
{
  constexpr int count = 3;
  Complex A[count][3][3] = {};
  for (auto& matrix : A) {
    matrix[0][0] = 1.0;
    matrix[1][1] = 2.0;
    matrix[0][1] = 0.5;
  }
  for (const int code : method_codes()) {
    SCOPED_TRACE("method code " + std::to_string(code));
    const Method method = static_cast<Method>(code);
    torvelin::Options options;
    options.method = method;
    double w[count][3] = {};
    Complex Q[count][3][3] = {};
    const auto expect_outcome = [&](const torvelin::BatchResult& result,
                                    bool accepted, const char* function) {
      SCOPED_TRACE(function);
      if (accepted) {
        EXPECT_TRUE(result.ok());
      } else if (in_table(method)) {
        EXPECT_EQ(result.failures, 0);
        EXPECT_EQ(result.first_status, Status::invalid_argument);
        EXPECT_EQ(w[0][0], 0.0) << "written although rejected";
      } else {
        EXPECT_EQ(result.failures, count);
        EXPECT_EQ(result.first_status, Status::invalid_argument);
      }
    };
    expect_outcome(torvelin::eigh_batch(count, A, w, Q, nullptr, options),
                   torvelin::eigh_accepts(method), "eigh_batch");
    std::fill(&w[0][0], &w[0][0] + 3 * count, 0.0);
    expect_outcome(torvelin::eigvalsh_batch(count, A, w, nullptr, options),
                   torvelin::eigvalsh_accepts(method), "eigvalsh_batch");

    torvelin_options c_options = torvelin_default_options();
    c_options.method = code;
    const double* a = reinterpret_cast<const double*>(A);
    double* q = reinterpret_cast<double*>(Q);
    ptrdiff_t first_failure = 0;
    const ptrdiff_t eigh_outcome =
        torvelin_eigh_batch(count, a, 144, 48, 16, &w[0][0], 24, 8, q, 144, 48,
                            16, nullptr, 0, &c_options, 1, &first_failure);
    EXPECT_EQ(eigh_outcome == TORVELIN_ERROR_BAD_OPTION,
              !torvelin::eigh_accepts(method));
    const ptrdiff_t eigvalsh_outcome =
        torvelin_eigvalsh_batch(count, a, 144, 48, 16, &w[0][0], 24, 8, nullptr,
                                0, &c_options, 1, &first_failure);
    EXPECT_EQ(eigvalsh_outcome == TORVELIN_ERROR_BAD_OPTION,
              !torvelin::eigvalsh_accepts(method));
  }
}

TEST(MethodTable, StatusNamesAreTheTables)
{
  for (const torvelin::StatusEntry& entry : torvelin::status_table) {
    EXPECT_STREQ(torvelin::status_name(entry.status), entry.name);
    EXPECT_STREQ(torvelin_status_name(static_cast<int>(entry.status)),
                 entry.name);
  }
  const int beyond = static_cast<int>(std::size(torvelin::status_table));
  EXPECT_STREQ(torvelin::status_name(static_cast<Status>(beyond)), "unknown");
  EXPECT_STREQ(torvelin::status_name(static_cast<Status>(-1)), "unknown");
  EXPECT_STREQ(torvelin_status_name(beyond), "unknown");
}

TEST(MethodTable, NamesFindTheirRowsAndNothingElseDoes)
{
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    EXPECT_EQ(torvelin::find_method(std::string_view(entry.name)), &entry);
    EXPECT_EQ(torvelin::find_method(entry.method), &entry);
  }
  for (const char* name : {"", "Accurate", "qr", "tridiagonal", "accurate "}) {
    EXPECT_EQ(torvelin::find_method(std::string_view(name)), nullptr) << name;
  }
}

}  // namespace
