// The solver layer's default methods on every kind of test matrix: LAPACK's
// acceptance ratios against the 256-bit reference (worst case per kind)
// and how often each guard sends a matrix to zheevq3.  Prints a Markdown
// table for docs/accuracy.md.
//
//   torvelin_layer_defaults [--matrices N]   (default 100000 per kind)
#include "acceptance_ratios.h"
#include "accurate_routes.h"
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"
#include "shifted_matrix.h"
#include "torvelin_solve.h"
#include "zheevh3_fallback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Complex = std::complex<double>;
using namespace torvelin_measures;
using torvelin::internal::Route;

struct KindResult {
  long matrices = 0;
  long not_ok = 0;
  long eigh_fallbacks = 0;
  long zheevh3_fallbacks = 0;
  long eigvalsh_fallbacks = 0;
  double residual = 0.0;
  double orthogonality = 0.0;
  double eigh_eigenvalues = 0.0;
  double eigvalsh_eigenvalues = 0.0;

  void add(const KindResult& other)
  {
    matrices += other.matrices;
    not_ok += other.not_ok;
    eigh_fallbacks += other.eigh_fallbacks;
    zheevh3_fallbacks += other.zheevh3_fallbacks;
    eigvalsh_fallbacks += other.eigvalsh_fallbacks;
    residual = std::max(residual, other.residual);
    orthogonality = std::max(orthogonality, other.orthogonality);
    eigh_eigenvalues = std::max(eigh_eigenvalues, other.eigh_eigenvalues);
    eigvalsh_eigenvalues =
        std::max(eigvalsh_eigenvalues, other.eigvalsh_eigenvalues);
  }
};

// Whether zheevh3 took its own fallback on the shifted matrix the accurate
// eigh gives it: its outcome is then, bit for bit, that of zheevq3.
bool zheevh3_falls_back(const Complex A[3][3])
{
  torvelin::internal::ShiftedMatrix S;
  torvelin::internal::shift_and_scale(A, S);
  Matrix3 shifted;
  std::memcpy(shifted.a, S.C(), sizeof shifted.a);
  return zheevh3_takes_fallback(shifted);
}

// Matrices first .. last - 1 of the kind; matrix n comes from its own seed,
// so the split over threads does not change which matrices are measured.
KindResult measure(MatrixKind kind, long first, long last)
{
  KindResult result;
  for (long n = first; n < last; n++) {
    RandomBits random(0x6c61796572ULL * (static_cast<std::uint64_t>(kind) + 1)
                      + n);
    Complex A[3][3];
    make_matrix(kind, random, A);
    result.matrices++;
    double w[3];
    Complex Q[3][3];
    double values[3];
    Route eigh_route;
    Route eigvalsh_route;
    // The routes come from the layer's internal functions, the results
    // that are measured from the public ones (sorted, statuses).
    {
      double scratch_w[3];
      Complex scratch_Q[3][3];
      (void)torvelin::internal::eigh_accurate(A, scratch_w, scratch_Q,
                                              eigh_route);
      (void)torvelin::internal::eigvalsh_accurate(A, scratch_w, eigvalsh_route);
    }
    result.eigh_fallbacks += eigh_route == Route::ql_fallback;
    result.zheevh3_fallbacks +=
        eigh_route == Route::closed_form && zheevh3_falls_back(A);
    result.eigvalsh_fallbacks += eigvalsh_route == Route::ql_fallback;
    if (torvelin::eigh(A, w, Q) != torvelin::Status::ok
        || torvelin::eigvalsh(A, values) != torvelin::Status::ok) {
      result.not_ok++;
      continue;
    }
    const auto reference = reference_eigenvalues(A);
    result.residual = std::max(result.residual, residual_ratio(A, Q, w));
    result.orthogonality =
        std::max(result.orthogonality, orthogonality_ratio(Q));
    result.eigh_eigenvalues =
        std::max(result.eigh_eigenvalues, eigenvalue_ratio(w, reference));
    result.eigvalsh_eigenvalues = std::max(result.eigvalsh_eigenvalues,
                                           eigenvalue_ratio(values, reference));
  }
  return result;
}

}  // namespace

int main(int argc, char** argv)
{
  long matrices = 100000;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--matrices") == 0 && i + 1 < argc) {
      char* end = nullptr;
      matrices = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || matrices < 1) {
        std::fprintf(stderr, "%s: --matrices needs a positive count\n",
                     argv[0]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--matrices N]\n", argv[0]);
      return 2;
    }
  }
  const int threads = std::max(1, torvelin::available_cores());
  std::printf(
      "| kind | matrices | not ok | eigh residual | eigh orthogonality | eigh eigenvalues "
      "| eigvalsh eigenvalues | eigh: zheevh3's own fallback | eigh: certificate fails "
      "| eigvalsh: roots too close |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const MatrixKind kind : all_matrix_kinds) {
    std::vector<KindResult> parts(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
      workers.emplace_back([&, t] {
        parts[t] =
            measure(kind, matrices * t / threads, matrices * (t + 1) / threads);
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    KindResult total;
    for (const KindResult& part : parts) {
      total.add(part);
    }
    std::printf(
        "| %s | %ld | %ld | %.1f | %.1f | %.1f | %.1f | %.2f%% | %.2f%% | %.2f%% |\n",
        matrix_kind_name(kind), total.matrices, total.not_ok, total.residual,
        total.orthogonality, total.eigh_eigenvalues, total.eigvalsh_eigenvalues,
        100.0 * total.zheevh3_fallbacks / total.matrices,
        100.0 * total.eigh_fallbacks / total.matrices,
        100.0 * total.eigvalsh_fallbacks / total.matrices);
    std::fflush(stdout);
  }
  return 0;
}
