// Random Hermitian 3x3 matrices for the benchmarks and the accuracy tool,
// drawn from the input distributions both of them report on.
#ifndef TORVELIN_BENCH_HERMITIAN_INPUTS_H
#define TORVELIN_BENCH_HERMITIAN_INPUTS_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace torvelin_bench {

using Complex = std::complex<double>;

// A full Hermitian matrix, row-major, both triangles filled and the
// diagonal real, so that every solver can read the triangle it prefers.
struct Matrix3 {
  Complex a[3][3];
};

enum class Distribution {
  uniform,          // entries uniform in [-1, 1]
  near_degenerate,  // two eigenvalues apart by 1e-3 .. 1e-12 (log-uniform)
  wide_scales,      // uniform entries times 10^k, k uniform in [-40, 40]
  fallback,         // matrices for which zheevh3 returns zheevq3's result
};

const std::vector<Distribution>& all_distributions();
std::string distribution_name(Distribution distribution);

// One matrix of the distribution; the same generator state gives the same
// matrix on every machine.
Matrix3 draw_matrix(Distribution distribution, std::mt19937_64& random);

// count matrices of the distribution from a generator seeded with seed.
std::vector<Matrix3> make_pool(Distribution distribution, std::size_t count,
                               std::uint64_t seed);

// Whether zheevh3 discards its closed-form result for this matrix: its
// output is then, bit for bit, the output of zheevq3.
bool zheevh3_takes_fallback(const Matrix3& matrix);

}  // namespace torvelin_bench

#endif
