// libFuzzer target: arbitrary bytes as a 3x3 complex matrix for each
// routine of measures/routine_table.h, checking on every input what their
// contracts promise whatever the values (NaN, infinities, subnormals, a
// non-Hermitian lower triangle):
//   - no crash and a return code of 0, or 0 / -1 for the routines that
//     report failures (zheevq3, zheevh3);
//   - A is unchanged byte for byte;
//   - nothing is written outside the routine's outputs (w; Q; e[0..1]),
//     which are surrounded by guard bytes;
//   - the outputs are fully written and do not depend on the entries the
//     routine never reads: a second call with those entries changed and
//     with different stale bytes in the outputs gives the same bits;
//   - NaN in a read entry makes zheevq3 and zheevh3 return -1, except in
//     the imaginary parts of A[1][1] and A[2][2]: those enter only through
//     the Householder reflection, which is skipped when A01 = A02 = 0;
//   - zhetrd3 leaves row 0 and column 0 of Q those of the identity and
//     e[1] not negative.
#include "routine_table.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::DiagonalImaginaryParts;
using torvelin_measures::Routine;
using torvelin_measures::RoutineKind;

constexpr std::size_t matrix_bytes = sizeof(Complex[3][3]);

void require(bool condition, const char* routine, const char* broken_promise)
{
  if (!condition) {
    std::fprintf(stderr, "%s: %s\n", routine, broken_promise);
    std::abort();
  }
}

// The outputs of all routines, each between guard bytes.  A routine may
// change only the bytes of its own outputs; every other byte keeps the
// fill pattern.
struct Outputs {
  unsigned char guard_0[32];
  Complex Q[3][3];
  unsigned char guard_1[32];
  double w[3];  // d for the tridiagonal reduction
  unsigned char guard_2[32];
  double e[2];
  unsigned char guard_3[32];
};

struct Region {
  std::size_t offset, size;
};

constexpr Region Q_region{offsetof(Outputs, Q), sizeof(Outputs::Q)};
constexpr Region w_region{offsetof(Outputs, w), sizeof(Outputs::w)};
constexpr Region e_region{offsetof(Outputs, e), sizeof(Outputs::e)};

struct Written {
  Region regions[3];
  int count;

  bool contains(std::size_t offset) const
  {
    for (int i = 0; i < count; i++) {
      if (offset >= regions[i].offset
          && offset < regions[i].offset + regions[i].size) {
        return true;
      }
    }
    return false;
  }
};

// The routines read the upper triangle; of the diagonal either the real
// parts only, or also the imaginary parts of A[1][1] and A[2][2] (always or
// on a fallback: either may happen for an arbitrary input).
enum class DiagonalRead { real_parts, also_last_two_imaginary_parts };

DiagonalRead diagonal_read(const Routine& routine)
{
  return routine.diagonal_imaginary_parts == DiagonalImaginaryParts::never_read
             ? DiagonalRead::real_parts
             : DiagonalRead::also_last_two_imaginary_parts;
}

// The outputs each kind of routine writes.
Written written_by(const Routine& routine)
{
  switch (routine.kind) {
  case RoutineKind::values:
    return {{w_region}, 1};
  case RoutineKind::vectors:
    return {{Q_region, w_region}, 2};
  case RoutineKind::tridiagonal:
    break;
  }
  return {{Q_region, w_region, e_region}, 3};
}

// Whether part (0 real, 1 imaginary) of A[row][column] is read.
bool is_read(DiagonalRead diagonal, int row, int column, int part)
{
  if (column < row) {
    return false;
  }
  if (row == column && part == 1) {
    return diagonal == DiagonalRead::also_last_two_imaginary_parts && row != 0;
  }
  return true;
}

// The matrix as the routines get it: on the heap with its exact size, so
// that the address sanitizer reports any access beyond it.
struct Input {
  std::unique_ptr<Complex[][3]> A{new Complex[3][3]};

  double part(int row, int column, int which) const
  {
    return which == 0 ? A[row][column].real() : A[row][column].imag();
  }
  void set_part(int row, int column, int which, double value)
  {
    which == 0 ? A[row][column].real(value) : A[row][column].imag(value);
  }
};

// Each byte of the entries a routine does not read flipped.
void change_unread_entries(Input& input, DiagonalRead diagonal)
{
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < 3; column++) {
      for (int which = 0; which < 2; which++) {
        if (!is_read(diagonal, row, column, which)) {
          std::uint64_t bits;
          const double value = input.part(row, column, which);
          std::memcpy(&bits, &value, sizeof bits);
          bits = ~bits;
          double flipped;
          std::memcpy(&flipped, &bits, sizeof flipped);
          input.set_part(row, column, which, flipped);
        }
      }
    }
  }
}

bool any_nan_read(const Input& input, DiagonalRead diagonal)
{
  for (int row = 0; row < 3; row++) {
    for (int column = row; column < 3; column++) {
      for (int which = 0; which < 2; which++) {
        if (is_read(diagonal, row, column, which)
            && std::isnan(input.part(row, column, which))) {
          return true;
        }
      }
    }
  }
  return false;
}

// One call of a routine on a copy of the matrix, with the outputs prefilled
// with fill; checks that A is unchanged and no byte outside the routine's
// outputs was written.
int checked_call(const Routine& routine, const Input& input, unsigned char fill,
                 Outputs& outputs)
{
  Input copy;
  std::memcpy(copy.A.get(), input.A.get(), matrix_bytes);
  std::memset(static_cast<void*>(&outputs), fill, sizeof outputs);

  const int result =
      routine.call(copy.A.get(), outputs.Q, outputs.w, outputs.e);

  require(std::memcmp(copy.A.get(), input.A.get(), matrix_bytes) == 0,
          routine.name, "A was written");
  const Written written = written_by(routine);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&outputs);
  for (std::size_t offset = 0; offset < sizeof outputs; offset++) {
    if (!written.contains(offset)) {
      require(bytes[offset] == fill, routine.name, "wrote outside its outputs");
    }
  }
  return result;
}

// Calls the routine twice: the second time with the entries it does not
// read changed and other stale bytes in the outputs.  Returns the result
// of the first call.
int check_routine(const Routine& routine, const Input& input, Outputs& outputs)
{
  const int result = checked_call(routine, input, 0xA5, outputs);

  Input changed;
  std::memcpy(changed.A.get(), input.A.get(), matrix_bytes);
  change_unread_entries(changed, diagonal_read(routine));
  Outputs again;
  const int result_again = checked_call(routine, changed, 0x5A, again);

  require(result == result_again, routine.name,
          "result depends on unread entries");
  const Written written = written_by(routine);
  const auto* first = reinterpret_cast<const unsigned char*>(&outputs);
  const auto* second = reinterpret_cast<const unsigned char*>(&again);
  for (int i = 0; i < written.count; i++) {
    const Region& region = written.regions[i];
    require(
        std::memcmp(first + region.offset, second + region.offset, region.size)
            == 0,
        routine.name,
        "outputs not fully written, or they depend on unread entries");
  }
  return result;
}

// The entries whose NaN always reaches the QL iteration.
constexpr DiagonalRead always_used = DiagonalRead::real_parts;

void check(const Routine& routine, const Input& input)
{
  Outputs outputs;
  const int result = check_routine(routine, input, outputs);
  if (routine.reports_failure) {
    require(result == 0 || result == -1, routine.name,
            "returned other than 0 or -1");
    if (any_nan_read(input, always_used)) {
      require(result == -1, routine.name, "NaN input did not return -1");
    }
  } else {
    require(result == 0, routine.name, "returned other than 0");
  }
  if (routine.kind == RoutineKind::tridiagonal) {
    for (int k = 0; k < 3; k++) {
      const Complex identity = k == 0 ? 1.0 : 0.0;
      require(outputs.Q[0][k] == identity && outputs.Q[k][0] == identity,
              routine.name, "row 0 or column 0 of Q differs from the identity");
    }
    require(!(outputs.e[1] < 0.0), routine.name, "e[1] is negative");
  }
}

}  // namespace

// The first 144 bytes are the nine entries (real part, imaginary part, row
// by row); shorter inputs are padded with zero bytes, longer ones cut.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
  Input input;
  std::memset(static_cast<void*>(input.A.get()), 0, matrix_bytes);
  std::memcpy(input.A.get(), data, size < matrix_bytes ? size : matrix_bytes);

  for (const Routine& routine : torvelin_measures::routines) {
    check(routine, input);
  }
  return 0;
}
