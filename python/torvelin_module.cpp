// The Python module torvelin: libTorvelinSolve's batch forms over NumPy
// arrays of 3x3 Hermitian matrices, as a drop-in for numpy.linalg.eigh and
// eigvalsh.
//
// The module only adapts arrays: it reads the input where it lies (as one
// stack of shape (count, 3, 3) with the array's strides, from the triangle
// UPLO names), allocates the outputs or checks the caller's out= arrays,
// and hands both, with their strides, to torvelin::eigh_batch,
// eigvalsh_batch or tridiagonalize_batch with the GIL released.  Where the
// input or an output has another element type than the layer's
// (single precision, real eigenvectors), the layer's split of the stack
// into ranges runs here, and each thread converts the blocks it solves.
// Scaling, the methods, the order, the statuses and the threads are the
// layer's.
//
// NumPy's conventions kept here: the second positional argument UPLO
// ('L' by default), numpy.linalg's output dtypes (single precision in,
// single precision out, solved in double and rounded once; real input,
// real eigenvectors), the eigenvectors wrapped in the input's subclass,
// LinAlgError for shape errors, named results, and numpy.linalg itself for
// square matrices of other sizes.
//
// The three functions are METH_FASTCALL functions parsed here rather than
// pybind11 overloads: a call on one matrix costs little more than the
// solve, and a wrong keyword gives an error that names it (pybind11's
// prints every argument, the whole array included).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "evolution.h"
#include "gradients.h"
#include "output_memory.h"
#include "packed.h"
#include "internal/parallel_ranges.h"
#include "torvelin_solve.h"

namespace py = pybind11;

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

// The codes a status array holds: every status of the layer's table but
// invalid_argument, which the argument checks here keep the layer from
// returning.  They are the first rows of the table, 0 to 4.
constexpr std::size_t array_status_count =
    std::size(torvelin::status_table) - 1;
static_assert(torvelin::status_table[array_status_count].status
                  == Status::invalid_argument,
              "invalid_argument is the table's last status");

// "STATUS_NON_FINITE_INPUT" for "non-finite-input".
std::string constant_name(const torvelin::StatusEntry& entry)
{
  std::string name = "STATUS_";
  for (const char* c = entry.name; *c != '\0'; c++) {
    name += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
  }
  return name;
}

// Objects looked up once, when the module is imported.
struct ModuleState {
  py::object numpy;
  py::object ndarray_type;
  py::object bool_type;
  py::object asarray;
  py::object shares_memory;
  py::object copyto;
  py::object linalg_error;
  py::object numpy_eigh;
  py::object numpy_eigvalsh;
  const char* wrap_attribute = "__array_wrap__";
  py::dtype float64, float32, complex128, complex64, int32;
  // Named results (collections.namedtuple classes).
  py::object eigh_result, eigh_status_result;
  py::object eigvalsh_status_result;
  py::object tridiagonalize_result, tridiagonalize_status_result;
};

ModuleState& state()
{
  static ModuleState* instance =
      new ModuleState();  // lives as long as the process
  return *instance;
}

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

[[noreturn]] void raise_linalg_error(const std::string& message)
{
  PyErr_SetString(state().linalg_error.ptr(), message.c_str());
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Arguments.

// The parsed arguments of a call: each is null when not given.
struct Arguments {
  static constexpr int capacity = 10;
  const char* const* names = nullptr;  // null-terminated
  PyObject* values[capacity] = {};

  PyObject* get(const char* name) const
  {
    for (int k = 0; names[k] != nullptr; k++) {
      if (names[k][0] == name[0] && std::strcmp(names[k], name) == 0) {
        return values[k];
      }
    }
    throw std::logic_error(std::string("no argument named ") + name);
  }
};

std::string listed_names(const char* const* names)
{
  std::string list;
  for (int k = 0; names[k] != nullptr; k++) {
    list += (k == 0 ? "" : ", ") + std::string(names[k]);
  }
  return list;
}

// Python's rules for positional_count positional-or-keyword arguments
// followed by keyword-only ones, with errors that name the argument.
Arguments parse_arguments(const std::string& function, const char* const* names,
                          int positional_count, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames)
{
  Arguments parsed;
  parsed.names = names;
  if (nargs > positional_count) {
    throw py::type_error(function + "() takes at most "
                         + std::to_string(positional_count)
                         + " positional arguments (" + names[0] + ", "
                         + names[1] + ") but " + std::to_string(nargs)
                         + " were given; the other options are keyword-only");
  }
  for (Py_ssize_t k = 0; k < nargs; k++) {
    parsed.values[k] = args[k];
  }
  const Py_ssize_t keywords =
      kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; k++) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    int found = -1;
    for (int m = 0; names[m] != nullptr; m++) {
      if (PyUnicode_CompareWithASCIIString(key, names[m]) == 0) {
        found = m;
        break;
      }
    }
    if (found < 0) {
      throw py::type_error(function + "() got an unexpected keyword argument '"
                           + text(key) + "'; its arguments are "
                           + listed_names(names));
    }
    if (parsed.values[found] != nullptr) {
      throw py::type_error(function + "() got multiple values for argument '"
                           + names[found] + "'");
    }
    parsed.values[found] = args[nargs + k];
  }
  if (parsed.values[0] == nullptr) {
    throw py::type_error(function + "() missing its argument '" + names[0]
                         + "'");
  }
  return parsed;
}

bool is_boolean(const py::handle value)
{
  return PyBool_Check(value.ptr())
         || PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(
                                                state().bool_type.ptr()));
}

// True or False, as a Python bool or a numpy.bool_.
bool flag(const std::string& function, const char* name, PyObject* value,
          bool default_value)
{
  if (value == nullptr) {
    return default_value;
  }
  if (!is_boolean(value)) {
    throw py::type_error(function + ": " + name + " must be True or False, got "
                         + described(value));
  }
  return PyObject_IsTrue(value) == 1;
}

// A count >= 0 as an int (Python or NumPy integer, not bool); counts beyond
// the int range become INT_MAX, which the layer caps like any other.
int thread_count(const std::string& function, PyObject* value)
{
  if (value == nullptr) {
    return 1;
  }
  const std::string expected =
      function + ": threads must be a count >= 0 (0: all cores), got ";
  if (is_boolean(value) || !PyIndex_Check(value)) {
    throw py::type_error(expected + described(value));
  }
  const py::object count =
      py::reinterpret_steal<py::object>(PyNumber_Index(value));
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

// The methods a function accepts, from the layer's table, by name.
enum class Solver { eigh, eigvalsh };

bool accepts(Solver solver, const torvelin::MethodEntry& entry)
{
  return solver == Solver::eigh ? entry.eigh : entry.eigvalsh;
}

// "'a', 'b' or 'c'": the accepted names in alphabetical order.
std::string accepted_names(Solver solver)
{
  std::vector<std::string> names;
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    if (accepts(solver, entry)) {
      names.emplace_back(entry.name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (std::size_t k = 0; k < names.size(); k++) {
    list += k == 0 ? "" : k + 1 == names.size() ? " or " : ", ";
    list += "'" + names[k] + "'";
  }
  return list;
}

Method method_named(const std::string& function, Solver solver, PyObject* value)
{
  if (value == nullptr) {
    return Options().method;
  }
  if (PyUnicode_Check(value)) {
    for (const torvelin::MethodEntry& entry : torvelin::method_table) {
      if (accepts(solver, entry)
          && PyUnicode_CompareWithASCIIString(value, entry.name) == 0) {
        return entry.method;
      }
    }
  }
  const std::string message = function + ": method must be "
                              + accepted_names(solver) + ", got "
                              + described(value);
  if (PyUnicode_Check(value)) {
    throw py::value_error(message);
  }
  throw py::type_error(message);
}

// UPLO as numpy.linalg takes it: 'L' (the default) or 'U', in either case.
Triangle triangle_named(const std::string& function, PyObject* value)
{
  if (value == nullptr) {
    return Triangle::lower;
  }
  if (PyUnicode_Check(value)) {
    if (PyUnicode_CompareWithASCIIString(value, "L") == 0
        || PyUnicode_CompareWithASCIIString(value, "l") == 0) {
      return Triangle::lower;
    }
    if (PyUnicode_CompareWithASCIIString(value, "U") == 0
        || PyUnicode_CompareWithASCIIString(value, "u") == 0) {
      return Triangle::upper;
    }
  }
  throw py::value_error(function + ": UPLO must be 'L' (the lower triangle, the default) "
                        "or 'U' (the upper one), in either case, got " + described(value));
}

// ---------------------------------------------------------------------------
// The input.

// What numpy.linalg makes of an array's dtype.
enum class Precision { single, double_ };

struct ElementType {
  bool is_complex = false;  // complex input: complex eigenvectors
  Precision precision = Precision::double_;
  bool in_place = false;  // complex128 or float64 in native byte order
  // complex64 or float32 in native byte order: read where it lies and
  // converted a block at a time by the thread that solves the block.
  bool single_native = false;
};

// numpy.linalg's rules: float32 and complex64 stay single precision,
// float64, complex128, integers and bool are double; float16, long double,
// objects, strings and dates are refused with a TypeError like NumPy's.
ElementType element_type(const std::string& function, const py::array& array)
{
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  const py::ssize_t size = dtype.itemsize();
  ElementType type;
  ModuleState& s = state();
  if (kind == 'c' && (size == 8 || size == 16)) {
    type.is_complex = true;
    type.precision = size == 8 ? Precision::single : Precision::double_;
    type.in_place = dtype.equal(s.complex128);
    type.single_native = dtype.equal(s.complex64);
    return type;
  }
  if (kind == 'f' && (size == 4 || size == 8)) {
    type.precision = size == 4 ? Precision::single : Precision::double_;
    type.in_place = dtype.equal(s.float64);
    type.single_native = dtype.equal(s.float32);
    return type;
  }
  if (kind == 'b' || kind == 'i' || kind == 'u') {
    return type;
  }
  throw py::type_error(function + ": array type " + text(dtype)
                       + " is unsupported in linalg (as in numpy.linalg); expected an "
                         "array of complex128 or float64 values, or of complex64, float32, "
                         "an integer type or bool, got dtype " + text(dtype));
}

// A null py::array, to be assigned (a default-constructed one is a new empty
// array, which costs an allocation).
py::array no_array()
{
  return py::reinterpret_steal<py::array>(py::handle());
}

// The input: the matrices as one stack of shape (count, 3, 3), complex128 or
// float64, and the batch shape the outputs take.
struct InputMatrices {
  py::array given =
      no_array();  // numpy.asarray(a), which out= arrays must not overlap
  py::array stack = no_array();  // (count, 3, 3), or the (3, 3) matrix itself
  ElementType type;
  Triangle triangle = Triangle::lower;
  std::vector<py::ssize_t> batch_shape;
  std::ptrdiff_t count = 1;
  py::object wrap;  // the input subclass's wrapper of the eigenvectors, or None
  std::ptrdiff_t size = 3;  // the matrices' order
};

// numpy.asarray(a), and the wrapper numpy.linalg applies to its matrix
// results: the input's __array_prepare__ (NumPy 1) or __array_wrap__ (NumPy
// 2), for ndarray subclasses (numpy.matrix, masked arrays) and other objects
// that have one; none for plain ndarrays.
py::array as_array(const py::handle a, py::object& wrap)
{
  ModuleState& s = state();
  wrap = py::none();
  if (Py_TYPE(a.ptr())
      == reinterpret_cast<PyTypeObject*>(s.ndarray_type.ptr())) {
    return py::reinterpret_borrow<py::array>(a);
  }
  if (!a.is_none() && PyObject_HasAttrString(a.ptr(), s.wrap_attribute)) {
    wrap = a.attr(s.wrap_attribute);
  }
  return s.asarray(a);
}

InputMatrices read_input(const std::string& function, const py::handle a,
                         Triangle triangle)
{
  InputMatrices input;
  input.triangle = triangle;
  input.given = as_array(a, input.wrap);
  const py::array& array = input.given;
  const py::ssize_t axes = array.ndim();
  if (axes < 2) {
    raise_linalg_error(
        function + ": " + std::to_string(axes)
        + "-dimensional array given. Array must be at least two-dimensional");
  }
  if (array.shape(axes - 2) != array.shape(axes - 1)) {
    raise_linalg_error(
        function + ": Last 2 dimensions of the array must be square, got shape "
        + text(array.attr("shape")));
  }
  input.type = element_type(function, array);
  input.size = array.shape(axes - 1);
  for (py::ssize_t axis = 0; axis < axes - 2; axis++) {
    input.batch_shape.push_back(array.shape(axis));
    input.count *= array.shape(axis);
  }
  return input;
}

// The stack the layer reads: the array itself when it is complex128 or
// float64 of shape (3, 3) or (count, 3, 3); a.reshape(-1, 3, 3) with more
// batch axes (a view when the strides allow, a copy otherwise); converted
// first for the other types (int64 and uint64 beyond 2**53 are rounded by
// the conversion, as NumPy rounds them), except complex64 and float32 when
// the caller converts them block by block (converted_per_block, see
// read_block).
void prepare_stack(InputMatrices& input, bool converted_per_block = false)
{
  py::array array = input.given;
  input.type.single_native = input.type.single_native && converted_per_block;
  if (!input.type.in_place && !input.type.single_native) {
    array = array.attr("astype")(input.type.is_complex ? state().complex128
                                                       : state().float64);
  }
  if (array.ndim() > 3) {
    array = array.attr("reshape")(-1, 3, 3);
  }
  input.stack = array;
}

template <class Element>
MatrixStack<const Element> input_stack(const InputMatrices& input)
{
  const py::array& stack = input.stack;
  const bool single = stack.ndim() == 2;
  return {static_cast<const Element*>(stack.data()),
          single ? 0 : stack.strides(0), stack.strides(single ? 0 : 1),
          stack.strides(single ? 1 : 2), input.triangle};
}

template <class Element>
MatrixStack<const Element> advanced(MatrixStack<const Element> stack,
                                    std::ptrdiff_t start)
{
  stack.data = reinterpret_cast<const Element*>(
      reinterpret_cast<const char*>(stack.data) + start * stack.matrix_stride);
  return stack;
}

// The matrices a thread converts at a time: its work buffers live on its
// stack (about 40 KB) and stay in its caches between the conversion of the
// input, the layer's solve and the rounding into the outputs.
constexpr std::ptrdiff_t block_matrices = 128;

// One thread's work buffers for a block: the input converted to the
// layer's element type, and the outputs the layer writes before they are
// rounded into arrays of another dtype.  Plain doubles, so that making one
// writes nothing.
struct WorkBlock {
  double input[18 * block_matrices];  // Complex[9 * n] or double[9 * n]
  double values[3 * block_matrices];
  double vectors[18 * block_matrices];  // Complex[9 * n]

  template <class Element>
  Element* input_as()
  {
    return reinterpret_cast<Element*>(input);
  }
  Complex* vectors_as_complex() { return reinterpret_cast<Complex*>(vectors); }
};

// The matrices [start, start + count) of a complex64 or float32 stack,
// converted (exactly) to the layer's element type, complex128 or float64,
// into work as a contiguous stack of the same triangle: the values numpy's
// astype gives, so the same bits.
template <class Element, class Single>
MatrixStack<const Element> read_block(const InputMatrices& input,
                                      std::ptrdiff_t start,
                                      std::ptrdiff_t count, Element* work)
{
  const py::array& stack = input.stack;
  const bool single = stack.ndim() == 2;
  const std::ptrdiff_t strides[3] = {single ? 0 : stack.strides(0),
                                     stack.strides(single ? 0 : 1),
                                     stack.strides(single ? 1 : 2)};
  const char* base = static_cast<const char*>(stack.data());
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const char* matrix = base + (start + n) * strides[0];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        Single value;
        std::memcpy(&value, matrix + i * strides[1] + j * strides[2],
                    sizeof value);
        work[9 * n + 3 * i + j] = Element(value);
      }
    }
  }
  MatrixStack<const Element> converted{work};
  converted.triangle = input.triangle;
  return converted;
}

// The matrices the layer reads from start on: the stack itself, or a
// block of count of them converted into the work buffers (which are there
// whenever the input is converted).
template <class Element>
MatrixStack<const Element> layer_input(const InputMatrices& input,
                                       std::ptrdiff_t start,
                                       std::ptrdiff_t count, WorkBlock* work)
{
  if (!input.type.single_native) {
    return advanced(input_stack<Element>(input), start);
  }
  using Single = std::conditional_t<std::is_same_v<Element, Complex>,
                                    std::complex<float>, float>;
  return read_block<Element, Single>(input, start, count,
                                     work->input_as<Element>());
}

// ---------------------------------------------------------------------------
// The outputs.

std::vector<py::ssize_t> with_trailing(
    std::vector<py::ssize_t> shape, std::initializer_list<py::ssize_t> trailing)
{
  shape.insert(shape.end(), trailing);
  return shape;
}

// What the layer writes for an output.
enum class Written { real, complex, status };

// What one output must be: its name, dtype and shape, and what the layer
// writes into it.
struct OutputShape {
  const char* name;
  py::dtype dtype;
  std::vector<py::ssize_t> shape;
  Written written;
};

std::string shape_text(const std::vector<py::ssize_t>& shape)
{
  return text(py::tuple(py::cast(shape)));
}

// The bytes an array spans, from its lowest to its highest (lowest >
// highest: none).
struct ByteRange {
  std::intptr_t lowest = 1;
  std::intptr_t highest = 0;
};

ByteRange byte_range(const py::array& array)
{
  if (array.size() == 0) {
    return {};
  }
  ByteRange range;
  range.lowest = reinterpret_cast<std::intptr_t>(array.data());
  range.highest = range.lowest + array.itemsize() - 1;
  for (py::ssize_t axis = 0; axis < array.ndim(); axis++) {
    const std::intptr_t reach = (array.shape(axis) - 1) * array.strides(axis);
    (reach < 0 ? range.lowest : range.highest) += reach;
  }
  return range;
}

bool ranges_meet(const ByteRange& x, const ByteRange& y)
{
  return x.lowest <= x.highest && y.lowest <= y.highest && x.lowest <= y.highest
         && y.lowest <= x.highest;
}

// Whether distinct elements of the array may share bytes: unless, ordered
// by magnitude, each stride is at least the span of the axes below it, as
// for every slice, transpose or reversal of a new array (the rule of the
// layer's batch forms, which refuse the others).  A stride of 0 on an axis
// longer than 1 gives several elements one place.
bool elements_overlap(const py::array& array)
{
  std::vector<std::pair<std::intptr_t, py::ssize_t>> axes;  // |stride|, length
  for (py::ssize_t axis = 0; axis < array.ndim(); axis++) {
    if (array.shape(axis) == 0) {
      return false;
    }
    if (array.shape(axis) > 1) {
      const std::intptr_t stride = array.strides(axis);
      axes.emplace_back(stride < 0 ? -stride : stride, array.shape(axis));
    }
  }
  std::sort(axes.begin(), axes.end());
  std::intptr_t span = array.itemsize();
  for (const auto& [stride, length] : axes) {
    if (stride < span) {
      return true;
    }
    span += stride * (length - 1);
  }
  return false;
}

// The out= arrays, checked as NumPy checks its own: a tuple of as many
// ndarrays as there are outputs (or a bare ndarray for a single one), each of
// exactly the dtype and shape of the output, writable, with elements of
// their own, and overlapping neither the input nor another output.  Empty
// when out is not given.
std::vector<py::array> checked_outputs(const std::string& function,
                                       PyObject* out_object,
                                       const std::vector<OutputShape>& expected,
                                       const InputMatrices& input)
{
  std::vector<py::array> arrays;
  if (out_object == nullptr || out_object == Py_None) {
    return arrays;
  }
  const py::handle out(out_object);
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
    throw py::value_error(function + ": out must be " + names
                          + " of arrays, got a tuple of length "
                          + std::to_string(given.size()));
  }
  ModuleState& s = state();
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
    if (elements_overlap(array)) {
      throw py::value_error(function + ": " + label
                            + " has elements that overlap one another");
    }
    if (s.shares_memory(array, input.given).cast<bool>()) {
      throw py::value_error(function + ": " + label + " overlaps the input a");
    }
    for (std::size_t j = 0; j < k; j++) {
      if (s.shares_memory(array, arrays[j]).cast<bool>()) {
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

// Whether the layer's own element type is the output's: then it writes the
// output in place, else into a work buffer that is rounded into it.
bool written_directly(const OutputShape& output)
{
  ModuleState& s = state();
  switch (output.written) {
  case Written::real:
    return output.dtype.equal(s.float64);
  case Written::complex:
    return output.dtype.equal(s.complex128);
  case Written::status:
    return true;
  }
  return true;
}

// The bytes of the new array an output is.
std::size_t byte_count(const OutputShape& output)
{
  std::size_t bytes = static_cast<std::size_t>(output.dtype.itemsize());
  for (const py::ssize_t length : output.shape) {
    bytes *= static_cast<std::size_t>(length);
  }
  return bytes;
}

// One output: the array returned (the caller's out= array, or a new
// C-contiguous one, on the memory of released outputs from 4 MiB on:
// output_memory.h) and the array written, which is the same unless the
// caller's batch axes cannot be walked with one stride; then a new array is
// written and copied into the caller's afterwards.  Outputs of another
// element type than the layer's (float32, complex64, real eigenvectors) are
// written by the layer into work buffers of double or complex128 elements,
// a block at a time, and rounded from there by the thread that solved the
// block (WorkBlock, solve_in_blocks).
struct Output {
  py::array result = no_array();
  py::array written = no_array();
  std::ptrdiff_t matrix_stride = 0;
  bool direct = true;
  char* base = nullptr;
  std::ptrdiff_t element_strides[2] = {0, 0};
  int dtype_code = 0;  // see convert_block

  // taken: the bytes the layer reads (the input) and those it writes for
  // the outputs opened before this one; this output's are added.  The
  // layer refuses an output whose bytes meet those, even where no element
  // is shared (the out= arrays were checked for that): such an out= array
  // is written through a new one.
  Output(const OutputShape& output, const std::vector<py::array>& given,
         std::size_t k, py::ssize_t batch_axes, std::vector<ByteRange>& taken)
  {
    direct = written_directly(output);
    bool writable_in_place = false;
    if (!given.empty()) {
      result = given[k];
      writable_in_place = single_stride(result, batch_axes, matrix_stride);
      if (writable_in_place && direct) {
        const ByteRange range = byte_range(result);
        for (const ByteRange& other : taken) {
          writable_in_place = writable_in_place && !ranges_meet(range, other);
        }
      }
      if (writable_in_place) {
        written = result;
      }
    }
    if (!writable_in_place) {
      const ReusedOutputMemory reused(byte_count(output));
      written = py::array(output.dtype, output.shape);
      if (given.empty()) {
        result = written;
      }
      single_stride(written, batch_axes, matrix_stride);
    }
    if (direct) {
      taken.push_back(byte_range(written));
    }
    base = static_cast<char*>(written.mutable_data());
    for (py::ssize_t axis = batch_axes; axis < written.ndim(); axis++) {
      element_strides[axis - batch_axes] = written.strides(axis);
    }
    ModuleState& s = state();
    dtype_code = output.dtype.equal(s.float32)     ? 1
                 : output.dtype.equal(s.float64)   ? 2
                 : output.dtype.equal(s.complex64) ? 3
                                                   : 0;
  }

  char* at(std::ptrdiff_t start) const { return base + start * matrix_stride; }

  template <class Element>
  VectorStack<Element> vector_stack(std::ptrdiff_t start) const
  {
    return {reinterpret_cast<Element*>(at(start)), matrix_stride,
            element_strides[0]};
  }

  MatrixStack<Complex> matrix_stack(std::ptrdiff_t start) const
  {
    return {reinterpret_cast<Complex*>(at(start)), matrix_stride,
            element_strides[0], element_strides[1]};
  }

  // Rounds count vectors (rows values, columns 1) or count 3x3 matrices
  // (rows 3, columns 3) of the contiguous work buffer into the output from
  // matrix start on: to float32, float64 (the real parts) or complex64.
  // The output's dtype is chosen once per block, outside the loops, so
  // that each loop is a plain strided copy the compiler can unroll.
  template <class Source>
  void convert_block(const Source* work, std::ptrdiff_t start,
                     std::ptrdiff_t count, int rows, int columns) const
  {
    if constexpr (std::is_same_v<Source, double>) {
      convert_block_as(work, start, count, rows, columns, [](double value) {
        return static_cast<float>(value);
      });
    } else if (dtype_code == 1) {
      convert_block_as(work, start, count, rows, columns,
                       [](const Complex& value) {
                         return static_cast<float>(value.real());
                       });
    } else if (dtype_code == 2) {
      convert_block_as(work, start, count, rows, columns,
                       [](const Complex& value) { return value.real(); });
    } else {
      convert_block_as(work, start, count, rows, columns,
                       [](const Complex& value) {
                         return std::array<float, 2>{
                             static_cast<float>(value.real()),
                             static_cast<float>(value.imag())};
                       });
    }
  }

  template <class Source, class Convert>
  void convert_block_as(const Source* work, std::ptrdiff_t start,
                        std::ptrdiff_t count, int rows, int columns,
                        const Convert& convert) const
  {
    const std::ptrdiff_t row_stride = element_strides[0];
    const std::ptrdiff_t column_stride = element_strides[1];
    using Value = decltype(convert(*work));
    constexpr std::ptrdiff_t value_size = sizeof(Value);
    const std::ptrdiff_t size = rows * columns;
    if (matrix_stride == size * value_size
        && row_stride == columns * value_size
        && (columns == 1 || column_stride == value_size)) {
      // The block's outputs are one run of count * size values.
      char* run = at(start);
      for (std::ptrdiff_t k = 0; k < count * size; k++) {
        const Value value = convert(work[k]);
        std::memcpy(run + k * value_size, &value, sizeof value);
      }
      return;
    }
    for (std::ptrdiff_t n = 0; n < count; n++) {
      char* matrix = at(start + n);
      const Source* source = work + n * rows * columns;
      for (int i = 0; i < rows; i++) {
        for (int j = 0; j < columns; j++) {
          const auto value = convert(source[i * columns + j]);
          std::memcpy(matrix + i * row_stride + j * column_stride, &value,
                      sizeof value);
        }
      }
    }
  }

  void finish()
  {
    if (!result.is(written)) {
      state().copyto(result, written);
    }
  }
};

// Runs solve(start, count, work, threads) -> BatchResult over [0, total),
// with the GIL released unless the stack is small.  Without conversions,
// one call on the whole stack, which the layer spreads over the threads
// itself (work null); with them, the layer's split of the stack into
// ranges, each thread solving its ranges block by block in its own work
// buffers, converting its own input and outputs (one thread per range, so
// the layer is called with threads = 1 there).  The results do not depend
// on the split: each matrix is solved alone, and the failures are merged in
// index order.
template <class Solve>
BatchResult solve_in_blocks(std::ptrdiff_t total, int threads, bool converted,
                            const Solve& solve)
{
  const auto run = [&]() {
    if (!converted) {
      return solve(0, total, static_cast<WorkBlock*>(nullptr), threads);
    }
    std::atomic<bool> rejected{false};
    const auto solve_range = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
      WorkBlock work;
      BatchResult gathered;
      for (std::ptrdiff_t start = begin; start < end; start += block_matrices) {
        const std::ptrdiff_t count = std::min(block_matrices, end - start);
        const BatchResult part = solve(start, count, &work, 1);
        if (part.failures == 0
            && part.first_status == Status::invalid_argument) {
          rejected.store(true, std::memory_order_relaxed);
          return gathered;
        }
        if (part.failures > 0 && gathered.failures == 0) {
          gathered.first_failure = start + part.first_failure;
          gathered.first_status = part.first_status;
        }
        gathered.failures += part.failures;
      }
      return gathered;
    };
    const BatchResult result =
        torvelin::internal::run_in_ranges(total, threads, solve_range);
    if (rejected.load(std::memory_order_relaxed)) {
      BatchResult rejection;
      rejection.first_status = Status::invalid_argument;
      return rejection;
    }
    return result;
  };
  if (total < 64) {
    return run();
  }
  py::gil_scoped_release release;
  return run();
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
  py::object error = state().linalg_error(message);
  error.attr("count") = result.failures;
  error.attr("index") = index_tuple;
  error.attr("status") = static_cast<int>(result.first_status);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())),
                  error.ptr());
  throw py::error_already_set();
}

// A named result: an instance of the namedtuple class holding the items,
// made as tuple.__new__ makes it.
py::object named_result(const py::object& result_type,
                        const std::vector<py::handle>& items)
{
  PyTypeObject* type = reinterpret_cast<PyTypeObject*>(result_type.ptr());
  PyObject* tuple = type->tp_alloc(type, static_cast<Py_ssize_t>(items.size()));
  if (tuple == nullptr) {
    throw py::error_already_set();
  }
  Py_ssize_t k = 0;
  for (const py::handle item : items) {
    PyTuple_SET_ITEM(tuple, k++, item.inc_ref().ptr());
  }
  return py::reinterpret_steal<py::object>(tuple);
}

py::dtype real_dtype(const InputMatrices& input)
{
  return input.type.precision == Precision::single ? state().float32
                                                   : state().float64;
}

OutputShape values_output(const char* name, const InputMatrices& input,
                          py::ssize_t length, const py::dtype& dtype)
{
  return {name, dtype, with_trailing(input.batch_shape, {length}),
          Written::real};
}

OutputShape vectors_output(const char* name, const InputMatrices& input,
                           const py::dtype& dtype)
{
  return {name, dtype, with_trailing(input.batch_shape, {3, 3}),
          Written::complex};
}

OutputShape status_output(const InputMatrices& input)
{
  return {"status", state().int32, input.batch_shape, Written::status};
}

// What check changes, in one place for every function.  With check=False
// the statuses are one more output (the last, in out= too) and the last
// item of the result; with check=True there is no status output, and a
// failed matrix raises LinAlgError once every output is written.
class Statuses {
 public:
  explicit Statuses(bool check) : check_(check) {}

  // The outputs the function writes: its own, then the statuses.
  std::vector<OutputShape> outputs(std::vector<OutputShape> own,
                                   const InputMatrices& input) const
  {
    if (!check_) {
      own.push_back(status_output(input));
    }
    return own;
  }

  // The status output among expected (from outputs()) and given.
  void open(const std::vector<OutputShape>& expected,
            const std::vector<py::array>& given, py::ssize_t batch_axes,
            std::vector<ByteRange>& taken)
  {
    if (!check_) {
      output_ = std::make_unique<Output>(
          expected.back(), given, expected.size() - 1, batch_axes, taken);
    }
  }

  // Where the layer writes the statuses of the matrices from start on:
  // nowhere with check.
  VectorStack<Status> stack(std::ptrdiff_t start) const
  {
    return output_ ? output_->vector_stack<Status>(start)
                   : VectorStack<Status>{};
  }

  // After the other outputs are finished: the statuses copied into out=,
  // or, with check, LinAlgError if a matrix failed.
  void finish(const std::string& function, const InputMatrices& input,
              const BatchResult& result)
  {
    if (output_) {
      output_->finish();
    }
    if (check_ && !result.ok()) {
      raise_failure(function, input, result);
    }
  }

  // The function's result from its own items: with check, as result_type
  // (None: the single item itself); without, the items and the statuses as
  // status_result_type.
  py::object result(const py::object& result_type,
                    const py::object& status_result_type,
                    std::vector<py::handle> items) const
  {
    if (check_) {
      return result_type.is_none()
                 ? py::reinterpret_borrow<py::object>(items.front())
                 : named_result(result_type, items);
    }
    items.push_back(output_->result);
    return named_result(status_result_type, items);
  }

 private:
  bool check_;
  std::unique_ptr<Output> output_;
};

// numpy.linalg's dtypes of the eigenvectors: real for real input.
py::dtype eigenvector_dtype(const InputMatrices& input)
{
  ModuleState& s = state();
  if (input.type.precision == Precision::single) {
    return input.type.is_complex ? s.complex64 : s.float32;
  }
  return input.type.is_complex ? s.complex128 : s.float64;
}

// ---------------------------------------------------------------------------
// Other sizes: numpy.linalg itself.

const char* const torvelin_options[] = {"method", "sort",  "threads",
                                        "scale",  "check", "canonical_phase",
                                        "out",    nullptr};

// For square matrices of another order than 3: numpy.linalg's function
// with the same UPLO, after refusing the options that only this module has.
py::object numpy_fallback(const std::string& function,
                          const py::object& numpy_function,
                          const Arguments& arguments,
                          const InputMatrices& input, PyObject* uplo)
{
  std::string given;
  for (int k = 0; torvelin_options[k] != nullptr; k++) {
    bool known = false;
    for (int m = 0; arguments.names[m] != nullptr; m++) {
      if (std::strcmp(arguments.names[m], torvelin_options[k]) == 0) {
        known = true;
      }
    }
    if (known && arguments.get(torvelin_options[k]) != nullptr) {
      given += (given.empty() ? "" : ", ") + std::string(torvelin_options[k]);
    }
  }
  if (!given.empty()) {
    throw py::value_error(
        function + ": " + given
        + (given.find(',') == std::string::npos ? " is an option"
                                                : " are options")
        + " for 3x3 matrices only; matrices of shape (..., "
        + std::to_string(input.size) + ", " + std::to_string(input.size)
        + ") go to numpy.linalg." + function.substr(function.find('.') + 1)
        + ", which has only UPLO");
  }
  py::object upper_or_lower =
      uplo != nullptr ? py::reinterpret_borrow<py::object>(uplo) : py::str("L");
  return numpy_function(py::handle(arguments.values[0]), upper_or_lower);
}

// ---------------------------------------------------------------------------
// The functions.

const char* const eigh_arguments[] = {
    "a",     "UPLO",  "method",          "sort", "threads",
    "scale", "check", "canonical_phase", "out",  nullptr};
const char* const eigvalsh_arguments[] = {
    "a", "UPLO", "method", "sort", "threads", "scale", "check", "out", nullptr};
const char* const tridiagonalize_arguments[] = {
    "a", "UPLO", "threads", "scale", "check", "out", nullptr};

py::object eigh(const Arguments& arguments)
{
  const std::string function = "torvelin.eigh";
  PyObject* uplo = arguments.get("UPLO");
  const Triangle triangle = triangle_named(function, uplo);
  Options options;
  options.method =
      method_named(function, Solver::eigh, arguments.get("method"));
  options.sort = flag(function, "sort", arguments.get("sort"), true);
  options.scale = flag(function, "scale", arguments.get("scale"), true);
  options.canonical_phase = flag(function, "canonical_phase",
                                 arguments.get("canonical_phase"), false);
  const bool check = flag(function, "check", arguments.get("check"), true);
  const int threads = thread_count(function, arguments.get("threads"));
  InputMatrices input = read_input(function, arguments.values[0], triangle);
  ModuleState& s = state();
  if (input.size != 3) {
    const py::object result =
        numpy_fallback(function, s.numpy_eigh, arguments, input, uplo);
    return named_result(s.eigh_result,
                        {result[py::int_(0)], result[py::int_(1)]});
  }
  prepare_stack(input, true);

  Statuses statuses(check);
  const std::vector<OutputShape> expected =
      statuses.outputs({values_output("w", input, 3, real_dtype(input)),
                        vectors_output("v", input, eigenvector_dtype(input))},
                       input);
  const std::vector<py::array> given =
      checked_outputs(function, arguments.get("out"), expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  std::vector<ByteRange> taken = {byte_range(input.stack)};
  Output values(expected[0], given, 0, axes, taken);
  Output vectors(expected[1], given, 1, axes, taken);
  statuses.open(expected, given, axes, taken);
  const bool converted =
      input.type.single_native || !values.direct || !vectors.direct;

  const auto solve = [&](std::ptrdiff_t start, std::ptrdiff_t count,
                         WorkBlock* work, int layer_threads) {
    const VectorStack<double> w =
        values.direct ? values.vector_stack<double>(start)
                      : VectorStack<double>{work->values, 3 * sizeof(double),
                                            sizeof(double)};
    const MatrixStack<Complex> q =
        vectors.direct ? vectors.matrix_stack(start)
                       : MatrixStack<Complex>{work->vectors_as_complex()};
    const VectorStack<Status> codes = statuses.stack(start);
    const BatchResult result =
        input.type.is_complex
            ? torvelin::eigh_batch(
                count, layer_input<Complex>(input, start, count, work), w, q,
                codes, options, layer_threads)
            : torvelin::eigh_batch(
                count, layer_input<double>(input, start, count, work), w, q,
                codes, options, layer_threads);
    if (!values.direct) {
      values.convert_block(work->values, start, count, 3, 1);
    }
    if (!vectors.direct) {
      vectors.convert_block(work->vectors_as_complex(), start, count, 3, 3);
    }
    return result;
  };
  const BatchResult result =
      solve_in_blocks(input.count, threads, converted, solve);
  values.finish();
  vectors.finish();
  statuses.finish(function, input, result);
  py::object eigenvectors = vectors.result;
  if (!input.wrap.is_none() && given.empty()) {
    eigenvectors = input.wrap(eigenvectors);
  }
  return statuses.result(s.eigh_result, s.eigh_status_result,
                         {values.result, eigenvectors});
}

py::object eigvalsh(const Arguments& arguments)
{
  const std::string function = "torvelin.eigvalsh";
  PyObject* uplo = arguments.get("UPLO");
  const Triangle triangle = triangle_named(function, uplo);
  Options options;
  options.method =
      method_named(function, Solver::eigvalsh, arguments.get("method"));
  options.sort = flag(function, "sort", arguments.get("sort"), true);
  options.scale = flag(function, "scale", arguments.get("scale"), true);
  const bool check = flag(function, "check", arguments.get("check"), true);
  const int threads = thread_count(function, arguments.get("threads"));
  InputMatrices input = read_input(function, arguments.values[0], triangle);
  ModuleState& s = state();
  if (input.size != 3) {
    return numpy_fallback(function, s.numpy_eigvalsh, arguments, input, uplo);
  }
  prepare_stack(input, true);

  Statuses statuses(check);
  const std::vector<OutputShape> expected = statuses.outputs(
      {values_output("w", input, 3, real_dtype(input))}, input);
  const std::vector<py::array> given =
      checked_outputs(function, arguments.get("out"), expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  std::vector<ByteRange> taken = {byte_range(input.stack)};
  Output values(expected[0], given, 0, axes, taken);
  statuses.open(expected, given, axes, taken);
  const bool converted = input.type.single_native || !values.direct;

  const auto solve = [&](std::ptrdiff_t start, std::ptrdiff_t count,
                         WorkBlock* work, int layer_threads) {
    const VectorStack<double> w =
        values.direct ? values.vector_stack<double>(start)
                      : VectorStack<double>{work->values, 3 * sizeof(double),
                                            sizeof(double)};
    const VectorStack<Status> codes = statuses.stack(start);
    const BatchResult result =
        input.type.is_complex
            ? torvelin::eigvalsh_batch(
                count, layer_input<Complex>(input, start, count, work), w,
                codes, options, layer_threads)
            : torvelin::eigvalsh_batch(
                count, layer_input<double>(input, start, count, work), w, codes,
                options, layer_threads);
    if (!values.direct) {
      values.convert_block(work->values, start, count, 3, 1);
    }
    return result;
  };
  const BatchResult result =
      solve_in_blocks(input.count, threads, converted, solve);
  values.finish();
  statuses.finish(function, input, result);
  // With check, w itself, as numpy.linalg.eigvalsh returns it.
  return statuses.result(py::none(), s.eigvalsh_status_result, {values.result});
}

py::object tridiagonalize(const Arguments& arguments)
{
  const std::string function = "torvelin.tridiagonalize";
  const Triangle triangle = triangle_named(function, arguments.get("UPLO"));
  Options options;
  options.scale = flag(function, "scale", arguments.get("scale"), true);
  const bool check = flag(function, "check", arguments.get("check"), true);
  const int threads = thread_count(function, arguments.get("threads"));
  InputMatrices input = read_input(function, arguments.values[0], triangle);
  if (input.size != 3) {
    throw py::value_error(
        function + ": expected an array of shape (..., 3, 3), got shape "
        + text(input.given.attr("shape")));
  }
  prepare_stack(input);
  ModuleState& s = state();

  Statuses statuses(check);
  const std::vector<OutputShape> expected =
      statuses.outputs({values_output("d", input, 3, s.float64),
                        values_output("e", input, 2, s.float64),
                        vectors_output("q", input, s.complex128)},
                       input);
  const std::vector<py::array> given =
      checked_outputs(function, arguments.get("out"), expected, input);
  const py::ssize_t axes = input.batch_shape.size();
  std::vector<ByteRange> taken = {byte_range(input.stack)};
  Output diagonal(expected[0], given, 0, axes, taken);
  Output off_diagonal(expected[1], given, 1, axes, taken);
  Output transformation(expected[2], given, 2, axes, taken);
  statuses.open(expected, given, axes, taken);
  const auto solve = [&](std::ptrdiff_t start, std::ptrdiff_t count, WorkBlock*,
                         int layer_threads) {
    const VectorStack<Status> codes = statuses.stack(start);
    const auto d = diagonal.vector_stack<double>(start);
    const auto e = off_diagonal.vector_stack<double>(start);
    const auto q = transformation.matrix_stack(start);
    return input.type.is_complex
               ? torvelin::tridiagonalize_batch(
                   count, advanced(input_stack<Complex>(input), start), d, e, q,
                   codes, options, layer_threads)
               : torvelin::tridiagonalize_batch(
                   count, advanced(input_stack<double>(input), start), d, e, q,
                   codes, options, layer_threads);
  };
  const BatchResult result =
      solve_in_blocks(input.count, threads, false, solve);
  diagonal.finish();
  off_diagonal.finish();
  transformation.finish();
  statuses.finish(function, input, result);
  return statuses.result(
      s.tridiagonalize_result, s.tridiagonalize_status_result,
      {diagonal.result, off_diagonal.result, transformation.result});
}

// The METH_FASTCALL entry points: C++ exceptions become Python ones.
template <py::object (*Function)(const Arguments&), const char* const* Names>
PyObject* entry_point(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames)
{
  try {
    const char* name = Names == eigh_arguments ? "torvelin.eigh"
                       : Names == eigvalsh_arguments
                           ? "torvelin.eigvalsh"
                           : "torvelin.tridiagonalize";
    const Arguments arguments =
        parse_arguments(name, Names, 2, args, nargs, kwnames);
    return Function(arguments).release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

// The docstrings start with the signature that inspect.signature reads.
const char eigh_doc[] =
    "eigh($module, a, UPLO='L', *, method='accurate', sort=True, threads=1, scale=True,\n"
    "     check=True, canonical_phase=False, out=None)\n--\n\n"
    "Eigenvalues and eigenvectors of the Hermitian matrices a, shape (..., 3, 3), as\n"
    "numpy.linalg.eigh returns them: EighResult(eigenvalues, eigenvectors), w of\n"
    "shape (..., 3) ascending and v of shape (..., 3, 3), v[..., :, k] the unit\n"
    "eigenvector of w[..., k]. It unpacks like a tuple: w, v = eigh(a).\n\n"
    "UPLO:    'L' (the default) reads the lower triangle with the diagonal, 'U' the\n"
    "         upper one, in either case; the diagonal's imaginary parts are ignored\n"
    "         with 'L'. For an exactly Hermitian a both give the same bits.\n"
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
    "         range); False returns EighStatusResult(eigenvalues, eigenvectors,\n"
    "         status) instead, status an int32 array of shape (...) holding a\n"
    "         status code per matrix (0: ok).\n"
    "canonical_phase: True multiplies each eigenvector by the unit complex number\n"
    "         that makes its entry of largest modulus real and non-negative.\n"
    "out:     (w, v), or (w, v, status) with check=False: arrays the results are\n"
    "         written into and returned (see the module's help on out=).\n\n"
    "Dtypes as numpy.linalg: complex128 -> (float64, complex128), complex64 ->\n"
    "(float32, complex64), float32 -> (float32, float32), float64, integers and\n"
    "bool -> (float64, float64). Square matrices of another order than 3 go to\n"
    "numpy.linalg.eigh with the same UPLO (the other options are refused there).";

const char eigvalsh_doc[] =
    "eigvalsh($module, a, UPLO='L', *, method='accurate', sort=True, threads=1,\n"
    "         scale=True, check=True, out=None)\n--\n\n"
    "Eigenvalues w, shape (..., 3), of the Hermitian matrices a, shape (..., 3, 3),\n"
    "as numpy.linalg.eigvalsh returns them (float32 for float32 and complex64 input,\n"
    "float64 otherwise).\n\n"
    "UPLO:    'L' (the default) or 'U', as for eigh.\n"
    "method:  'accurate' (the default: closed form on the shifted, scaled matrix,\n"
    "         QL where eigenvalues lie too close for it), 'analytic' (zheevc3 as\n"
    "         it is, the fastest), 'hybrid' (zheevh3) or 'ql' (zheevq3).\n"
    "sort:    True gives ascending eigenvalues; False the routine's own order\n"
    "         (for 'analytic': largest, smallest, middle).\n"
    "threads: up to this many threads (0: all cores), capped at the cores and at\n"
    "         one thread per 256 matrices; the same bits for every count.\n"
    "check:   True raises numpy.linalg.LinAlgError when a matrix fails; False\n"
    "         returns EigvalshStatusResult(eigenvalues, status) instead.\n"
    "out:     w, or (w, status) with check=False: arrays the results are written\n"
    "         into and returned (see the module's help on out=).\n\n"
    "Square matrices of another order than 3 go to numpy.linalg.eigvalsh with the\n"
    "same UPLO (the other options are refused there).";

const char tridiagonalize_doc[] =
    "tridiagonalize($module, a, UPLO='L', *, threads=1, scale=True, check=True, out=None)\n"
    "--\n\n"
    "The reduction a = q @ T @ q^H of zhetrd3, T real symmetric tridiagonal with\n"
    "diagonal d, shape (..., 3), and off-diagonal e, shape (..., 2), e[..., 1] >= 0.\n"
    "Returns TridiagonalizeResult(diagonal, off_diagonal, transformation), that is\n"
    "(d, e, q), q of shape (..., 3, 3) unitary with row 0 and column 0 those of the\n"
    "identity; float64 and complex128 whatever the input's dtype. UPLO as for eigh.\n\n"
    "check: True raises numpy.linalg.LinAlgError when a matrix fails (NaN or\n"
    "       infinite input, a non-finite result), as eigh does; False returns\n"
    "       TridiagonalizeStatusResult(diagonal, off_diagonal, transformation,\n"
    "       status) instead, NaN in a failed matrix's outputs.\n"
    "out:   (d, e, q), or (d, e, q, status) with check=False: arrays the results are\n"
    "       written into and returned (see the module's help on out=).";

PyMethodDef functions[] = {
    {"eigh",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(&entry_point<eigh, eigh_arguments>)),
     METH_FASTCALL | METH_KEYWORDS, eigh_doc},
    {"eigvalsh",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
         &entry_point<eigvalsh, eigvalsh_arguments>)),
     METH_FASTCALL | METH_KEYWORDS, eigvalsh_doc},
    {"tridiagonalize",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
         &entry_point<tridiagonalize, tridiagonalize_arguments>)),
     METH_FASTCALL | METH_KEYWORDS, tridiagonalize_doc},
    {nullptr, nullptr, 0, nullptr},
};

py::object result_type(const char* name,
                       std::initializer_list<const char*> fields,
                       const char* doc)
{
  py::list names;
  for (const char* field : fields) {
    names.append(field);
  }
  py::object type =
      py::module_::import("collections")
          .attr("namedtuple")(name, names, py::arg("module") = "torvelin");
  type.attr("__doc__") = doc;
  return type;
}

// ---------------------------------------------------------------------------
// Reused output memory, for torvelin.dask's chunk tasks.
//
// Dask's worker processes start with MALLOC_TRIM_THRESHOLD_ set, which fixes
// glibc's mmap threshold: every output of a chunk (24 MB of eigenvalues for
// a million matrices) is then a fresh mapping whose pages fault in, zeroed,
// as the solver first writes them, about a quarter of the solve's own time
// each chunk.  _pooled_empty's arrays take their blocks from the module's
// pool of released outputs (output_memory.h), whatever their size, and own
// them through a capsule, which every view of them holds too: the block
// returns to the pool only when no array uses it any more.
struct PooledBlock {
  void* data;
  std::size_t bytes;
};

// A new C-contiguous array of the shape and dtype on memory from the pool.
py::array pooled_empty(const std::vector<py::ssize_t>& shape,
                       const py::dtype& dtype)
{
  std::size_t bytes = static_cast<std::size_t>(dtype.itemsize());
  for (const py::ssize_t length : shape) {
    if (length < 0) {
      throw py::value_error(
          "_pooled_empty: negative dimensions are not allowed");
    }
    bytes *= static_cast<std::size_t>(length);
  }
  if (bytes == 0) {
    return py::array(dtype, shape);
  }
  void* data = take_output_block(bytes);
  if (data == nullptr) {
    throw std::bad_alloc();
  }
  auto* block = new PooledBlock{data, bytes};
  const py::capsule owner(block, [](void* pointer) {
    auto* released = static_cast<PooledBlock*>(pointer);
    give_back_output_block(released->data, released->bytes);
    delete released;
  });
  return py::array(dtype, shape, std::vector<py::ssize_t>(), data, owner);
}

}  // namespace

PYBIND11_MODULE(_torvelin, module)
{
  ModuleState& s = state();
  s.numpy = py::module_::import("numpy");
  // A NumPy whose C interface this build cannot load (another major
  // version than the one it was compiled against) still serves the module:
  // its outputs are then NumPy's own allocations, without reuse.
  if (!load_output_memory()) {
    PyErr_Clear();
  }
  s.ndarray_type = s.numpy.attr("ndarray");
  s.bool_type = s.numpy.attr("bool_");
  s.asarray = s.numpy.attr("asarray");
  s.shares_memory = s.numpy.attr("shares_memory");
  s.copyto = s.numpy.attr("copyto");
  const py::object linalg = py::module_::import("numpy.linalg");
  s.linalg_error = linalg.attr("LinAlgError");
  s.numpy_eigh = linalg.attr("eigh");
  s.numpy_eigvalsh = linalg.attr("eigvalsh");
  // numpy.linalg wraps with __array_prepare__ where ndarrays have it (NumPy 1).
  s.wrap_attribute = py::hasattr(s.ndarray_type, "__array_prepare__")
                         ? "__array_prepare__"
                         : "__array_wrap__";
  s.float64 = py::dtype::of<double>();
  s.float32 = py::dtype::of<float>();
  s.complex128 = py::dtype::of<Complex>();
  s.complex64 = py::dtype::of<std::complex<float>>();
  s.int32 = py::dtype::of<std::int32_t>();
  s.eigh_result = result_type("EighResult", {"eigenvalues", "eigenvectors"},
                              "The eigenvalues and eigenvectors eigh returns.");
  s.eigh_status_result = result_type(
      "EighStatusResult", {"eigenvalues", "eigenvectors", "status"},
      "What eigh(..., check=False) returns: the results and the statuses.");
  s.eigvalsh_status_result = result_type(
      "EigvalshStatusResult", {"eigenvalues", "status"},
      "What eigvalsh(..., check=False) returns: the eigenvalues and the statuses.");
  s.tridiagonalize_result = result_type(
      "TridiagonalizeResult", {"diagonal", "off_diagonal", "transformation"},
      "The reduction tridiagonalize returns: d, e and q.");
  s.tridiagonalize_status_result = result_type(
      "TridiagonalizeStatusResult",
      {"diagonal", "off_diagonal", "transformation", "status"},
      "What tridiagonalize(..., check=False) returns: d, e, q and the statuses.");
  module.attr("EighResult") = s.eigh_result;
  module.attr("EighStatusResult") = s.eigh_status_result;
  module.attr("EigvalshStatusResult") = s.eigvalsh_status_result;
  module.attr("TridiagonalizeResult") = s.tridiagonalize_result;
  module.attr("TridiagonalizeStatusResult") = s.tridiagonalize_status_result;

  module.doc() =
      "Eigenvalues and eigenvectors of stacks of 3x3 complex Hermitian matrices, as a\n"
      "drop-in for numpy.linalg.eigh and eigvalsh.\n\n"
      "The functions take an array of shape (..., 3, 3) and read its lower triangle with\n"
      "the diagonal (UPLO='L', as numpy.linalg does; UPLO='U' the upper one).\n"
      "complex128 and float64 input is read in place with its strides, and so is\n"
      "complex64 and float32 input, converted to double a block at a time by the\n"
      "threads that solve it; integers and bool are converted to float64 first\n"
      "(int64 and uint64 beyond 2**53 are rounded by it); float16, long double and\n"
      "non-numeric types raise TypeError, as in numpy.linalg. Single-precision input\n"
      "is solved in double and the results rounded once; real input gives real\n"
      "eigenvectors. With several batch axes the input is a.reshape(-1, 3, 3), which\n"
      "NumPy gives as a view when the strides allow and as a copy otherwise. Results\n"
      "are new C-contiguous arrays (or the out= arrays, below), the eigenvectors\n"
      "wrapped like the input as numpy.linalg wraps them (numpy.matrix, masked\n"
      "arrays); results are named tuples.\n"
      "Square matrices of another order than 3 go to numpy.linalg.eigh and eigvalsh\n"
      "with the same UPLO: the accuracy and speed stated here are for 3x3.\n"
      "The loop over the matrices runs in C++ without the GIL, on up to `threads`\n"
      "threads (0: all cores this process may use; never more than those cores, nor\n"
      "more than one thread per 256 matrices). The results are the same bits for\n"
      "every thread count. The flags (sort, scale, check, canonical_phase) take True\n"
      "or False (bool or numpy.bool_) and threads an integer; other values raise\n"
      "TypeError or ValueError. Every option but a and UPLO is keyword-only.\n\n"
      "out= takes preallocated outputs, as NumPy's functions do: a tuple with one array\n"
      "per output (a single array for eigvalsh's w), each of exactly the output's dtype\n"
      "(the dtypes above, int32 for statuses, native byte order) and shape, writable,\n"
      "with any strides, overlapping neither a nor another output, and with no two\n"
      "elements sharing memory (no stride 0); the arrays themselves are returned. They are written in place when one stride walks their\n"
      "batch axes (always so with one batch axis), else through a temporary copy. On\n"
      "LinAlgError they hold the results of every matrix.\n\n"
      "Statuses (the int32 arrays of check=False, and status_names[code]):\n"
      "  0 STATUS_OK                 solved\n"
      "  1 STATUS_NON_FINITE_INPUT   NaN or infinity in the triangle read\n"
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
  module.attr("__version__") = TORVELIN_PYTHON_VERSION;

  py::list names;
  for (std::size_t code = 0; code < array_status_count; code++) {
    const torvelin::StatusEntry& entry = torvelin::status_table[code];
    module.attr(constant_name(entry).c_str()) = static_cast<int>(entry.status);
    names.append(entry.name);
  }
  module.attr("status_names") = py::tuple(names);
  module.def(
      "_pooled_empty", &pooled_empty, py::arg("shape"), py::arg("dtype"),
      "_pooled_empty(shape, dtype)\n\n"
      "numpy.empty(shape, dtype) on memory that the module reuses once no array\n"
      "refers to it any more (for torvelin.dask's chunk outputs; not part of the\n"
      "interface).");
  module.def(
      "status_name",
      [](int code) -> std::string {
        if (code < 0 || code >= static_cast<int>(array_status_count)) {
          return "unknown";
        }
        return torvelin::status_name(static_cast<Status>(code));
      },
      py::arg("code"),
      "status_name(code)\n\n"
      "The name of a status code: 'ok', 'non-finite-input', 'iteration-limit',\n"
      "'non-finite-result', 'inaccurate'; 'unknown' for other codes.");

  if (PyModule_AddFunctions(module.ptr(), functions) != 0) {
    throw py::error_already_set();
  }
  add_gradient_functions(module);
  add_packed_functions(module);
  add_evolution_functions(module);
}
