// The Python module torvelin: the library's routines over NumPy arrays of
// 3x3 Hermitian matrices, following numpy.linalg's conventions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "batch_solvers.h"
#include "parallel_batch.h"
#include "strided_matrices.h"

namespace py = pybind11;
using namespace torvelin_python;

namespace {

// The input array, kept alive while its data is read, and its layout.
struct InputMatrices {
  py::array array;
  bool is_complex = false;
  StridedMatrices layout;
  std::vector<py::ssize_t> batch_shape;
  std::ptrdiff_t count = 1;
};

std::string text(const py::handle object)
{
  return py::str(object).cast<std::string>();
}

// Complex128 and float64 arrays are read in place whatever their strides;
// other integer, real and complex types are converted first when NumPy can
// do so without loss (so float128, strings, objects and booleans are not).
py::array checked_values(const std::string& function, py::array array)
{
  if (py::isinstance<py::array_t<std::complex<double>>>(array)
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
  input.array = checked_values(function, py::module_::import("numpy").attr("asarray")(a));
  const py::array& array = input.array;
  const py::ssize_t axes = array.ndim();
  if (axes < 2 || array.shape(axes - 2) != 3 || array.shape(axes - 1) != 3) {
    throw py::value_error(function + ": expected an array of shape (..., 3, 3), got shape "
                          + text(array.attr("shape")));
  }
  if (axes - 2 > maximum_batch_axes) {
    throw py::value_error(function + ": at most " + std::to_string(maximum_batch_axes)
                          + " axes before the last two are supported");
  }
  input.is_complex = array.dtype().kind() == 'c';
  StridedMatrices& layout = input.layout;
  layout.data = static_cast<const char*>(array.data());
  layout.batch_axes = static_cast<int>(axes - 2);
  for (int axis = 0; axis < layout.batch_axes; axis++) {
    layout.batch_shape[axis] = array.shape(axis);
    layout.batch_strides[axis] = array.strides(axis);
    input.batch_shape.push_back(array.shape(axis));
    input.count *= array.shape(axis);
  }
  layout.row_stride = array.strides(axes - 2);
  layout.column_stride = array.strides(axes - 1);
  return input;
}

template <class Solve>
BatchFailures solve_without_gil(const InputMatrices& input, int threads, const Solve& solve)
{
  py::gil_scoped_release release;
  if (input.is_complex) {
    return solve_batch<std::complex<double>>(input.layout, input.count, threads, solve);
  }
  return solve_batch<double>(input.layout, input.count, threads, solve);
}

std::vector<py::ssize_t> with_trailing(std::vector<py::ssize_t> shape,
                                       std::initializer_list<py::ssize_t> trailing)
{
  shape.insert(shape.end(), trailing);
  return shape;
}

void check_threads(const std::string& function, int threads)
{
  if (threads < 0) {
    throw py::value_error(function + ": threads must be a count >= 0 (0: all cores), got "
                          + std::to_string(threads));
  }
}

Method eigh_method(const std::string& function, const std::string& name)
{
  if (name == "hybrid") {
    return Method::hybrid;
  }
  if (name == "ql") {
    return Method::ql;
  }
  throw py::value_error(function + ": method must be 'hybrid' or 'ql', got '" + name + "'");
}

Method eigvalsh_method(const std::string& function, const std::string& name)
{
  if (name == "analytic") {
    return Method::analytic;
  }
  if (name == "hybrid") {
    return Method::hybrid;
  }
  if (name == "ql") {
    return Method::ql;
  }
  throw py::value_error(function + ": method must be 'analytic', 'hybrid' or 'ql', got '" + name
                        + "'");
}

// numpy.linalg.LinAlgError with the number of failed matrices and the index
// of the first (a tuple over the axes before the last two) in its message
// and as its attributes count and index.
[[noreturn]] void raise_not_converged(const std::string& function, const InputMatrices& input,
                                      const BatchFailures& failures)
{
  std::vector<py::ssize_t> index(input.batch_shape.size());
  std::ptrdiff_t remainder = failures.first;
  for (std::size_t axis = index.size(); axis-- > 0;) {
    index[axis] = remainder % input.batch_shape[axis];
    remainder /= input.batch_shape[axis];
  }
  const py::tuple index_tuple(py::cast(index));
  const std::string message =
      function + ": " + std::to_string(failures.count) + " of " + std::to_string(input.count)
      + (input.count == 1 ? " matrix" : " matrices")
      + " did not converge (QL iteration limit), the first at index "
      + text(index_tuple)
      + "; pass check=False to get the status of every matrix instead";
  py::object error = py::module_::import("numpy.linalg").attr("LinAlgError")(message);
  error.attr("count") = failures.count;
  error.attr("index") = index_tuple;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

py::object eigh(const py::handle a, const std::string& method_name, bool sort, int threads,
                bool scale, bool check)
{
  const std::string function = "torvelin.eigh";
  const Method method = eigh_method(function, method_name);
  check_threads(function, threads);
  const InputMatrices input = read_input(function, a);

  py::array_t<double> values(with_trailing(input.batch_shape, {3}));
  py::array_t<std::complex<double>> vectors(with_trailing(input.batch_shape, {3, 3}));
  py::array_t<int> status(input.batch_shape);
  const EigenpairSolver solve{method, sort, scale, values.mutable_data(), vectors.mutable_data(),
                              status.mutable_data()};
  const BatchFailures failures = solve_without_gil(input, threads, solve);
  if (!check) {
    return py::make_tuple(values, vectors, status);
  }
  if (failures.count > 0) {
    raise_not_converged(function, input, failures);
  }
  return py::make_tuple(values, vectors);
}

py::object eigvalsh(const py::handle a, const std::string& method_name, bool sort, int threads,
                    bool scale, bool check)
{
  const std::string function = "torvelin.eigvalsh";
  const Method method = eigvalsh_method(function, method_name);
  check_threads(function, threads);
  const InputMatrices input = read_input(function, a);

  py::array_t<double> values(with_trailing(input.batch_shape, {3}));
  py::array_t<int> status(input.batch_shape);
  const EigenvalueSolver solve{method, sort, scale, values.mutable_data(), status.mutable_data()};
  const BatchFailures failures = solve_without_gil(input, threads, solve);
  if (!check) {
    return py::make_tuple(values, status);
  }
  if (failures.count > 0) {
    raise_not_converged(function, input, failures);
  }
  return std::move(values);
}

py::tuple tridiagonalize(const py::handle a, int threads, bool scale)
{
  const std::string function = "torvelin.tridiagonalize";
  check_threads(function, threads);
  const InputMatrices input = read_input(function, a);

  py::array_t<double> diagonal(with_trailing(input.batch_shape, {3}));
  py::array_t<double> off_diagonal(with_trailing(input.batch_shape, {2}));
  py::array_t<std::complex<double>> transformation(with_trailing(input.batch_shape, {3, 3}));
  const TridiagonalSolver solve{scale, diagonal.mutable_data(), off_diagonal.mutable_data(),
                                transformation.mutable_data()};
  solve_without_gil(input, threads, solve);
  return py::make_tuple(diagonal, off_diagonal, transformation);
}

}  // namespace

PYBIND11_MODULE(_torvelin, module)
{
  module.doc() =
      "Eigenvalues and eigenvectors of stacks of 3x3 complex Hermitian matrices.\n\n"
      "The functions take an array of shape (..., 3, 3), complex128 or float64 (other\n"
      "integer, real and complex types are converted when that loses nothing), with any\n"
      "strides. Only the upper triangle with the diagonal is read. Results are new\n"
      "C-contiguous arrays. The loop over the matrices runs in C++ without the GIL, on\n"
      "`threads` threads (0: all cores this process may use).\n\n"
      "With scale=True (the default) a matrix whose largest entry magnitude lies outside\n"
      "[2**-160, 2**160] is multiplied by an exact power of two that brings it near 1 and\n"
      "the eigenvalues (or d and e) are multiplied back; inside that window the routine\n"
      "sees the matrix as given, bit for bit.";
  module.attr("__version__") = TORVELIN_VERSION;

  module.def("eigh", &eigh, py::arg("a"), py::arg("method") = "hybrid", py::arg("sort") = true,
             py::arg("threads") = 1, py::arg("scale") = true, py::arg("check") = true,
             "eigh(a, method='hybrid', sort=True, threads=1, scale=True, check=True)\n\n"
             "Eigenvalues w, shape (..., 3), and eigenvectors v, shape (..., 3, 3), with\n"
             "v[..., :, k] the unit eigenvector of w[..., k], as numpy.linalg.eigh returns\n"
             "them.\n\n"
             "method: 'hybrid' (zheevh3: closed form, QL where its error estimate asks) or\n"
             "        'ql' (zheevq3: tridiagonal reduction and QL iteration).\n"
             "sort:   True gives ascending eigenvalues with the vectors following; False the\n"
             "        routine's own order.\n"
             "check:  True raises numpy.linalg.LinAlgError when a matrix does not converge\n"
             "        (NaN input among others); False returns (w, v, status) instead, status\n"
             "        an int32 array of shape (...) holding 0 or -1 per matrix.");

  module.def("eigvalsh", &eigvalsh, py::arg("a"), py::arg("method") = "analytic",
             py::arg("sort") = true, py::arg("threads") = 1, py::arg("scale") = true,
             py::arg("check") = true,
             "eigvalsh(a, method='analytic', sort=True, threads=1, scale=True, check=True)\n\n"
             "Eigenvalues w, shape (..., 3).\n\n"
             "method: 'analytic' (zheevc3: closed form, never fails; NaN input gives NaN),\n"
             "        'hybrid' (zheevh3) or 'ql' (zheevq3).\n"
             "sort:   True gives ascending eigenvalues; False the routine's own order\n"
             "        (for 'analytic': largest, smallest, middle).\n"
             "check:  True raises numpy.linalg.LinAlgError when a matrix does not converge;\n"
             "        False returns (w, status) instead.");

  module.def("tridiagonalize", &tridiagonalize, py::arg("a"), py::arg("threads") = 1,
             py::arg("scale") = true,
             "tridiagonalize(a, threads=1, scale=True)\n\n"
             "The reduction a = q @ T @ q^H of zhetrd3, T real symmetric tridiagonal with\n"
             "diagonal d, shape (..., 3), and off-diagonal e, shape (..., 2), e[..., 1] >= 0.\n"
             "Returns (d, e, q), q of shape (..., 3, 3) unitary with row 0 and column 0 those\n"
             "of the identity.");
}
