// Accuracy of the four routines and of LAPACK, Eigen and GSL over random
// Hermitian matrices at scales from 1e-160 to 1e160, against a 256-bit MPFR
// reference.  Writes one CSV row per input distribution, scale and solver.
//
//   torvelin_accuracy [--matrices N] [--threads T] [--seed S] [--output FILE]
//
// Every random matrix is measured at every scale: it is multiplied by the
// power of two nearest to 10^k, exactly, so that its reference eigenvalues
// are those of the unscaled matrix times the same power, and the MPFR
// computation runs once per matrix.
//
// Errors are in units of 2^-52: eigenvalues (sorted) relative to the largest
// reference eigenvalue magnitude, residuals relative to that magnitude
// (the matrix's 2-norm), orthogonality absolute.  A failure is a non-zero
// status; a non-finite result has NaN or infinity in an output.  Both are
// counted, and only results that are neither enter the error statistics.
#include "error_measures.h"
#include "input_distributions.h"
#include "measured_solvers.h"
#include "reference_eigenvalues.h"
#include "zheevh3_fallback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace torvelin_accuracy {
namespace {

using torvelin_measures::Distribution;
using torvelin_measures::eigenvalue_error;
using torvelin_measures::orthogonality;
using torvelin_measures::residual;
using torvelin_measures::tridiagonal_residual;

// Input distributions measured; wide_scales is left out, since the scan
// over scales covers it.
// clang-format off
const Distribution measured_distributions[] = {
    Distribution::uniform, Distribution::near_degenerate, Distribution::fallback};

// The decade labels the CSV row and is what a solver's stated range is tested against, while the
// matrices are multiplied by 2^binary_exponent. Rounding the exponent lets the two differ by a
// factor of up to about 1.41.
struct Scale {
  int decade;           // nominal scale 10^decade
  int binary_exponent;  // the power of two actually applied
};
// clang-format on

// Every ten decades from 1e-160 to 1e160, and the edges of the routines'
// stated ranges.
std::vector<Scale> measured_scales()
{
  std::vector<int> decades;
  for (const torvelin_measures::Routine& routine :
       torvelin_measures::routines) {
    decades.push_back(routine.stated_range.lowest_decade);
    decades.push_back(routine.stated_range.highest_decade);
  }
  for (int decade = -160; decade <= 160; decade += 10) {
    decades.push_back(decade);
  }
  // std::unique drops only adjacent equals, so the sort must come first. Without the pair, a range
  // edge shared by two routines, or one that is a multiple of ten, would be measured and printed
  // more than once.
  std::sort(decades.begin(), decades.end());
  decades.erase(std::unique(decades.begin(), decades.end()), decades.end());
  std::vector<Scale> scales;
  for (const int decade : decades) {
    // Decade 10 gives 10 * 3.3219 = 33.2, rounded to 33, so the scale applied is 2^33, about
    // 8.59e9.
    scales.push_back(
        {decade, static_cast<int>(std::lround(decade * std::log2(10.0)))});
  }
  return scales;
}

// Suited to non-negative values, since the maximum starts at zero. The number of values is not
// kept here: the mean divides the sum by the measured count of the owning Cell.
struct Statistic {
  double maximum = 0.0;
  long double sum = 0.0L;

  void add(double value)
  {
    maximum = std::max(maximum, value);
    sum += value;
  }
  void merge(const Statistic& other)
  {
    maximum = std::max(maximum, other.maximum);
    sum += other.sum;
  }
};

// Counts and errors of one solver at one scale.
struct Cell {
  long matrices = 0;
  long failures = 0;
  // An outcome can count under both failures and non_finite, so matrices may be smaller than
  // failures + non_finite + measured.
  long non_finite = 0;
  // Raised only in the cells of the hybrid solver; it stays zero for the others.
  long fallbacks = 0;
  // Outcomes that entered the statistics below, and so the divisor of their means.
  long measured = 0;
  Statistic eigenvalues;
  Statistic residual;
  Statistic orthogonality;

  // A default-constructed Cell is the neutral element, so the totals can start from fresh cells.
  // The counts and maxima do not depend on the order of merging; the floating-point sums may, in
  // their last digits.
  void merge(const Cell& other)
  {
    matrices += other.matrices;
    failures += other.failures;
    non_finite += other.non_finite;
    fallbacks += other.fallbacks;
    measured += other.measured;
    eigenvalues.merge(other.eigenvalues);
    residual.merge(other.residual);
    orthogonality.merge(other.orthogonality);
  }
};

bool all_finite(const double* values, int count)
{
  for (int n = 0; n < count; n++) {
    if (!std::isfinite(values[n])) {
      return false;
    }
  }
  return true;
}

bool outcome_finite(Kind kind, const Outcome& outcome)
{
  const bool values = all_finite(outcome.w, 3);
  // Nine complex entries are read as 18 doubles. The standard guarantees that std::complex<double>
  // is laid out as its real part followed by its imaginary part, which makes this cast valid.
  const bool vectors =
      all_finite(reinterpret_cast<const double*>(outcome.Q), 18);
  switch (kind) {
  // Q and e are ignored for a solver of eigenvalues only, so whatever they hold cannot count
  // against it.
  case Kind::values:
    return values;
  case Kind::vectors:
    return values && vectors;
  case Kind::tridiagonal:
    return values && vectors && all_finite(outcome.e, 2);
  }
  // Reached only for a value outside the enumerators; such an outcome would count as non-finite.
  return false;
}

void record(Kind kind, const Matrix3& A, const Outcome& outcome,
            const std::array<long double, 3>& reference, long double norm,
            Cell& cell)
{
  // Counted before the checks, so that a failed or non-finite outcome still shows in the number of
  // matrices. A must be the matrix as it was before the solver ran, because the residuals are
  // taken against it.
  cell.matrices++;
  const bool failed = outcome.status != 0;
  const bool finite = outcome_finite(kind, outcome);
  cell.failures += failed ? 1 : 0;
  cell.non_finite += finite ? 0 : 1;
  // One NaN in a sum would spoil the mean of the whole cell, so these outcomes stop here.
  if (failed || !finite) {
    return;
  }
  cell.measured++;
  switch (kind) {
  case Kind::values:
    cell.eigenvalues.add(eigenvalue_error(outcome.w, reference, norm));
    break;
  case Kind::vectors:
    cell.eigenvalues.add(eigenvalue_error(outcome.w, reference, norm));
    cell.residual.add(residual(A.a, outcome.Q, outcome.w, norm));
    cell.orthogonality.add(orthogonality(outcome.Q));
    break;
  // For this kind w holds the diagonal of T and e its off-diagonal. The diagonal entries are not
  // eigenvalues, so no eigenvalue error is recorded.
  case Kind::tridiagonal:
    cell.residual.add(
        tridiagonal_residual(A.a, outcome.Q, outcome.w, outcome.e, norm));
    cell.orthogonality.add(orthogonality(outcome.Q));
    break;
  }
}

// Scales the real and imaginary parts separately with ldexp, which is exact as long as the results
// neither overflow nor become subnormal. This exactness is what allows the reference to be scaled
// by the same power instead of being computed again.
Matrix3 scaled(const Matrix3& matrix, int binary_exponent)
{
  Matrix3 result;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      result.a[i][j] =
          Complex(std::ldexp(matrix.a[i][j].real(), binary_exponent),
                  std::ldexp(matrix.a[i][j].imag(), binary_exponent));
    }
  }
  return result;
}

// The generator of matrix number index, independent of the thread that
// draws it, so results do not depend on the number of threads (except
// for the rounding of the sums behind the means).
torvelin_measures::MersenneDraws generator_for(std::uint64_t seed,
                                               Distribution distribution,
                                               long index)
{
  // The index fills the low 32 bits, which suffice for the limit of 10^9 matrices, and the
  // distribution starts at bit 32, so within one seed no two matrices share a stream. With seed 0,
  // distribution value 1 and index 5 give 4294967301. The unsigned product may wrap, which is well
  // defined; as the multiplier is odd, different seeds still give different offsets.
  const std::uint64_t stream =
      seed * 0x9E3779B97F4A7C15ULL
      + static_cast<std::uint64_t>(distribution) * 0x100000000ULL
      + static_cast<std::uint64_t>(index);
  return torvelin_measures::MersenneDraws(stream);
}

// cells[scale * solvers + solver] for matrices first .. last - 1.
void measure_range(Distribution distribution, std::uint64_t seed, long first,
                   long last, const std::vector<Scale>& scales,
                   std::vector<Cell>& cells)
{
  // Each worker builds its own solvers and shares only the read-only scales with the other
  // threads.
  SolverSet set;
  const auto& solvers = set.solvers();
  // Kept for all solvers of one matrix and scale, because the fallback test below compares two of
  // them.
  std::vector<Outcome> outcomes(solvers.size());
  for (long index = first; index < last; index++) {
    torvelin_measures::MersenneDraws random =
        generator_for(seed, distribution, index);
    const Matrix3 base = torvelin_measures::draw_matrix(distribution, random);
    const std::array<long double, 3> base_reference =
        torvelin_measures::reference_eigenvalues(base.a);
    // Uses the sorted order of the reference: the middle eigenvalue cannot exceed both outer ones
    // in magnitude. For eigenvalues -3, 1, 2 the norm is 3.
    const long double base_norm =
        std::max(std::fabs(base_reference[0]), std::fabs(base_reference[2]));
    for (std::size_t s = 0; s < scales.size(); s++) {
      const int exponent = scales[s].binary_exponent;
      const Matrix3 A = scaled(base, exponent);
      std::array<long double, 3> reference;
      for (int k = 0; k < 3; k++) {
        reference[k] = std::ldexp(base_reference[k], exponent);
      }
      const long double norm = std::ldexp(base_norm, exponent);
      for (std::size_t n = 0; n < solvers.size(); n++) {
        // Each solver gets its own copy, so one that overwrites its input changes neither the next
        // solver's matrix nor the A used for the residuals.
        Matrix3 input = A;
        // Clears the results of the previous scale, which could otherwise pass for output of a
        // solver that leaves a field unwritten.
        outcomes[n] = Outcome{};
        solvers[n].solve(input, outcomes[n]);
        record(solvers[n].kind, A, outcomes[n], reference, norm,
               cells[s * solvers.size() + n]);
      }
      // Must follow the solver loop, since it needs the hybrid and the QL outcome for the same
      // matrix and scale. The count is taken whether or not the hybrid outcome entered the
      // statistics.
      if (torvelin_measures::zheevh3_took_fallback(outcomes[set.hybrid_index()],
                                                   outcomes[set.ql_index()])) {
        cells[s * solvers.size() + set.hybrid_index()].fallbacks++;
      }
    }
  }
}

void write_statistic(std::ostream& out, const Statistic& statistic,
                     long measured, bool applies)
{
  // Writes two empty fields, which keeps the columns aligned with the header and avoids dividing
  // by zero when no outcome was measured. Each statistic brings its own leading commas, so the
  // caller adds none.
  if (!applies || measured == 0) {
    out << ",,";
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, ",%.6g,%.6g", statistic.maximum,
                static_cast<double>(statistic.sum / measured));
  out << text;
}

void write_header(std::ostream& out)
{
  out << "distribution,decade,binary_exponent,solver,kind,stated_range,matrices,failures,"
         "non_finite,fallbacks,measured,eigenvalue_max,eigenvalue_mean,residual_max,"
         "residual_mean,orthogonality_max,orthogonality_mean\n";
}

void write_rows(std::ostream& out, Distribution distribution,
                const std::vector<Scale>& scales,
                const std::vector<MeasuredSolver>& solvers,
                const std::vector<Cell>& cells)
{
  for (std::size_t s = 0; s < scales.size(); s++) {
    for (std::size_t n = 0; n < solvers.size(); n++) {
      const MeasuredSolver& solver = solvers[n];
      const Cell& cell = cells[s * solvers.size() + n];
      // A solver without a stated range counts as inside at every scale. The test uses the nominal
      // decade, not the power of two applied.
      const bool in_range =
          !solver.range || solver.range->contains(scales[s].decade);
      out << torvelin_measures::distribution_name(distribution) << ','
          << scales[s].decade << ',' << scales[s].binary_exponent << ','
          << solver.name << ',' << torvelin_measures::kind_name(solver.kind)
          << ',' << (in_range ? "inside" : "outside") << ',' << cell.matrices
          << ',' << cell.failures << ',' << cell.non_finite << ','
          << cell.fallbacks << ',' << cell.measured;
      // The conditions here and below mirror the switch in record(): a kind that gains or loses a
      // measure there needs the same change here, or the column stays empty or shows zeros.
      write_statistic(out, cell.eigenvalues, cell.measured,
                      solver.kind != Kind::tridiagonal);
      write_statistic(out, cell.residual, cell.measured,
                      solver.kind != Kind::values);
      write_statistic(out, cell.orthogonality, cell.measured,
                      solver.kind != Kind::values);
      out << '\n';
    }
  }
}

struct Options {
  long matrices = 1000;
  int threads = 4;
  std::uint64_t seed = 1;
  std::string output;
};

void usage(std::ostream& out, const char* program)
{
  out << "usage: " << program
      << " [--matrices N] [--threads T] [--seed S] [--output FILE]\n"
      << "  --matrices N  random matrices per distribution, each measured at every scale\n"
      << "                (default 1000)\n"
      << "  --threads T   worker threads, 1 to 256 (default 4)\n"
      << "  --seed S      seed of the random matrices (default 1)\n"
      << "  --output FILE write the CSV there instead of to standard output\n";
}

// Accepts the text only if it is a number to its very end, so "12x" and "" are rejected. errno is
// cleared first because strtoll sets it on overflow but does not reset it on success. The value is
// overwritten even when the result is false.
bool parse_integer(const char* text, long long lowest, long long highest,
                   long long& value)
{
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= lowest
         && value <= highest;
}

// Returns false, after a message on standard error, for bad arguments.
bool parse_options(int argc, char** argv, Options& options, bool& help)
{
  help = false;
  for (int n = 1; n < argc; n++) {
    const std::string option = argv[n];
    // Help takes effect at once: later arguments are not examined, but an error in an earlier one
    // is reported first.
    if (option == "-h" || option == "--help") {
      help = true;
      return true;
    }
    // Every option other than help takes a value, so a last argument standing alone is an error
    // whatever its name.
    if (n + 1 >= argc) {
      std::cerr << argv[0] << ": "
                << (option.rfind("--", 0) == 0 ? "missing value for "
                                               : "unknown argument ")
                << option << "\n";
      return false;
    }
    const char* value = argv[++n];
    long long number = 0;
    // A number that fails to parse makes its condition false and falls through to the branch for
    // invalid values, which is why the three numeric names are tested again there.
    if (option == "--matrices" && parse_integer(value, 1, 1000000000, number)) {
      options.matrices = static_cast<long>(number);
    } else if (option == "--threads" && parse_integer(value, 1, 256, number)) {
      options.threads = static_cast<int>(number);
    } else if (option == "--seed"
               && parse_integer(value, 0, 1LL << 62, number)) {
      options.seed = static_cast<std::uint64_t>(number);
    } else if (option == "--output") {
      options.output = value;
    } else if (option == "--matrices" || option == "--threads"
               || option == "--seed") {
      std::cerr << argv[0] << ": invalid value '" << value << "' for " << option
                << "\n";
      return false;
    } else {
      std::cerr << argv[0] << ": unknown option " << option << "\n";
      return false;
    }
  }
  return true;
}

int run(const Options& options)
{
  std::ofstream file;
  if (!options.output.empty()) {
    // Opened before the measurements, so that a path that cannot be written ends the run at once
    // and not after the computation.
    file.open(options.output);
    if (!file) {
      std::cerr << "torvelin_accuracy: cannot write " << options.output << "\n";
      return 1;
    }
  }
  std::ostream& out = options.output.empty() ? std::cout : file;
  const std::vector<Scale> scales = measured_scales();
  // Supplies only the number, names, kinds and ranges of the solvers. The workers solve with sets
  // of their own, and the cell indices match because each set lists its solvers in the same order.
  const SolverSet names;
  const std::size_t cell_count = scales.size() * names.solvers().size();
  write_header(out);
  for (const Distribution distribution : measured_distributions) {
    const auto start = std::chrono::steady_clock::now();
    // One block of cells per thread, so the workers need no lock; the blocks are merged after the
    // joins.
    std::vector<std::vector<Cell>> partial(options.threads,
                                           std::vector<Cell>(cell_count));
    std::vector<std::thread> workers;
    for (int t = 0; t < options.threads; t++) {
      // Consecutive ranges share their boundary, so each matrix is measured exactly once. Ten
      // matrices on four threads split at 0, 2, 5, 7 and 10. With fewer matrices than threads some
      // ranges are empty.
      const long first = options.matrices * t / options.threads;
      const long last = options.matrices * (t + 1) / options.threads;
      // std::thread copies its arguments unless they are wrapped. The references stay valid
      // because the workers are joined before partial goes out of scope.
      workers.emplace_back(measure_range, distribution, options.seed, first,
                           last, std::cref(scales), std::ref(partial[t]));
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    std::vector<Cell> cells(cell_count);
    for (const auto& thread_cells : partial) {
      for (std::size_t c = 0; c < cell_count; c++) {
        cells[c].merge(thread_cells[c]);
      }
    }
    write_rows(out, distribution, scales, names.solvers(), cells);
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    // Progress goes to standard error, so it does not mix with CSV rows on standard output.
    std::cerr << torvelin_measures::distribution_name(distribution) << ": "
              << options.matrices << " matrices at " << scales.size()
              << " scales in " << elapsed.count() << " s\n";
  }
  // Buffered output may fail only when it is flushed, for instance on a full disk, so the stream
  // is tested after this call.
  out.flush();
  if (!out) {
    std::cerr << "torvelin_accuracy: writing the results failed\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace torvelin_accuracy

// Exit status: 0 for success or help, 1 when the output cannot be opened or written, 2 for bad
// arguments.
int main(int argc, char** argv)
{
  torvelin_accuracy::Options options;
  bool help = false;
  if (!torvelin_accuracy::parse_options(argc, argv, options, help)) {
    torvelin_accuracy::usage(std::cerr, argv[0]);
    return 2;
  }
  if (help) {
    torvelin_accuracy::usage(std::cout, argv[0]);
    return 0;
  }
  return torvelin_accuracy::run(options);
}
