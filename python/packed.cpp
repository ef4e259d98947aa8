// torvelin._solve_packed: libTorvelinSolve's eigh_packed_batch and
// eigvalsh_packed_batch over six NumPy arrays of one shape, read where they
// lie, for torvelin.eigh_packed and eigvalsh_packed (torvelin/_packed.py,
// which checks the arguments and allocates the outputs).
//
// Method
//   The components' axes are merged where every component allows it (an
//   axis whose stride is the next one's stride times its length, in each
//   of the six), so that a C- or F-ordered field, or a slice of one along
//   its first axes, becomes one row of matrices; other slices become rows
//   of their innermost axes.  The outputs are new C-contiguous arrays, so
//   matrix n of the C order is output n.  The rows are cut into the
//   layer's thread ranges (internal/parallel_ranges.h); each thread hands
//   its pieces of rows to the layer on one thread.  Where an output has
//   another element type than the layer's (float32 eigenvalues, real or
//   single-precision eigenvectors), the layer writes 128 matrices at a time
//   into the thread's work buffers and the thread rounds them into the
//   output: a buffer of about 40 KiB per thread, whatever the count, so that
//   single-precision fields need no double-precision copy of themselves or
//   of their results.
//
// Special cases
//   The failures of every piece are merged in index order: the first
//   failure is the first in C order of the batch shape, for every thread
//   count.
#include "packed.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/parallel_ranges.h"
#include "torvelin_solve.h"

namespace py = pybind11;

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::Eigenvectors;
using torvelin::MatrixStack;
using torvelin::PackedLayout;
using torvelin::PackedOptions;
using torvelin::PackedStack;
using torvelin::Status;
using torvelin::VectorStack;

// The matrices the layer writes into the work buffers at a time.
constexpr std::ptrdiff_t block_matrices = 128;

// The components as rows: the merged axes, outermost first, with each
// component's stride; the last is the row.
struct Rows {
  std::vector<std::ptrdiff_t> lengths;
  std::vector<std::array<std::ptrdiff_t, 6>> strides;
  const char* bases[6];
  std::ptrdiff_t count = 1;

  std::ptrdiff_t row_length() const
  {
    return lengths.empty() ? 1 : lengths.back();
  }

  // Component k of matrix n (C order of the merged axes).
  const char* address(int k, std::ptrdiff_t n) const
  {
    const char* address = bases[k];
    for (std::size_t axis = lengths.size(); axis-- > 0;) {
      address += (n % lengths[axis]) * strides[axis][k];
      n /= lengths[axis];
    }
    return address;
  }
};

Rows rows_of(const std::vector<py::array>& components)
{
  Rows rows;
  const py::array& first = components[0];
  for (int k = 0; k < 6; k++) {
    rows.bases[k] = static_cast<const char*>(components[k].data());
  }
  for (py::ssize_t axis = 0; axis < first.ndim(); axis++) {
    const std::ptrdiff_t length = first.shape(axis);
    rows.count *= length;
    if (length == 1) {
      continue;
    }
    std::array<std::ptrdiff_t, 6> strides;
    for (int k = 0; k < 6; k++) {
      strides[k] = components[k].strides(axis);
    }
    bool merges = !rows.lengths.empty();
    for (int k = 0; k < 6 && merges; k++) {
      merges = rows.strides.back()[k] == strides[k] * length;
    }
    if (merges) {
      rows.lengths.back() *= length;
      rows.strides.back() = strides;
    } else {
      rows.lengths.push_back(length);
      rows.strides.push_back(strides);
    }
  }
  return rows;
}

// What the call computes, and where the outputs go.
struct Request {
  bool lower = false;
  bool vectors = false;  // eigh_packed; else eigvalsh_packed
  Eigenvectors which = Eigenvectors::all;
  PackedOptions packed;
  char* values = nullptr;
  bool values_double = true;  // float64, else float32
  char* vectors_out = nullptr;
  // The eigenvectors' dtype: complex128, complex64, float64 or float32.
  bool vectors_complex = true;
  bool vectors_double = true;
  char* statuses = nullptr;
};

// One thread's work buffers.
struct WorkBuffers {
  double values[3 * block_matrices];
  Complex vectors[9 * block_matrices];
};

template <class Target>
void round_into(char* output, const double* values, std::ptrdiff_t count)
{
  for (std::ptrdiff_t k = 0; k < count; k++) {
    const Target rounded = static_cast<Target>(values[k]);
    std::memcpy(output + k * sizeof(Target), &rounded, sizeof rounded);
  }
}

// count complex entries into the eigenvectors' dtype.
void convert_vectors(char* output, const Complex* entries, std::ptrdiff_t count,
                     const Request& request)
{
  for (std::ptrdiff_t k = 0; k < count; k++) {
    const Complex& entry = entries[k];
    if (request.vectors_complex) {  // complex64
      const float parts[2] = {static_cast<float>(entry.real()),
                              static_cast<float>(entry.imag())};
      std::memcpy(output + k * sizeof parts, parts, sizeof parts);
    } else if (request.vectors_double) {
      const double real = entry.real();
      std::memcpy(output + k * sizeof real, &real, sizeof real);
    } else {
      const float real = static_cast<float>(entry.real());
      std::memcpy(output + k * sizeof real, &real, sizeof real);
    }
  }
}

// Matrices [n, n + count) of one row, component k of the first at
// first[k] with the row's strides: through the layer on this thread.
template <class Element>
BatchResult solve_piece(const Request& request, const char* const first[6],
                        const std::array<std::ptrdiff_t, 6>& strides,
                        std::ptrdiff_t n, std::ptrdiff_t count,
                        WorkBuffers& work)
{
  PackedStack<const Element> stack;
  for (int k = 0; k < 6; k++) {
    stack.component[k] = reinterpret_cast<const Element*>(first[k]);
    stack.matrix_stride[k] = strides[k];
  }
  stack.layout = request.lower ? PackedLayout::lower : PackedLayout::upper;
  const bool one_vector = request.which != Eigenvectors::all;
  const std::ptrdiff_t entries = one_vector ? 3 : 9;
  const bool values_direct = request.values_double;
  const bool vectors_direct = request.vectors_complex && request.vectors_double;

  const VectorStack<double> w =
      values_direct ? VectorStack<double>(
          reinterpret_cast<double*>(request.values) + 3 * n, 3 * sizeof(double))
                    : VectorStack<double>(work.values, 3 * sizeof(double));
  Complex* vectors =
      !request.vectors
          ? nullptr
          : (vectors_direct
                 ? reinterpret_cast<Complex*>(request.vectors_out) + entries * n
                 : work.vectors);
  const VectorStack<Status> status =
      request.statuses != nullptr ? VectorStack<Status>(
          reinterpret_cast<Status*>(request.statuses) + n, sizeof(Status))
                                  : VectorStack<Status>();
  torvelin::Options options;
  BatchResult result;
  if (!request.vectors) {
    result = torvelin::eigvalsh_packed_batch(count, stack, w, status, options,
                                             request.packed, 1);
  } else if (one_vector) {
    result = torvelin::eigh_packed_batch(
        count, stack, w, MatrixStack<Complex>{nullptr},
        VectorStack<Complex>(vectors, 3 * sizeof(Complex)), status, options,
        request.packed, 1);
  } else {
    result = torvelin::eigh_packed_batch(count, stack, w,
                                         MatrixStack<Complex>{vectors}, {},
                                         status, options, request.packed, 1);
  }
  if (!values_direct) {
    round_into<float>(request.values + 3 * n * sizeof(float), work.values,
                      3 * count);
  }
  if (request.vectors && !vectors_direct) {
    const std::ptrdiff_t size =
        (request.vectors_complex ? 2 : 1) * (request.vectors_double ? 8 : 4);
    convert_vectors(request.vectors_out + entries * n * size, work.vectors,
                    entries * count, request);
  }
  return result;
}

template <class Element>
BatchResult solve_rows(const Rows& rows, const Request& request, int threads,
                       std::atomic<bool>& rejected)
{
  const std::ptrdiff_t length = rows.row_length();
  const std::array<std::ptrdiff_t, 6> row_strides =
      rows.strides.empty() ? std::array<std::ptrdiff_t, 6>{}
                           : rows.strides.back();
  const bool converted =
      !request.values_double
      || (request.vectors
          && !(request.vectors_complex && request.vectors_double));
  const auto solve_range = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
    WorkBuffers work;
    BatchResult gathered;
    for (std::ptrdiff_t n = begin; n < end;) {
      const std::ptrdiff_t in_row = n % length;
      const std::ptrdiff_t limit = std::min(end - n, length - in_row);
      const std::ptrdiff_t piece =
          converted ? std::min(limit, block_matrices) : limit;
      const char* first[6];
      for (int k = 0; k < 6; k++) {
        first[k] = rows.address(k, n);
      }
      const BatchResult part =
          solve_piece<Element>(request, first, row_strides, n, piece, work);
      if (part.failures == 0 && part.first_status == Status::invalid_argument) {
        rejected.store(true, std::memory_order_relaxed);
        return gathered;
      }
      if (part.failures > 0 && gathered.failures == 0) {
        gathered.first_failure = n + part.first_failure;
        gathered.first_status = part.first_status;
      }
      gathered.failures += part.failures;
      n += piece;
    }
    return gathered;
  };
  return torvelin::internal::run_in_ranges(rows.count, threads, solve_range);
}

char* writable_data(const py::object& array)
{
  if (array.is_none()) {
    return nullptr;
  }
  return static_cast<char*>(
      py::reinterpret_borrow<py::array>(array).mutable_data());
}

// The kernel of torvelin/_packed.py; see there for the arguments, which it
// checks.  Returns (failures, first_failure, first_status).
py::tuple solve_packed(const py::tuple& given, bool lower,
                       const py::array& values, const py::object& vectors,
                       const py::object& statuses, int which, bool descending,
                       int threads)
{
  if (given.size() != 6) {
    throw std::logic_error("_solve_packed: six components expected");
  }
  std::vector<py::array> components;
  for (const py::handle component : given) {
    if (!py::isinstance<py::array>(component)) {
      throw py::type_error("_solve_packed: the components must be arrays");
    }
    components.push_back(py::reinterpret_borrow<py::array>(component));
  }
  Request request;
  request.lower = lower;
  request.vectors = !vectors.is_none();
  request.which = static_cast<Eigenvectors>(which);
  request.packed.descending = descending;
  request.packed.vectors = request.which;
  request.values = writable_data(values);
  request.values_double = values.itemsize() == 8;
  request.vectors_out = writable_data(vectors);
  if (request.vectors) {
    const py::dtype dtype = py::reinterpret_borrow<py::array>(vectors).dtype();
    request.vectors_complex = dtype.kind() == 'c';
    request.vectors_double =
        dtype.itemsize() == (request.vectors_complex ? 16 : 8);
  }
  request.statuses = writable_data(statuses);
  const Rows rows = rows_of(components);
  const py::dtype dtype = components[0].dtype();
  const bool is_complex = dtype.kind() == 'c';
  const bool single = dtype.itemsize() == (is_complex ? 8 : 4);
  std::atomic<bool> rejected{false};
  BatchResult result;
  {
    py::gil_scoped_release release;
    if (is_complex) {
      result = single ? solve_rows<std::complex<float>>(rows, request, threads,
                                                        rejected)
                      : solve_rows<Complex>(rows, request, threads, rejected);
    } else {
      result = single ? solve_rows<float>(rows, request, threads, rejected)
                      : solve_rows<double>(rows, request, threads, rejected);
    }
  }
  if (rejected.load()) {
    throw std::logic_error("_solve_packed: the solver rejected its arguments");
  }
  return py::make_tuple(result.failures, result.first_failure,
                        static_cast<int>(result.first_status));
}

}  // namespace

void add_packed_functions(py::module_& module)
{
  module.def(
      "_solve_packed", &solve_packed, py::arg("components"), py::arg("lower"),
      py::arg("values"), py::arg("vectors"), py::arg("statuses"),
      py::arg("which"), py::arg("descending"), py::arg("threads"),
      "_solve_packed(components, lower, values, vectors, statuses, which,\n"
      "              descending, threads)\n\n"
      "The kernel of torvelin.eigh_packed and eigvalsh_packed (not part of\n"
      "the interface): six arrays of one shape and native dtype, the new\n"
      "C-contiguous outputs, which = 0, 1 or 2 (all, smallest, largest).\n"
      "Returns (failures, first_failure, first_status).");
}
