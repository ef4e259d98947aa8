// The building blocks of every random Hermitian 3x3 test matrix: the matrix
// type, the random sources, uniform entries, random unitary matrices and
// matrices with a given spectrum.  The kinds of matrices the tests and the
// pages use (matrix_kinds.h, input_distributions.h) are made of these.
#ifndef TORVELIN_MEASURES_RANDOM_MATRICES_H
#define TORVELIN_MEASURES_RANDOM_MATRICES_H

#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace torvelin_measures {

using Complex = std::complex<double>;

// A full Hermitian matrix by value, row-major, both triangles filled and the
// diagonal real, so that every solver can read the triangle it prefers.
struct Matrix3 {
  Complex a[3][3];

  Complex* operator[](int row) { return a[row]; }
  const Complex* operator[](int row) const { return a[row]; }
  bool same_bits(const Matrix3& other) const
  {
    return std::memcmp(a, other.a, sizeof a) == 0;
  }
};

// The full Hermitian matrix of an upper triangle given row by row: the real
// diagonal d0, d1, d2 and the entries a01, a02, a12.
Matrix3 hermitian(double d0, double d1, double d2, Complex a01, Complex a02,
                  Complex a12);

// Every part times factor.
Matrix3 scaled(Matrix3 A, double factor);

// Where the random numbers come from.  Each source also fixes how it draws
// the columns of random unitary matrices, so that the sequences each one
// has produced so far (and the pages written from them) stay the same.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double uniform(double low, double high) = 0;  // in [low, high)
  virtual Complex unitary_entry() = 0;                  // one entry of a column
  virtual int orthogonalisation_passes()
      const = 0;  // Gram-Schmidt sweeps per column
  virtual double shortest_unitary_column()
      const = 0;  // shorter columns are drawn again
};

// splitmix64, 53 bits per uniform number: the same sequence on every
// platform and standard library.  Unitary columns: entries uniform in the
// unit square, orthogonalised twice (Kahan), kept from length 0.1.
class RandomBits : public RandomSource {
 public:
  explicit RandomBits(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double uniform(double low, double high) override;
  Complex unitary_entry() override;
  int orthogonalisation_passes() const override { return 2; }
  double shortest_unitary_column() const override { return 0.1; }

 private:
  std::uint64_t state_;
};

// std::mt19937_64 with the standard library's uniform and normal
// distributions.  Unitary columns: complex Gaussian entries, orthogonalised
// once, kept from length 1e-3.
class MersenneDraws : public RandomSource {
 public:
  explicit MersenneDraws(std::uint64_t seed) : engine_(seed) {}
  std::mt19937_64& engine() { return engine_; }
  double uniform(double low, double high) override;
  Complex unitary_entry() override;
  int orthogonalisation_passes() const override { return 1; }
  double shortest_unitary_column() const override { return 1e-3; }

 private:
  std::mt19937_64 engine_;
};

enum class Entries { complex, real };

// Entries uniform in [-scale, scale] (real and imaginary parts; the
// diagonal is real), drawn row by row through the upper triangle.
Matrix3 uniform_hermitian(RandomSource& random, double scale = 1.0,
                          Entries entries = Entries::complex);

// A random unitary matrix: Gram-Schmidt on random complex columns.
void random_unitary(RandomSource& random, Complex U[3][3]);

// U diag(spectrum) U^H for a random unitary U.  The product is rounded, so
// the exact spectrum of the matrix differs from the requested one by a few
// rounding units: references are always computed from the matrix itself.
Matrix3 hermitian_with_spectrum(RandomSource& random,
                                const std::array<double, 3>& spectrum);

// For each of 0, 1, -1, 1e-300, 1e300, infinity and NaN: the matrix with
// every entry that value, and diag(value, 2 value, 3 value).
std::vector<Matrix3> special_value_matrices();

}  // namespace torvelin_measures

#endif
