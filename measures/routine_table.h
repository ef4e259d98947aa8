// The four routines as the harnesses see them: name, kind, the range of
// scales they state they are accurate over, what they read and report,
// and one uniform call.  The benchmarks, the accuracy tool, the result
// digest, the build-identity test, the fuzzer and the contract tests
// iterate over this table instead of listing the routines each.
//
// Header only, and no link of its own: the calls bind to whatever
// definitions the program links (the library, the unoptimised copy of its
// sources, or the fuzzer's instrumented copy).
#ifndef TORVELIN_MEASURES_ROUTINE_TABLE_H
#define TORVELIN_MEASURES_ROUTINE_TABLE_H

#include "random_matrices.h"
#include "routine_outcome.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace torvelin_measures {

enum class RoutineKind {
  values,       // eigenvalues into w
  vectors,      // eigenvalues into w, eigenvectors into the columns of Q
  tridiagonal,  // A = Q T Q^H: the diagonal of T into w, the off-diagonal into e
};

constexpr const char* kind_name(RoutineKind kind)
{
  return kind == RoutineKind::values    ? "values"
         : kind == RoutineKind::vectors ? "vectors"
                                        : "tridiagonal";
}

// Decimal exponents of the entry magnitudes a routine states it is
// accurate for (its header's "accurate range").
struct StatedRange {
  int lowest_decade;
  int highest_decade;

  constexpr bool contains(int decade) const
  {
    return decade >= lowest_decade && decade <= highest_decade;
  }
};

// The imaginary parts of the diagonal a routine reads: none, or those of
// A11 and A22 (the Householder reflection; Im A00 is never read), always
// or only on a fallback to the reduction.
enum class DiagonalImaginaryParts {
  never_read,
  last_two_read,
  last_two_read_on_fallback
};

// The uniform call: each output the routine has goes where its name says,
// the others are left alone; returns the routine's status (0 for zhetrd3,
// which has none).
using RoutineCall = int (*)(Complex A[3][3], Complex Q[3][3], double w[3],
                            double e[2]);
// The same call of another definition of the routine (found with dlsym).
using RoutineCallAt = int (*)(void* function, Complex A[3][3], Complex Q[3][3],
                              double w[3], double e[2]);

struct Routine {
  const char* name;
  RoutineKind kind;
  StatedRange stated_range;
  bool reports_failure;  // returns -1 when it cannot solve (NaN read, overflow)
  DiagonalImaginaryParts diagonal_imaginary_parts;
  RoutineCall call;
  RoutineCallAt call_at;

  bool has_status() const { return kind != RoutineKind::tridiagonal; }
  bool writes_Q() const { return kind != RoutineKind::values; }
  bool writes_e() const { return kind == RoutineKind::tridiagonal; }

  // The call on a copy of A, into a fresh outcome.
  Outcome solve(const Matrix3& A) const
  {
    Matrix3 copy = A;
    Outcome outcome;
    outcome.status = call(copy.a, outcome.Q, outcome.w, outcome.e);
    return outcome;
  }
};

namespace routine_calls {

inline int zheevc3_call(Complex A[3][3], Complex[3][3], double w[3], double*)
{
  return zheevc3(A, w);
}
inline int zhetrd3_call(Complex A[3][3], Complex Q[3][3], double w[3],
                        double e[2])
{
  zhetrd3(A, Q, w, e);
  return 0;
}
inline int zheevq3_call(Complex A[3][3], Complex Q[3][3], double w[3], double*)
{
  return zheevq3(A, Q, w);
}
inline int zheevh3_call(Complex A[3][3], Complex Q[3][3], double w[3], double*)
{
  return zheevh3(A, Q, w);
}

// Function is the routine's pointer type; zheevq3 and zheevh3 share one.
template <typename Function>
int call_at(void* function, Complex A[3][3], Complex Q[3][3], double w[3],
            double e[2])
{
  Function definition;
  std::memcpy(&definition, &function, sizeof definition);
  if constexpr (std::is_same_v<Function, decltype(&zheevc3)>) {
    return definition(A, w);
  } else if constexpr (std::is_same_v<Function, decltype(&zhetrd3)>) {
    definition(A, Q, w, e);
    return 0;
  } else {
    return definition(A, Q, w);
  }
}

}  // namespace routine_calls

inline constexpr Routine routines[] = {
    {"zheevc3",
     RoutineKind::values,
     {-52, 50},
     false,
     DiagonalImaginaryParts::never_read,
     routine_calls::zheevc3_call,
     routine_calls::call_at<decltype(&zheevc3)>},
    {"zhetrd3",
     RoutineKind::tridiagonal,
     {-160, 76},
     false,
     DiagonalImaginaryParts::last_two_read,
     routine_calls::zhetrd3_call,
     routine_calls::call_at<decltype(&zhetrd3)>},
    {"zheevq3",
     RoutineKind::vectors,
     {-160, 76},
     true,
     DiagonalImaginaryParts::last_two_read,
     routine_calls::zheevq3_call,
     routine_calls::call_at<decltype(&zheevq3)>},
    {"zheevh3",
     RoutineKind::vectors,
     {-160, 76},
     true,
     DiagonalImaginaryParts::last_two_read_on_fallback,
     routine_calls::zheevh3_call,
     routine_calls::call_at<decltype(&zheevh3)>},
};

// The row called name.
inline const Routine& routine_named(const std::string& name)
{
  for (const Routine& routine : routines) {
    if (routine.name == name) {
      return routine;
    }
  }
  throw std::invalid_argument("no routine " + name);
}

}  // namespace torvelin_measures

#endif
