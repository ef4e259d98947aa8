// What the torvelin tool's binary path is measured against: the same
// matrices, already in memory, solved into outputs in memory with no
// reading, parsing, formatting or writing.  Three times are printed, each
// the best of RUNS passes over all the matrices:
//   routine    the routine the method calls (zheevh3, zheevq3), bare;
//              for the accurate method zheevh3, whose closed form it
//              takes for nearly every matrix
//   per-matrix torvelin::eigh, one call per matrix, with the tool's options
//   batch      torvelin::eigh_batch over the whole array, same options
// The tool's time beyond the per-matrix or batch time is its own.
//
//   torvelin_tool_baseline FILE METHOD RUNS
//
// FILE holds raw little-endian doubles, 18 per matrix (the tool's --binary
// input); METHOD is accurate (the tool's default), hybrid or ql.
#include "torvelin_solve.h"
#include "zheevh3.h"
#include "zheevq3.h"

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Complex = std::complex<double>;
using Matrix = Complex[3][3];
using Values = double[3];

// The best of runs timings of pass(), in seconds.
template <class Pass>
double best_time(int runs, const Pass& pass)
{
  double best = 0.0;
  for (int run = 0; run < runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    best = run == 0 ? elapsed.count() : std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main(int argc, char* argv[])
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: torvelin_tool_baseline FILE METHOD RUNS\n");
    return 2;
  }
  const bool accurate = std::strcmp(argv[2], "accurate") == 0;
  const bool ql = std::strcmp(argv[2], "ql") == 0;
  const bool hybrid = std::strcmp(argv[2], "hybrid") == 0 || accurate;
  const int runs = std::atoi(argv[3]);
  if (!(hybrid || ql) || runs < 1) {
    std::fprintf(stderr,
                 "torvelin_tool_baseline: bad method '%s' (expected "
                 "accurate, hybrid or ql) or run count '%s'\n",
                 argv[2], argv[3]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  const std::size_t count = bytes.size() / sizeof(Matrix);
  if (!file.is_open() || count == 0 || bytes.size() % sizeof(Matrix) != 0) {
    std::fprintf(stderr,
                 "torvelin_tool_baseline: cannot read whole matrices "
                 "from '%s'\n",
                 argv[1]);
    return 2;
  }
  std::vector<Complex> matrix_storage(9 * count);
  std::memcpy(matrix_storage.data(), bytes.data(), bytes.size());
  auto* matrices = reinterpret_cast<Matrix*>(matrix_storage.data());
  std::vector<Complex> vector_storage(9 * count);
  auto* vectors = reinterpret_cast<Matrix*>(vector_storage.data());
  std::vector<double> value_storage(3 * count);
  auto* values = reinterpret_cast<Values*>(value_storage.data());

  torvelin::Options options;  // the tool's defaults
  options.method = accurate ? torvelin::Method::accurate
                   : hybrid ? torvelin::Method::hybrid
                            : torvelin::Method::ql;
  long failures = 0;
  const double routine = best_time(runs, [&] {
    for (std::size_t n = 0; n < count; n++) {
      failures += (hybrid ? zheevh3(matrices[n], vectors[n], values[n])
                          : zheevq3(matrices[n], vectors[n], values[n]))
                  != 0;
    }
  });
  const double per_matrix = best_time(runs, [&] {
    for (std::size_t n = 0; n < count; n++) {
      failures += torvelin::eigh(matrices[n], values[n], vectors[n], options)
                  != torvelin::Status::ok;
    }
  });
  const double batch = best_time(runs, [&] {
    failures +=
        torvelin::eigh_batch(static_cast<std::ptrdiff_t>(count), matrices,
                             values, vectors, nullptr, options)
            .failures;
  });
  std::printf("%.6f %.6f %.6f\n", routine, per_matrix, batch);
  if (failures > 0) {
    std::fprintf(stderr, "torvelin_tool_baseline: %ld matrices not solved\n",
                 failures);
    return 1;
  }
  return 0;
}
