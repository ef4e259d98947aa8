// The input distributions the benchmarks and the accuracy tool report on,
// drawn from std::mt19937_64 so that the pools and tables stay those of
// the pages already written.
#ifndef TORVELIN_MEASURES_INPUT_DISTRIBUTIONS_H
#define TORVELIN_MEASURES_INPUT_DISTRIBUTIONS_H

#include "random_matrices.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvelin_measures {

enum class Distribution {
  uniform,          // entries uniform in [-1, 1]
  near_degenerate,  // two eigenvalues apart by 1e-3 .. 1e-12 (log-uniform)
  wide_scales,      // uniform entries times 10^k, k uniform in [-40, 40]
  fallback,         // matrices for which zheevh3 returns zheevq3's result
};

const std::vector<Distribution>& all_distributions();
std::string distribution_name(Distribution distribution);

// One matrix of the distribution; the same generator state gives the same
// matrix on every machine.  The fallback distribution calls zheevh3 and
// zheevq3: programs that draw it link the library.
Matrix3 draw_matrix(Distribution distribution, MersenneDraws& random);

// count matrices of the distribution from a generator seeded with seed.
std::vector<Matrix3> make_pool(Distribution distribution, std::size_t count,
                               std::uint64_t seed);

}  // namespace torvelin_measures

#endif
