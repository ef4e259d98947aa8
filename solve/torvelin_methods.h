// torvelin_methods.h: the methods and statuses of libTorvelinSolve, and
// the one table of their names, codes and uses.
//
// The layer's functions, its C interface (torvelin_solve_c.h), the
// torvelin tool and the Python module all read the tables below: which
// method a name means, which functions accept it, what it calls, and what
// a status is called.  The C constants TORVELIN_METHOD_* and
// TORVELIN_STATUS_* and the Fortran parameters of the same names are the
// table's names in capitals ('-' as '_') with the table's codes; a test
// holds them to it.
//
// Included by torvelin_solve.h; a program needs to include this header
// only to read the tables without the functions.
#ifndef TORVELIN_METHODS_H
#define TORVELIN_METHODS_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace torvelin {

// The outcome for one matrix.  The numeric values are stable: they are the
// status codes of the C interface, of the tool's JSON output and of the
// Python module's status arrays.
enum class Status : std::int32_t {
  // Solved; for Method::accurate within the bound torvelin_solve.h states.
  ok = 0,
  // An entry of the upper triangle is NaN or infinite; the outputs of that
  // matrix are NaN (the raw methods: what the routine made of it).
  non_finite_input = 1,
  // The QL iteration did not converge (zheevq3 returned -1); the outputs
  // hold its partial values.
  iteration_limit = 2,
  // Finite input, but an output is infinite or NaN (an eigenvalue beyond
  // the double range).
  non_finite_result = 3,
  // Method::accurate only: the QL route's result fails LAPACK's residual or
  // orthogonality ratio (computed in double, above 50 by more than the
  // check's own rounding of 6); not observed on any kind of matrix
  // measured; the outputs are that result.
  inaccurate = 4,
  // An option that does not apply (a method the function does not accept,
  // see method_table), a negative count or thread number, a batch output
  // that is null or whose matrix_stride is 0 for more than one matrix;
  // nothing is computed.
  invalid_argument = 5,
};

enum class Method : std::int32_t {
  // The default, one decision per matrix:
  //  - no off-diagonal entry: the diagonal, exactly, and Q = I;
  //  - rows whose sizes differ by more than 16 (a graded matrix): zheevq3
  //    on A scaled by a power of two, unshifted;
  //  - otherwise the closed forms, on A as it is when its largest entry
  //    lies in [2^-8, 2^100] and its mean diagonal is not larger than its
  //    spread, else on A scaled by a power of two and shifted by its mean
  //    diagonal, in both cases with every off-diagonal entry below 2^-340
  //    of the shifted matrix's largest entry taken as zero (of its parts'
  //    signs: about 2^-288 ulp of A, where the closed forms err by a few;
  //    eigenvector components of that size then come out zero);
  //    eigh: zheevh3's closed form, accepted when every column's
  //    residual (16 ulp of the matrix's size) and the orthogonality (16 ulp)
  //    check out, zheevq3 on the same matrix where not; eigvalsh: zheevc3,
  //    zheevq3 where its roots lie too close for the cubic.
  // zheevq3 runs at most once per matrix, and its result is judged by the
  // bound of torvelin_solve.h (Status::inaccurate where it fails).
  accurate = 0,
  // The raw routines, exactly: zheevh3, zheevq3 and (eigvalsh only)
  // zheevc3, with the accuracy their headers state.  With scale = false and
  // sort = false the outputs are bit for bit those of a direct call (with
  // scale = true too, for matrices whose largest entry magnitude lies in
  // [2^-160, 2^160]).  eigvalsh with hybrid or ql returns the eigenvalues
  // of those routines.
  hybrid = 1,
  ql = 2,
  analytic = 3,
};

// One row per method, in the order of the codes.
struct MethodEntry {
  Method method;
  // The name the tool's --method and the Python module's method= take.
  const char* name;
  // Accepted by eigh and eigh_batch (and the C functions torvelin_eigh*);
  // elsewhere they return Status::invalid_argument (TORVELIN_ERROR_BAD_OPTION).
  bool eigh;
  // Accepted by eigvalsh and eigvalsh_batch (torvelin_eigvalsh*).
  bool eigvalsh;
  // The routine the method calls as it is, or nullptr for the accurate
  // method, which chooses per matrix.
  const char* routine;
};

inline constexpr MethodEntry method_table[] = {
    {Method::accurate, "accurate", true, true, nullptr},
    {Method::hybrid, "hybrid", true, true, "zheevh3"},
    {Method::ql, "ql", true, true, "zheevq3"},
    {Method::analytic, "analytic", false, true, "zheevc3"},
};

// One row per status, in the order of the codes.
struct StatusEntry {
  Status status;
  // What status_name returns; the C and Fortran constants and the Python
  // module's STATUS_* are this name in capitals, '-' written '_'.
  const char* name;
};

inline constexpr StatusEntry status_table[] = {
    {Status::ok, "ok"},
    {Status::non_finite_input, "non-finite-input"},
    {Status::iteration_limit, "iteration-limit"},
    {Status::non_finite_result, "non-finite-result"},
    {Status::inaccurate, "inaccurate"},
    {Status::invalid_argument, "invalid-argument"},
};

// The row of a method, or nullptr for a value that is no Method (the rows
// are in the order of the codes, checked below).
constexpr const MethodEntry* find_method(Method method) noexcept
{
  const auto code = static_cast<std::uint32_t>(method);
  return code < std::size(method_table) ? &method_table[code] : nullptr;
}

// The row of the method called name, or nullptr.
constexpr const MethodEntry* find_method(std::string_view name) noexcept
{
  for (const MethodEntry& entry : method_table) {
    if (name == entry.name) {
      return &entry;
    }
  }
  return nullptr;
}

// Whether eigh (eigvalsh) accepts the method; false for a value that is no
// Method.
constexpr bool eigh_accepts(Method method) noexcept
{
  const MethodEntry* entry = find_method(method);
  return entry != nullptr && entry->eigh;
}

constexpr bool eigvalsh_accepts(Method method) noexcept
{
  const MethodEntry* entry = find_method(method);
  return entry != nullptr && entry->eigvalsh;
}

// The row of a status, or nullptr for a value that is no Status.
constexpr const StatusEntry* find_status(Status status) noexcept
{
  const auto code = static_cast<std::uint32_t>(status);
  return code < std::size(status_table) ? &status_table[code] : nullptr;
}

namespace table_order {

template <class Entry, std::size_t Count, class Code>
constexpr bool codes_count_up(const Entry (&table)[Count], Code Entry::*code)
{
  for (std::size_t k = 0; k < Count; k++) {
    if (static_cast<std::size_t>(table[k].*code) != k) {
      return false;
    }
  }
  return true;
}

}  // namespace table_order

static_assert(table_order::codes_count_up(method_table, &MethodEntry::method),
              "method_table lists the methods in the order of their codes");
static_assert(table_order::codes_count_up(status_table, &StatusEntry::status),
              "status_table lists the statuses in the order of their codes");

}  // namespace torvelin

#endif
