// Prints one 64-bit digest of the output bits of all four routines over a
// large, fixed mix of inputs (every input distribution at scales from 1e-160
// to 1e160, plus special matrices).  Two builds of the library compute the
// same results bit for bit exactly when their digests agree.
//
// Every NaN is hashed as the same value: its sign and payload are not
// results (IEEE 754 leaves them open, and they change with how the
// compiler orders negations), while NaN against a number still counts.
//
//   torvelin_result_digest [matrices per distribution, default 100000]
#include "input_distributions.h"
#include "routine_table.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

// FNV-1a over raw bytes.
class Digest {
 public:
  void add(const void* data, std::size_t size)
  {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t n = 0; n < size; n++) {
      state_ = (state_ ^ bytes[n]) * 0x100000001b3ULL;
    }
  }
  void add_values(const double* values, std::size_t count)
  {
    for (std::size_t n = 0; n < count; n++) {
      const double value = std::isnan(values[n])
                               ? std::numeric_limits<double>::quiet_NaN()
                               : values[n];
      add(&value, sizeof value);
    }
  }
  void add_values(const Complex* values, std::size_t count)
  {
    add_values(reinterpret_cast<const double*>(values), 2 * count);
  }
  std::uint64_t value() const { return state_; }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Per routine, in the table's order: its status (if it has one), Q (if it
// writes one), w, and e (if it writes one).
void digest_all_routines(const Matrix3& matrix, Digest& digest)
{
  for (const torvelin_measures::Routine& routine :
       torvelin_measures::routines) {
    const torvelin_measures::Outcome outcome = routine.solve(matrix);
    if (routine.has_status()) {
      digest.add(&outcome.status, sizeof outcome.status);
    }
    if (routine.writes_Q()) {
      digest.add_values(&outcome.Q[0][0], 9);
    }
    digest.add_values(outcome.w, 3);
    if (routine.writes_e()) {
      digest.add_values(outcome.e, 2);
    }
  }
}

bool parse_count(const char* text, long& count)
{
  char* end = nullptr;
  count = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && count > 0;
}

}  // namespace

int main(int argc, char** argv)
{
  long count = 100000;
  if (argc > 2 || (argc == 2 && !parse_count(argv[1], count))) {
    std::fprintf(stderr,
                 "usage: %s [matrices per distribution, a positive integer]\n",
                 argv[0]);
    return 2;
  }
  Digest digest;
  torvelin_measures::MersenneDraws random(7);
  for (const auto distribution : torvelin_measures::all_distributions()) {
    for (long n = 0; n < count; n++) {
      const Matrix3 matrix =
          torvelin_measures::draw_matrix(distribution, random);
      // One decade in 10..160 up or down, so that the whole range of scales
      // including every routine's failure regions is covered.
      const int decade = static_cast<int>(n % 33) * 10 - 160;
      digest_all_routines(matrix, digest);
      digest_all_routines(
          torvelin_measures::scaled(matrix, std::pow(10.0, decade)), digest);
    }
  }
  for (const Matrix3& matrix : torvelin_measures::special_value_matrices()) {
    digest_all_routines(matrix, digest);
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(digest.value()));
  return 0;
}
