// The packed batch forms (torvelin_solve.h, PackedStack): eigh and
// eigvalsh over six component arrays, with the descending order and the
// one-vector output.
//
// Method
//   The arguments are checked once, as the batch forms check theirs (each
//   component one input region).  Then each thread takes its ranges
//   (internal/parallel_ranges.h) and, chunk by chunk, gathers the matrices
//   into a contiguous stack on its own stack (internal/packed_access.h)
//   and hands it to eigh_batch or eigvalsh_batch on one thread, which
//   solve it exactly as they solve any stack: the same lanes, the same
//   scalar route, so the same bits as the assembled (count, 3, 3) stack.
//   The outputs are written where the caller wants them by the batch call
//   itself:
//     descending  w and Q given to the batch call with their element
//                 (column) stride negated from element (column) 2 on, so
//                 that the ascending results land reversed;
//     one vector  Q written into a chunk of its own and the one column
//                 copied out, since a column cannot be addressed as a
//                 stack of matrices.  The decomposition is made and
//                 certified whole: the closed form builds the third
//                 column from the cross product of the first two and the
//                 certificate checks all three residuals and the
//                 orthogonality, so a certificate of one vector would
//                 accept some matrices that eigh sends on to deflation or
//                 QL, and that vector would not be eigh's.
//
// Special cases
//   The failures are counted per chunk and merged in index order: the first
//   failure is the first of the stack, for every chunk size and thread
//   count.
#include "torvelin_solve.h"

#include "internal/argument_regions.h"
#include "internal/packed_access.h"
#include "internal/parallel_ranges.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstring>

namespace torvelin {
namespace {

using Complex = std::complex<double>;
using internal::packed_chunk_matrices;
using internal::Region;
using internal::WidenedElement;

template <class Element>
Region component_region(std::ptrdiff_t count,
                        const PackedStack<const Element>& A, int k)
{
  return {
      A.component[k], sizeof(Element), {{count, A.matrix_stride[k]}}, 1, false};
}

template <class Element>
Region vector_region(std::ptrdiff_t count, const VectorStack<Element>& v,
                     int length)
{
  return {v.data,
          sizeof(Element),
          {{count, v.matrix_stride}, {length, v.element_stride}},
          2,
          true};
}

Region matrix_region(std::ptrdiff_t count, const MatrixStack<Complex>& Q)
{
  return {Q.data,
          sizeof(Complex),
          {{count, Q.matrix_stride}, {3, Q.row_stride}, {3, Q.column_stride}},
          3,
          true};
}

// An empty region for an output that is not written.
Region no_region()
{
  return {nullptr, 1, {{0, 0}}, 1, true};
}

// What the packed functions compute.
enum class Solve { eigenvalues, eigenpairs };

template <class Element>
bool arguments_valid(std::ptrdiff_t count, const PackedStack<const Element>& A,
                     const VectorStack<double>& w,
                     const MatrixStack<Complex>& Q,
                     const VectorStack<Complex>& v,
                     const VectorStack<Status>& status, const Options& options,
                     const PackedOptions& packed, Solve solve, int threads)
{
  if (count < 0 || threads < 0) {
    return false;
  }
  if (A.layout != PackedLayout::upper && A.layout != PackedLayout::lower) {
    return false;
  }
  const bool eigenpairs = solve == Solve::eigenpairs;
  const Eigenvectors vectors = packed.vectors;
  if (eigenpairs && vectors != Eigenvectors::all
      && vectors != Eigenvectors::smallest
      && vectors != Eigenvectors::largest) {
    return false;
  }
  const bool one_vector = eigenpairs && vectors != Eigenvectors::all;
  if ((packed.descending || one_vector) && !options.sort) {
    return false;
  }
  // A method the table has but the function does not accept; a value that
  // is no Method is left to the batch call, which rejects it matrix by
  // matrix, as eigh_batch does.
  const MethodEntry* method = find_method(options.method);
  if (method != nullptr && !(eigenpairs ? method->eigh : method->eigvalsh)) {
    return false;
  }
  if (count == 0) {
    return true;
  }
  for (int k = 0; k < 6; k++) {
    if (A.component[k] == nullptr) {
      return false;
    }
  }
  if (w.data == nullptr || (eigenpairs && !one_vector && Q.data == nullptr)
      || (one_vector && v.data == nullptr)) {
    return false;
  }
  Region regions[] = {
      component_region(count, A, 0),
      component_region(count, A, 1),
      component_region(count, A, 2),
      component_region(count, A, 3),
      component_region(count, A, 4),
      component_region(count, A, 5),
      vector_region(count, w, 3),
      eigenpairs && !one_vector ? matrix_region(count, Q) : no_region(),
      one_vector ? vector_region(count, v, 3) : no_region(),
      status.data != nullptr ? vector_region(count, status, 1) : no_region(),
  };
  return internal::region_fault(regions, internal::Interleaving::allowed)
         == internal::RegionFault::none;
}

template <class Element>
Element* advanced(Element* data, std::ptrdiff_t bytes)
{
  return reinterpret_cast<Element*>(
      const_cast<char*>(reinterpret_cast<const char*>(data)) + bytes);
}

// The eigenvalues of matrices first on, in the order asked: descending
// writes element k at the place of element 2 - k.
VectorStack<double> values_from(const VectorStack<double>& w,
                                std::ptrdiff_t first, bool descending)
{
  VectorStack<double> part(advanced(w.data, first * w.matrix_stride),
                           w.matrix_stride, w.element_stride);
  if (descending) {
    part.data = advanced(part.data, 2 * w.element_stride);
    part.element_stride = -w.element_stride;
  }
  return part;
}

MatrixStack<Complex> vectors_from(const MatrixStack<Complex>& Q,
                                  std::ptrdiff_t first, bool descending)
{
  MatrixStack<Complex> part = Q;
  part.data = advanced(Q.data, first * Q.matrix_stride);
  if (descending) {
    part.data = advanced(part.data, 2 * Q.column_stride);
    part.column_stride = -Q.column_stride;
  }
  return part;
}

VectorStack<Status> statuses_from(const VectorStack<Status>& status,
                                  std::ptrdiff_t first)
{
  if (status.data == nullptr) {
    return status;
  }
  return {advanced(status.data, first * status.matrix_stride),
          status.matrix_stride, status.element_stride};
}

// Column `column` of each of count matrices Complex[count][3][3] into v
// from matrix first on.
void store_columns(const Complex* vectors, std::ptrdiff_t count, int column,
                   const VectorStack<Complex>& v, std::ptrdiff_t first)
{
  char* base = reinterpret_cast<char*>(v.data) + first * v.matrix_stride;
  for (std::ptrdiff_t n = 0; n < count; n++) {
    char* vector = base + n * v.matrix_stride;
    for (int i = 0; i < 3; i++) {
      std::memcpy(vector + i * v.element_stride,
                  &vectors[9 * n + 3 * i + column], sizeof(Complex));
    }
  }
}

// One thread's chunk: the gathered matrices and, for one vector, the
// eigenvectors before their column is picked.  Plain arrays, so that
// making one writes nothing.
template <class Widened>
struct Chunk {
  Widened matrices[9 * packed_chunk_matrices];
  Complex vectors[9 * packed_chunk_matrices];
};

template <class Element>
BatchResult packed_batch(std::ptrdiff_t count,
                         const PackedStack<const Element>& A,
                         const VectorStack<double>& w,
                         const MatrixStack<Complex>& Q,
                         const VectorStack<Complex>& v,
                         const VectorStack<Status>& status,
                         const Options& options, const PackedOptions& packed,
                         Solve solve, int threads)
{
  if (!arguments_valid(count, A, w, Q, v, status, options, packed, solve,
                       threads)) {
    BatchResult rejected;
    rejected.first_status = Status::invalid_argument;
    return rejected;
  }
  using Widened = WidenedElement<Element>;
  const bool one_vector =
      solve == Solve::eigenpairs && packed.vectors != Eigenvectors::all;
  // Ascending order: the smallest eigenvalue's vector is column 0, the
  // largest's column 2.
  const int column = packed.vectors == Eigenvectors::largest ? 2 : 0;
  const auto solve_range = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
    Chunk<Widened> chunk;
    BatchResult gathered;
    for (std::ptrdiff_t first = begin; first < end;
         first += packed_chunk_matrices) {
      const std::ptrdiff_t matrices =
          std::min(packed_chunk_matrices, end - first);
      internal::gather_packed(A, first, matrices, chunk.matrices);
      MatrixStack<const Widened> stack{chunk.matrices};
      stack.triangle = internal::chunk_triangle(A.layout);
      const VectorStack<double> values =
          values_from(w, first, packed.descending);
      const VectorStack<Status> statuses = statuses_from(status, first);
      BatchResult part;
      if (solve == Solve::eigenvalues) {
        part = eigvalsh_batch(matrices, stack, values, statuses, options, 1);
      } else if (!one_vector) {
        part = eigh_batch(matrices, stack, values,
                          vectors_from(Q, first, packed.descending), statuses,
                          options, 1);
      } else {
        part = eigh_batch(matrices, stack, values,
                          MatrixStack<Complex>{chunk.vectors}, statuses,
                          options, 1);
        store_columns(chunk.vectors, matrices, column, v, first);
      }
      if (part.failures > 0 && gathered.failures == 0) {
        gathered.first_failure = first + part.first_failure;
        gathered.first_status = part.first_status;
      }
      gathered.failures += part.failures;
    }
    return gathered;
  };
  return internal::run_in_ranges(count, threads, solve_range);
}

}  // namespace

BatchResult eigh_packed_batch(std::ptrdiff_t count,
                              const PackedStack<const double>& A,
                              VectorStack<double> w, MatrixStack<Complex> Q,
                              VectorStack<Complex> v,
                              VectorStack<Status> status,
                              const Options& options,
                              const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, Q, v, status, options, packed,
                      Solve::eigenpairs, threads);
}

BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const double>& A,
    VectorStack<double> w, VectorStack<Status> status, const Options& options,
    const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, MatrixStack<Complex>{nullptr},
                      VectorStack<Complex>{}, status, options, packed,
                      Solve::eigenvalues, threads);
}

BatchResult eigh_packed_batch(std::ptrdiff_t count,
                              const PackedStack<const Complex>& A,
                              VectorStack<double> w, MatrixStack<Complex> Q,
                              VectorStack<Complex> v,
                              VectorStack<Status> status,
                              const Options& options,
                              const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, Q, v, status, options, packed,
                      Solve::eigenpairs, threads);
}

BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const Complex>& A,
    VectorStack<double> w, VectorStack<Status> status, const Options& options,
    const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, MatrixStack<Complex>{nullptr},
                      VectorStack<Complex>{}, status, options, packed,
                      Solve::eigenvalues, threads);
}

BatchResult eigh_packed_batch(std::ptrdiff_t count,
                              const PackedStack<const float>& A,
                              VectorStack<double> w, MatrixStack<Complex> Q,
                              VectorStack<Complex> v,
                              VectorStack<Status> status,
                              const Options& options,
                              const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, Q, v, status, options, packed,
                      Solve::eigenpairs, threads);
}

BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const float>& A,
    VectorStack<double> w, VectorStack<Status> status, const Options& options,
    const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, MatrixStack<Complex>{nullptr},
                      VectorStack<Complex>{}, status, options, packed,
                      Solve::eigenvalues, threads);
}

BatchResult eigh_packed_batch(std::ptrdiff_t count,
                              const PackedStack<const std::complex<float>>& A,
                              VectorStack<double> w, MatrixStack<Complex> Q,
                              VectorStack<Complex> v,
                              VectorStack<Status> status,
                              const Options& options,
                              const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, Q, v, status, options, packed,
                      Solve::eigenpairs, threads);
}

BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const std::complex<float>>& A,
    VectorStack<double> w, VectorStack<Status> status, const Options& options,
    const PackedOptions& packed, int threads) noexcept
{
  return packed_batch(count, A, w, MatrixStack<Complex>{nullptr},
                      VectorStack<Complex>{}, status, options, packed,
                      Solve::eigenvalues, threads);
}

}  // namespace torvelin
