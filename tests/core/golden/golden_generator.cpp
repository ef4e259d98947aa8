// Writes the golden tables: fixed inputs and the outputs that the built
// library gives for them, every double as a C99 hex-float literal (non-finite
// values by their bit pattern), for golden_results_test.cpp to include.
//
//   torvelin_golden_generator [DIRECTORY]
//
// With DIRECTORY, the tables are written there as zheevc3_golden.inc,
// zhetrd3_golden.inc, zheevq3_golden.inc and zheevh3_golden.inc; without,
// all four go to standard output.  Run from the top of the source tree:
//
//   build-golden/tests/core/golden/torvelin_golden_generator tests/core/golden
//
// The inputs are fixed matrices and pseudo-random ones from splitmix64 with
// a fixed seed, turned into doubles with integer arithmetic and exact
// scalings only, so that they do not depend on the standard library.  The
// few inputs that are placed relative to a threshold of zheevh3 are found
// by calling the library itself.
#include "double_bits.h"
#include "golden_build.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gnu/libc-version.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

// std::complex<double> starts at zero, so a plain "Matrix A;" is the zero matrix. The nine entries
// lie row by row without gaps, which matrix_list and preset rely on when they treat them as 18
// doubles. The struct also lets the array be copied by value.
struct Matrix {
  Complex a[3][3];
};

// The name ends up inside a C string literal without any escaping, so it must hold no double
// quote, backslash or line break.
struct Case {
  std::string name;
  Matrix A;
};

// Each list of cases that draws random matrices starts its own generator from this seed, so adding
// a draw to one table leaves the random rows of the others alone. The value is also printed in
// every header.
constexpr std::uint64_t seed = 0x746f7276656c696eULL;  // "torvelin"
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Outputs are preset to this pattern (a signalling NaN), so that an output
// that a routine leaves unwritten shows in the table.
constexpr std::uint64_t unwritten = 0x7ff4000000000bad;

// The sequence is the only source of randomness, passed by reference through the helpers. The
// order of calls therefore decides the matrices: a draw inserted in front of existing ones changes
// all later random rows of that table.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t state) : state_(state) {}

  std::uint64_t next()
  {
    // Unsigned arithmetic wraps modulo 2^64, which is what this step and the two multiplications
    // below need; a signed type would overflow.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform in [-1, 1) on the grid of 2^-52: exact conversions only.
  double uniform()
  {
    // The shift keeps the top 53 bits, 0 to 2^53 - 1, and the subtraction moves them to -2^52 to
    // 2^52 - 1, all of which a double holds exactly. So 0 becomes -1.0, 2^52 becomes 0.0 and 2^53
    // - 1 becomes 1 - 2^-52.
    const auto k =
        static_cast<std::int64_t>(next() >> 11) - (std::int64_t{1} << 52);
    // Multiplying by a power of two changes only the exponent, so nothing is rounded here.
    return static_cast<double>(k) * 0x1p-52;
  }

 private:
  std::uint64_t state_;
};

// The full Hermitian matrix of the upper triangle d0, d1, d2, a01, a02, a12.
Matrix hermitian(double d0, double d1, double d2, Complex a01, Complex a02,
                 Complex a12)
{
  Matrix A;
  A.a[0][0] = d0;
  A.a[1][1] = d1;
  A.a[2][2] = d2;
  A.a[0][1] = a01;
  A.a[0][2] = a02;
  A.a[1][2] = a12;
  // The lower triangle is filled as well, so the printed input is the whole matrix. The conjugate
  // of a zero entry has imaginary part -0.0, which is why the tables show negative zeros there.
  A.a[1][0] = std::conj(a01);
  A.a[2][0] = std::conj(a02);
  A.a[2][1] = std::conj(a12);
  return A;
}

// Scales real and imaginary parts separately: each is rounded at most once, and a NaN or infinity
// in one part does not spread to the other as it could in a full complex product.
Matrix scaled(Matrix A, double factor)
{
  for (auto& row : A.a) {
    for (auto& entry : row) {
      entry = Complex(entry.real() * factor, entry.imag() * factor);
    }
  }
  return A;
}

// Nothing is conjugated below the diagonal, so the result is Hermitian only if value has a zero
// imaginary part, as with 1.0 or both parts -0.0.
Matrix filled(Complex value)
{
  Matrix A;
  for (auto& row : A.a) {
    for (auto& entry : row) {
      entry = value;
    }
  }
  return A;
}

// Consumes nine draws, three for the diagonal and two for each coupling. A coupling's parts are
// each at most scale in size, so its modulus can reach sqrt(2) times scale.
Matrix random_hermitian(SplitMix64& random, double scale)
{
  const double d0 = random.uniform();
  const double d1 = random.uniform();
  const double d2 = random.uniform();
  const Complex a01(random.uniform(), random.uniform());
  const Complex a02(random.uniform(), random.uniform());
  const Complex a12(random.uniform(), random.uniform());
  return scaled(hermitian(d0, d1, d2, a01, a02, a12), scale);
}

// c I plus a random Hermitian perturbation of size delta.
Matrix clustered(SplitMix64& random, double c, double delta)
{
  Matrix A = random_hermitian(random, delta);
  for (int i = 0; i < 3; i++) {
    // c is added after the scaling, so only the perturbation has size delta: c = 100 and delta =
    // 0.01 give diagonal entries between 99.99 and 100.01. The smaller delta is beside c, the
    // closer together the eigenvalues lie relative to their size.
    A.a[i][i] = A.a[i][i].real() + c;
  }
  return A;
}

// The mixed example of the core tests.
Matrix example(double scale = 1.0)
{
  return scaled(hermitian(1.0, -1.0, 0.7, Complex(2.0, 1.0), Complex(0.1, -0.2),
                          Complex(0.5, 0.3)),
                scale);
}

// Eigenvalues 0, -4, -2 that zheevc3 finds exactly, with vectors the
// closed form accepts: scaled by 2^k it puts the largest eigenvalue
// magnitude exactly at 2^(k+2).
Matrix power_of_two_spectrum(int k)
{
  // With s = 1 the couplings have squared modulus 2, and the eigenvalues are -2 and -2 +- sqrt(2 +
  // 2), that is -2, 0 and -4. ldexp is exact, so any k in range only shifts the exponents.
  const double s = std::ldexp(1.0, k);
  return hermitian(-2.0 * s, -2.0 * s, -2.0 * s, Complex(-s, -s), 0.0,
                   Complex(-s, -s));
}

// Builds the row name from the same k as the matrix; the exponents are those of the eigenvalues,
// not of s. For k = 163 it gives "eigenvalues 0, -2^165, -2^164, t = 2^165".
std::string power_of_two_name(int k)
{
  const auto power = [](int n) { return "2^" + std::to_string(n); };
  return "eigenvalues 0, -" + power(k + 2) + ", -" + power(k + 1)
         + ", t = " + power(k + 2);
}

// The t of the zheevh3 rows, measured with zheevc3 itself so that it carries the library's own
// rounding. fmax passes over a NaN beside a number, so the result is NaN only if all three
// eigenvalues are.
double largest_closed_form_eigenvalue(Matrix A)
{
  double w[3];
  zheevc3(A.a, w);
  return std::fmax(std::fabs(w[0]),
                   std::fmax(std::fabs(w[1]), std::fabs(w[2])));
}

// Serves both as part of the row name and as the text that add_random parses, so the two cannot
// disagree.
std::string scale_name(int decade)
{
  return decade == 0 ? std::string("1") : "1e" + std::to_string(decade);
}

// Four random matrices at each scale 10^decade.
void add_random(std::vector<Case>& cases, SplitMix64& random,
                std::initializer_list<int> decades)
{
  for (const int decade : decades) {
    // Parsing the decimal text gives the double nearest to the named power of ten, without
    // depending on how pow rounds.
    const double scale = std::stod(scale_name(decade));
    for (int n = 0; n < 4; n++) {
      cases.push_back(
          {"random, scale " + scale_name(decade) + " #" + std::to_string(n),
           random_hermitian(random, scale)});
    }
  }
}

// Matrices that every table has.
void add_exact(std::vector<Case>& cases)
{
  // These rows use no random draws and open each table, since every list calls add_exact first.
  cases.push_back({"zero matrix", Matrix{}});
  cases.push_back({"2 I", hermitian(2, 2, 2, 0, 0, 0)});
  cases.push_back({"diag(1, 2, 3)", hermitian(1, 2, 3, 0, 0, 0)});
  // The same spectrum as the row above in another order, so the pair shows how a routine orders
  // its eigenvalues.
  cases.push_back({"diag(3, 1, 2)", hermitian(3, 1, 2, 0, 0, 0)});
  cases.push_back({"every part -0.0", filled(Complex(-0.0, -0.0))});
  cases.push_back({"NaN in A00", hermitian(nan, 1, 2, 0.5, 0.25, 0.125)});
  cases.push_back(
      {"NaN in Im A01", hermitian(1, 2, 3, Complex(0.5, nan), 0.25, 0.125)});
  cases.push_back(
      {"NaN in Re A12", hermitian(1, 2, 3, 0.5, 0.25, Complex(nan, 0.125))});
  cases.push_back({"infinite A00", hermitian(inf, 1, 2, 0.5, 0.25, 0.125)});
  // The upper triangle equals that of the "example" row below, so both rows must have the same
  // outputs as long as the lower triangle is not read.
  Matrix unread = example();
  unread.a[1][0] = unread.a[2][0] = unread.a[2][1] = Complex(nan, nan);
  cases.push_back({"example, NaN in the strictly lower triangle", unread});
  cases.push_back({"example", example()});
  cases.push_back({"A01 = 1, all else 0", hermitian(0, 0, 0, 1, 0, 0)});
  cases.push_back({"A12 = 1, all else 0", hermitian(0, 0, 0, 0, 0, 1)});
  cases.push_back({"all entries 1 (eigenvalues 3, 0, 0)", filled(1.0)});
  cases.push_back({"eigenvalues 0, -4, -2 exactly", power_of_two_spectrum(0)});
}

std::vector<Case> zheevc3_cases()
{
  std::vector<Case> cases;
  add_exact(cases);
  cases.push_back({"example times 1e52 gives NaN", example(1e52)});
  cases.push_back({"example times 1e51, wrong but finite", example(1e51)});
  cases.push_back({"example times 1e-54, underflowing", example(1e-54)});
  // The two clustered matrices take the first 18 draws, so the random rows of this table differ
  // from those of zhetrd3 and zheevq3 although the seed is the same.
  SplitMix64 random(seed);
  cases.push_back({"100 I + 0.01 H, clustered far from zero",
                   clustered(random, 100.0, 0.01)});
  cases.push_back(
      {"1000 I + H, clustered far from zero", clustered(random, 1000.0, 1.0)});
  add_random(cases, random, {-45, -20, 0, 20, 45});
  return cases;
}

std::vector<Case> zhetrd3_cases()
{
  std::vector<Case> cases;
  add_exact(cases);
  // |3 + 4i| = 5, so the phase has the simple parts 3/5 and 4/5. With A01 = A02 = 0 row 0 is
  // already decoupled and needs no reflection.
  cases.push_back({"no reflection, phase of A12 = 3 + 4i",
                   hermitian(1, 2, 5, 0, 0, Complex(3, 4))});
  cases.push_back({"A01 = 2: g = -2", hermitian(1, 2, 5, 2, 0, 0)});
  cases.push_back({"A01 = -2: g = +2", hermitian(1, 2, 5, -2, 0, 0)});
  // -0.0 compares equal to +0.0 and every ordered comparison with NaN is false. This row and the
  // next fix the sign choice at these edges, where a rewritten condition could turn the other way.
  cases.push_back({"Re A01 = -0.0 takes the + sign",
                   hermitian(1, 2, 5, Complex(-0.0, 1), 0.5, 0.25)});
  cases.push_back({"Re A01 = NaN takes the + sign",
                   hermitian(1, 2, 5, Complex(nan, 1), 0.5, 0.25)});
  cases.push_back(
      {"A02 the only coupling", hermitian(1, 2, 5, 0, Complex(0.5, -0.25), 0)});
  // 1e-170 squared is 1e-340, below the smallest positive double of about 4.9e-324, so the squares
  // vanish although the couplings are nonzero. The 1e-100 of the rows below squares to 1e-200,
  // which is still representable.
  cases.push_back(
      {"h underflows with Re A01 > 0", hermitian(1, 2, 5, 1e-170, 1e-170, 0)});
  cases.push_back({"h smallest normal range, entries 1e-154",
                   hermitian(1, 2, 5, 1e-154, 1e-154, 0)});
  cases.push_back({"row 0 nearly decoupled, A01 = 1e-100",
                   hermitian(1, 0.5, 0.25, 1e-100, 0, 0)});
  cases.push_back({"A02 = 1e-100 the only coupling, zero diagonal below",
                   hermitian(1, 0, 0, 0, 1e-100, 0)});
  // The example has a nonzero A01 and A02, so a reflection takes place and these imaginary parts
  // enter the results. The zheevq3 table has the counterpart without a reflection, where they are
  // not read.
  Matrix imaginary_diagonal = example();
  imaginary_diagonal.a[1][1] = Complex(-1.0, 0.5);
  imaginary_diagonal.a[2][2] = Complex(0.7, -0.25);
  cases.push_back(
      {"example, imaginary parts on A11 and A22", imaginary_diagonal});
  cases.push_back({"example times 1e79, inaccurate", example(1e79)});
  cases.push_back({"example times 1e103, NaN", example(1e103)});
  cases.push_back({"example times 1e-80, couplings rescaled", example(1e-80)});
  SplitMix64 random(seed);
  // The generator is fresh and the decades are the same as in zheevq3_cases, so both tables end
  // with the same 20 random matrices.
  add_random(cases, random, {-70, -20, 0, 20, 70});
  return cases;
}

std::vector<Case> zheevq3_cases()
{
  std::vector<Case> cases;
  add_exact(cases);
  cases.push_back({"-1.5 I", hermitian(-1.5, -1.5, -1.5, 0, 0, 0)});
  // This row and the next have the same shape and differ only in size, 8e307 against 6e307. All
  // entries are finite in both; the pair brackets the point where the iteration itself overflows.
  cases.push_back({"diag(0, 8e307, -8e307), A12 = 8e307: shift overflows, -1",
                   hermitian(0, 8e307, -8e307, 0, 0, 8e307)});
  cases.push_back({"diag(0, 6e307, -6e307), A12 = 6e307: converges in one step",
                   hermitian(0, 6e307, -6e307, 0, 0, 6e307)});
  cases.push_back(
      {"diag(0, 0, DBL_MAX), A12 = DBL_MAX: swaps w[1], w[2] every sweep, -1",
       hermitian(0, 0, DBL_MAX, 0, 0, DBL_MAX)});
  // The square of DBL_MAX overflows to infinity, so finite input gives infinite eigenvalues here.
  cases.push_back(
      {"diag(0, 0, DBL_MAX), A01 = DBL_MAX: h overflows, w = (-inf, inf, DBL_MAX)",
       hermitian(0, 0, DBL_MAX, DBL_MAX, 0, 0)});
  cases.push_back({"decoupled -inf A22 converges",
                   hermitian(1, 2, -inf, 1e-248, 1e-248, 1e-248)});
  // hermitian takes real diagonal entries, so the NaN imaginary parts are set afterwards, in a
  // lambda called on the spot.
  cases.push_back({"NaN imaginary A11, A22 without reflection", [] {
                     Matrix A = hermitian(1, 2, 3, 0, 0, Complex(0.5, 0.25));
                     A.a[1][1] = Complex(2.0, nan);
                     A.a[2][2] = Complex(3.0, nan);
                     return A;
                   }()});
  cases.push_back(
      {"equal diagonal, A01 = A12 = 1", hermitian(0, 0, 0, 1, 0, 1)});
  cases.push_back({"example times 1e-90, couplings rescaled", example(1e-90)});
  cases.push_back({"row 0 nearly decoupled, A01 = 1e-100",
                   hermitian(1, 0.5, 0.25, 1e-100, 0, 0)});
  cases.push_back({"A02 = 1e-100 the only coupling, zero diagonal below",
                   hermitian(1, 0, 0, 0, 1e-100, 0)});
  // The largest part is 2e-170, whose square underflows to zero, so row 0 is treated as decoupled.
  cases.push_back({"example times 1e-170, no reflection", example(1e-170)});
  cases.push_back({"example times 1e104, NaN, -1", example(1e104)});
  // The outcome hinges on a rounding tie, so the entries are given as hex literals; rounded
  // decimal values could miss the case.
  cases.push_back(
      {"tiny A01 beside A22 = 2^-1021: subnormal e[1] deflated",
       hermitian(0x1.dbb0e55d65f11p-1, 0, 0x1p-1021,
                 Complex(-0x1.3aad89a270a37p-99, 0x1.6f79e0c74ce5p-96),
                 0x1.3ea2c0997074ap-2, 0)});
  SplitMix64 random(seed);
  add_random(cases, random, {-70, -20, 0, 20, 70});
  return cases;
}

// Rows are placed on both sides of each decision in zheevh3: the limit on large t, the length test
// and the orthogonality test. A change of a threshold or of a comparison then shows as a change of
// route in some row.
std::vector<Case> zheevh3_cases()
{
  std::vector<Case> cases;
  add_exact(cases);
  cases.push_back(
      {"A00 the middle eigenvalue: closed form", hermitian(0, 1, -1, 0, 0, 1)});
  cases.push_back({"A00 the largest eigenvalue: length fallback",
                   hermitian(5, 1, -1, 0, 0, 1)});
  cases.push_back(
      {"example times 1e-8: small entries fall back", example(1e-8)});
  cases.push_back({"example times 1e51: closed form wrong, QL", example(1e51)});
  cases.push_back({"example times 1e52: closed form NaN, QL", example(1e52)});

  // The closed-form limit t < 2^166 on the largest eigenvalue magnitude t.
  const double limit = 0x1p166;
  // Eigenvalues grow linearly with the matrix, so scaling the example by T / t1 brings its t to T
  // up to rounding. The two rows below use T = 2^165.9 and 2^166.1, written as hex literals to
  // avoid calling pow.
  const double t1 = largest_closed_form_eigenvalue(example());
  cases.push_back(
      {"example with t = 2^165.9", example(0x1.ddb680117ab12p+165 / t1)});
  cases.push_back(
      {"example with t = 2^166.1", example(0x1.125fbee250664p+166 / t1)});
  // The quotient is only a starting point, since scaling and zheevc3 both round. The loop goes
  // down one double at a time until the computed t is below the limit; the negated comparison also
  // keeps it going on NaN.
  double factor = limit / t1;
  while (!(largest_closed_form_eigenvalue(example(factor)) < limit)) {
    factor = std::nextafter(factor, 0.0);
  }
  cases.push_back({"example with the largest t below 2^166", example(factor)});
  // Starts from a factor whose t is below the limit and climbs one double at a time to the first
  // that is not. Both factors depend on the bits zheevc3 returns, so a change there can alter the
  // inputs of these rows too.
  while (largest_closed_form_eigenvalue(example(factor)) < limit) {
    factor = std::nextafter(factor, inf);
  }
  cases.push_back({"example with the smallest t from 2^166", example(factor)});
  // k = 163 gives t = 2^165, half the limit. k = 164 in the next row gives exactly 2^166, which
  // tells the strict t < 2^166 from t <= 2^166.
  cases.push_back(
      {power_of_two_name(163) + ": closed form", power_of_two_spectrum(163)});
  cases.push_back({power_of_two_name(164) + ", exactly the limit: QL",
                   power_of_two_spectrum(164)});
  // The length test at small t (error bound 2^-44 t^2).
  cases.push_back({power_of_two_name(-22) + ": length fallback",
                   power_of_two_spectrum(-22)});
  cases.push_back(
      {power_of_two_name(-21) + ": closed form", power_of_two_spectrum(-21)});

  // The three clustered matrices below take the first 27 draws, so adding or removing one changes
  // all the random rows that follow.
  SplitMix64 random(seed);
  cases.push_back(
      {"100 I + H: orthogonality fallback", clustered(random, 100.0, 1.0)});
  cases.push_back(
      {"10 I + 0.1 H: orthogonality fallback", clustered(random, 10.0, 0.1)});
  cases.push_back(
      {"100 I + 0.01 H: length fallback", clustered(random, 100.0, 0.01)});
  // The closed form is taken for t from 2^-24 to below 2^166.
  add_random(cases, random, {-70, -20, -3, 0, 20, 45, 70});
  // The length test's bound is 2^-44 t^2 below t = 1 and 2^-44 t^4 from
  // t = 1 on: at t = 1.5 the first column's squared length here lies
  // between 2^-44 t^2 and 2^-44 t^4.
  cases.push_back({"t = 1.5, A01 = 0x1.81p-21: length fallback",
                   hermitian(1.5, 0.5, -0.5, 0x1.81p-21, 0, 0.5)});
  return cases;
}

// A double as a C99 hex-float literal, or by its bit pattern if not finite.
std::string literal(double x)
{
  // Both forms need at most 24 characters: "-0x1.fffffffffffffp+1023", or "bits(0x", 16 digits and
  // ")".
  char text[64];
  if (std::isfinite(x)) {
    // %a loses nothing: reading the literal back gives the same double, and -0.0 keeps its sign as
    // -0x0p+0.
    std::snprintf(text, sizeof text, "%a", x);
  } else {
    // The bit pattern keeps the sign and payload of a NaN, which no plain literal could express.
    // Whatever includes the tables needs bits() from double_bits.h in scope.
    std::snprintf(text, sizeof text, "bits(0x%016llx)",
                  static_cast<unsigned long long>(bits_of(x)));
  }
  return text;
}

std::string list(const double* values, int count)
{
  std::string text = "{";
  for (int i = 0; i < count; i++) {
    text += (i == 0 ? "" : ", ") + literal(values[i]);
  }
  return text + "}";
}

// 18 doubles, row by row, real then imaginary part; a line per row.
std::string matrix_list(const Matrix& A)
{
  double parts[18];
  // The standard lays out std::complex<double> as two doubles, real part first, so the copy is in
  // the documented order: Im A12, for example, is parts[2 * (3 + 2) + 1] = parts[11].
  std::memcpy(parts, A.a, sizeof parts);
  std::string text = "{";
  for (int i = 0; i < 18; i++) {
    text += (i == 0 ? "" : i % 6 == 0 ? ",\n   " : ", ") + literal(parts[i]);
  }
  return text + "}";
}

std::string quoted(const std::string& text)
{
  return "\"" + text + "\"";
}

// Returns what the command prints to standard output. The exit status is not looked at, and a pipe
// that cannot be opened gives an empty string, just like a command that prints nothing.
std::string run_command(const std::string& command)
{
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    // A line longer than 255 characters arrives in several pieces, which the appending joins
    // again.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
      output += buffer;
    }
    pclose(pipe);
  }
  // git ends its output with a newline, which would otherwise break the one-line comment in the
  // table header.
  while (!output.empty() && output.back() == '\n') {
    output.pop_back();
  }
  return output;
}

// Collected once in main and passed to every writer, so that all tables of a run carry the same
// record.
struct Provenance {
  std::string command_line;
  std::string commit;
  std::string library_state;
};

Provenance provenance(int argc, char** argv)
{
  Provenance p;
  for (int i = 0; i < argc; i++) {
    p.command_line += (i == 0 ? "" : " ") + std::string(argv[i]);
  }
  // The macro must be a string literal, as it is joined to its neighbours at compile time. With
  // -C, git looks at the source tree whatever the current directory is.
  const std::string git = "git -C '" TORVELIN_GOLDEN_SOURCE_DIR "' ";
  p.commit = run_command(git + "rev-parse HEAD 2>/dev/null");
  if (p.commit.empty()) {
    p.commit = "unknown (no git repository)";
  }
  // --porcelain prints a line for each modified or untracked path, so any output marks the library
  // as changed. The path argument keeps edits elsewhere, such as regenerated tables, out of this.
  p.library_state =
      run_command(git + "status --porcelain -- Torvelin 2>/dev/null").empty()
          ? "Torvelin/ as committed"
          : "Torvelin/ MODIFIED against that commit";
  return p;
}

// layout is only text: it must be kept in step with the fields that the calling writer prints.
// Every line written starts with //, so a table can be included inside an array initialiser.
void write_header(std::FILE* out, const char* routine, const char* layout,
                  const Provenance& p, std::size_t rows)
{
  std::fprintf(
      out,
      "// Golden results of %s: %zu fixed inputs and the outputs of the library\n"
      "// for them, bit for bit.  Read by golden_results_test.cpp.\n"
      "//\n"
      "// Generated by tests/core/golden/golden_generator.cpp (CMake target\n"
      "// torvelin_golden_generator, not run by ctest) with the command line\n"
      "//   %s\n"
      "// from git commit %s (%s),\n"
      "// library built by %s with C library glibc %s,\n"
      "// library flags: %s\n"
      "// Random inputs: splitmix64, seed 0x%016llx, entries uniform on the grid of\n"
      "// 2^-52 in [-1, 1) times the scale.\n"
      "//\n"
      "// Regenerate only deliberately: a change of these bits is a change of the\n"
      "// library's contract.\n"
      "//\n"
      "// Row: %s.\n"
      "// Matrices: 18 doubles, row by row, real then imaginary part.  Non-finite\n"
      "// values are given by their bit pattern.\n",
      routine, rows, p.command_line.c_str(), p.commit.c_str(),
      p.library_state.c_str(), TORVELIN_GOLDEN_COMPILER, gnu_get_libc_version(),
      TORVELIN_GOLDEN_LIBRARY_FLAGS, static_cast<unsigned long long>(seed),
      layout);
}

// Called before each run. An output the routine does not write then appears as
// bits(0x7ff4000000000bad) instead of whatever was on the stack, which would differ between runs.
void preset(double* values, int count)
{
  for (int i = 0; i < count; i++) {
    values[i] = bits(unwritten);
  }
}

void preset(Matrix& Q)
{
  preset(reinterpret_cast<double*>(Q.a), 18);
}

void write_zheevc3(std::FILE* out, const Provenance& p)
{
  const auto cases = zheevc3_cases();
  write_header(out, "zheevc3", "{name, A, return code, w}", p, cases.size());
  for (const auto& c : cases) {
    // The routine takes a non-const array, so it gets a copy; the row prints c.A, the input as it
    // was before the call.
    Matrix A = c.A;
    double w[3];
    preset(w, 3);
    const int result = zheevc3(A.a, w);
    std::fprintf(out, "{%s,\n  %s,\n  %d, %s},\n", quoted(c.name).c_str(),
                 matrix_list(c.A).c_str(), result, list(w, 3).c_str());
  }
}

void write_zhetrd3(std::FILE* out, const Provenance& p)
{
  const auto cases = zhetrd3_cases();
  write_header(out, "zhetrd3", "{name, A, d, e, Q}", p, cases.size());
  for (const auto& c : cases) {
    Matrix A = c.A;
    Matrix Q;
    double d[3];
    double e[2];
    preset(Q);
    preset(d, 3);
    preset(e, 2);
    zhetrd3(A.a, Q.a, d, e);
    // d and e come before Q in the row although Q precedes them in the call, and there is no
    // return code, unlike in the other three tables.
    std::fprintf(out, "{%s,\n  %s,\n  %s, %s,\n  %s},\n",
                 quoted(c.name).c_str(), matrix_list(c.A).c_str(),
                 list(d, 3).c_str(), list(e, 2).c_str(),
                 matrix_list(Q).c_str());
  }
}

// Serves zheevq3 and zheevh3, which share a signature. Outputs are printed whatever the return
// code, so what a routine leaves behind after a failure is part of the golden results too.
void write_decomposition(std::FILE* out, const char* routine,
                         const std::vector<Case>& cases,
                         int (*solve)(Complex[3][3], Complex[3][3], double[3]),
                         const Provenance& p)
{
  write_header(out, routine, "{name, A, return code, w, Q}", p, cases.size());
  for (const auto& c : cases) {
    Matrix A = c.A;
    Matrix Q;
    preset(Q);
    double w[3];
    preset(w, 3);
    const int result = solve(A.a, Q.a, w);
    std::fprintf(out, "{%s,\n  %s,\n  %d, %s,\n  %s},\n",
                 quoted(c.name).c_str(), matrix_list(c.A).c_str(), result,
                 list(w, 3).c_str(), matrix_list(Q).c_str());
  }
}

}  // namespace

// Exits with 0 on success, 1 if a table cannot be opened or closed and 2 for too many arguments.
int main(int argc, char** argv)
{
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [DIRECTORY]\n", argv[0]);
    return 2;
  }
  const Provenance p = provenance(argc, argv);
  struct Table {
    const char* file;
    // A plain function pointer; the lambdas below capture nothing and so convert to it, which lets
    // write_decomposition with its extra arguments fit in the same list.
    void (*write)(std::FILE*, const Provenance&);
  };
  // clang-format off
  const Table tables[] = {
      {"zheevc3_golden.inc", write_zheevc3},
      {"zhetrd3_golden.inc", write_zhetrd3},
      {"zheevq3_golden.inc",
       [](std::FILE* out, const Provenance& q) { write_decomposition(out, "zheevq3", zheevq3_cases(), zheevq3, q); }},
      {"zheevh3_golden.inc",
       [](std::FILE* out, const Provenance& q) { write_decomposition(out, "zheevh3", zheevh3_cases(), zheevh3, q); }},
  };
  // clang-format on
  for (const Table& table : tables) {
    if (argc == 1) {
      table.write(stdout, p);
      continue;
    }
    const std::string path = std::string(argv[1]) + "/" + table.file;
    // The directory must exist already, and an old table is emptied at once. On a failure the
    // program stops, and tables written earlier in the loop stay replaced.
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
      std::perror(path.c_str());
      return 1;
    }
    table.write(out, p);
    // Output is buffered, so an error such as a full disk may only show when closing flushes it.
    if (std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
