// The Python module torvelin: libTorvelinSolve's batch forms over NumPy
// arrays of 3x3 Hermitian matrices, following numpy.linalg's conventions.
//
// The module only adapts arrays: it reads the input where it lies (as one
// stack of shape (count, 3, 3) with the array's strides), allocates the
// outputs or checks the caller's out= arrays, and hands both, with their
// strides, to torvelin::eigh_batch, eigvalsh_batch or
// tridiagonalize_batch with the GIL released.  Scaling, the methods, the
// order, the statuses and the threads are the layer's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "torvelin_solve.h"

namespace py = pybind11;

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::VectorStack;

// The codes a status array holds, in order (the layer's values 0 to 4).
constexpr Status array_statuses[] = {
    Status::ok, Status::non_finite_input, Status::iteration_limit,
    Status::non_finite_result, Status::inaccurate};

std::string text(const py::handle object)
{
  return py::str(object).cast<std::string>();
}

std::string representation(const py::handle object)
{
  return py::repr(object).cast<std::string>();
}

// The value as an error message shows it: its repr when short, else its type.
std::string described(const py::handle value)
{
  const std::string shown = representation(value);
  if (shown.size() <= 40 && !py::isinstance<py::array>(value)) {
    return shown;
  }
  return "an object of type "
         + text(py::type::handle_of(value).attr("__qualname__"));
}

// The input: the matrices as one stack of shape (count, 3, 3), complex128 or
// float64, and the batch shape the outputs take.
struct InputMatrices {
  py::array given;  // numpy.asarray(a), which out= arrays must not overlap
  py::array stack;
  bool is_complex = false;
  std::vector<py::ssize_t> batch_shape;
  std::ptrdiff_t count = 1;
};

// Complex128 and float64 arrays are read in place whatever their strides;
// other integer, real and complex types are converted first when NumPy calls
// the conversion safe (so float128, strings, objects and booleans are not;
// int64 and uint64 beyond 2**53 are rounded, as NumPy rounds them).
py::array checked_values(const std::string& function, py::array array)
{
  if (py::isinstance<py::array_t<Complex>>(array)
      || py::isinstance<py::array_t<double>>(array)) {
    return array;
  }
  const py::module_ numpy = py::module_::import("numpy");
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  const char* target = kind == 'c' ? "complex128" : "float64";
  const bool numeric = kind == 'i' || kind == 'u' || kind == 'f' || kind == 'c';
  if (!numeric || !numpy.attr("can_cast")(dtype, target, "safe").cast<bool>()) {
    throw py::type_error(function + ": expected an array of complex128 or float64 values "
                         "(or of a type that converts to them without loss), got dtype "
                         + text(dtype));
  }
  return array.attr("astype")(target);
}

InputMatrices read_input(const std::string& function, const py::handle a)
{
  InputMatrices input;
  input.given = py::module_::import("numpy").attr("asarray")(a);
  const py::array array = checked_values(function, input.given);
  const py::ssize_t axes = array.ndim();
  if (axes < 2 || array.shape(axes - 2) != 3 || array.shape(axes - 1) != 3) {
    throw py::value_error(
        function + ": expected an array of shape (..., 3, 3), got shape "
        + text(array.attr("shape")));
  }
  for (py::ssize_t axis = 0; axis < axes - 2; axis++) {
    input.batch_shape.push_back(array.shape(axis));
    input.count *= array.shape(axis);
  }
  // A view when the batch axes can be walked with one stride (one batch axis
  // or none, or axes that are contiguous with one another), a copy otherwise.
  input.stack = array.attr("reshape")(-1, 3, 3);
  input.is_complex = array.dtype().kind() == 'c';
  return input;
}

template <class Element>
MatrixStack<const Element> input_stack(const py::array& stack)
{
  return {static_cast<const Element*>(stack.data()), stack.strides(0),
          stack.strides(1), stack.strides(2)};
}

std::vector<py::ssize_t> with_trailing(
    std::vector<py::ssize_t> shape, std::initializer_list<py::ssize_t> trailing)
{
  shape.insert(shape.end(), trailing);
  return shape;
}

// What one output must be: its name, dtype and shape.
struct OutputShape {
  const char* name;
  py::dtype dtype;
  std::vector<py::ssize_t> shape;
};

std::string shape_text(const std::vector<py::ssize_t>& shape)
{
  return text(py::tuple(py::cast(shape)));
}

// The out= arrays, checked as NumPy checks its own: a tuple of as many
// ndarrays as there are outputs (or a bare ndarray for a single one), each of
// exactly the dtype and shape of the output, writable, and overlapping
// neither the input nor another output.  Empty when out is None.
std::vector<py::array> checked_outputs(const std::string& function,
                                       const py::handle out,
                                       const std::vector<OutputShape>& expected,
                                       const InputMatrices& input)
{
  std::vector<py::array> arrays;
  if (out.is_none()) {
    return arrays;
  }
  std::string names;
  for (const OutputShape& output : expected) {
    names += (names.empty() ? "" : ", ") + std::string(output.name);
  }
  names = (expected.size() == 1 ? "an array " + names + " or a tuple ("
                                : "a tuple (")
          + names + (expected.size() == 1 ? ",)" : ")");
  const bool bare = expected.size() == 1 && py::isinstance<py::array>(out);
  if (!bare && !py::isinstance<py::tuple>(out)) {
    throw py::type_error(function + ": out must be " + names
                         + " of arrays, got " + described(out));
  }
  const py::tuple given =
      bare ? py::make_tuple(out) : py::reinterpret_borrow<py::tuple>(out);
  if (given.size() != expected.size()) {
    throw py::value_error(function + ": out must be " + names + " of arrays, got a tuple of "
                          "length " + std::to_string(given.size()));
  }
  const py::module_ numpy = py::module_::import("numpy");
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < expected.size(); k++) {
    const OutputShape& output = expected[k];
    labels.push_back(
        (bare ? std::string("out") : "out[" + std::to_string(k) + "]") + " ("
        + output.name + ")");
    const std::string& label = labels.back();
    if (!py::isinstance<py::array>(given[k])) {
      throw py::type_error(function + ": " + label
                           + " must be a numpy.ndarray, got "
                           + described(given[k]));
    }
    const py::array array = py::reinterpret_borrow<py::array>(given[k]);
    if (!array.dtype().equal(output.dtype)) {
      throw py::type_error(function + ": " + label + " must have dtype "
                           + text(output.dtype) + " (native byte order), got "
                           + text(array.dtype()));
    }
    const std::vector<py::ssize_t> shape(array.shape(),
                                         array.shape() + array.ndim());
    if (shape != output.shape) {
      throw py::value_error(function + ": " + label + " must have shape "
                            + shape_text(output.shape) + ", got "
                            + shape_text(shape));
    }
    if (!array.writeable()) {
      throw py::value_error(function + ": " + label + " is read-only");
    }
    if (numpy.attr("shares_memory")(array, input.given).cast<bool>()) {
      throw py::value_error(function + ": " + label + " overlaps the input a");
    }
    for (std::size_t j = 0; j < k; j++) {
      if (numpy.attr("shares_memory")(array, arrays[j]).cast<bool>()) {
        throw py::value_error(function + ": " + labels[j] + " and " + label
                              + " overlap");
      }
    }
    arrays.push_back(array);
  }
  return arrays;
}

// The one stride that walks the first batch_axes axes of array in C order,
// if there is one (axes of length 1 do not count; an empty array has any).
bool single_stride(const py::array& array, py::ssize_t batch_axes,
                   std::ptrdiff_t& stride)
{
  stride = 0;
  std::ptrdiff_t next = 0;  // the stride the next outer axis needs
  bool first = true;
  for (py::ssize_t axis = batch_axes; axis-- > 0;) {
    const py::ssize_t length = array.shape(axis);
    if (length == 0) {
      stride = 0;
      return true;
    }
    if (length == 1) {
      continue;
    }
    if (first) {
      stride = array.strides(axis);
      first = false;
    } else if (array.strides(axis) != next) {
      return false;
    }
    next = array.strides(axis) * length;
  }
  return true;
}

// One output: the array returned (the caller's out= array, or a new
// C-contiguous one) and the array the layer writes, which is the same unless
// the caller's batch axes cannot be walked with one stride; then a new array
// is written and copied into the caller's afterwards.
struct Output {
  py::array result;
  py::array written;
  std::ptrdiff_t matrix_stride = 0;

  Output(const OutputShape& output, const std::vector<py::array>& given,
         std::size_t k, py::ssize_t batch_axes)
  {
    if (!given.empty()) {
      result = given[k];
      if (single_stride(result, batch_axes, matrix_stride)) {
        written = result;
        return;
      }
    }
    written = py::array(output.dtype, output.shape);
    if (given.empty()) {
      result = written;
    }
    single_stride(written, batch_axes, matrix_stride);
  }

  char* data() { return static_cast<char*>(written.mutable_data()); }

  template <class Element>
  VectorStack<Element> vector_stack(py::ssize_t batch_axes)
  {
    return {reinterpret_cast<Element*>(data()), matrix_stride,
            batch_axes < written.ndim() ? written.strides(batch_axes) : 0};
  }

  MatrixStack<Complex> matrix_stack(py::ssize_t batch_axes)
  {
    return {reinterpret_cast<Complex*>(data()), matrix_stride,
            written.strides(batch_axes), written.strides(batch_axes + 1)};
  }

  void finish()
  {
    if (!result.is(written)) {
      py::module_::import("numpy").attr("copyto")(result, written);
    }
  }
};

static_assert(sizeof(Status) == sizeof(std::int32_t),
              "status arrays are int32");

// Calls solve(stack) with the input's stack of complex or real elements,
// without the GIL.
template <class Solve>
BatchResult solve_without_gil(const InputMatrices& input, const Solve& solve)
{
  const py::array& stack = input.stack;
  py::gil_scoped_release release;
  if (input.is_complex) {
    return solve(input_stack<Complex>(stack));
  }
  return solve(input_stack<double>(stack));
}

// The keyword arguments are taken as Python objects and checked here, so that a
// wrong value gives a short error naming the argument (pybind11's own
// conversion error prints every argument, the whole array included, and its
// bool conversion takes None for False).

bool is_boolean(const py::handle value)
{
  return PyBool_Check(value.ptr())
         || py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

// True or False, as a Python bool or a numpy.bool_.
bool flag(const std::string& function, const char* name, const py::handle value)
{
  if (!is_boolean(value)) {
    throw py::type_error(function + ": " + name + " must be True or False, got "
                         + described(value));
  }
  return PyObject_IsTrue(value.ptr()) == 1;
}

// A count >= 0 as an int (Python or NumPy integer, not bool); counts beyond
// the int range become INT_MAX, which the layer caps like any other.
int thread_count(const std::string& function, const py::handle value)
{
  const std::string expected =
      function + ": threads must be a count >= 0 (0: all cores), got ";
  if (is_boolean(value) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(expected + described(value));
  }
  const py::object count =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!count) {
    throw py::error_already_set();
  }
  int overflow = 0;
  const long long threads =
      PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
  if (overflow < 0 || (overflow == 0 && threads < 0)) {
    throw py::value_error(expected + described(value));
  }
  if (overflow > 0 || threads > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(threads);
}

struct MethodName {
  const char* name;
  Method method;
};

const std::vector<MethodName> eigh_methods = {{"accurate", Method::accurate},
                                              {"hybrid", Method::hybrid},
                                              {"ql", Method::ql}};
const std::vector<MethodName> eigvalsh_methods = {
    {"accurate", Method::accurate},
    {"analytic", Method::analytic},
    {"hybrid", Method::hybrid},
    {"ql", Method::ql}};

// "'a', 'b' or 'c'"
std::string listed(const std::vector<MethodName>& methods)
{
  std::string list;
  for (std::size_t k = 0; k < methods.size(); k++) {
    list += k == 0 ? "" : k + 1 == methods.size() ? " or " : ", ";
    list += std::string("'") + methods[k].name + "'";
  }
  return list;
}

Method method_named(const std::string& function,
                    const std::vector<MethodName>& methods,
                    const py::handle value)
{
  if (py::isinstance<py::str>(value)) {
    const std::string name = value.cast<std::string>();
    for (const MethodName& entry : methods) {
      if (name == entry.name) {
        return entry.method;
      }
    }
  }
  const std::string message = function + ": method must be " + listed(methods)
                              + ", got " + described(value);
  if (py::isinstance<py::str>(value)) {
    throw py::value_error(message);
  }
  throw py::type_error(message);
}

// numpy.linalg.LinAlgError naming the number of failed matrices, the index
// of the first (a tuple over the axes before the last two) and its status,
// which are also its attributes count, index and status.
[[noreturn]] void raise_failure(const std::string& function,
                                const InputMatrices& input,
                                const BatchResult& result)
{
  if (result.failures
      == 0) {  // the layer rejected the arguments: a fault of this module
    throw std::logic_error(function + ": the solver rejected its arguments");
  }
  std::vector<py::ssize_t> index(input.batch_shape.size());
  std::ptrdiff_t remainder = result.first_failure;
  for (std::size_t axis = index.size(); axis-- > 0;) {
    index[axis] = remainder % input.batch_shape[axis];
    remainder /= input.batch_shape[axis];
  }
  const py::tuple index_tuple(py::cast(index));
  const std::string message =
      function + ": " + std::to_string(result.failures) + " of "
      + std::to_string(input.count)
      + (input.count == 1 ? " matrix" : " matrices")
      + " failed, the first at index " + text(index_tuple) + " with status "
      + torvelin::status_name(result.first_status)
      + "; pass check=False to get the status of every matrix instead";
  py::object error =
      py::module_::import("numpy.linalg").attr("LinAlgError")(message);
  error.attr("count") = result.failures;
  error.attr("index") = index_tuple;
  error.attr("status") = static_cast<int>(result.first_status);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())),
                  error.ptr());
  throw py::error_already_set();
}

OutputShape values_output(const char* name, const InputMatrices& input,
                          py::ssize_t length)
{
  return {name, py::dtype::of<double>(),
          with_trailing(input.batch_shape, {length})};
}

OutputShape matrices_output(const char* name, const InputMatrices& input)
{
  return {name, py::dtype::of<Complex>(),
          with_trailing(input.batch_shape, {3, 3})};
}

OutputShape status_output(const InputMatrices& input)
{
  return {"status", py::dtype::of<std::int32_t>(), input.batch_shape};
}

py::object eigh(const py::object& a, const py::object& method,
                const py::object& sort, const py::object& thread_limit,
                const py::object& scale, const py::object& check_flag,
                const py::object& canonical_phase, const py::object& out)
{
  const std::string function = "torvelin.eigh";
  Options options;
  options.method = method_named(function, eigh_methods, method);
  options.sort = flag(function, "sort", sort);
  options.scale = flag(function, "scale", scale);
  options.canonical_phase = flag(function, "canonical_phase", canonical_phase);
  const bool check = flag(function, "check", check_flag);
  const int threads = thread_count(function, thread_limit);
  const InputMatrices input = read_input(function, a);

  std::vector<OutputShape> expected = {values_output("w", input, 3),
                                       matrices_output("v", input)};
  if (!check) {
    expected.push_back(status_output(input));
  }
  const std::vector<py::array> given =
      checked_outputs(function, out, expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  Output values(expected[0], given, 0, axes);
  Output vectors(expected[1], given, 1, axes);
  const VectorStack<double> w = values.vector_stack<double>(axes);
  const MatrixStack<Complex> v = vectors.matrix_stack(axes);
  if (check) {
    const BatchResult result = solve_without_gil(input, [&](const auto& stack) {
      return torvelin::eigh_batch(input.count, stack, w, v, {}, options,
                                  threads);
    });
    values.finish();
    vectors.finish();
    if (!result.ok()) {
      raise_failure(function, input, result);
    }
    return py::make_tuple(values.result, vectors.result);
  }
  Output status(expected[2], given, 2, axes);
  const VectorStack<Status> codes = status.vector_stack<Status>(axes);
  solve_without_gil(input, [&](const auto& stack) {
    return torvelin::eigh_batch(input.count, stack, w, v, codes, options,
                                threads);
  });
  values.finish();
  vectors.finish();
  status.finish();
  return py::make_tuple(values.result, vectors.result, status.result);
}

py::object eigvalsh(const py::object& a, const py::object& method,
                    const py::object& sort, const py::object& thread_limit,
                    const py::object& scale, const py::object& check_flag,
                    const py::object& out)
{
  const std::string function = "torvelin.eigvalsh";
  Options options;
  options.method = method_named(function, eigvalsh_methods, method);
  options.sort = flag(function, "sort", sort);
  options.scale = flag(function, "scale", scale);
  const bool check = flag(function, "check", check_flag);
  const int threads = thread_count(function, thread_limit);
  const InputMatrices input = read_input(function, a);

  std::vector<OutputShape> expected = {values_output("w", input, 3)};
  if (!check) {
    expected.push_back(status_output(input));
  }
  const std::vector<py::array> given =
      checked_outputs(function, out, expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  Output values(expected[0], given, 0, axes);
  const VectorStack<double> w = values.vector_stack<double>(axes);
  if (check) {
    const BatchResult result = solve_without_gil(input, [&](const auto& stack) {
      return torvelin::eigvalsh_batch(input.count, stack, w, {}, options,
                                      threads);
    });
    values.finish();
    if (!result.ok()) {
      raise_failure(function, input, result);
    }
    return values.result;
  }
  Output status(expected[1], given, 1, axes);
  const VectorStack<Status> codes = status.vector_stack<Status>(axes);
  solve_without_gil(input, [&](const auto& stack) {
    return torvelin::eigvalsh_batch(input.count, stack, w, codes, options,
                                    threads);
  });
  values.finish();
  status.finish();
  return py::make_tuple(values.result, status.result);
}

py::tuple tridiagonalize(const py::object& a, const py::object& thread_limit,
                         const py::object& scale, const py::object& out)
{
  const std::string function = "torvelin.tridiagonalize";
  Options options;
  options.scale = flag(function, "scale", scale);
  const int threads = thread_count(function, thread_limit);
  const InputMatrices input = read_input(function, a);

  const std::vector<OutputShape> expected = {values_output("d", input, 3),
                                             values_output("e", input, 2),
                                             matrices_output("q", input)};
  const std::vector<py::array> given =
      checked_outputs(function, out, expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  Output diagonal(expected[0], given, 0, axes);
  Output off_diagonal(expected[1], given, 1, axes);
  Output transformation(expected[2], given, 2, axes);
  const VectorStack<double> d = diagonal.vector_stack<double>(axes);
  const VectorStack<double> e = off_diagonal.vector_stack<double>(axes);
  const MatrixStack<Complex> q = transformation.matrix_stack(axes);
  // NaN input gives NaN in its own matrix's outputs; there is no status.
  solve_without_gil(input, [&](const auto& stack) {
    return torvelin::tridiagonalize_batch(input.count, stack, d, e, q, {},
                                          options, threads);
  });
  diagonal.finish();
  off_diagonal.finish();
  transformation.finish();
  return py::make_tuple(diagonal.result, off_diagonal.result,
                        transformation.result);
}

}  // namespace

PYBIND11_MODULE(_torvelin, module)
{
  module.doc() =
      "Eigenvalues and eigenvectors of stacks of 3x3 complex Hermitian matrices.\n\n"
      "The functions take an array of shape (..., 3, 3), complex128 or float64 (other\n"
      "integer, real and complex types are converted when NumPy calls that safe; int64\n"
      "and uint64 beyond 2**53 are rounded by it). Only the upper triangle with the\n"
      "diagonal is read (numpy.linalg.eigh reads the lower one by default). complex128\n"
      "and float64 input is read in place with its strides; with several batch axes\n"
      "the input is a.reshape(-1, 3, 3), which NumPy gives as a view when the strides\n"
      "allow and as a copy otherwise. Results are new C-contiguous arrays (or the out=\n"
      "arrays, below). The loop over the matrices runs in C++ without the GIL, on up\n"
      "to `threads` threads (0: all cores this process may use; never more than those\n"
      "cores, nor more than one thread per 256 matrices). The results are the same\n"
      "bits for every thread count.\n"
      "The flags (sort, scale, check, canonical_phase) take True or False (bool or\n"
      "numpy.bool_) and threads an integer; other values raise TypeError or ValueError.\n\n"
      "out= takes preallocated outputs, as NumPy's functions do: a tuple with one array\n"
      "per output (a single array for eigvalsh's w), each of exactly the output's dtype\n"
      "(float64, complex128, int32, native byte order) and shape, writable, with any\n"
      "strides, and overlapping neither a nor another output; the arrays themselves\n"
      "are returned. They are written in place when one stride walks their batch axes\n"
      "(always so with one batch axis), else through a temporary copy. On LinAlgError\n"
      "they hold the results of every matrix.\n\n"
      "Statuses (the int32 arrays of check=False, and status_names[code]):\n"
      "  0 STATUS_OK                 solved\n"
      "  1 STATUS_NON_FINITE_INPUT   NaN or infinity in the upper triangle\n"
      "  2 STATUS_ITERATION_LIMIT    the QL iteration did not converge\n"
      "  3 STATUS_NON_FINITE_RESULT  finite input, but an eigenvalue beyond the double range\n"
      "  4 STATUS_INACCURATE         method 'accurate' only: the result failed its own\n"
      "                              accuracy check\n\n"
      "The default method, 'accurate', shifts and scales each matrix exactly, solves it\n"
      "in closed form and checks the result (residual, orthogonality), with the QL\n"
      "iteration where the check fails: LAPACK's acceptance tests pass at every scale\n"
      "(eigenvalue errors below 50 ulp of max |lambda|). The raw methods ('hybrid',\n"
      "'ql', and 'analytic' for eigvalsh) call the routines as they are, faster but\n"
      "with errors of up to about 1e-3 of max |lambda| on clustered spectra; with\n"
      "scale=True (the default) a matrix whose largest entry magnitude lies outside\n"
      "[2**-160, 2**160] is multiplied by an exact power of two that brings it near 1\n"
      "and the eigenvalues (or d and e) are multiplied back; inside that window the\n"
      "routine sees the matrix as given.";
  module.attr("__version__") = TORVELIN_VERSION;

  const char* constant_names[] = {
      "STATUS_OK", "STATUS_NON_FINITE_INPUT", "STATUS_ITERATION_LIMIT",
      "STATUS_NON_FINITE_RESULT", "STATUS_INACCURATE"};
  py::list names;
  for (std::size_t code = 0; code < std::size(array_statuses); code++) {
    module.attr(constant_names[code]) = static_cast<int>(array_statuses[code]);
    names.append(torvelin::status_name(array_statuses[code]));
  }
  module.attr("status_names") = py::tuple(names);
  module.def(
      "status_name",
      [](int code) {
        return std::string(torvelin::status_name(static_cast<Status>(code)));
      },
      py::arg("code"),
      "status_name(code)\n\n"
      "The name of a status code: 'ok', 'non-finite-input', 'iteration-limit',\n"
      "'non-finite-result', 'inaccurate'; 'unknown' for other codes.");

  module.def(
      "eigh", &eigh, py::arg("a"), py::arg("method") = "accurate",
      py::arg("sort") = true, py::arg("threads") = 1, py::arg("scale") = true,
      py::arg("check") = true, py::arg("canonical_phase") = false,
      py::arg("out") = py::none(),
      "eigh(a, method='accurate', sort=True, threads=1, scale=True, check=True,\n"
      "     canonical_phase=False, out=None)\n\n"
      "Eigenvalues w, shape (..., 3), and eigenvectors v, shape (..., 3, 3), with\n"
      "v[..., :, k] the unit eigenvector of w[..., k], as numpy.linalg.eigh returns\n"
      "them.\n\n"
      "method:  'accurate' (the default: closed form on the shifted, scaled matrix,\n"
      "         checked, QL where the check fails), 'hybrid' (zheevh3 as it is:\n"
      "         closed form, QL where its error estimate asks) or 'ql' (zheevq3:\n"
      "         tridiagonal reduction and QL iteration).\n"
      "sort:    True gives ascending eigenvalues with the vectors following (a stable\n"
      "         sort: equal eigenvalues keep the routine's order); False the\n"
      "         routine's own order.\n"
      "threads: up to this many threads (0: all cores), capped at the cores and at\n"
      "         one thread per 256 matrices; the same bits for every count.\n"
      "scale:   power-of-two scaling of the raw methods (see the module's help).\n"
      "check:   True raises numpy.linalg.LinAlgError when a matrix fails (NaN or\n"
      "         infinite input, iteration limit, an eigenvalue beyond the double\n"
      "         range); False returns (w, v, status) instead, status an int32 array\n"
      "         of shape (...) holding a status code per matrix (0: ok).\n"
      "canonical_phase: True multiplies each eigenvector by the unit complex number\n"
      "         that makes its entry of largest modulus real and non-negative.\n"
      "out:     (w, v), or (w, v, status) with check=False: arrays the results are\n"
      "         written into and returned (see the module's help on out=).");

  module.def(
      "eigvalsh", &eigvalsh, py::arg("a"), py::arg("method") = "accurate",
      py::arg("sort") = true, py::arg("threads") = 1, py::arg("scale") = true,
      py::arg("check") = true, py::arg("out") = py::none(),
      "eigvalsh(a, method='accurate', sort=True, threads=1, scale=True, check=True,\n"
      "         out=None)\n\n"
      "Eigenvalues w, shape (..., 3).\n\n"
      "method:  'accurate' (the default: closed form on the shifted, scaled matrix,\n"
      "         QL where eigenvalues lie too close for it), 'analytic' (zheevc3 as\n"
      "         it is, the fastest), 'hybrid' (zheevh3) or 'ql' (zheevq3).\n"
      "sort:    True gives ascending eigenvalues; False the routine's own order\n"
      "         (for 'analytic': largest, smallest, middle).\n"
      "threads: up to this many threads (0: all cores), capped at the cores and at\n"
      "         one thread per 256 matrices; the same bits for every count.\n"
      "check:   True raises numpy.linalg.LinAlgError when a matrix fails; False\n"
      "         returns (w, status) instead.\n"
      "out:     w, or (w, status) with check=False: arrays the results are written\n"
      "         into and returned (see the module's help on out=).");

  module.def(
      "tridiagonalize", &tridiagonalize, py::arg("a"), py::arg("threads") = 1,
      py::arg("scale") = true, py::arg("out") = py::none(),
      "tridiagonalize(a, threads=1, scale=True, out=None)\n\n"
      "The reduction a = q @ T @ q^H of zhetrd3, T real symmetric tridiagonal with\n"
      "diagonal d, shape (..., 3), and off-diagonal e, shape (..., 2), e[..., 1] >= 0.\n"
      "Returns (d, e, q), q of shape (..., 3, 3) unitary with row 0 and column 0 those\n"
      "of the identity. NaN input gives NaN in that matrix's outputs.\n\n"
      "out: (d, e, q), arrays the results are written into and returned (see the\n"
      "module's help on out=).");
}
