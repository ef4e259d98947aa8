// The Python module torvelin: libTorvelinSolve's batch forms over NumPy
// arrays of 3x3 Hermitian matrices, following numpy.linalg's conventions.
//
// The module only adapts arrays: it reads the input where it lies (as one
// stack of shape (count, 3, 3) with the array's strides), allocates the
// outputs and hands both to torvelin::eigh_batch, eigvalsh_batch or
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
constexpr Status array_statuses[] = {Status::ok, Status::non_finite_input,
                                     Status::iteration_limit, Status::non_finite_result,
                                     Status::inaccurate};

std::string text(const py::handle object)
{
  return py::str(object).cast<std::string>();
}

std::string representation(const py::handle object)
{
  return py::repr(object).cast<std::string>();
}

// The input: the matrices as one stack of shape (count, 3, 3), complex128 or
// float64, and the batch shape the outputs take.
struct InputMatrices {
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
  if (py::isinstance<py::array_t<Complex>>(array) || py::isinstance<py::array_t<double>>(array)) {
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
  const py::array array =
      checked_values(function, py::module_::import("numpy").attr("asarray")(a));
  const py::ssize_t axes = array.ndim();
  if (axes < 2 || array.shape(axes - 2) != 3 || array.shape(axes - 1) != 3) {
    throw py::value_error(function + ": expected an array of shape (..., 3, 3), got shape "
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
  return {static_cast<const Element*>(stack.data()), stack.strides(0), stack.strides(1),
          stack.strides(2)};
}

std::vector<py::ssize_t> with_trailing(std::vector<py::ssize_t> shape,
                                       std::initializer_list<py::ssize_t> trailing)
{
  shape.insert(shape.end(), trailing);
  return shape;
}

// New C-contiguous outputs and their stacks for the layer.
template <class Element>
struct VectorOutput {
  py::array_t<Element> array;
  VectorStack<Element> stack;

  VectorOutput(const std::vector<py::ssize_t>& batch_shape, py::ssize_t length)
      : array(with_trailing(batch_shape, {length}))
  {
    stack = {array.mutable_data(), static_cast<std::ptrdiff_t>(length * sizeof(Element)),
             sizeof(Element)};
  }
};

struct MatrixOutput {
  py::array_t<Complex> array;
  MatrixStack<Complex> stack;

  explicit MatrixOutput(const std::vector<py::ssize_t>& batch_shape)
      : array(with_trailing(batch_shape, {3, 3}))
  {
    stack = {array.mutable_data()};
  }
};

// With check the statuses are not returned: none is stored (an empty stack).
struct StatusOutput {
  py::array_t<std::int32_t> array;
  VectorStack<Status> stack;

  StatusOutput(const std::vector<py::ssize_t>& batch_shape, bool check)
  {
    if (!check) {
      array = py::array_t<std::int32_t>(batch_shape);
      stack = {reinterpret_cast<Status*>(array.mutable_data()), sizeof(Status), sizeof(Status)};
    }
  }
};

static_assert(sizeof(Status) == sizeof(std::int32_t), "status arrays are int32");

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

// The value as an error message shows it: its repr when short, else its type.
std::string described(const py::handle value)
{
  const std::string shown = representation(value);
  if (shown.size() <= 40 && !py::isinstance<py::array>(value)) {
    return shown;
  }
  return "an object of type " + text(py::type::handle_of(value).attr("__qualname__"));
}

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
  const std::string expected = function + ": threads must be a count >= 0 (0: all cores), got ";
  if (is_boolean(value) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(expected + described(value));
  }
  const py::object count = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!count) {
    throw py::error_already_set();
  }
  int overflow = 0;
  const long long threads = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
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

const std::vector<MethodName> eigh_methods = {
    {"accurate", Method::accurate}, {"hybrid", Method::hybrid}, {"ql", Method::ql}};
const std::vector<MethodName> eigvalsh_methods = {{"accurate", Method::accurate},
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

Method method_named(const std::string& function, const std::vector<MethodName>& methods,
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
  const std::string message =
      function + ": method must be " + listed(methods) + ", got " + described(value);
  if (py::isinstance<py::str>(value)) {
    throw py::value_error(message);
  }
  throw py::type_error(message);
}

// numpy.linalg.LinAlgError naming the number of failed matrices, the index
// of the first (a tuple over the axes before the last two) and its status,
// which are also its attributes count, index and status.
[[noreturn]] void raise_failure(const std::string& function, const InputMatrices& input,
                                const BatchResult& result)
{
  if (result.failures == 0) {  // the layer rejected the arguments: a fault of this module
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
      function + ": " + std::to_string(result.failures) + " of " + std::to_string(input.count)
      + (input.count == 1 ? " matrix" : " matrices") + " failed, the first at index "
      + text(index_tuple) + " with status " + torvelin::status_name(result.first_status)
      + "; pass check=False to get the status of every matrix instead";
  py::object error = py::module_::import("numpy.linalg").attr("LinAlgError")(message);
  error.attr("count") = result.failures;
  error.attr("index") = index_tuple;
  error.attr("status") = static_cast<int>(result.first_status);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

py::object eigh(const py::handle a, const py::handle method, const py::handle sort,
                const py::handle thread_limit, const py::handle scale, const py::handle check_flag,
                const py::handle canonical_phase)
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

  VectorOutput<double> values(input.batch_shape, 3);
  MatrixOutput vectors(input.batch_shape);
  StatusOutput status(input.batch_shape, check);
  const BatchResult result = solve_without_gil(input, [&](const auto& stack) {
    return torvelin::eigh_batch(input.count, stack, values.stack, vectors.stack, status.stack,
                                options, threads);
  });
  if (!check) {
    return py::make_tuple(values.array, vectors.array, status.array);
  }
  if (!result.ok()) {
    raise_failure(function, input, result);
  }
  return py::make_tuple(values.array, vectors.array);
}

py::object eigvalsh(const py::handle a, const py::handle method, const py::handle sort,
                    const py::handle thread_limit, const py::handle scale,
                    const py::handle check_flag)
{
  const std::string function = "torvelin.eigvalsh";
  Options options;
  options.method = method_named(function, eigvalsh_methods, method);
  options.sort = flag(function, "sort", sort);
  options.scale = flag(function, "scale", scale);
  const bool check = flag(function, "check", check_flag);
  const int threads = thread_count(function, thread_limit);
  const InputMatrices input = read_input(function, a);

  VectorOutput<double> values(input.batch_shape, 3);
  StatusOutput status(input.batch_shape, check);
  const BatchResult result = solve_without_gil(input, [&](const auto& stack) {
    return torvelin::eigvalsh_batch(input.count, stack, values.stack, status.stack, options,
                                    threads);
  });
  if (!check) {
    return py::make_tuple(values.array, status.array);
  }
  if (!result.ok()) {
    raise_failure(function, input, result);
  }
  return std::move(values.array);
}

py::tuple tridiagonalize(const py::handle a, const py::handle thread_limit,
                         const py::handle scale)
{
  const std::string function = "torvelin.tridiagonalize";
  Options options;
  options.scale = flag(function, "scale", scale);
  const int threads = thread_count(function, thread_limit);
  const InputMatrices input = read_input(function, a);

  VectorOutput<double> diagonal(input.batch_shape, 3);
  VectorOutput<double> off_diagonal(input.batch_shape, 2);
  MatrixOutput transformation(input.batch_shape);
  // NaN input gives NaN in its own matrix's outputs; there is no status.
  solve_without_gil(input, [&](const auto& stack) {
    return torvelin::tridiagonalize_batch(input.count, stack, diagonal.stack, off_diagonal.stack,
                                          transformation.stack, VectorStack<Status>{}, options,
                                          threads);
  });
  return py::make_tuple(diagonal.array, off_diagonal.array, transformation.array);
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
      "allow and as a copy otherwise. Results are new C-contiguous arrays. The loop over\n"
      "the matrices runs in C++ without the GIL, on up to `threads` threads (0: all\n"
      "cores this process may use; never more than those cores, nor more than one\n"
      "thread per 256 matrices). The results are the same bits for every thread count.\n"
      "The flags (sort, scale, check, canonical_phase) take True or False (bool or\n"
      "numpy.bool_) and threads an integer; other values raise TypeError or ValueError.\n\n"
      "Statuses (the int32 arrays of check=False, and status_names[code]):\n"
      "  0 STATUS_OK                 solved\n"
      "  1 STATUS_NON_FINITE_INPUT   NaN or infinity in the upper triangle\n"
      "  2 STATUS_ITERATION_LIMIT    the QL iteration did not converge\n"
      "  3 STATUS_NON_FINITE_RESULT  finite input, but an eigenvalue beyond the double range\n"
      "  4 STATUS_INACCURATE         method 'accurate' only: the result failed its own\n"
      "                              accuracy check\n\n"
      "The default method, 'accurate', shifts and scales each matrix exactly, solves it\n"
      "in closed form and checks the result (residual, orthogonality), with the QL\n"
      "iteration where the check fails: eigenvalues within a few ulp of max |lambda| at\n"
      "every scale. The raw methods ('hybrid', 'ql', and 'analytic' for eigvalsh) call\n"
      "the routines as they are, faster but with errors of up to about 1e-12 of\n"
      "max |lambda| on clustered spectra; with scale=True (the default) a matrix whose\n"
      "largest entry magnitude lies outside [2**-160, 2**160] is multiplied by an exact\n"
      "power of two that brings it near 1 and the eigenvalues (or d and e) are\n"
      "multiplied back; inside that window the routine sees the matrix as given.";
  module.attr("__version__") = TORVELIN_VERSION;

  const char* constant_names[] = {"STATUS_OK", "STATUS_NON_FINITE_INPUT",
                                  "STATUS_ITERATION_LIMIT", "STATUS_NON_FINITE_RESULT",
                                  "STATUS_INACCURATE"};
  py::list names;
  for (std::size_t code = 0; code < std::size(array_statuses); code++) {
    module.attr(constant_names[code]) = static_cast<int>(array_statuses[code]);
    names.append(torvelin::status_name(array_statuses[code]));
  }
  module.attr("status_names") = py::tuple(names);
  module.def(
      "status_name",
      [](int code) { return std::string(torvelin::status_name(static_cast<Status>(code))); },
      py::arg("code"),
      "status_name(code)\n\n"
      "The name of a status code: 'ok', 'non-finite-input', 'iteration-limit',\n"
      "'non-finite-result', 'inaccurate'; 'unknown' for other codes.");

  module.def("eigh", &eigh, py::arg("a"), py::arg("method") = "accurate", py::arg("sort") = true,
             py::arg("threads") = 1, py::arg("scale") = true, py::arg("check") = true,
             py::arg("canonical_phase") = false,
             "eigh(a, method='accurate', sort=True, threads=1, scale=True, check=True,\n"
             "     canonical_phase=False)\n\n"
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
             "         that makes its entry of largest modulus real and non-negative.");

  module.def("eigvalsh", &eigvalsh, py::arg("a"), py::arg("method") = "accurate",
             py::arg("sort") = true, py::arg("threads") = 1, py::arg("scale") = true,
             py::arg("check") = true,
             "eigvalsh(a, method='accurate', sort=True, threads=1, scale=True, check=True)\n\n"
             "Eigenvalues w, shape (..., 3).\n\n"
             "method:  'accurate' (the default: closed form on the shifted, scaled matrix,\n"
             "         QL where eigenvalues lie too close for it), 'analytic' (zheevc3 as\n"
             "         it is, the fastest), 'hybrid' (zheevh3) or 'ql' (zheevq3).\n"
             "sort:    True gives ascending eigenvalues; False the routine's own order\n"
             "         (for 'analytic': largest, smallest, middle).\n"
             "threads: up to this many threads (0: all cores), capped at the cores and at\n"
             "         one thread per 256 matrices; the same bits for every count.\n"
             "check:   True raises numpy.linalg.LinAlgError when a matrix fails; False\n"
             "         returns (w, status) instead.");

  module.def("tridiagonalize", &tridiagonalize, py::arg("a"), py::arg("threads") = 1,
             py::arg("scale") = true,
             "tridiagonalize(a, threads=1, scale=True)\n\n"
             "The reduction a = q @ T @ q^H of zhetrd3, T real symmetric tridiagonal with\n"
             "diagonal d, shape (..., 3), and off-diagonal e, shape (..., 2), e[..., 1] >= 0.\n"
             "Returns (d, e, q), q of shape (..., 3, 3) unitary with row 0 and column 0 those\n"
             "of the identity. NaN input gives NaN in that matrix's outputs.");
}
