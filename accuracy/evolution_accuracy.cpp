// Accuracy of the evolution operator exp(-i t A) and of its Frechet
// derivative (libTorvelinSolve's evolution and evolution_frechet) against
// the 256-bit reference (measures/reference_evolution.h), over families of
// matrices and times, and of the three-flavour neutrino probability
// P(nu_mu -> nu_e) in constant matter.  Prints a Markdown table.
//
//   torvelin_evolution_accuracy [--matrices N] [--threads T] [--energies K]
//
// Columns, in units of eps = 2^-52, the worst over the family:
//   unitarity      max_ij |(U^H U - I)_ij| / eps (U^H U summed in long double)
//   unitarity_1    |U^H U - I|_1 / eps (largest column sum of moduli)
//   error          max_ij |U - U_ref|_ij / (eps (1 + |t| |A|_1))
//   frechet error  max_ij |L - L_ref|_ij / (eps |t| |E|_1 (1 + |t| |A|_1)),
//                  E a random Hermitian direction of entries in [-1, 1].
#include "random_matrices.h"
#include "reference_evolution.h"
#include "torvelin_solve.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using torvelin_measures::Complex;
using torvelin_measures::LongComplex;
using torvelin_measures::Matrix3;
using torvelin_measures::MersenneDraws;

constexpr long double eps = 0x1p-52L;

// One test problem, the operator exp(-i t A) for this matrix and this time.
struct Case {
  Matrix3 A;
  double t;
};

// The description is escaped before it is printed but the name is not, so a name must not contain
// a vertical bar. Several threads call draw at once; the functions used here capture nothing and
// change only the generator passed to them.
struct Family {
  const char* name;
  const char* description;
  std::function<Case(MersenneDraws&)> draw;
};

// The largest column sum of moduli. It enters the error units only, so its own rounding in double
// does not matter.
double one_norm(const Matrix3& A)
{
  double largest = 0.0;
  for (int j = 0; j < 3; j++) {
    double column = 0.0;
    for (int i = 0; i < 3; i++) {
      column += std::abs(A.a[i][j]);
    }
    largest = std::max(largest, column);
  }
  return largest;
}

// 10^u, u uniform in [low, high), with a random sign.
double log_uniform_time(MersenneDraws& random, double low, double high)
{
  // Draws the magnitude first and the sign second, in separate statements. Their order is part of
  // what a seed reproduces.
  const double magnitude = std::pow(10.0, random.uniform(low, high));
  return random.uniform(0.0, 1.0) < 0.5 ? -magnitude : magnitude;
}

std::vector<Family> families()
{
  using torvelin_measures::hermitian_with_spectrum;
  using torvelin_measures::scaled;
  using torvelin_measures::uniform_hermitian;
  return {
      {"uniform", "entries uniform in [-1, 1], |t| in [1e-3, 1e3]",
       [](MersenneDraws& r) {
         Matrix3 A = uniform_hermitian(r);
         return Case{A, log_uniform_time(r, -3, 3)};
       }},
      {"long times", "entries uniform in [-1, 1], |t| in [1e3, 1e6]",
       [](MersenneDraws& r) {
         Matrix3 A = uniform_hermitian(r);
         return Case{A, log_uniform_time(r, 3, 6)};
       }},
      {"repeated", "spectrum (a, a, b) rotated, |t| in [1e-2, 1e2]",
       [](MersenneDraws& r) {
         const double a = r.uniform(-1, 1);
         const double b = r.uniform(-1, 1);
         // Braces evaluate their elements from left to right, so the draws for the matrix come
         // before those for the time on every compiler.
         return Case{hermitian_with_spectrum(r, {a, a, b}),
                     log_uniform_time(r, -2, 2)};
       }},
      {"close", "spectrum (a, a + 10^-k, b), k in [6, 15], |t| in [1e-2, 1e2]",
       [](MersenneDraws& r) {
         const double a = r.uniform(-1, 1);
         // The gap lies between 1e-15 and 1e-6. At its smallest it is about nine spacings of the
         // doubles between 0.5 and 1, so the two eigenvalues are nearly, but not exactly, equal.
         const double gap = std::pow(10.0, -r.uniform(6, 15));
         return Case{hermitian_with_spectrum(r, {a, a + gap, r.uniform(-1, 1)}),
                     log_uniform_time(r, -2, 2)};
       }},
      {"tiny, long times", "uniform entries times 1e-150, t = +-1e150",
       [](MersenneDraws& r) {
         // The product t A has entries of order one, although a product of three entries of A,
         // near 1e-450, underflows and t^3 overflows. The family thus exercises code that forms
         // powers of A or t separately.
         Matrix3 A = scaled(uniform_hermitian(r), 1e-150);
         return Case{A, r.uniform(0, 1) < 0.5 ? -1e150 : 1e150};
       }},
      {"diagonal", "real diagonal entries in [-1, 1], |t| in [1e-2, 1e2]",
       [](MersenneDraws& r) {
         const Matrix3 A =
             torvelin_measures::hermitian(r.uniform(-1, 1), r.uniform(-1, 1),
                                          r.uniform(-1, 1), 0.0, 0.0, 0.0);
         return Case{A, log_uniform_time(r, -2, 2)};
       }},
      {"real symmetric", "real entries in [-1, 1], |t| in [1e-3, 1e3]",
       [](MersenneDraws& r) {
         Matrix3 A =
             uniform_hermitian(r, 1.0, torvelin_measures::Entries::real);
         return Case{A, log_uniform_time(r, -3, 3)};
       }},
  };
}

// Maxima over the cases of one family, in the units given at the top of the file. Zero is the
// neutral start for errors that cannot be negative, so a fresh object can receive the parts of the
// threads.
struct Worst {
  long matrices = 0;
  long failures = 0;
  long double unitarity = 0;
  long double unitarity_1 = 0;
  long double error = 0;
  long double frechet = 0;

  void merge(const Worst& other)
  {
    matrices += other.matrices;
    failures += other.failures;
    unitarity = std::max(unitarity, other.unitarity);
    unitarity_1 = std::max(unitarity_1, other.unitarity_1);
    error = std::max(error, other.error);
    frechet = std::max(frechet, other.frechet);
  }
};

void measure(const Case& c, const Matrix3& E, Worst& worst)
{
  worst.matrices++;
  Complex U[3][3];
  Complex L[3][3];
  // The derivative is computed only if the operator succeeded. A failure of either call counts
  // once for the case and leaves the maxima as they were.
  if (torvelin::evolution(c.A.a, c.t, U) != torvelin::Status::ok
      || torvelin::evolution_frechet(c.A.a, E.a, c.t, L)
             != torvelin::Status::ok) {
    worst.failures++;
    return;
  }
  long double column_sums[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      LongComplex sum = i == j ? -1.0L : 0.0L;
      for (int k = 0; k < 3; k++) {
        // The entries are widened before the multiplication; a product formed in double would add
        // rounding errors of the very size being measured.
        sum += std::conj(LongComplex(U[k][i])) * LongComplex(U[k][j]);
      }
      worst.unitarity = std::max(worst.unitarity, std::abs(sum) / eps);
      // i runs over the rows, so each of the three sums is complete only after the outer loop. If
      // the nine moduli were 2 eps each, unitarity would be 2 and unitarity_1 would be 6.
      column_sums[j] += std::abs(sum);
    }
  }
  for (const long double sum : column_sums) {
    worst.unitarity_1 = std::max(worst.unitarity_1, sum / eps);
  }
  LongComplex reference[3][3];
  torvelin_measures::reference_evolution(c.A.a, c.t, reference);
  // A relative change of eps in A can move exp(-i t A) by about eps |t| |A|, so an error is judged
  // against that sensitivity. With |t| = 1000 and |A|_1 = 2 the size is 2001, and an error of
  // about 4.4e-13 counts as 1.
  const long double size = 1.0L + std::fabs(c.t) * one_norm(c.A);
  LongComplex frechet_reference[3][3];
  torvelin_measures::reference_evolution_frechet(c.A.a, E.a, c.t,
                                                 frechet_reference);
  // To first order the derivative in the direction E is -i t E, hence the factor |t| |E|_1 on top
  // of the same growth.
  const long double frechet_size = std::fabs(c.t) * one_norm(E) * size;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      worst.error =
          std::max(worst.error, std::abs(LongComplex(U[i][j]) - reference[i][j])
                                    / (eps * size));
      // The unit is zero when t or E is zero, and the quotient would then be undefined, so the
      // derivative is not scored.
      if (frechet_size > 0) {
        worst.frechet =
            std::max(worst.frechet,
                     std::abs(LongComplex(L[i][j]) - frechet_reference[i][j])
                         / (eps * frechet_size));
      }
    }
  }
}

// The three-flavour Hamiltonian in constant matter, in 1/km, for energy
// E in GeV: U_PMNS diag(0, dm21, dm31) U_PMNS^H / (2E) + diag(V, 0, 0).
// Mixing (NuFIT 5.2, normal ordering): theta12 33.41, theta23 49.1,
// theta13 8.54 degrees, delta 197 degrees, dm21 7.41e-5, dm31 2.511e-3 eV^2;
// matter of density 2.848 g/cm^3 with Y_e = 0.5 (the DUNE baseline).
Matrix3 neutrino_hamiltonian(double energy)
{
  const double degree = M_PI / 180.0;
  const double s12 = std::sin(33.41 * degree), c12 = std::cos(33.41 * degree);
  const double s23 = std::sin(49.1 * degree), c23 = std::cos(49.1 * degree);
  const double s13 = std::sin(8.54 * degree), c13 = std::cos(8.54 * degree);
  const Complex phase = std::polar(1.0, -197.0 * degree);  // e^{-i delta}
  // Rows are the flavours e, mu, tau and columns the mass states. The entries with
  // std::conj(phase) carry e^{+i delta}; the conjugation must stay opposite to that of the top
  // right entry, or the matrix is no longer unitary.
  const Complex mixing[3][3] = {
      {c12 * c13, s12 * c13, s13 * phase},
      {-s12 * c23 - c12 * s23 * s13 * std::conj(phase),
       c12 * c23 - s12 * s23 * s13 * std::conj(phase), s23 * c13},
      {s12 * s23 - c12 * c23 * s13 * std::conj(phase),
       -c12 * s23 - s12 * c23 * s13 * std::conj(phase), c23 * c13}};
  const double per_electronvolt_km = 1.0 / 1.973269804e-10;  // 1 eV in 1/km
  // Only differences of squared masses matter: subtracting the first one from all three changes U
  // by a common phase, which drops out of the probability.
  const double masses[3] = {0.0, 7.41e-5, 2.511e-3};         // eV^2
  // sqrt(2) G_F N_e, G_F = 1.1663787e-23 / eV^2, N_e = rho Y_e N_A / cm^3,
  // (hbar c)^3 turning 1/cm^3 into eV^3.
  const double hbar_c_cm = 1.973269804e-5;  // eV cm
  // The units combine as eV^-2 times cm^-3 times (eV cm)^3, which is eV. The result is about
  // 1.09e-13 eV, or 5.5e-4 per km after conversion.
  const double potential = std::sqrt(2.0) * 1.1663787e-23 * 2.848 * 0.5
                           * 6.02214076e23 * hbar_c_cm * hbar_c_cm * hbar_c_cm;
  Matrix3 H;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Complex sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += mixing[i][k] * masses[k] * std::conj(mixing[j][k]);
      }
      // The factor 1e9 turns GeV into eV. At 1 GeV the larger splitting gives 2.511e-3 / 2e9 =
      // 1.26e-12 eV, about 6.4e-3 per km, or a phase of 8.3 over 1300 km.
      H.a[i][j] = sum / (2.0 * energy * 1e9) * per_electronvolt_km;
    }
  }
  // Matter acts on the electron flavour alone. The addition must follow the loops, which assign
  // every entry.
  H.a[0][0] += potential * per_electronvolt_km;
  for (int i = 0; i < 3; i++) {
    // Rounding can leave small imaginary parts on the diagonal, where a Hermitian matrix has none,
    // so they are removed before the matrix is used.
    H.a[i][i] = Complex(H.a[i][i].real(), 0.0);
  }
  return H;
}

struct Neutrino {
  long energies = 0;
  long failures = 0;
  long double worst = 0;
  // Stays 0 if no energy shows a difference above zero.
  double worst_energy = 0;
  long double largest_probability = 0;
};

Neutrino measure_neutrinos(long energies)
{
  Neutrino result;
  const double baseline = 1300.0;  // km
  for (long n = 0; n < energies; n++) {
    // A logarithmic grid that includes both ends: four energies would be 0.1, 1, 10 and 100 GeV.
    // The condition avoids 0/0 for a single energy, which is then 0.1 GeV.
    const double energy =
        0.1 * std::pow(1000.0, energies > 1 ? double(n) / (energies - 1) : 0.0);
    const Matrix3 H = neutrino_hamiltonian(energy);
    Complex U[3][3];
    result.energies++;
    if (torvelin::evolution(H.a, baseline, U) != torvelin::Status::ok) {
      result.failures++;
      continue;
    }
    LongComplex reference[3][3];
    torvelin_measures::reference_evolution(H.a, baseline, reference);
    // nu_mu -> nu_e: the amplitude <e| U |mu>.
    const long double probability = std::norm(LongComplex(U[0][1]));
    const long double exact = std::norm(reference[0][1]);
    // Taken from the reference, not from the result under test, to show how large the
    // probabilities are beside the absolute error.
    result.largest_probability = std::max(result.largest_probability, exact);
    if (std::fabs(probability - exact) > result.worst) {
      result.worst = std::fabs(probability - exact);
      result.worst_energy = energy;
    }
  }
  return result;
}

// The text with its vertical bars escaped, for a cell of a Markdown table.
std::string table_cell(const char* text)
{
  // A bare bar would end the table cell, so "|t|" becomes "\|t\|".
  std::string cell;
  for (const char* c = text; *c != '\0'; c++) {
    if (*c == '|') {
      cell += '\\';
    }
    cell += *c;
  }
  return cell;
}

// Accepts whole numbers from 1 to highest with nothing after the digits. The value is overwritten
// even on failure, which is why main parses into a temporary and leaves its defaults untouched.
bool parse_count(const char* text, long highest, long& value)
{
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= 1
         && value <= highest;
}

}  // namespace

int main(int argc, char** argv)
{
  long matrices = 2000;
  long threads = 4;
  long energies = 1000;
  for (int n = 1; n < argc; n++) {
    const std::string option = argv[n];
    long value = 0;
    // The bound on n is tested first because argv[n + 1] is read next. An unknown name, a missing
    // value and a bad number all end in the usage text and status 2.
    if (n + 1 < argc && option == "--matrices"
        && parse_count(argv[n + 1], 100000000, value)) {
      matrices = value;
    } else if (n + 1 < argc && option == "--threads"
               && parse_count(argv[n + 1], 256, value)) {
      threads = value;
    } else if (n + 1 < argc && option == "--energies"
               && parse_count(argv[n + 1], 100000000, value)) {
      energies = value;
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--matrices N] [--threads T] [--energies K]\n"
                   "  --matrices N  matrices per family (default 2000)\n"
                   "  --threads T   worker threads, 1 to 256 (default 4)\n"
                   "  --energies K  energies from 0.1 to 100 GeV for the "
                   "neutrino probability (default 1000)\n";
      return 2;
    }
    // Skips the value just read; the loop header then moves on to the next option.
    n++;
  }
  std::printf(
      "| family | matrices and times | cases | failures | unitarity max_ij "
      "| unitarity 1-norm | error of U | error of L |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|\n");
  bool within = true;
  const std::vector<Family> all = families();
  for (std::size_t f = 0; f < all.size(); f++) {
    // One entry per thread, so the workers write without a lock and the parts are merged after the
    // joins.
    std::vector<Worst> parts(threads);
    std::vector<std::thread> workers;
    for (long w = 0; w < threads; w++) {
      // w is captured by value because the loop changes it while the thread runs. The other
      // variables are captured by reference and outlive the workers, which are joined within this
      // iteration.
      workers.emplace_back([&, w] {
        for (long index = matrices * w / threads;
             index < matrices * (w + 1) / threads; index++) {
          // The seed depends on the family and the index, not on the thread. As the merge takes
          // only sums of counts and maxima, the table is the same for every number of threads. The
          // multiplier exceeds the largest permitted index, so the seeds of two families do not
          // overlap.
          MersenneDraws random(0x5DEECE66DULL * (f + 1) + index);
          const Case c = all[f].draw(random);
          // Drawn from the same generator after the case, so changing how many numbers a family
          // draws also changes its directions E.
          const Matrix3 E = torvelin_measures::uniform_hermitian(random);
          measure(c, E, parts[w]);
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    Worst worst;
    for (const Worst& part : parts) {
      worst.merge(part);
    }
    // Only failures, unitarity and the error of U decide the verdict; the 1-norm and the error of
    // L are printed for information. The limits are repeated in the closing message and must be
    // changed together with it.
    within = within && worst.failures == 0 && worst.unitarity <= 16
             && worst.error <= 20;
    std::printf("| %s | %s | %ld | %ld | %.2f | %.2f | %.2f | %.2f |\n",
                all[f].name, table_cell(all[f].description).c_str(),
                worst.matrices, worst.failures, double(worst.unitarity),
                double(worst.unitarity_1), double(worst.error),
                double(worst.frechet));
  }
  const Neutrino neutrino = measure_neutrinos(energies);
  // Here the limit is an absolute difference of probabilities, not a multiple of eps.
  within = within && neutrino.failures == 0 && neutrino.worst <= 1e-12L;
  std::printf(
      "\nP(nu_mu -> nu_e) at 1300 km in constant matter (2.848 g/cm^3, Y_e = "
      "0.5), %ld energies from 0.1 to 100 GeV: %ld failures, largest "
      "|P - P_ref| = %.3g (at %.4g GeV; P up to %.3f).\n",
      neutrino.energies, neutrino.failures, double(neutrino.worst),
      neutrino.worst_energy, double(neutrino.largest_probability));
  std::printf(
      "\nWithin the bounds (unitarity <= 16, error of U <= 20, "
      "|P - P_ref| <= 1e-12): %s\n",
      within ? "yes" : "NO");
  // The exit status carries the verdict, so a script can use the program as a test without reading
  // the table.
  return within ? 0 : 1;
}
