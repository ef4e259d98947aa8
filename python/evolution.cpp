// torvelin.evolution and torvelin.evolution_frechet: libTorvelinSolve's
// evolution_batch and evolution_frechet_batch over NumPy arrays.
//
// H (and E) are converted to complex128 or float64 where they are of
// another dtype, broadcast against t (and each other) over the axes before
// the last two, and read as a stack a.reshape(-1, 3, 3) with its strides
// (a view when the strides allow).  t is one value for the stack when it is
// a scalar, else an array broadcast to the batch shape and made contiguous.
// The result is a new C-contiguous complex128 array (complex64 for
// single-precision H), computed without the GIL.
#include "evolution.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "torvelin_solve.h"

namespace py = pybind11;

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::MatrixStack;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

// Python's str() of an object, used for building error messages.
std::string text(const py::handle object)
{
  return py::str(object).cast<std::string>();
}

// Builds the exception instance and sets it as the current Python error; error_already_set then
// picks that error up, so the Python caller receives this very LinAlgError and not a translated
// C++ exception.
[[noreturn]] void raise_linalg_error(const std::string& message)
{
  const py::object error =
      py::module_::import("numpy.linalg").attr("LinAlgError")(message);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())),
                  error.ptr());
  throw py::error_already_set();
}

// Anything that is not a string falls through to the same error as an unknown letter. The message
// shows the repr, so the string '1' and the number 1 can be told apart.
Triangle triangle_named(const std::string& function, const py::object& uplo)
{
  if (py::isinstance<py::str>(uplo)) {
    const std::string name = uplo.cast<std::string>();
    if (name == "L" || name == "l") {
      return Triangle::lower;
    }
    if (name == "U" || name == "u") {
      return Triangle::upper;
    }
  }
  throw py::value_error(function
                        + ": UPLO must be 'L' (the lower triangle, the "
                          "default) or 'U' (the upper one), in either case, got "
                        + text(py::repr(uplo)));
}

// Accepts Python ints and NumPy integers. Python's bool is a subclass of int and would pass the
// first test, so it is refused separately; otherwise threads=True would mean one thread.
int thread_count(const std::string& function, const py::object& threads)
{
  const py::object numpy = py::module_::import("numpy");
  const bool integer = py::isinstance<py::int_>(threads)
                       || py::isinstance(threads, numpy.attr("integer"));
  if (!integer || py::isinstance<py::bool_>(threads)) {
    throw py::type_error(function + ": threads must be an integer, got "
                         + text(py::repr(threads)));
  }
  // The range is checked on the wide type before narrowing: 2^32 is refused here, whereas a direct
  // conversion to int could turn it into 0, which means all cores.
  const long long value = threads.cast<long long>();
  if (value < 0 || value > 1 << 20) {
    throw py::value_error(function + ": threads must be 0 (all cores) or a "
                                     "positive number of threads, got "
                          + std::to_string(value));
  }
  return static_cast<int>(value);
}

// Only Python and NumPy booleans pass; 0, 1 or None raise TypeError and are not judged by their
// truth value.
bool flag(const std::string& function, const char* name,
          const py::object& value)
{
  const py::object numpy = py::module_::import("numpy");
  if (!py::isinstance<py::bool_>(value)
      && !py::isinstance(value, numpy.attr("bool_"))) {
    throw py::type_error(function + ": " + name + " must be True or False, got "
                         + text(py::repr(value)));
  }
  return value.cast<bool>();
}

// One operand on its way from Python to the solver. read_matrices fills array and the two flags;
// stack_matrices may replace array by a broadcast view and then sets stack. Holding stack here
// keeps the memory alive for the raw pointer that input_stack takes from it.
struct Matrices {
  py::array array;  // broadcast to the batch shape, (..., 3, 3)
  py::array stack;  // (count, 3, 3)
  bool is_complex = false;
  bool single = false;  // float32 or complex64 given
};

// name as an array of 3x3 matrices of a dtype numpy.linalg accepts,
// converted to complex128 (always, with complex_only) or float64.
Matrices read_matrices(const std::string& function, const char* name,
                       const py::handle value, bool complex_only)
{
  const py::object numpy = py::module_::import("numpy");
  Matrices result;
  py::array array = numpy.attr("asarray")(value);
  // Too few axes raise LinAlgError, while a wrong size of the last two axes raises ValueError.
  // Later code relies on both tests, since it drops or indexes those two axes without checking.
  if (array.ndim() < 2) {
    raise_linalg_error(function + ": " + std::to_string(array.ndim())
                       + "-dimensional array given as " + name
                       + ". Array must be at least two-dimensional");
  }
  if (array.shape(array.ndim() - 2) != 3
      || array.shape(array.ndim() - 1) != 3) {
    throw py::value_error(function + ": " + name
                          + " must have shape (..., 3, 3), got shape "
                          + text(array.attr("shape")));
  }
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  const py::ssize_t size = dtype.itemsize();
  // Complex items of 8 bytes are complex64 and real items of 4 bytes are float32; both set single.
  // Other floating sizes, such as float16, match neither branch and end in the TypeError, while
  // booleans and integers pass and are widened to double.
  if (kind == 'c' && (size == 8 || size == 16)) {
    result.is_complex = true;
    result.single = size == 8;
  } else if (kind == 'f' && (size == 4 || size == 8)) {
    result.single = size == 4;
  } else if (!(kind == 'b' || kind == 'i' || kind == 'u')) {
    throw py::type_error(function + ": array type " + text(dtype)
                         + " is unsupported in linalg (as in numpy.linalg); "
                           "expected complex or real numbers for "
                         + name);
  }
  result.is_complex = result.is_complex || complex_only;
  // With copy=False an array that already has the right dtype comes back as it is, so this may be
  // the caller's own memory. It must only be read.
  result.array = array.attr("astype")(
      result.is_complex ? py::dtype::of<Complex>() : py::dtype::of<double>(),
      py::arg("copy") = false);
  return result;
}

// The shape without the two matrix axes: (5, 4, 3, 3) gives {5, 4}, and a single (3, 3) matrix
// gives an empty vector. The array must have at least two axes.
std::vector<py::ssize_t> batch_shape_of(const py::array& array)
{
  return std::vector<py::ssize_t>(array.shape(),
                                  array.shape() + array.ndim() - 2);
}

// The matrices broadcast to batch + (3, 3) and stacked.
void stack_matrices(Matrices& matrices, const std::vector<py::ssize_t>& batch)
{
  const py::object numpy = py::module_::import("numpy");
  std::vector<py::ssize_t> shape = batch;
  shape.push_back(3);
  shape.push_back(3);
  // broadcast_to repeats matrices without copying them, by giving the repeated axes a stride of 0.
  if (batch_shape_of(matrices.array) != batch) {
    matrices.array =
        numpy.attr("broadcast_to")(matrices.array, py::tuple(py::cast(shape)));
  }
  // A batch without axes becomes a stack of one, (1, 3, 3), and a batch with a zero length becomes
  // (0, 3, 3).
  matrices.stack = matrices.array.attr("reshape")(-1, 3, 3);
}

// Borrows the data pointer of stack, so matrices must outlive the returned value. The cast is
// unchecked: Element has to be Complex when is_complex is set and double otherwise. The strides
// are NumPy's, in bytes, and can be zero for repeated matrices or negative for reversed views.
template <class Element>
MatrixStack<const Element> input_stack(const Matrices& matrices,
                                       Triangle triangle)
{
  const py::array& stack = matrices.stack;
  return {static_cast<const Element*>(stack.data()), stack.strides(0),
          stack.strides(1), stack.strides(2), triangle};
}

// Raises LinAlgError for a batch with failed matrices, giving the position of the first one as an
// index into the batch shape and attaching count, index and status to the exception as attributes.
[[noreturn]] void raise_failure(const std::string& function,
                                const std::vector<py::ssize_t>& batch,
                                std::ptrdiff_t count, const BatchResult& result)
{
  // Without a counted failure there is no matrix to point at, so the call as a whole is reported;
  // pybind11 turns std::logic_error into RuntimeError.
  if (result.failures == 0) {
    throw std::logic_error(function + ": the solver rejected its arguments");
  }
  std::vector<py::ssize_t> index(batch.size());
  std::ptrdiff_t remainder = result.first_failure;
  // Peels off the axes from the last, which varies fastest. With batch {2, 3} and first_failure 4,
  // the last axis gets 4 % 3 = 1 and leaves 4 / 3 = 1, so the index is (1, 1). The test precedes
  // the decrement, so the unsigned axis reaches 0 without wrapping inside the loop.
  for (std::size_t axis = index.size(); axis-- > 0;) {
    index[axis] = remainder % batch[axis];
    remainder /= batch[axis];
  }
  const py::tuple index_tuple(py::cast(index));
  const std::string message =
      function + ": " + std::to_string(result.failures) + " of "
      + std::to_string(count) + (count == 1 ? " matrix" : " matrices")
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

// Both functions; direction null for evolution.
py::object evolve(const std::string& function, const py::handle H,
                  const py::handle direction, const py::handle t,
                  const py::object& uplo, const py::object& threads_given,
                  const py::object& check_given)
{
  // The options are checked first, then H, E and t are read and brought to one batch shape. Only
  // then are the outputs allocated and the solver run without the GIL; Python errors about its
  // outcome are raised once the GIL is held again.
  const py::object numpy = py::module_::import("numpy");
  const Triangle triangle = triangle_named(function, uplo);
  const int threads = thread_count(function, threads_given);
  const bool check = flag(function, "check", check_given);
  Matrices matrices = read_matrices(function, "H", H, false);
  // A null handle is not the same as Python's None: passing E=None still counts as a direction and
  // is rejected by read_matrices as a zero-dimensional array.
  const bool with_direction = direction.ptr() != nullptr;
  Matrices directions;
  if (with_direction) {
    directions = read_matrices(function, "E", direction, true);
  }
  const py::array times_given = numpy.attr("asarray")(t);
  const char time_kind = times_given.dtype().kind();
  // Complex times are refused, as are floats wider than 8 bytes, which would lose digits in the
  // conversion to double. Integers and booleans are converted.
  if (!(time_kind == 'f' || time_kind == 'i' || time_kind == 'u'
        || time_kind == 'b')
      || (time_kind == 'f' && times_given.dtype().itemsize() > 8)) {
    throw py::type_error(function + ": t must be real (a float or an array of "
                                    "floats), got dtype "
                         + text(times_given.dtype()));
  }
  const py::array times = times_given.attr("astype")(py::dtype::of<double>(),
                                                     py::arg("copy") = false);
  // H and E contribute their shapes without the matrix axes, t its whole shape. H of shape (4, 1,
  // 3, 3) with t of shape (5,) gives the batch (4, 5), so every matrix meets every time.
  py::list shapes;
  shapes.append(py::tuple(py::cast(batch_shape_of(matrices.array))));
  if (with_direction) {
    shapes.append(py::tuple(py::cast(batch_shape_of(directions.array))));
  }
  shapes.append(times.attr("shape"));
  py::object broadcast_shape;
  try {
    // NumPy's own error would not say which argument has which shape, so it is replaced by a
    // ValueError that lists them all.
    broadcast_shape = numpy.attr("broadcast_shapes")(*shapes);
  } catch (py::error_already_set& error) {
    throw py::value_error(
        function + ": the batch shapes of H" + (with_direction ? ", E" : "")
        + " and the shape of t do not broadcast: " + text(shapes));
  }
  const std::vector<py::ssize_t> batch =
      broadcast_shape.cast<std::vector<py::ssize_t>>();
  stack_matrices(matrices, batch);
  if (with_direction) {
    stack_matrices(directions, batch);
  }
  // The product starts at 1, so a single matrix without batch axes counts as one; a zero length on
  // some axis gives 0.
  std::ptrdiff_t count = 1;
  for (const py::ssize_t length : batch) {
    count *= length;
  }
  // Only a zero-dimensional t is handed over as one number. A t of shape (1,) is broadcast and
  // passed as an array.
  const bool one_time = times.ndim() == 0;
  py::array time_stack = times;
  if (!one_time) {
    // The broadcast view may have strides of 0, but time_values steps by sizeof(double), so the
    // repeated times have to be written out in contiguous memory.
    time_stack = numpy
                     .attr("ascontiguousarray")(
                         numpy.attr("broadcast_to")(times, broadcast_shape))
                     .attr("reshape")(-1);
  }
  // The 0.0 is a filler: run reads single_time only when one_time is set.
  const double single_time =
      one_time ? times.attr("item")().cast<double>() : 0.0;

  std::vector<py::ssize_t> shape = batch;
  shape.push_back(3);
  shape.push_back(3);
  // Both arrays are new and C-contiguous. For a single matrix the batch is empty, so result has
  // shape (3, 3) and status is zero-dimensional.
  py::array_t<Complex> result(shape);
  py::array_t<std::int32_t> status(batch);
  const MatrixStack<Complex> output{result.mutable_data()};
  // The codes are written straight into the int32 array, which requires Status to be exactly as
  // wide as int32; otherwise they would not line up with its elements.
  const VectorStack<Status> codes{
      reinterpret_cast<Status*>(status.mutable_data()), sizeof(Status),
      sizeof(Status)};
  const VectorStack<const double> time_values{
      one_time ? nullptr : static_cast<const double*>(time_stack.data()),
      sizeof(double)};
  // For evolution this stays a null stack, which run does not pass on.
  const MatrixStack<const Complex> E =
      with_direction ? input_stack<Complex>(directions, Triangle::upper)
                     : MatrixStack<const Complex>{nullptr};
  const torvelin::Options options;
  BatchResult outcome;
  {
    // Until this block ends no Python object may be created, released or called. input_stack can
    // still be used inside it because it only reads the pointer and strides from an array that
    // stays referenced.
    py::gil_scoped_release release;
    // A generic lambda, because a complex and a real H give stacks of different types. It picks
    // among four solver calls, by direction and by whether t is one number or an array.
    const auto run = [&](const auto& A) {
      if (with_direction) {
        return one_time ? torvelin::evolution_frechet_batch(
                   count, A, E, single_time, output, codes, options, threads)
                        : torvelin::evolution_frechet_batch(
                            count, A, E, time_values, output, codes, options,
                            threads);
      }
      return one_time ? torvelin::evolution_batch(count, A, single_time, output,
                                                  codes, options, threads)
                      : torvelin::evolution_batch(count, A, time_values, output,
                                                  codes, options, threads);
    };
    outcome = matrices.is_complex
                  ? run(input_stack<Complex>(matrices, triangle))
                  : run(input_stack<double>(matrices, triangle));
  }
  // Tested before check is considered, so a call that was refused as a whole raises even with
  // check=False and does not return arrays that were never computed.
  if (outcome.failures == 0
      && outcome.first_status == Status::invalid_argument) {
    throw std::logic_error(function + ": the solver rejected its arguments");
  }
  // With check set, one failed matrix discards the results of the whole batch.
  if (check && !outcome.ok()) {
    raise_failure(function, batch, count, outcome);
  }
  py::object returned = result;
  // The solver works in double precision in either case and the result is rounded afterwards. Only
  // H decides this: a complex64 E with a complex128 H still gives complex128.
  if (matrices.single) {
    returned = result.attr("astype")(py::dtype::of<std::complex<float>>());
  }
  if (check) {
    return returned;
  }
  return py::make_tuple(returned, status);
}

// The signature in the first line is written by hand and has to agree with the py::arg defaults in
// add_evolution_functions; the same holds for evolution_frechet_doc.
const char evolution_doc[] =
    "evolution(H, t=1.0, UPLO='L', *, threads=1, check=True)\n\n"
    "The evolution operators U = exp(-1j * t * H), shape (..., 3, 3), of the\n"
    "Hermitian matrices H, shape (..., 3, 3), read from the triangle UPLO names\n"
    "('L', the default, or 'U'), from the accurate eigen-decomposition of eigh.\n"
    "t is a real scalar or an array that broadcasts against H.shape[:-2] (the\n"
    "result has the broadcast batch shape). U is complex128, complex64 for\n"
    "float32 and complex64 input; unitary to 16 ulp (max |U^H U - I|) for every\n"
    "finite H and t, and within 20 ulp (1 + |t| |H|_1) of the exact operator.\n\n"
    "threads: up to this many threads (0: all cores); the same bits for every\n"
    "         count.\n"
    "check:   True raises numpy.linalg.LinAlgError when a matrix fails (NaN or\n"
    "         infinite H or t: status 1; an eigenvalue or a phase t*lambda beyond\n"
    "         the double range: status 3); False returns (U, status) instead, U\n"
    "         NaN for the failed matrices and status an int32 array of the\n"
    "         batch shape (the codes of torvelin.status_names).";

const char evolution_frechet_doc[] =
    "evolution_frechet(H, E, t=1.0, UPLO='L', *, threads=1, check=True)\n\n"
    "The Frechet derivatives L = d/ds exp(-1j * t * (H + s E)) at s = 0, shape\n"
    "(..., 3, 3), of the evolution operators of the Hermitian H in the\n"
    "directions E (any complex matrices, read whole), by the Daleckii-Krein\n"
    "formula V (F o (V^H E V)) V^H with the divided differences of exp(-1j t x)\n"
    "written without cancellation (finite at repeated eigenvalues). H, E and t\n"
    "broadcast over the batch axes. The adjoint of E -> L (the backward of\n"
    "torvelin.torch.evolution) is E -> L at -t. Dtypes, threads and check as for\n"
    "evolution (a non-finite E is status 1).";

}  // namespace

// Registers both functions on the module. The arguments arrive as plain py::object, so pybind11
// converts nothing and evolve makes its own type checks with its own messages. What follows
// py::kw_only, threads and check, can be passed by keyword only.
void add_evolution_functions(py::module_& module)
{
  module.def(
      "evolution",
      [](const py::object& H, const py::object& t, const py::object& UPLO,
         const py::object& threads, const py::object& check) {
        return evolve("torvelin.evolution", H, py::handle(), t, UPLO, threads,
                      check);
      },
      py::arg("H"), py::arg("t") = 1.0, py::arg("UPLO") = "L", py::kw_only(),
      py::arg("threads") = 1, py::arg("check") = true, evolution_doc);
  module.def(
      "evolution_frechet",
      [](const py::object& H, const py::object& E, const py::object& t,
         const py::object& UPLO, const py::object& threads,
         const py::object& check) {
        return evolve("torvelin.evolution_frechet", H, E, t, UPLO, threads,
                      check);
      },
      py::arg("H"), py::arg("E"), py::arg("t") = 1.0, py::arg("UPLO") = "L",
      py::kw_only(), py::arg("threads") = 1, py::arg("check") = true,
      evolution_frechet_doc);
}
