// Writes stacks of the generator's matrices for programs outside C++ (the
// Python benchmarks by kind), so that every language times the same
// matrices of the one generator.
//
//   torvelin_kind_stacks --list
//       prints one line per kind: its index, whether it is real symmetric
//       (real or complex) and its name, tab-separated.
//   torvelin_kind_stacks INDEX COUNT SEED OUTPUT
//       writes COUNT matrices of kind INDEX (from --list) drawn from
//       RandomBits(SEED) to the file OUTPUT: complex128, row-major, both
//       triangles, COUNT * 144 bytes (numpy.fromfile(OUTPUT, complex128)
//       .reshape(COUNT, 3, 3)).
// Exit status 0 on success, 1 on bad arguments or a failed write.
#include "matrix_kinds.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using torvelin_measures::all_matrix_kinds;

int usage()
{
  std::fprintf(stderr,
               "usage: torvelin_kind_stacks --list\n"
               "       torvelin_kind_stacks INDEX COUNT SEED OUTPUT\n");
  return 1;
}

// The whole of text as a number in [0, most], or false.
bool parse_count(const char* text, unsigned long long most,
                 unsigned long long& value)
{
  if (*text < '0' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && value <= most;
}

}  // namespace

int main(int argc, char** argv)
{
  const unsigned long long kinds = std::size(all_matrix_kinds);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (unsigned long long k = 0; k < kinds; k++) {
      const auto kind = all_matrix_kinds[k];
      std::printf(
          "%llu\t%s\t%s\n", k,
          torvelin_measures::is_real_symmetric(kind) ? "real" : "complex",
          torvelin_measures::matrix_kind_name(kind));
    }
    return 0;
  }
  unsigned long long index = 0, count = 0, seed = 0;
  if (argc != 5 || !parse_count(argv[1], kinds - 1, index)
      || !parse_count(argv[2], 1ULL << 32, count)
      || !parse_count(argv[3], UINT64_MAX, seed)) {
    return usage();
  }
  std::FILE* output = std::fopen(argv[4], "wb");
  if (output == nullptr) {
    std::fprintf(stderr, "torvelin_kind_stacks: cannot open %s: %s\n", argv[4],
                 std::strerror(errno));
    return 1;
  }
  torvelin_measures::RandomBits random(seed);
  bool written = true;
  for (unsigned long long n = 0; n < count && written; n++) {
    std::complex<double> A[3][3];
    torvelin_measures::make_matrix(all_matrix_kinds[index], random, A);
    written = std::fwrite(A, sizeof A, 1, output) == 1;
  }
  if (std::fclose(output) != 0 || !written) {
    std::fprintf(stderr, "torvelin_kind_stacks: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
