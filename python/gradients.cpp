// torvelin.eigh_backward and torvelin.eigvalsh_backward: libTorvelinSolve's
// eigh_backward_batch and eigvalsh_backward_batch over NumPy arrays, the
// backward of torvelin.torch's autograd functions (and of any other
// framework's that hands over the cotangents as arrays).
//
// The arrays are read where they lie (as stacks of shape (count, 3) and
// (count, 3, 3) with their strides: a.reshape(-1, 3, 3), a view when the
// strides allow), the gradient is a new C-contiguous array, and the kernel
// runs without the GIL.  Only float64 and complex128 are taken: a caller
// with single-precision data widens it and says so with epsilon.
#include "gradients.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "torvelin_solve.h"

namespace py = pybind11;

namespace {

using Complex = std::complex<double>;
using torvelin::GradientOptions;
using torvelin::GradientResult;
using torvelin::GradientStatus;
using torvelin::MatrixStack;
using torvelin::VectorStack;

// Runs Python's str(), so the GIL must be held. An exception raised there leaves as a C++
// exception, so none of this may be reached while backward has the GIL released.
std::string text(const py::handle object)
{
  return py::str(object).cast<std::string>();
}

std::string shape_text(const py::array& array)
{
  return text(array.attr("shape"));
}

// One of the arrays, as a stack of count rows of `trailing` entries
// ((count, 3) or (count, 3, 3)); keeps the array it reads alive.
struct StackArray {
  // A default py::array is an empty array, not a null one, so it cannot by itself tell an argument
  // that was left out from a batch of no matrices. The flag given carries that difference to
  // values_of and matrices_of.
  py::array stack;
  bool given = false;
};

// numpy.asarray hands back an existing ndarray itself and turns a nested list into a new array. No
// dtype is requested, so the dtype checks that follow see the caller's own type and not a silently
// widened one.
py::array as_ndarray(const py::handle value)
{
  return py::module_::import("numpy").attr("asarray")(value);
}

// The batch shape of v: its shape without the last two axes, which must
// be (3, 3).
std::vector<py::ssize_t> batch_shape_of(const std::string& function,
                                        const py::array& v)
{
  // The dimension count is tested first: for an array of fewer than two axes, v.ndim() - 2 would
  // be a negative axis index.
  if (v.ndim() < 2 || v.shape(v.ndim() - 2) != 3
      || v.shape(v.ndim() - 1) != 3) {
    throw py::value_error(function + ": v must have shape (..., 3, 3), got "
                          + shape_text(v));
  }
  // Shape (5, 2, 3, 3) gives {5, 2}. A single matrix of shape (3, 3) gives an empty batch, which
  // stands for one matrix and not for none.
  return std::vector<py::ssize_t>(v.shape(), v.shape() + v.ndim() - 2);
}

// value as an array of exactly dtype and shape batch + trailing, reshaped to
// (count,) + trailing; none (given false) for None when optional.
StackArray read_array(const std::string& function, const char* name,
                      const py::handle value, const py::dtype& dtype,
                      const std::vector<py::ssize_t>& batch,
                      const std::vector<py::ssize_t>& trailing, bool optional)
{
  StackArray result;
  // An optional None comes back with given false and is passed to the kernel as a null stack. The
  // dtype and shape tests below therefore apply only to real arrays.
  if (value.is_none()) {
    if (!optional) {
      throw py::type_error(function + ": " + name
                           + " must be an array, got None");
    }
    return result;
  }
  const py::array array = as_ndarray(value);
  // The match must be exact because values_of and matrices_of cast the data pointer with no
  // further check. An array in swapped byte order has a different dtype and is refused here too.
  if (!array.dtype().equal(dtype)) {
    throw py::type_error(function + ": " + name + " must have dtype "
                         + text(dtype) + " (native byte order), got "
                         + text(array.dtype()));
  }
  // Shapes are compared whole, so nothing is broadcast: with batch {5, 2} and trailing {3}, only
  // (5, 2, 3) passes, and (2, 3) or (1, 2, 3) is an error.
  std::vector<py::ssize_t> expected = batch;
  expected.insert(expected.end(), trailing.begin(), trailing.end());
  const std::vector<py::ssize_t> shape(array.shape(),
                                       array.shape() + array.ndim());
  if (shape != expected) {
    throw py::value_error(function + ": " + name + " must have shape "
                          + text(py::tuple(py::cast(expected))) + ", got "
                          + shape_text(array));
  }
  // The -1 lets NumPy work out the count: (5, 2, 3) becomes (10, 3), and (3,) becomes (1, 3). An
  // empty batch works as well, since the trailing lengths are never zero.
  py::list stacked_shape;
  stacked_shape.append(-1);
  for (const py::ssize_t length : trailing) {
    stacked_shape.append(length);
  }
  // When the strides cannot be merged into one leading axis, reshape returns a copy that nothing
  // else refers to. Holding it in result keeps the kernel's pointers valid for as long as the
  // StackArray lives.
  result.stack = array.attr("reshape")(py::tuple(stacked_shape));
  result.given = true;
  return result;
}

// backward calls this with the GIL released, so it may only read the array's fields. The local is
// a reference for that reason: copying the py::array would change a Python reference count. The
// strides are in bytes, as NumPy stores them, and may be negative for a reversed view.
VectorStack<const double> values_of(const StackArray& array)
{
  if (!array.given) {
    return {};
  }
  const py::array& stack = array.stack;
  return {static_cast<const double*>(stack.data()), stack.strides(0),
          stack.strides(1)};
}

// Element has to agree with the dtype that read_array checked, because the cast here tests
// nothing. Like values_of, it runs without the GIL and must not create or drop Python references.
template <class Element>
MatrixStack<const Element> matrices_of(const StackArray& array)
{
  if (!array.given) {
    return {nullptr};
  }
  const py::array& stack = array.stack;
  return {static_cast<const Element*>(stack.data()), stack.strides(0),
          stack.strides(1), stack.strides(2)};
}

int thread_count(const std::string& function, const py::handle value)
{
  // bool is a subclass of int, so True would otherwise pass as one thread. The index test accepts
  // Python and NumPy integers and turns away floats such as 2.0.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(function
                         + ": threads must be a count >= 0 (0: all cores), got "
                         + text(py::repr(value)));
  }
  const long long threads = value.cast<long long>();
  if (threads < 0) {
    throw py::value_error(
        function + ": threads must be a count >= 0 (0: all cores), got "
        + std::to_string(threads));
  }
  // The shift binds tighter than the comparison, so this caps the count at 2**30. Without the cap,
  // 2**32 would narrow to 0, which means all cores.
  return threads > 1 << 30 ? 1 << 30 : static_cast<int>(threads);
}

GradientOptions gradient_options(const std::string& function,
                                 const py::handle epsilon)
{
  GradientOptions options;
  // None leaves the default that GradientOptions sets for itself, so that value is not repeated
  // here.
  if (epsilon.is_none()) {
    return options;
  }
  const double value = epsilon.cast<double>();
  // Written as a negated range test so that NaN, for which both comparisons are false, is rejected
  // too. 2**-23 passes; 0.01 is above 2**-10 (about 0.00098) and does not.
  if (!(value >= 0x1p-52 && value <= 0x1p-10)) {
    throw py::value_error(function + ": epsilon must lie in [2**-52, 2**-10] (the machine "
                          "epsilon of the precision the data was rounded to), got "
                          + text(py::repr(epsilon)));
  }
  options.epsilon = value;
  return options;
}

// Why a matrix has no gradient, as the error says it.
std::string reason(GradientStatus status)
{
  switch (status) {
  case GradientStatus::basis_dependent:
    return "two of its eigenvalues are equal to rounding, and the loss depends on the basis "
           "chosen inside that repeated eigenspace, so it has no gradient there (a loss that "
           "depends on a repeated eigenspace only through its projector, and on its "
           "eigenvalues symmetrically, has one)";
  case GradientStatus::phase_dependent:
    return "the eigenvectors of a complex matrix are each defined only up to a factor "
           "e^(i phi), and the loss depends on that phase, so it is ill-defined (use "
           "quantities such as |v|**2 or v v^H, which do not depend on it)";
  case GradientStatus::non_finite_input:
    return "NaN or infinity in the eigenvalues, the eigenvectors or their cotangents";
  case GradientStatus::non_finite_result:
    return "the gradient lies beyond the double range (eigenvalues so close and so small "
           "that 1 / (w_j - w_i) overflows)";
  // A status without a sentence of its own is reported by the library's name for it, so the
  // message still identifies the cause.
  default:
    return std::string("status ") + torvelin::gradient_status_name(status);
  }
}

[[noreturn]] void raise_failure(const std::string& function,
                                const std::vector<py::ssize_t>& batch,
                                std::ptrdiff_t count,
                                const GradientResult& result)
{
  // Reached only when the result is not ok. With no failed matrix to point at, the call itself was
  // refused, and there is no index to decode.
  if (result.failures == 0) {
    throw std::logic_error(function + ": the kernel rejected its arguments");
  }
  std::vector<py::ssize_t> index(batch.size());
  std::ptrdiff_t remainder = result.first_failure;
  // Decodes the flat C-order position into one index per batch axis, last axis first. For batch
  // {2, 3} and position 4: 4 % 3 = 1 and 4 / 3 = 1, then 1 % 2 = 1, giving (1, 1). No length can
  // be zero here, since a failed matrix implies a batch that is not empty.
  for (std::size_t axis = index.size(); axis-- > 0;) {
    index[axis] = remainder % batch[axis];
    remainder /= batch[axis];
  }
  // Converted to a tuple so that it prints as a NumPy index: (4,) for one batch axis, () for a
  // single matrix.
  const py::tuple index_tuple(py::cast(index));
  const std::string message =
      function + ": " + std::to_string(result.failures) + " of "
      + std::to_string(count) + (count == 1 ? " matrix has" : " matrices have")
      + " no gradient, the first at index " + text(index_tuple) + ": "
      + reason(result.first_status);
  // error_already_set takes over the Python error that is pending, so the error must be set before
  // the throw.
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  throw py::error_already_set();
}

// Checks and stacks the inputs under the GIL, runs the kernel without it, then either returns the
// whole gradient or raises. One failed matrix is enough to discard the batch's result. The
// StackArray locals outlive the kernel call and keep its input memory alive.
template <class Element>
py::array backward(const std::string& function, const py::handle w_value,
                   const py::array& v, const py::handle w_bar_value,
                   const py::handle v_bar_value, int threads,
                   const GradientOptions& options, bool eigh)
{
  const py::dtype element = py::dtype::of<Element>();
  const py::dtype real = py::dtype::of<double>();
  const std::vector<py::ssize_t> batch = batch_shape_of(function, v);
  // eigvalsh's gradient does not use the eigenvalues, so they are neither read nor checked in that
  // case.
  const StackArray w =
      eigh ? read_array(function, "w", w_value, real, batch, {3}, false)
           : StackArray();
  const StackArray vectors =
      read_array(function, "v", v, element, batch, {3, 3}, false);
  const StackArray w_bar =
      read_array(function, "w_cotangent", w_bar_value, real, batch, {3}, true);
  const StackArray v_bar =
      eigh ? read_array(function, "v_cotangent", v_bar_value, element, batch,
                        {3, 3}, true)
           : StackArray();
  // Starting from 1 makes the empty batch of a single matrix count as one, while any zero length
  // makes the count zero.
  std::ptrdiff_t count = 1;
  for (const py::ssize_t length : batch) {
    count *= length;
  }
  // The new array has v's full shape, not the stacked one. Being C-contiguous, its matrix n is
  // matrix n of the stacks, so the kernel needs only the data pointer. That pointer is fetched
  // before the GIL is released.
  py::array gradient(element, v.attr("shape").cast<std::vector<py::ssize_t>>());
  const MatrixStack<Element> A_bar{
      static_cast<Element*>(gradient.mutable_data())};
  GradientResult result;
  {
    // The inner scope ends before raise_failure, which builds Python objects and needs the GIL
    // back.
    py::gil_scoped_release release;
    if (eigh && !v_bar.given) {
      // No eigenvector cotangent: eigvalsh's gradient, with no decision.
      result = torvelin::eigvalsh_backward_batch(
          count, matrices_of<Element>(vectors), values_of(w_bar), A_bar, {},
          options, threads);
    } else if (eigh) {
      result = torvelin::eigh_backward_batch(
          count, values_of(w), matrices_of<Element>(vectors), values_of(w_bar),
          matrices_of<Element>(v_bar), A_bar, {}, options, threads);
    } else {
      result = torvelin::eigvalsh_backward_batch(
          count, matrices_of<Element>(vectors), values_of(w_bar), A_bar, {},
          options, threads);
    }
  }
  if (!result.ok()) {
    raise_failure(function, batch, count, result);
  }
  return gradient;
}

// Threads and epsilon are checked before v's dtype and any shape, so their errors come first when
// several arguments are wrong. The dtype of v then selects the element type, which v_cotangent
// must share.
py::array dispatch(const std::string& function, const py::handle w,
                   const py::handle v_value, const py::handle w_bar,
                   const py::handle v_bar, const py::handle threads,
                   const py::handle epsilon, bool eigh)
{
  const py::array v = as_ndarray(v_value);
  const int thread_number = thread_count(function, threads);
  const GradientOptions options = gradient_options(function, epsilon);
  if (v.dtype().equal(py::dtype::of<Complex>())) {
    return backward<Complex>(function, w, v, w_bar, v_bar, thread_number,
                             options, eigh);
  }
  if (v.dtype().equal(py::dtype::of<double>())) {
    return backward<double>(function, w, v, w_bar, v_bar, thread_number,
                            options, eigh);
  }
  throw py::type_error(function + ": v must have dtype complex128 or float64 (native byte "
                       "order; widen single precision and pass its epsilon), got "
                       + text(v.dtype()));
}

const char eigh_backward_doc[] =
    "eigh_backward(w, v, w_cotangent, v_cotangent, *, threads=1, epsilon=None)\n\n"
    "The gradient of a real loss L with respect to the Hermitian matrices a, from the\n"
    "outputs of eigh(a) (w, shape (..., 3), ascending; v, shape (..., 3, 3)) and their\n"
    "cotangents dL/dw and dL/dv (None: zero; complex entries as dL/d(re) + i dL/d(im),\n"
    "PyTorch's convention): v (diag(dL/dw) + S o F) v^H with X = v^H dL/dv,\n"
    "S = (X - X^H)/2, F_ij = 1/(w_j - w_i); a Hermitian array of v's shape and dtype.\n"
    "float64 or complex128 only (v_cotangent of v's dtype, w and w_cotangent float64).\n"
    "Where two eigenvalues are equal to rounding, S_ij at rounding level gives 0 there\n"
    "(exact for losses that see the repeated eigenspace through its projector); a loss\n"
    "that depends on the basis inside it, or (complex) on the eigenvectors' phases,\n"
    "raises RuntimeError saying so, as does NaN or infinity in the data.\n"
    "epsilon: the machine epsilon of the precision the data was rounded to before it\n"
    "was widened (2**-23 for float32), which sets those rounding levels; None: 2**-52.\n"
    "threads as for eigh; the same bits for every count.";

const char eigvalsh_backward_doc[] =
    "eigvalsh_backward(v, w_cotangent, *, threads=1, epsilon=None)\n\n"
    "The gradient of a real loss L of eigvalsh(a) with respect to a: v diag(dL/dw) v^H,\n"
    "v the eigenvectors eigh gives for a (float64 or complex128, shape (..., 3, 3)),\n"
    "w_cotangent float64 of shape (..., 3) (None: zero). Arguments as eigh_backward's.";

}  // namespace

void add_gradient_functions(py::module_& module)
{
  // Every parameter is a plain object, so pybind11 converts nothing itself: None and wrong types
  // reach the checks above, which name the function and, for most, the argument in their messages.
  module.def(
      "eigh_backward",
      [](const py::object& w, const py::object& v,
         const py::object& w_cotangent, const py::object& v_cotangent,
         const py::object& threads, const py::object& epsilon) {
        return dispatch("torvelin.eigh_backward", w, v, w_cotangent,
                        v_cotangent, threads, epsilon, true);
      },
      py::arg("w"), py::arg("v"), py::arg("w_cotangent"),
      py::arg("v_cotangent"), py::kw_only(), py::arg("threads") = 1,
      py::arg("epsilon") = py::none(), eigh_backward_doc);
  module.def(
      "eigvalsh_backward",
      [](const py::object& v, const py::object& w_cotangent,
         const py::object& threads, const py::object& epsilon) {
        // The two None values fill the places of w and v_cotangent. With eigh false, backward
        // reads neither of them.
        return dispatch("torvelin.eigvalsh_backward", py::none(), v,
                        w_cotangent, py::none(), threads, epsilon, false);
      },
      py::arg("v"), py::arg("w_cotangent"), py::kw_only(),
      py::arg("threads") = 1, py::arg("epsilon") = py::none(),
      eigvalsh_backward_doc);
}
