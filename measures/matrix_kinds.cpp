#include "matrix_kinds.h"

#include <cmath>

namespace torvelin_measures {
namespace {

void store(const Matrix3& matrix, Complex A[3][3])
{
  std::memcpy(A, matrix.a, sizeof matrix.a);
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
    Matrix3 matrix = scaled(H, std::pow(10.0, -random.uniform(1.0, 9.0)));
    for (int i = 0; i < 3; i++) {
      matrix[i][i] += c;
    }
    store(matrix, A);
    return;
  }
  case MatrixKind::close_pair: {
    const double gap = std::pow(10.0, -random.uniform(1.0, 12.0));
    const std::array<double, 3> spectrum = {1.0, 1.0 + gap,
                                            random.uniform(-2.0, 2.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::repeated: {
    const double a = random.uniform(-1.0, 1.0);
    const std::array<double, 3> spectrum = {a, a, random.uniform(-1.0, 1.0)};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::graded: {
    const std::array<double, 3> spectrum = {1.0, 1e-4, 1e-8};
    store(hermitian_with_spectrum(random, spectrum), A);
    return;
  }
  case MatrixKind::wide_scale: {
    const Matrix3 H = uniform_hermitian(random);
    store(scaled(H, std::pow(10.0, random.uniform(-300.0, 300.0))), A);
    return;
  }
  case MatrixKind::near_overflow:
    store(scaled(uniform_hermitian(random), 0x1p1020), A);
    return;
  case MatrixKind::near_underflow:
    store(scaled(uniform_hermitian(random), 0x1p-1060), A);
    return;
  }
}

}  // namespace torvelin_measures
