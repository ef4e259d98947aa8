#include "matrix_kinds.h"

#include <cmath>

namespace torvelin_measures {
namespace {

using Complex = std::complex<double>;

void uniform_matrix(RandomBits& random, bool complex_entries, Complex A[3][3])
{
  for (int i = 0; i < 3; i++) {
    A[i][i] = Complex(random.uniform(-1.0, 1.0), 0.0);
    for (int j = i + 1; j < 3; j++) {
      const double re = random.uniform(-1.0, 1.0);
      const double im = complex_entries ? random.uniform(-1.0, 1.0) : 0.0;
      A[i][j] = Complex(re, im);
      A[j][i] = std::conj(A[i][j]);
    }
  }
}

// A random unitary matrix: Gram-Schmidt on three random complex vectors.
void random_unitary(RandomBits& random, Complex U[3][3])
{
  for (int k = 0; k < 3; k++) {
    for (;;) {
      Complex v[3];
      for (int i = 0; i < 3; i++) {
        v[i] = Complex(random.uniform(-1.0, 1.0), random.uniform(-1.0, 1.0));
      }
      for (int pass = 0; pass < 2; pass++) {  // twice is enough (Kahan)
        for (int j = 0; j < k; j++) {
          Complex projection = 0.0;
          for (int i = 0; i < 3; i++) {
            projection += std::conj(U[i][j]) * v[i];
          }
          for (int i = 0; i < 3; i++) {
            v[i] -= projection * U[i][j];
          }
        }
      }
      const double length = std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2]));
      if (length > 0.1) {
        for (int i = 0; i < 3; i++) {
          U[i][k] = v[i] / length;
        }
        break;
      }
    }
  }
}

void with_spectrum(RandomBits& random, const double spectrum[3], Complex A[3][3])
{
  Complex U[3][3];
  random_unitary(random, U);
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      Complex entry = 0.0;
      for (int k = 0; k < 3; k++) {
        entry += U[i][k] * spectrum[k] * std::conj(U[j][k]);
      }
      A[i][j] = i == j ? Complex(entry.real(), 0.0) : entry;
      A[j][i] = std::conj(A[i][j]);
    }
  }
}

void scale(Complex A[3][3], double factor)
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      A[i][j] *= factor;
    }
  }
}

}  // namespace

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
  case MatrixKind::graded:
    return "graded 1, 1e-4, 1e-8";
  case MatrixKind::wide_scale:
    return "wide scale 1e-300..1e300";
  case MatrixKind::near_overflow:
    return "near overflow (2^1020)";
  case MatrixKind::near_underflow:
    return "near underflow (2^-1060)";
  }
  return "";
}

std::uint64_t RandomBits::next()
{
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double RandomBits::uniform(double low, double high)
{
  return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1p-53);
}

void make_matrix(MatrixKind kind, RandomBits& random, Complex A[3][3])
{
  switch (kind) {
  case MatrixKind::uniform_complex:
  case MatrixKind::uniform_real:
    uniform_matrix(random, kind == MatrixKind::uniform_complex, A);
    return;
  case MatrixKind::near_isotropic_complex:
  case MatrixKind::near_isotropic_real: {
    uniform_matrix(random, kind == MatrixKind::near_isotropic_complex, A);
    const double c = random.uniform(-1.0, 1.0) < 0.0 ? -1.0 : 1.0;
    scale(A, std::pow(10.0, -random.uniform(1.0, 9.0)));
    for (int i = 0; i < 3; i++) {
      A[i][i] += c;
    }
    return;
  }
  case MatrixKind::close_pair: {
    const double gap = std::pow(10.0, -random.uniform(1.0, 12.0));
    const double spectrum[3] = {1.0, 1.0 + gap, random.uniform(-2.0, 2.0)};
    with_spectrum(random, spectrum, A);
    return;
  }
  case MatrixKind::repeated: {
    const double a = random.uniform(-1.0, 1.0);
    const double spectrum[3] = {a, a, random.uniform(-1.0, 1.0)};
    with_spectrum(random, spectrum, A);
    return;
  }
  case MatrixKind::graded: {
    const double spectrum[3] = {1.0, 1e-4, 1e-8};
    with_spectrum(random, spectrum, A);
    return;
  }
  case MatrixKind::wide_scale:
    uniform_matrix(random, true, A);
    scale(A, std::pow(10.0, random.uniform(-300.0, 300.0)));
    return;
  case MatrixKind::near_overflow:
    uniform_matrix(random, true, A);
    scale(A, 0x1p1020);
    return;
  case MatrixKind::near_underflow:
    uniform_matrix(random, true, A);
    scale(A, 0x1p-1060);
    return;
  }
}

}  // namespace torvelin_measures
