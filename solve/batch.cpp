// The batch forms: the per-matrix functions over strided stacks, on one or
// several threads.
//
// Each matrix's upper triangle (or its lower one, mirrored into the upper)
// is loaded (internal/stack_access.h) into a local matrix, solved into
// local outputs by the per-matrix function and stored through the output
// strides, so a batch call gives exactly the bits of the per-matrix calls.
// Stacks laid out as the per-matrix arrays are read (and eigenvectors
// written) in place, and the raw methods call their routine directly
// (internal/raw_methods.h), with the same bits.  The stack is
// cut into one contiguous range per thread, in index order; each thread
// touches only the outputs of its own range.
#include "torvelin_solve.h"

#include "internal/accurate_batch.h"
#include "internal/argument_regions.h"
#include "internal/matrix_scaling.h"
#include "internal/parallel_ranges.h"
#include "internal/raw_methods.h"
#include "internal/stack_access.h"

#include <complex>
#include <cstring>
#include <type_traits>

namespace torvelin {
namespace {

using Complex = std::complex<double>;
using internal::load_matrix;
using internal::store_matrix;
using internal::store_vector;

// The regions of bytes the arguments occupy (internal/argument_regions.h):
// the input's whole matrices, every element of each output.
template <class Element>
internal::Region input_region(std::ptrdiff_t count,
                              const MatrixStack<const Element>& A)
{
  return {A.data,
          sizeof(Element),
          {{count, A.matrix_stride}, {3, A.row_stride}, {3, A.column_stride}},
          3,
          false};
}

internal::Region output_region(std::ptrdiff_t count,
                               const MatrixStack<Complex>& Q)
{
  return {Q.data,
          sizeof(Complex),
          {{count, Q.matrix_stride}, {3, Q.row_stride}, {3, Q.column_stride}},
          3,
          true};
}

template <class Element>
internal::Region output_region(std::ptrdiff_t count, int length,
                               const VectorStack<Element>& v)
{
  return {v.data,
          sizeof(Element),
          {{count, v.matrix_stride}, {length, v.element_stride}},
          2,
          true};
}

// The statuses are optional: data null means none, an empty region.
internal::Region status_region(std::ptrdiff_t count,
                               const VectorStack<Status>& status)
{
  return output_region(status.data != nullptr ? count : 0, 1, status);
}

// Whether the batch may read and write its arguments: each one given (a
// null base is allowed only for an empty region, which is how the absent
// statuses come), none outside the address space, and no output whose
// elements share bytes or whose byte range meets the input's or another
// output's, unless the two are fields of one array of records (one matrix
// stride, each matrix's bytes between two of the other's).  Nothing is
// looked at for count 0.
template <int Count>
bool regions_usable(std::ptrdiff_t count, internal::Region (&regions)[Count])
{
  if (count <= 0) {
    return true;
  }
  for (const internal::Region& region : regions) {
    if (region.base == nullptr && region.dimensions[0].extent != 0) {
      return false;
    }
  }
  return internal::region_fault(regions, internal::Interleaving::allowed)
         == internal::RegionFault::none;
}

bool arguments_valid(std::ptrdiff_t count, bool valid_arguments, int threads)
{
  return count >= 0 && threads >= 0 && valid_arguments;
}

BatchResult rejected()
{
  BatchResult result;
  result.first_status = Status::invalid_argument;
  return result;
}

// Runs solve(n) -> Status for n in [0, count) and gathers the failures;
// status, if given, receives every matrix's status.
template <class Solve>
BatchResult run(std::ptrdiff_t count, const VectorStack<Status>& status,
                int threads, const Solve& solve)
{
  return internal::run_in_ranges(
      count, threads,
      [status, &solve](std::ptrdiff_t begin, std::ptrdiff_t end) {
        BatchResult part;
        for (std::ptrdiff_t n = begin; n < end; n++) {
          const Status outcome = solve(n);
          if (status.data != nullptr) {
            store_vector(status, n, &outcome, 1);
          }
          if (outcome != Status::ok) {
            if (part.failures++ == 0) {
              part.first_failure = n;
              part.first_status = outcome;
            }
          }
        }
        return part;
      });
}

// Checks the arguments and runs solve(n, A) -> Status on each matrix n of
// the stack, loaded into A.  valid_arguments: the options and the regions
// of the arguments, as the caller checked them.
template <class Element, class Solve>
BatchResult solve_stack(std::ptrdiff_t count,
                        const MatrixStack<const Element>& A,
                        const VectorStack<Status>& status, bool valid_arguments,
                        int threads, const Solve& solve)
{
  if (!arguments_valid(count, valid_arguments, threads)) {
    return rejected();
  }
  // One loop per way of reading the stack; the stack by value, so that
  // the loop keeps its fields in registers.
  const auto run_reading = [&](auto read) {
    return run(count, status, threads, [A, &solve](std::ptrdiff_t n) {
      internal::MatrixStorage storage;
      return solve(
          n, internal::readable_matrix<decltype(read)::value>(A, n, storage));
    });
  };
  using internal::StackRead;
  switch (internal::stack_read(A)) {
  case StackRead::in_place:
    return run_reading(
        std::integral_constant<StackRead, StackRead::in_place>());
  case StackRead::upper_rows:
    return run_reading(
        std::integral_constant<StackRead, StackRead::upper_rows>());
  case StackRead::lower_rows:
    return run_reading(
        std::integral_constant<StackRead, StackRead::lower_rows>());
  case StackRead::strided:
    break;
  }
  return run_reading(std::integral_constant<StackRead, StackRead::strided>());
}

// eigh_stack's per-matrix work with solve(A, w, Q) -> Status: the
// eigenvectors written in place where Q's layout allows, else stored.
template <class Element, class Solve>
BatchResult solve_eigenproblems(std::ptrdiff_t count,
                                const MatrixStack<const Element>& A,
                                const VectorStack<double>& w,
                                const MatrixStack<Complex>& Q,
                                const VectorStack<Status>& status,
                                bool valid_arguments, int threads,
                                const Solve& solve)
{
  const bool vectors_in_place = internal::in_place(Q);
  return solve_stack(count, A, status, valid_arguments, threads,
                     [&solve, w, Q, vectors_in_place](
                         std::ptrdiff_t n, const Complex(*matrix)[3]) {
                       double values[3];
                       Status outcome;
                       if (vectors_in_place) {
                         outcome =
                             solve(matrix, values, internal::matrix_at(Q, n));
                       } else {
                         internal::MatrixStorage vectors;
                         outcome = solve(matrix, values, vectors.matrix());
                         store_matrix(Q, n, vectors.matrix());
                       }
                       store_vector(w, n, values, 3);
                       return outcome;
                     });
}

template <class Element>
BatchResult eigh_stack(std::ptrdiff_t count,
                       const MatrixStack<const Element>& A,
                       const VectorStack<double>& w,
                       const MatrixStack<Complex>& Q,
                       const VectorStack<Status>& status,
                       const Options& options, int threads)
{
  // A method the table has but eigh does not accept is rejected here,
  // before anything is written; a value that is no Method is left to eigh,
  // which rejects it matrix by matrix (NaN outputs, invalid_argument).
  const MethodEntry* method = find_method(options.method);
  internal::Region regions[] = {
      input_region(count, A), output_region(count, 3, w),
      output_region(count, Q), status_region(count, status)};
  const bool valid_arguments =
      (method == nullptr || method->eigh) && regions_usable(count, regions);
  if (options.method == Method::accurate
      && arguments_valid(count, valid_arguments, threads)) {
    return internal::accurate_batch(count, A, w, Q, status, options, threads);
  }
  const internal::DirectRange range = internal::direct_range(options);
  const auto solve_each = [&](const auto& solve) {
    return solve_eigenproblems(count, A, w, Q, status, valid_arguments, threads,
                               solve);
  };
  switch (options.method) {
  case Method::hybrid:
    return solve_each([options, range](const Complex(*matrix)[3],
                                       double* values, Complex(*vectors)[3]) {
      return internal::raw_eigh<Method::hybrid>(matrix, values, vectors,
                                                options, range);
    });
  case Method::ql:
    return solve_each([options, range](const Complex(*matrix)[3],
                                       double* values, Complex(*vectors)[3]) {
      return internal::raw_eigh<Method::ql>(matrix, values, vectors, options,
                                            range);
    });
  default:
    return solve_each(
        [&](const Complex(*matrix)[3], double* values, Complex(*vectors)[3]) {
          return eigh(matrix, values, vectors, options);
        });
  }
}

template <class Element>
BatchResult eigvalsh_stack(std::ptrdiff_t count,
                           const MatrixStack<const Element>& A,
                           const VectorStack<double>& w,
                           const VectorStack<Status>& status,
                           const Options& options, int threads)
{
  internal::Region regions[] = {input_region(count, A),
                                output_region(count, 3, w),
                                status_region(count, status)};
  const bool valid_arguments = regions_usable(count, regions);
  if (options.method == Method::accurate
      && arguments_valid(count, valid_arguments, threads)) {
    return internal::accurate_batch(count, A, w, MatrixStack<Complex>{nullptr},
                                    status, options, threads);
  }
  const internal::DirectRange range = internal::direct_range(options);
  const auto solve_each = [&](const auto& solve) {
    return solve_stack(
        count, A, status, valid_arguments, threads,
        [&solve, w](std::ptrdiff_t n, const Complex(*matrix)[3]) {
          double values[3];
          const Status outcome = solve(matrix, values);
          store_vector(w, n, values, 3);
          return outcome;
        });
  };
  switch (options.method) {
  case Method::analytic:
    return solve_each(
        [options, range](const Complex(*matrix)[3], double* values) {
          return internal::raw_eigvalsh<Method::analytic>(matrix, values,
                                                          options, range);
        });
  case Method::hybrid:
    return solve_each(
        [options, range](const Complex(*matrix)[3], double* values) {
          return internal::raw_eigvalsh<Method::hybrid>(matrix, values, options,
                                                        range);
        });
  case Method::ql:
    return solve_each([options, range](const Complex(*matrix)[3],
                                       double* values) {
      return internal::raw_eigvalsh<Method::ql>(matrix, values, options, range);
    });
  default:
    return solve_each([&options](const Complex(*matrix)[3], double* values) {
      return eigvalsh(matrix, values, options);
    });
  }
}

template <class Element>
BatchResult tridiagonalize_stack(std::ptrdiff_t count,
                                 const MatrixStack<const Element>& A,
                                 const VectorStack<double>& d,
                                 const VectorStack<double>& e,
                                 const MatrixStack<Complex>& Q,
                                 const VectorStack<Status>& status,
                                 const Options& options, int threads)
{
  internal::Region regions[] = {
      input_region(count, A), output_region(count, 3, d),
      output_region(count, 2, e), output_region(count, Q),
      status_region(count, status)};
  const bool valid_arguments = regions_usable(count, regions);
  return solve_stack(count, A, status, valid_arguments, threads,
                     [&](std::ptrdiff_t n, const Complex(*matrix)[3]) {
                       double diagonal[3];
                       double off_diagonal[2];
                       internal::MatrixStorage transform;
                       const Status outcome =
                           tridiagonalize(matrix, diagonal, off_diagonal,
                                          transform.matrix(), options);
                       store_vector(d, n, diagonal, 3);
                       store_vector(e, n, off_diagonal, 2);
                       store_matrix(Q, n, transform.matrix());
                       return outcome;
                     });
}

VectorStack<double> contiguous_rows(double* data, int length)
{
  return {data, static_cast<std::ptrdiff_t>(length * sizeof(double)),
          sizeof(double)};
}

VectorStack<Status> contiguous_statuses(Status* data)
{
  return {data, sizeof(Status), sizeof(Status)};
}

}  // namespace

BatchResult eigh_batch(std::ptrdiff_t count, MatrixStack<const Complex> A,
                       VectorStack<double> w, MatrixStack<Complex> Q,
                       VectorStack<Status> status, const Options& options,
                       int threads) noexcept
{
  return eigh_stack(count, A, w, Q, status, options, threads);
}

BatchResult eigh_batch(std::ptrdiff_t count, MatrixStack<const double> A,
                       VectorStack<double> w, MatrixStack<Complex> Q,
                       VectorStack<Status> status, const Options& options,
                       int threads) noexcept
{
  return eigh_stack(count, A, w, Q, status, options, threads);
}

BatchResult eigvalsh_batch(std::ptrdiff_t count, MatrixStack<const Complex> A,
                           VectorStack<double> w, VectorStack<Status> status,
                           const Options& options, int threads) noexcept
{
  return eigvalsh_stack(count, A, w, status, options, threads);
}

BatchResult eigvalsh_batch(std::ptrdiff_t count, MatrixStack<const double> A,
                           VectorStack<double> w, VectorStack<Status> status,
                           const Options& options, int threads) noexcept
{
  return eigvalsh_stack(count, A, w, status, options, threads);
}

BatchResult tridiagonalize_batch(std::ptrdiff_t count,
                                 MatrixStack<const Complex> A,
                                 VectorStack<double> d, VectorStack<double> e,
                                 MatrixStack<Complex> Q,
                                 VectorStack<Status> status,
                                 const Options& options, int threads) noexcept
{
  return tridiagonalize_stack(count, A, d, e, Q, status, options, threads);
}

BatchResult tridiagonalize_batch(std::ptrdiff_t count,
                                 MatrixStack<const double> A,
                                 VectorStack<double> d, VectorStack<double> e,
                                 MatrixStack<Complex> Q,
                                 VectorStack<Status> status,
                                 const Options& options, int threads) noexcept
{
  return tridiagonalize_stack(count, A, d, e, Q, status, options, threads);
}

BatchResult eigh_batch(std::ptrdiff_t count, const Complex (*A)[3][3],
                       double (*w)[3], Complex (*Q)[3][3], Status* status,
                       const Options& options, int threads) noexcept
{
  return eigh_stack(
      count, MatrixStack<const Complex>{reinterpret_cast<const Complex*>(A)},
      contiguous_rows(reinterpret_cast<double*>(w), 3),
      MatrixStack<Complex>{reinterpret_cast<Complex*>(Q)},
      contiguous_statuses(status), options, threads);
}

BatchResult eigvalsh_batch(std::ptrdiff_t count, const Complex (*A)[3][3],
                           double (*w)[3], Status* status,
                           const Options& options, int threads) noexcept
{
  return eigvalsh_stack(
      count, MatrixStack<const Complex>{reinterpret_cast<const Complex*>(A)},
      contiguous_rows(reinterpret_cast<double*>(w), 3),
      contiguous_statuses(status), options, threads);
}

BatchResult tridiagonalize_batch(std::ptrdiff_t count, const Complex (*A)[3][3],
                                 double (*d)[3], double (*e)[2],
                                 Complex (*Q)[3][3], Status* status,
                                 const Options& options, int threads) noexcept
{
  return tridiagonalize_stack(
      count, MatrixStack<const Complex>{reinterpret_cast<const Complex*>(A)},
      contiguous_rows(reinterpret_cast<double*>(d), 3),
      contiguous_rows(reinterpret_cast<double*>(e), 2),
      MatrixStack<Complex>{reinterpret_cast<Complex*>(Q)},
      contiguous_statuses(status), options, threads);
}

}  // namespace torvelin
