/*
 * Builds one random test matrix of the requested kind in the caller's array. make_matrix picks the
 * case, which either draws entries directly or puts a chosen spectrum under a random rotation,
 * forms a sample covariance or rescales a drawn matrix, and then copies the result out through
 * store. The generator is the only state carried from one call to the next, so the draws a case
 * makes decide its own matrix and shift those that follow.
 */
#include "matrix_kinds.h"

#include <array>
#include <cmath>
#include <cstring>

namespace torvelin_measures {
namespace {

// The size is taken from the source because A is a pointer here, and sizeof A would give the size
// of that pointer.
void store(const Matrix3& matrix, Complex A[3][3])
{
  std::memcpy(A, matrix.a, sizeof matrix.a);
}

// A random real orthogonal O: Gram-Schmidt twice on uniform columns, the
// third column the cross product of the first two.
void random_orthogonal(RandomBits& random, double (&O)[3][3])
{
  // Each continue below starts again with nine new entries, so a rejected column is never reused.
  for (;;) {
    for (auto& row : O) {
      for (double& x : row) {
        x = random.uniform(-1.0, 1.0);
      }
    }
    auto dot = [&](int a, int b) {
      return O[0][a] * O[0][b] + O[1][a] * O[1][b] + O[2][a] * O[2][b];
    };
    auto normalise = [&](int a) {
      const double length = std::sqrt(dot(a, a));
      for (int i = 0; i < 3; i++) {
        O[i][a] /= length;
      }
      // This is the length before the division, which the callers test to see whether the column
      // was usable.
      return length;
    };
    // A short column is rejected because dividing by its length magnifies rounding errors. A zero
    // column fills with NaN, but its length 0 is below 0.1, so it is redrawn too.
    if (normalise(0) < 0.1) {
      continue;
    }
    // Column 0 has length 1 by now, so the projection needs no division. The second pass removes
    // the part along column 0 that rounding left behind in the first.
    for (int pass = 0; pass < 2; pass++) {
      const double projection = dot(0, 1);
      for (int i = 0; i < 3; i++) {
        O[i][1] -= projection * O[i][0];
      }
    }
    // What remains of column 1 is short when it was nearly parallel to column 0; its direction
    // would then be mostly rounding error.
    if (normalise(1) < 0.1) {
      continue;
    }
    // The cross product of two orthonormal columns already has length 1, so it is not normalised.
    // The order of the factors makes the determinant +1.
    O[0][2] = O[1][0] * O[2][1] - O[2][0] * O[1][1];
    O[1][2] = O[2][0] * O[0][1] - O[0][0] * O[2][1];
    O[2][2] = O[0][0] * O[1][1] - O[1][0] * O[0][1];
    return;
  }
}

// O diag(spectrum) O^T for a random real orthogonal O.
Matrix3 real_symmetric_with_spectrum(RandomBits& random,
                                     const std::array<double, 3>& spectrum)
{
  double O[3][3];
  random_orthogonal(random, O);
  Matrix3 A{};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      double sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += O[i][k] * spectrum[k] * O[j][k];
      }
      A[i][j] = i <= j ? sum : 0.0;
    }
  }
  // The lower triangle is copied and not computed, because O[i][k] * spectrum[k] * O[j][k] can
  // round differently once i and j are swapped. The copy makes the symmetry exact.
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < i; j++) {
      A[i][j] = A[j][i];
    }
  }
  return A;
}

// The upper entry (i, j) and its mirror times factor.
void scale_coupling(Matrix3& A, int i, int j, double factor)
{
  // Expects i < j. The mirror is derived again from the scaled entry, so the matrix stays exactly
  // Hermitian even when the product underflows.
  A[i][j] *= factor;
  A[j][i] = std::conj(A[i][j]);
}

// 10^u with u uniform in [low, high].
double decades(RandomBits& random, double low, double high)
{
  // The exponent is uniform, so each decade between the limits is equally likely.
  return std::pow(10.0, random.uniform(low, high));
}

constexpr double pi = 3.14159265358979323846;

// Two independent standard normal numbers (Box-Muller; 1 - uniform is in
// (0, 1], so the logarithm is finite).
std::array<double, 2> normal_pair(RandomBits& random)
{
  const double radius =
      std::sqrt(-2.0 * std::log(1.0 - random.uniform(0.0, 1.0)));
  const double angle = random.uniform(0.0, 2.0 * pi);
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

// A standard circular complex Gaussian number: E|z|^2 = 1.
Complex circular_normal(RandomBits& random)
{
  const std::array<double, 2> pair = normal_pair(random);
  // Both parts have variance 1, which makes E|z|^2 = 2 before the division by the square root of
  // 2.
  return Complex(pair[0], pair[1]) / std::sqrt(2.0);
}

// The multi-look coherency matrix s/L sum_l k_l k_l^H of L = looks
// scattering vectors k_l = U diag(variances)^1/2 z_l in the Pauli basis:
// z_l standard circular complex Gaussian, U a random unitary, s the span.
Matrix3 coherency(RandomBits& random, const std::array<double, 3>& variances,
                  int looks)
{
  Complex U[3][3];
  random_unitary(random, U);
  const double span = std::pow(10.0, random.uniform(-3.0, 0.0));
  Complex sum[3][3] = {};
  for (int look = 0; look < looks; look++) {
    Complex z[3];
    for (Complex& component : z) {
      component = circular_normal(random);
    }
    // std::complex starts at zero by default, so k begins each look as a zero vector.
    Complex k[3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // The square root turns the unit power of z[j] into a power of variances[j] along column j
        // of U.
        k[i] += U[i][j] * (std::sqrt(variances[j]) * z[j]);
      }
    }
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        // Only the upper triangle is summed. Each look adds an outer product of rank 1, so with
        // one or two looks the sum is singular up to rounding.
        sum[i][j] += k[i] * std::conj(k[j]);
      }
    }
  }
  const double factor = span / looks;
  Matrix3 T{};
  for (int i = 0; i < 3; i++) {
    // A sum of k[i] times its own conjugate is real; taking the real part keeps any rounding
    // residue out of the diagonal.
    T[i][i] = Complex(sum[i][i].real() * factor, 0.0);
    for (int j = i + 1; j < 3; j++) {
      T[i][j] = sum[i][j] * factor;
      T[j][i] = std::conj(T[i][j]);
    }
  }
  return T;
}

// The sample covariance (two passes: the mean, then the centred products,
// over N - 1) of N points c + a e0 + b e1 + n e2 near the plane through c
// spanned by the columns e0, e1 of a random orthogonal matrix: a, b and n
// normal with standard deviations 1, 0.1..1 and 10^-u, u in [2, 4].
Matrix3 plane_covariance(RandomBits& random)
{
  double O[3][3];
  random_orthogonal(random, O);
  double centre[3];
  for (double& x : centre) {
    x = random.uniform(-10.0, 10.0);
  }
  constexpr int most_points = 100;
  // Truncating a draw below 81 gives 0 to 80, so count runs from 20 to 100. The upper end has to
  // stay within most_points, the size of the array below.
  const int count = 20 + static_cast<int>(random.uniform(0.0, 81.0));
  const double spread[3] = {1.0, random.uniform(0.1, 1.0),
                            std::pow(10.0, -random.uniform(2.0, 4.0))};
  double points[most_points][3];
  for (int n = 0; n < count; n++) {
    // Each point takes two normal pairs, of which the last number is thrown away. Using it would
    // change the sequence of draws for everything after it.
    const std::array<double, 2> first = normal_pair(random);
    const double coordinates[3] = {first[0] * spread[0], first[1] * spread[1],
                                   normal_pair(random)[0] * spread[2]};
    for (int i = 0; i < 3; i++) {
      points[n][i] = centre[i];
      for (int k = 0; k < 3; k++) {
        points[n][i] += O[i][k] * coordinates[k];
      }
    }
  }
  double mean[3] = {};
  for (int n = 0; n < count; n++) {
    for (int i = 0; i < 3; i++) {
      mean[i] += points[n][i];
    }
  }
  for (double& x : mean) {
    x /= count;
  }
  Matrix3 C{};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      double sum = 0.0;
      for (int n = 0; n < count; n++) {
        // The mean is subtracted before multiplying because the centre can be as large as 10 while
        // the spread across the plane can be as small as 1e-4; the difference of large raw
        // products would lose that direction.
        sum += (points[n][i] - mean[i]) * (points[n][j] - mean[j]);
      }
      C[i][j] = sum / (count - 1);
      C[j][i] = C[i][j];
    }
  }
  return C;
}

// Forms D H D with D = diag(sqrt(g), 1, 1 / sqrt(g)). For g = 1e4 the roots are 100, 1 and 0.01,
// so A[0][0] grows by 1e4, A[2][2] shrinks by 1e-4 and A[0][2] keeps its size. The factor is the
// same for (i, j) and (j, i), which keeps the matrix Hermitian.
Matrix3 graded(RandomBits& random, double g)
{
  Matrix3 A = uniform_hermitian(random);
  const double root[3] = {std::sqrt(g), 1.0, 1.0 / std::sqrt(g)};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      A[i][j] *= root[i] * root[j];
    }
  }
  return A;
}

// The Pauli variances of one dominant scattering mechanism (surface,
// double-bounce or dipole scattering: one component carries nearly all the
// power) and of volume scattering (a random cloud of dipoles).
constexpr std::array<double, 3> dominant_mechanism = {1.0, 0.05, 0.001};
// These sum to 1, so the expected trace of the coherency matrix is the drawn span. The set above
// sums to 1.051, which puts its expected trace slightly over the span.
constexpr std::array<double, 3> volume_scattering = {0.5, 0.25, 0.25};

}  // namespace

// The returned strings are literals and need no release. Several of them repeat parameters set in
// make_matrix, such as the spectrum or g, so the two switches have to be changed together.
const char* matrix_kind_name(MatrixKind kind)
{
  switch (kind) {
  case MatrixKind::uniform_complex:
    return "uniform complex";
  case MatrixKind::uniform_real:
    return "uniform real";
  case MatrixKind::near_isotropic_complex:
    return "near-isotropic complex";
  case MatrixKind::near_isotropic_real:
    return "near-isotropic real";
  case MatrixKind::close_pair:
    return "close pair";
  case MatrixKind::repeated:
    return "repeated eigenvalue";
  case MatrixKind::wide_spectrum:
    return "spectrum 1, 1e-4, 1e-8";
  case MatrixKind::real_spectrum_123:
    return "real, spectrum 1, -2, 3";
  case MatrixKind::first_row_decoupled:
    return "first row decoupled 1e-300..1";
  case MatrixKind::last_row_decoupled:
    return "last row decoupled 1e-300..1";
  case MatrixKind::sparse_wide:
    return "sparse, entries 1e-300..1e300";
  case MatrixKind::graded_1e4:
    return "graded g = 1e4";
  case MatrixKind::graded_1e8:
    return "graded g = 1e8";
  case MatrixKind::graded_1e12:
    return "graded g = 1e12";
  case MatrixKind::diagonal:
    return "diagonal";
  case MatrixKind::wide_scale:
    return "wide scale 1e-300..1e300";
  case MatrixKind::near_overflow:
    return "near overflow (2^1020)";
  case MatrixKind::near_underflow:
    return "near underflow (2^-1060)";
  case MatrixKind::coherency_dominant_3_looks:
    return "coherency, dominant mechanism, 3 looks";
  case MatrixKind::coherency_dominant_9_looks:
    return "coherency, dominant mechanism, 9 looks";
  case MatrixKind::coherency_volume_3_looks:
    return "coherency, volume, 3 looks";
  case MatrixKind::coherency_volume_9_looks:
    return "coherency, volume, 9 looks";
  case MatrixKind::coherency_rank_1:
    return "coherency, rank 1 (1 look)";
  case MatrixKind::coherency_rank_2:
    return "coherency, rank 2 (2 looks)";
  case MatrixKind::diffusion_tensor:
    return "diffusion tensor, prolate (real)";
  case MatrixKind::plane_covariance:
    return "covariance of points on a plane (real)";
  }
  return "";
}

// A value that matches no case leaves A as it was. The cases pass through a local Matrix3, so A is
// written only once the matrix is complete.
void make_matrix(MatrixKind kind, RandomBits& random, Complex A[3][3])
{
  switch (kind) {
  case MatrixKind::uniform_complex:
    store(uniform_hermitian(random), A);
    return;
  case MatrixKind::uniform_real:
    store(uniform_hermitian(random, 1.0, Entries::real), A);
    return;
  case MatrixKind::near_isotropic_complex:
  case MatrixKind::near_isotropic_real: {
    const Matrix3 H = uniform_hermitian(
        random, 1.0,
        kind == MatrixKind::near_isotropic_complex ? Entries::complex
                                                   : Entries::real);
    const double c = random.uniform(-1.0, 1.0) < 0.0 ? -1.0 : 1.0;
    // The drawn matrix becomes a perturbation of 1e-1 to 1e-9 on top of c times the identity. With
    // c = -1 and a factor of 1e-5, the three eigenvalues lie within a few 1e-5 of -1, while the
    // eigenvectors are those of H up to rounding.
    Matrix3 matrix = scaled(H, std::pow(10.0, -random.uniform(1.0, 9.0)));
    for (int i = 0; i < 3; i++) {
      matrix[i][i] += c;
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::close_pair: {
    // Even the smallest gap, 1e-12, is some 4500 times the spacing of doubles just above 1, so the
    // pair stays distinct in the spectrum.
    const double gap = std::pow(10.0, -random.uniform(1.0, 12.0));
    const std::array<double, 3> spectrum = {1.0, 1.0 + gap,
                                            random.uniform(-2.0, 2.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::repeated: {
    const double a = random.uniform(-1.0, 1.0);
    // The two values are identical here, but rounding in the construction can separate the
    // eigenvalues of the stored matrix slightly.
    const std::array<double, 3> spectrum = {a, a, random.uniform(-1.0, 1.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::wide_spectrum: {
    const std::array<double, 3> spectrum = {1.0, 1e-4, 1e-8};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::real_spectrum_123:
    store(real_symmetric_with_spectrum(random, {1.0, -2.0, 3.0}), A);
    return;
  case MatrixKind::first_row_decoupled:
  case MatrixKind::last_row_decoupled: {
    Matrix3 matrix = uniform_hermitian(random);
    const double factor = 1.0 / decades(random, 0.0, 300.0);
    const bool first = kind == MatrixKind::first_row_decoupled;
    // For the first row these two calls scale (0, 2) and (0, 1); for the last row they scale (1,
    // 2) and (0, 2). The remaining off-diagonal entry and the diagonal keep their size.
    scale_coupling(matrix, first ? 0 : 1, 2, factor);
    scale_coupling(matrix, 0, first ? 1 : 2, factor);
    store(matrix, A);
    return;
  }
  case MatrixKind::sparse_wide: {
    Matrix3 matrix{};
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        // The numbers for an entry are drawn even if it is then set to zero, so the choice does
        // not shift the draws of later entries. Each entry has its own factor, so neighbours can
        // differ by hundreds of decades.
        const bool zero = random.uniform(0.0, 1.0) < 0.5;
        const double factor = decades(random, -300.0, 300.0);
        const double re = random.uniform(-1.0, 1.0) * factor;
        const double im = i == j ? 0.0 : random.uniform(-1.0, 1.0) * factor;
        matrix[i][j] = zero ? Complex(0.0, 0.0) : Complex(re, im);
        matrix[j][i] = std::conj(matrix[i][j]);
      }
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::graded_1e4:
    store(graded(random, 1e4), A);
    return;
  case MatrixKind::graded_1e8:
    store(graded(random, 1e8), A);
    return;
  case MatrixKind::graded_1e12:
    store(graded(random, 1e12), A);
    return;
  case MatrixKind::diagonal: {
    Matrix3 matrix{};
    for (int i = 0; i < 3; i++) {
      matrix[i][i] = random.uniform(-1.0, 1.0) * decades(random, -20.0, 20.0);
    }
    // About a quarter of these matrices get an exactly repeated eigenvalue, in the first and last
    // places and not in adjacent ones.
    if (random.uniform(0.0, 1.0) < 0.25) {
      matrix[2][2] = matrix[0][0];
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::wide_scale: {
    const Matrix3 H = uniform_hermitian(random);
    // A factor of 1e300 leaves room below the largest double, about 1.8e308, so the entries stay
    // finite although their squares may not.
    store(scaled(H, std::pow(10.0, random.uniform(-300.0, 300.0))), A);
    return;
  }
  case MatrixKind::near_overflow:
    // Entries of magnitude up to 1 become at most 2^1020, a sixteenth of the overflow limit
    // 2^1024. Adding a few of them still works, but squaring a typical one overflows.
    store(scaled(uniform_hermitian(random), 0x1p1020), A);
    return;
  case MatrixKind::near_underflow:
    // The results are subnormal, with a fixed spacing of 2^-1074. An entry of 1 becomes 2^14 such
    // steps, so at most about 14 bits of each entry survive.
    store(scaled(uniform_hermitian(random), 0x1p-1060), A);
    return;
  case MatrixKind::coherency_dominant_3_looks:
    store(coherency(random, dominant_mechanism, 3), A);
    return;
  case MatrixKind::coherency_dominant_9_looks:
    store(coherency(random, dominant_mechanism, 9), A);
    return;
  case MatrixKind::coherency_volume_3_looks:
    store(coherency(random, volume_scattering, 3), A);
    return;
  case MatrixKind::coherency_volume_9_looks:
    store(coherency(random, volume_scattering, 9), A);
    return;
  case MatrixKind::coherency_rank_1:
    store(coherency(random, dominant_mechanism, 1), A);
    return;
  case MatrixKind::coherency_rank_2:
    store(coherency(random, dominant_mechanism, 2), A);
    return;
  case MatrixKind::diffusion_tensor: {
    // The gap is relative to the 0.3 of the two small eigenvalues. A draw of 6 gives gap = 3e-7
    // and the pair 3.000003e-4 and 3e-4, next to the large eigenvalue 1.7e-3.
    const double gap = 0.3 * std::pow(10.0, -random.uniform(5.0, 7.0));
    store(real_symmetric_with_spectrum(random,
                                       {1.7e-3, (0.3 + gap) * 1e-3, 0.3e-3}),
          A);
    return;
  }
  case MatrixKind::plane_covariance:
    store(plane_covariance(random), A);
    return;
  }
}

}  // namespace torvelin_measures
