// The solver layer's default methods on every kind of test matrix, against
// the 256-bit reference: the sweep behind the layer's table in
// docs/accuracy.md.  Per kind:
//   - the share of matrices not returned ok (by eigh or eigvalsh);
//   - the worst LAPACK ratios (residual, orthogonality, eigenvalues of eigh
//     and of eigvalsh);
//   - the worst columnwise residual |A v_k - w_k v_k|_2 in units of
//     n ulp max |a_ij| (Eigen's eigensolver tests ask for at most 8), for
//     the default eigh and for Method::ql;
//   - the routes the accurate methods took (through the layer's internal
//     route function), as shares;
//   - for graded and diagonal matrices, whose small eigenvalues the entries
//     determine to high relative accuracy: the median relative error of
//     the eigenvalue of smallest magnitude, for the default eigh, the
//     default eigvalsh and Method::ql.
// Prints Markdown tables.
//
//   torvelin_layer_defaults [--matrices N]   (default 100000 per kind)
#include "acceptance_ratios.h"
#include "internal/accurate_routes.h"
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"

#include <algorithm>
#include <array>
#include <cmath>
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

constexpr int route_count = static_cast<int>(Route::rejected_input) + 1;

struct KindResult {
  long matrices = 0;
  long not_ok = 0;
  double residual = 0.0;
  double orthogonality = 0.0;
  double eigh_eigenvalues = 0.0;
  double eigvalsh_eigenvalues = 0.0;
  double column_residual = 0.0;     // default eigh, units of n ulp max|a|
  double ql_column_residual = 0.0;  // Method::ql
  long eigh_routes[route_count] = {};
  long eigvalsh_routes[route_count] = {};
  // Relative errors of the eigenvalue of smallest magnitude.
  std::vector<double> eigh_smallest;
  std::vector<double> eigvalsh_smallest;
  std::vector<double> ql_smallest;

  void add(const KindResult& other)
  {
    matrices += other.matrices;
    not_ok += other.not_ok;
    residual = std::max(residual, other.residual);
    orthogonality = std::max(orthogonality, other.orthogonality);
    eigh_eigenvalues = std::max(eigh_eigenvalues, other.eigh_eigenvalues);
    eigvalsh_eigenvalues =
        std::max(eigvalsh_eigenvalues, other.eigvalsh_eigenvalues);
    column_residual = std::max(column_residual, other.column_residual);
    ql_column_residual = std::max(ql_column_residual, other.ql_column_residual);
    for (int r = 0; r < route_count; r++) {
      eigh_routes[r] += other.eigh_routes[r];
      eigvalsh_routes[r] += other.eigvalsh_routes[r];
    }
    for (auto [to, from] :
         {std::pair{&eigh_smallest, &other.eigh_smallest},
          std::pair{&eigvalsh_smallest, &other.eigvalsh_smallest},
          std::pair{&ql_smallest, &other.ql_smallest}}) {
      to->insert(to->end(), from->begin(), from->end());
    }
  }
};

// The Hermitian entry (i, j) from the upper triangle, the diagonal real.
std::complex<long double> entry(const Complex A[3][3], int i, int j)
{
  if (i == j) {
    return {A[i][i].real(), 0.0L};
  }
  const Complex a = i < j ? A[i][j] : std::conj(A[j][i]);
  return {a.real(), a.imag()};
}

// max_k |A q_k - w_k q_k|_2 / (n ulp max |a_ij|), in long double.
double worst_column_residual(const Complex A[3][3], const Complex Q[3][3],
                             const double w[3])
{
  long double largest_entry = 0.0L;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      largest_entry = std::max(largest_entry, std::abs(entry(A, i, j)));
    }
  }
  long double worst = 0.0L;
  for (int k = 0; k < 3; k++) {
    long double squared = 0.0L;
    for (int i = 0; i < 3; i++) {
      std::complex<long double> r =
          -static_cast<long double>(w[k]) * std::complex<long double>(Q[i][k]);
      for (int j = 0; j < 3; j++) {
        r += entry(A, i, j) * std::complex<long double>(Q[j][k]);
      }
      squared += std::norm(r);
    }
    worst = std::max(worst, std::sqrt(squared));
  }
  if (largest_entry == 0.0L) {
    return worst == 0.0L ? 0.0 : INFINITY;
  }
  return static_cast<double>(worst / (3.0L * 0x1p-52L * largest_entry));
}

// |w_k - lambda_k| / |lambda_k| for the exact eigenvalue lambda_k of
// smallest magnitude (w sorted ascending); 0 when both are zero.
double smallest_relative_error(const double w[3],
                               const std::array<long double, 3>& reference)
{
  int k = 0;
  for (int i = 1; i < 3; i++) {
    if (std::fabs(reference[i]) < std::fabs(reference[k])) {
      k = i;
    }
  }
  const long double error = std::fabs(w[k] - reference[k]);
  if (reference[k] == 0.0L) {
    return error == 0.0L ? 0.0 : INFINITY;
  }
  return static_cast<double>(error / std::fabs(reference[k]));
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
    // The routes come from the layer's internal function, the results that
    // are measured from the public ones (sorted, statuses).
    {
      double scratch_w[3];
      Complex scratch_Q[3][3];
      Route route;
      (void)torvelin::internal::solve_accurate(A, scratch_w, scratch_Q, route);
      result.eigh_routes[static_cast<int>(route)]++;
      (void)torvelin::internal::solve_accurate(A, scratch_w, nullptr, route);
      result.eigvalsh_routes[static_cast<int>(route)]++;
    }
    double w[3];
    Complex Q[3][3];
    double values[3];
    double ql_w[3];
    Complex ql_Q[3][3];
    torvelin::Options ql;
    ql.method = torvelin::Method::ql;
    if (torvelin::eigh(A, w, Q) != torvelin::Status::ok
        || torvelin::eigvalsh(A, values) != torvelin::Status::ok) {
      result.not_ok++;
      continue;
    }
    const bool ql_ok =
        torvelin::eigh(A, ql_w, ql_Q, ql) == torvelin::Status::ok;
    const auto reference = reference_eigenvalues(A);
    result.residual = std::max(result.residual, residual_ratio(A, Q, w));
    result.orthogonality =
        std::max(result.orthogonality, orthogonality_ratio(Q));
    result.eigh_eigenvalues =
        std::max(result.eigh_eigenvalues, eigenvalue_ratio(w, reference));
    result.eigvalsh_eigenvalues = std::max(result.eigvalsh_eigenvalues,
                                           eigenvalue_ratio(values, reference));
    result.column_residual =
        std::max(result.column_residual, worst_column_residual(A, Q, w));
    if (ql_ok) {
      result.ql_column_residual = std::max(
          result.ql_column_residual, worst_column_residual(A, ql_Q, ql_w));
    }
    if (has_relatively_accurate_eigenvalues(kind)) {
      result.eigh_smallest.push_back(smallest_relative_error(w, reference));
      result.eigvalsh_smallest.push_back(
          smallest_relative_error(values, reference));
      if (ql_ok) {
        result.ql_smallest.push_back(smallest_relative_error(ql_w, reference));
      }
    }
  }
  return result;
}

double median(std::vector<double> values)
{
  if (values.empty()) {
    return NAN;
  }
  const auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::string share(long count, long total)
{
  if (count == 0) {
    return "0";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g%%", 100.0 * count / total);
  return text;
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
  std::vector<KindResult> totals;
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
    totals.push_back(std::move(total));
  }

  std::printf(
      "| kind | matrices | not ok | eigh residual | eigh orthogonality "
      "| eigh eigenvalues | eigvalsh eigenvalues | column residual (8 allowed) "
      "| ql column residual |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < totals.size(); k++) {
    const KindResult& t = totals[k];
    std::printf("| %s | %ld | %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n",
                matrix_kind_name(all_matrix_kinds[k]), t.matrices,
                share(t.not_ok, t.matrices).c_str(), t.residual,
                t.orthogonality, t.eigh_eigenvalues, t.eigvalsh_eigenvalues,
                t.column_residual, t.ql_column_residual);
  }

  // The routes of each method: the stages of the lanes that accepted a
  // matrix (the closed form, the fallback stages), then the scalar QL
  // route by the reason it was taken.
  const Route eigh_routes[] = {Route::closed_form, Route::deflation,
                               Route::lane_ql,     Route::ql_graded,
                               Route::ql_rejected, Route::ql_uncertified};
  const Route eigvalsh_routes[] = {Route::closed_form, Route::deflation,
                                   Route::lane_ql, Route::ql_graded,
                                   Route::ql_rejected};
  std::printf(
      "\n| kind | eigh: closed form | eigh: deflation | eigh: lane QL "
      "| eigh: QL, graded | eigh: QL, rejected by the closed form "
      "| eigh: QL, certificate failed | eigvalsh: closed form "
      "| eigvalsh: deflation | eigvalsh: lane QL | eigvalsh: QL, graded "
      "| eigvalsh: QL, roots too close | diagonal |\n");
  std::printf(
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < totals.size(); k++) {
    const KindResult& t = totals[k];
    std::printf("| %s |", matrix_kind_name(all_matrix_kinds[k]));
    for (const Route r : eigh_routes) {
      std::printf(
          " %s |",
          share(t.eigh_routes[static_cast<int>(r)], t.matrices).c_str());
    }
    for (const Route r : eigvalsh_routes) {
      std::printf(
          " %s |",
          share(t.eigvalsh_routes[static_cast<int>(r)], t.matrices).c_str());
    }
    std::printf(
        " %s |\n",
        share(t.eigh_routes[static_cast<int>(Route::diagonal)], t.matrices)
            .c_str());
  }

  std::printf(
      "\n| kind | median relative error of the smallest eigenvalue: eigh "
      "| eigvalsh | ql |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (std::size_t k = 0; k < totals.size(); k++) {
    if (!has_relatively_accurate_eigenvalues(all_matrix_kinds[k])) {
      continue;
    }
    const KindResult& t = totals[k];
    std::printf("| %s | %.2g | %.2g | %.2g |\n",
                matrix_kind_name(all_matrix_kinds[k]), median(t.eigh_smallest),
                median(t.eigvalsh_smallest), median(t.ql_smallest));
  }
  return 0;
}
