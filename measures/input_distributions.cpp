/*
 * Draws random Hermitian matrices for a named distribution, using one generator that is passed by
 * reference through the helpers. make_pool seeds it once and calls draw_matrix for one matrix
 * after another, so each matrix depends on the draws made before it. Adding, removing or
 * reordering a draw therefore changes the rest of the pool.
 */
#include "input_distributions.h"

#include "zheevh3_fallback.h"

#include <cmath>

namespace torvelin_measures {
namespace {

// Two eigenvalues of magnitude 0.5 .. 1 apart by gap, the third uniform in
// [-1, 1]; the pair is placed at random among the three.
Matrix3 matrix_with_gap(MersenneDraws& random, double gap)
{
  const double sign = random.uniform(-1.0, 1.0) < 0.0 ? -1.0 : 1.0;
  const double pair = sign * random.uniform(0.5, 1.0);
  std::array<double, 3> eigenvalues = {pair, pair + gap,
                                       random.uniform(-1.0, 1.0)};
  // The remainder maps a draw of 3.0, should it occur, back to 0. One step turns {p, p + gap, t}
  // into {p + gap, t, p}.
  const int rotation = static_cast<int>(random.uniform(0.0, 3.0)) % 3;
  for (int step = 0; step < rotation; step++) {
    const double first = eigenvalues[0];
    eigenvalues[0] = eigenvalues[1];
    eigenvalues[1] = eigenvalues[2];
    eigenvalues[2] = first;
  }
  return hermitian_with_spectrum(random, eigenvalues);
}

Matrix3 fallback_matrix(MersenneDraws& random)
{
  for (;;) {
    // Gaps below about 2^-22 of the largest eigenvalue leave a cross product
    // too short for the error bound; one draw in eight is exactly repeated.
    const bool repeated = random.uniform(0.0, 1.0) < 0.125;
    // No gap is drawn for a repeated pair, so candidates use different numbers of draws.
    const double gap =
        repeated ? 0.0 : std::pow(10.0, -random.uniform(8.0, 16.0));
    const Matrix3 candidate = matrix_with_gap(random, gap);
    // Rejected candidates have advanced the generator as well; the retries are thus part of the
    // reproducible sequence. The loop has no limit and relies on the small gaps to be accepted
    // soon.
    if (zheevh3_takes_fallback(candidate)) {
      return candidate;
    }
  }
}

}  // namespace

const std::vector<Distribution>& all_distributions()
{
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Distribution> distributions = {
      Distribution::uniform, Distribution::near_degenerate,
      Distribution::wide_scales, Distribution::fallback};
  return distributions;
}

std::string distribution_name(Distribution distribution)
{
  switch (distribution) {
  case Distribution::uniform:
    return "uniform";
  case Distribution::near_degenerate:
    return "near_degenerate";
  case Distribution::wide_scales:
    return "wide_scales";
  case Distribution::fallback:
    return "fallback";
  }
  return "unknown";
}

Matrix3 draw_matrix(Distribution distribution, MersenneDraws& random)
{
  switch (distribution) {
  case Distribution::uniform:
    return uniform_hermitian(random);
  case Distribution::near_degenerate:
    // Drawing the exponent makes each decade of the gap equally likely: a draw of 3 gives 1e-3, a
    // draw of 12 gives 1e-12.
    return matrix_with_gap(random, std::pow(10.0, -random.uniform(3.0, 12.0)));
  case Distribution::wide_scales: {
    const double scale = std::pow(10.0, random.uniform(-40.0, 40.0));
    return uniform_hermitian(random, scale);
  }
  case Distribution::fallback:
    return fallback_matrix(random);
  }
  return uniform_hermitian(random);
}

std::vector<Matrix3> make_pool(Distribution distribution, std::size_t count,
                               std::uint64_t seed)
{
  // With the same seed, a smaller pool is the beginning of a larger one.
  MersenneDraws random(seed);
  std::vector<Matrix3> pool;
  pool.reserve(count);
  for (std::size_t n = 0; n < count; n++) {
    pool.push_back(draw_matrix(distribution, random));
  }
  return pool;
}

}  // namespace torvelin_measures
