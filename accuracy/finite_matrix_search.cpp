// A search for finite matrices that the solver layer's defaults do not
// solve: random matrices of structured families, each through eigh and
// eigvalsh, counted as failures where a status is not ok, a result is not
// finite, or one of LAPACK's ratios (residual, orthogonality, eigenvalues
// against the 256-bit reference) is not below 50.  Prints the count per
// family and the upper triangle of each failure (up to --show of them) as
// hexadecimal literals, ready for a table of cases.
//
//   torvelin_finite_search [--matrices N] [--threads T] [--seed S]
//                          [--show K]
//
// N matrices per family (default 1000000), on T threads (default 4).
//
// Families (every part drawn independently; a sign is random wherever a
// part is):
//   coupled_corner   [[a, t, b], [., 0, 0], [., 0, c]]: a, b uniform in
//                    [1, 8), t complex with parts of 10^-u, u uniform in
//                    [10, 60], c = v 2^-k, v in [1, 2), k in [1000, 1030]:
//                    a row of tiny couplings beside an entry near the
//                    smallest normal number, which the graded route scales
//                    into the subnormal range.
//   power_corner     [[a, t, b], [., 0, 0], [., 0, c]] with c = +-2^-k
//                    exactly, k uniform in [1, 1074], a, b and t as above:
//                    the family of the first matrix reported.
//   structured       each of the nine parts of the upper triangle (three
//                    real diagonal entries, three complex entries) zero,
//                    of order 1, tiny (10^-u, u in [5, 300]), near the
//                    smallest normal number (2^-k, k in [1010, 1030]) or
//                    subnormal (2^-k, k in [1023, 1074]); a random row and
//                    column zero in one matrix of four.
//   corners          uniform complex entries in [-1, 1], with one, two or
//                    three entries (diagonal or not) replaced by 2^-k, k in
//                    [900, 1074], or by zero.
#include "acceptance_ratios.h"
#include "random_matrices.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin_measures::RandomBits;

enum class Family { coupled_corner, power_corner, structured, corners };

constexpr struct {
  Family family;
  const char* name;
} families[] = {
    {Family::coupled_corner, "coupled_corner"},
    {Family::power_corner, "power_corner"},
    {Family::structured, "structured"},
    {Family::corners, "corners"},
};

double random_sign(RandomBits& random)
{
  return random.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0;
}

int random_integer(RandomBits& random, int low, int high)  // in [low, high]
{
  const std::uint64_t count = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<int>(random.next() % count);
}

// A row or column index.
int random_index(RandomBits& random)
{
  return static_cast<int>(random.next() % 3);
}

// One part of a structured matrix.
double structured_part(RandomBits& random)
{
  const double sign = random_sign(random);
  switch (random_integer(random, 0, 4)) {
  case 0:
    return 0.0;
  case 1:
    return sign * random.uniform(0.0, 1.0);
  case 2:
    return sign * std::pow(10.0, -random.uniform(5.0, 300.0));
  case 3:
    return sign
           * std::ldexp(random.uniform(1.0, 2.0),
                        -random_integer(random, 1010, 1030));
  default:
    return sign
           * std::ldexp(random.uniform(1.0, 2.0),
                        -random_integer(random, 1023, 1074));
  }
}

// The upper triangle of a matrix of the family; the lower triangle zero.
void draw(Family family, RandomBits& random, Complex A[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      A[i][j] = 0.0;
    }
  }
  switch (family) {
  case Family::coupled_corner:
  case Family::power_corner: {
    const double t = std::pow(10.0, -random.uniform(10.0, 60.0));
    A[0][0] = random_sign(random) * random.uniform(1.0, 8.0);
    A[0][1] = Complex(random_sign(random) * t * random.uniform(0.0, 1.0),
                      random_sign(random) * t * random.uniform(0.0, 10.0));
    A[0][2] = random_sign(random) * random.uniform(1.0, 8.0);
    A[2][2] = random_sign(random)
              * (family == Family::coupled_corner
                     ? std::ldexp(random.uniform(1.0, 2.0),
                                  -random_integer(random, 1000, 1030))
                     : std::ldexp(1.0, -random_integer(random, 1, 1074)));
    return;
  }
  case Family::structured: {
    for (int i = 0; i < 3; i++) {
      A[i][i] = structured_part(random);
      for (int j = i + 1; j < 3; j++) {
        const double re = structured_part(random);
        A[i][j] = Complex(re, structured_part(random));
      }
    }
    if (random_integer(random, 0, 3) == 0) {
      const int zero = random_index(random);
      for (int k = 0; k < 3; k++) {
        A[zero < k ? zero : k][zero < k ? k : zero] = 0.0;
      }
    }
    return;
  }
  case Family::corners: {
    for (int i = 0; i < 3; i++) {
      A[i][i] = random.uniform(-1.0, 1.0);
      for (int j = i + 1; j < 3; j++) {
        const double re = random.uniform(-1.0, 1.0);
        A[i][j] = Complex(re, random.uniform(-1.0, 1.0));
      }
    }
    const int replaced = random_integer(random, 1, 3);
    for (int n = 0; n < replaced; n++) {
      const int i = random_index(random);
      const int j = i + static_cast<int>(random.next() % (3 - i));
      const double value =
          random_integer(random, 0, 3) == 0
              ? 0.0
              : random_sign(random)
                    * std::ldexp(random.uniform(1.0, 2.0),
                                 -random_integer(random, 900, 1074));
      A[i][j] = i == j ? Complex(value, 0.0)
                       : Complex(value, random_integer(random, 0, 1) == 0
                                            ? 0.0
                                            : random_sign(random) * value);
    }
    return;
  }
  }
}

bool finite(const double* values, int count)
{
  for (int i = 0; i < count; i++) {
    if (!std::isfinite(values[i])) {
      return false;
    }
  }
  return true;
}

// Why the layer fails on A, or the empty string.
std::string failure(const Complex A[3][3])
{
  using namespace torvelin_measures;
  double w[3];
  Complex Q[3][3];
  double values[3];
  const torvelin::Status eigh_status = torvelin::eigh(A, w, Q);
  const torvelin::Status eigvalsh_status = torvelin::eigvalsh(A, values);
  if (eigh_status != torvelin::Status::ok) {
    return std::string("eigh ") + torvelin::status_name(eigh_status);
  }
  if (eigvalsh_status != torvelin::Status::ok) {
    return std::string("eigvalsh ") + torvelin::status_name(eigvalsh_status);
  }
  if (!finite(w, 3) || !finite(reinterpret_cast<const double*>(Q), 18)
      || !finite(values, 3)) {
    return "non-finite result";
  }
  const std::array<long double, 3> reference = reference_eigenvalues(A);
  const double ratios[4] = {residual_ratio(A, Q, w), orthogonality_ratio(Q),
                            eigenvalue_ratio(w, reference),
                            eigenvalue_ratio(values, reference)};
  const char* names[4] = {"residual", "orthogonality", "eigh eigenvalues",
                          "eigvalsh eigenvalues"};
  for (int i = 0; i < 4; i++) {
    if (!(ratios[i] < acceptance_threshold)) {
      char text[80];
      std::snprintf(text, sizeof text, "%s ratio %.3g", names[i], ratios[i]);
      return text;
    }
  }
  return {};
}

std::string upper_triangle_hex(const Complex A[3][3])
{
  char text[400];
  std::snprintf(text, sizeof text, "{%a, %a, %a, {%a, %a}, {%a, %a}, {%a, %a}}",
                A[0][0].real(), A[1][1].real(), A[2][2].real(), A[0][1].real(),
                A[0][1].imag(), A[0][2].real(), A[0][2].imag(), A[1][2].real(),
                A[1][2].imag());
  return text;
}

long parse_count(const char* option, const char* text)
{
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "torvelin_finite_search: bad %s: %s\n", option, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv)
{
  long matrices = 1000000;
  long threads = 4;
  long seed = 1;
  long show = 20;
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 == argc) {
      std::fprintf(stderr, "torvelin_finite_search: %s needs a value\n",
                   argv[i]);
      return 2;
    }
    const long value = parse_count(argv[i], argv[i + 1]);
    i++;
    if (option == "--matrices") {
      matrices = value;
    } else if (option == "--threads" && value > 0) {
      threads = value;
    } else if (option == "--seed") {
      seed = value;
    } else if (option == "--show") {
      show = value;
    } else {
      std::fprintf(stderr,
                   "usage: torvelin_finite_search [--matrices N] "
                   "[--threads T] [--seed S] [--show K]\n");
      return 2;
    }
  }

  long total_failures = 0;
  std::printf("| family | matrices | failures |\n|---|---:|---:|\n");
  std::vector<std::string> shown;
  for (const auto& entry : families) {
    std::mutex lock;
    long failures = 0;
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; t++) {
      workers.emplace_back([&, t] {
        RandomBits random(static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15u
                          + static_cast<std::uint64_t>(entry.family) * 1000
                          + static_cast<std::uint64_t>(t));
        for (long n = t; n < matrices; n += threads) {
          Complex A[3][3];
          draw(entry.family, random, A);
          const std::string why = failure(A);
          if (!why.empty()) {
            const std::lock_guard<std::mutex> guard(lock);
            failures++;
            if (static_cast<long>(shown.size()) < show) {
              shown.push_back(std::string(entry.name) + ": " + why + ": "
                              + upper_triangle_hex(A));
            }
          }
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    std::printf("| %s | %ld | %ld |\n", entry.name, matrices, failures);
    std::fflush(stdout);
    total_failures += failures;
  }
  if (!shown.empty()) {
    std::printf("\nFailures (upper triangle: a00, a11, a22, a01, a02, a12):\n");
    for (const std::string& line : shown) {
      std::printf("  %s\n", line.c_str());
    }
  }
  return total_failures == 0 ? 0 : 1;
}
