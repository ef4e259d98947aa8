// The C interface (torvelin_solve_c.h): checks the arguments, converts the
// options and calls the C++ functions of torvelin_solve.h, which do all the
// work.
//
// The argument checks run before anything is written.  Each argument is a
// region of bytes (internal/argument_regions.h); its [lowest, highest]
// range is computed exactly in 128-bit arithmetic from the base address,
// the count and the strides, so that no stride or count can wrap around
// and hide an overlap.
#include "torvelin_solve_c.h"

#include "internal/argument_regions.h"
#include "torvelin_solve.h"

#include <complex>
#include <cstdint>
#include <cstring>

namespace {

using Complex = std::complex<double>;
using torvelin::internal::Region;
using torvelin::internal::RegionFault;

// TORVELIN_ERROR_BAD_STRIDE or TORVELIN_ERROR_OVERLAP, or 0 when the
// regions may be used (internal/argument_regions.h).
template <int Count>
int check_regions(Region (&regions)[Count])
{
  // The fault kinds stay apart in the result: a range that leaves the address space counts as a
  // bad stride, while two ranges that meet count as an overlap. Each region carries an output
  // flag, which separates memory that is written from memory that is only read.
  switch (torvelin::internal::region_fault(regions)) {
  case RegionFault::outside_address_space:
    return TORVELIN_ERROR_BAD_STRIDE;
  case RegionFault::overlap:
    return TORVELIN_ERROR_OVERLAP;
  case RegionFault::none:
    break;
  }
  return 0;
}

// C callers pass flags as plain int, so only 0 and 1 count as valid. A value such as 2 or -1 is
// refused instead of being taken as true.
bool is_flag(int value)
{
  return value == 0 || value == 1;
}

// TORVELIN_ERROR_BAD_OPTION or 0, with options converted into converted
// and the triangle to read (a property of the C++ layer's input stack).
int convert_options(const torvelin_options* options, bool eigenvectors,
                    torvelin::Options& converted, torvelin::Triangle& triangle)
{
  // Works on a copy, so a null options pointer and an explicit struct take the same path below.
  // The defaults therefore go through the same checks as values from the caller.
  const torvelin_options given =
      options != nullptr ? *options : torvelin_default_options();
  // The methods the function accepts, from the layer's table; a code
  // that is no method has no row.
  const torvelin::MethodEntry* method =
      torvelin::find_method(static_cast<torvelin::Method>(given.method));
  // The null test must come first, because an unknown code has no row to read. The flag then picks
  // the column: a method may be listed for eigenvalues only, and would pass here with eigenvectors
  // false but fail with it true.
  const bool method_known =
      method != nullptr && (eigenvectors ? method->eigh : method->eigvalsh);
  // Compared with the two codes by hand, since the triangle is not part of the method table and is
  // cast to an enum further down.
  const bool triangle_known = given.triangle == TORVELIN_TRIANGLE_UPPER
                              || given.triangle == TORVELIN_TRIANGLE_LOWER;
  // Every field is checked before converted or triangle is assigned. On an error both keep their
  // previous contents, and callers leave triangle uninitialized, so they must return without
  // reading it.
  if (!method_known || !is_flag(given.sort) || !is_flag(given.scale)
      || !is_flag(given.canonical_phase) || !triangle_known) {
    return TORVELIN_ERROR_BAD_OPTION;
  }
  // The cast is valid here because the table lookup above found this code.
  converted.method = static_cast<torvelin::Method>(given.method);
  converted.sort = given.sort == 1;
  converted.scale = given.scale == 1;
  converted.canonical_phase = given.canonical_phase == 1;
  // A direct cast, so the TORVELIN_TRIANGLE_ codes must keep the same numbers as the enumerators
  // of torvelin::Triangle.
  triangle = static_cast<torvelin::Triangle>(given.triangle);
  return 0;
}

// One matrix: 144 bytes, a vector of n doubles: 8 n bytes.
Region whole_matrix(const void* base, bool output)
{
  // 18 doubles are 3 x 3 complex numbers of two doubles each. The region has no stepped
  // dimensions: it is one solid block that starts at base.
  return {base, 18 * sizeof(double), {}, 0, output};
}

// Length 3 gives 24 bytes and length 2 gives 16. The region is marked as output because the
// single-matrix functions only use this for arrays they write.
Region whole_vector(const void* base, int length)
{
  return {base, length * sizeof(double), {}, 0, true};
}

// Describes count matrices of 3 x 3 complex elements by three nested steps, with strides in bytes.
// For example, count 2 with strides 144, 48 and 16 puts the last element at 144 + 2*48 + 2*16 =
// 272, so the region ends at byte 288.
Region matrix_stack(const void* base, std::ptrdiff_t count,
                    std::ptrdiff_t matrix_stride, std::ptrdiff_t row_stride,
                    std::ptrdiff_t column_stride, bool output)
{
  return {base,
          sizeof(Complex),
          {{count, matrix_stride}, {3, row_stride}, {3, column_stride}},
          3,
          output};
}

// The same idea with two steps and double elements, for output only. With count 2, length 3 and
// strides 24 and 8, the last element starts at 24 + 2*8 = 40 and the region ends at byte 48.
Region vector_stack(const void* base, std::ptrdiff_t count, int length,
                    std::ptrdiff_t matrix_stride, std::ptrdiff_t element_stride)
{
  return {base,
          sizeof(double),
          {{count, matrix_stride}, {length, element_stride}},
          2,
          true};
}

// The optional outputs: empty regions when absent.
Region status_stack(const void* base, std::ptrdiff_t count,
                    std::ptrdiff_t stride)
{
  // A null base sets the count to 0, so an absent status array takes up no bytes and its stride
  // cannot cause a fault.
  return {base,
          sizeof(std::int32_t),
          {{base != nullptr ? count : 0, stride}},
          1,
          true};
}

// A single index and not an array, hence one element with stride 0, or no element when the caller
// passed null.
Region failure_index(const void* base)
{
  return {
      base, sizeof(std::ptrdiff_t), {{base != nullptr ? 1 : 0, 0}}, 1, true};
}

// Views the 18 doubles as three rows of three complex numbers, real part first. Element (1, 2) is
// complex number 1*3 + 2 = 5, which is made of doubles 10 and 11. Nothing is copied.
const Complex (*as_matrix(const double* a))[3]
{
  return reinterpret_cast<const Complex(*)[3]>(a);
}

// The overload for arrays that are written. The constness of the argument selects it, so inputs
// keep their const view.
Complex (*as_matrix(double* q))[3]
{
  return reinterpret_cast<Complex(*)[3]>(q);
}

// The checks shared by the batch forms, in the documented order; 0 when
// the batch may run.
template <int Count>
std::ptrdiff_t check_batch(bool pointers_given, const torvelin_options* options,
                           bool eigenvectors, std::ptrdiff_t count, int threads,
                           Region (&regions)[Count],
                           torvelin::Options& converted,
                           torvelin::Triangle& triangle)
{
  // Pointers come first, so a missing required array is reported even when count is 0.
  if (!pointers_given) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  // Options are checked before count, so a bad option is reported for an empty batch too.
  if (const int error =
          convert_options(options, eigenvectors, converted, triangle)) {
    return error;
  }
  // The callers have already put count into their regions, so a negative value has to be stopped
  // before check_regions looks at them. A thread count of 0 is accepted and passed on.
  if (count < 0 || threads < 0) {
    return TORVELIN_ERROR_NEGATIVE_COUNT;
  }
  // A return of 0 lets the caller go on, so an empty batch still reaches the C++ function and
  // batch_outcome, which fills first_failure if it was given.
  if (count == 0) {
    return 0;  // no element: the strides are not looked at
  }
  return check_regions(regions);
}

// Turns the result of a batch into the single return value of the C functions: the number of
// failed elements, or an error code when the batch as a whole was refused.
std::ptrdiff_t batch_outcome(const torvelin::BatchResult& result,
                             std::ptrdiff_t* first_failure)
{
  // A refused call is recognized by invalid_argument together with no counted failures. The test
  // comes before the write below, so first_failure keeps its old value in that case, as it does
  // for errors found by check_batch.
  if (result.failures == 0
      && result.first_status == torvelin::Status::invalid_argument) {
    return TORVELIN_ERROR_BAD_OPTION;  // rejected by the C++ layer; not reached after the checks
  }
  // The pointer is optional. It is written after each batch that ran, also when nothing failed,
  // and then receives the value the C++ layer put in the result.
  if (first_failure != nullptr) {
    *first_failure = result.first_failure;
  }
  return result.failures;
}

// The triangle travels inside the stack and not in torvelin::Options, so this is the place where
// the caller's choice of triangle takes effect for the batch functions.
torvelin::MatrixStack<const Complex> input_stack(const double* a,
                                                 std::ptrdiff_t matrix_stride,
                                                 std::ptrdiff_t row_stride,
                                                 std::ptrdiff_t column_stride,
                                                 torvelin::Triangle triangle)
{
  return {reinterpret_cast<const Complex*>(a), matrix_stride, row_stride,
          column_stride, triangle};
}

// One matrix as a stack of one, for the lower triangle, which only the
// batch reader mirrors (the same bits as the functions on one matrix).
torvelin::MatrixStack<const Complex> lower_triangle_of(const double* a)
{
  // Strides in bytes for a tightly stored matrix: 144 to the next matrix, 48 to the next row and
  // 16 to the next column. Element (2, 1) is at 2*48 + 16 = 112 bytes, which is double 14.
  return input_stack(a, 18 * sizeof(double), 6 * sizeof(double),
                     2 * sizeof(double), torvelin::Triangle::lower);
}

// Gives only the base address, so it relies on the default strides of MatrixStack to describe the
// 18 consecutive doubles of the C functions.
torvelin::MatrixStack<Complex> one_output_matrix(double* q)
{
  return {reinterpret_cast<Complex*>(q)};
}

// Doubles stored one after another: the element stride is 8 bytes, and the matrix stride is the
// whole vector, 24 bytes for three values or 16 for two.
torvelin::VectorStack<double> one_output_vector(double* values, int length)
{
  return {values, static_cast<std::ptrdiff_t>(length * sizeof(double)),
          sizeof(double)};
}

// The status of a stack of one; the status array is written whatever the
// outcome.
template <class Solve>
int status_of_one(const Solve& solve)
{
  // The local variable serves as a status array with one entry, which solve fills through the
  // stack. The batch result is dropped because the status already tells how the one matrix went.
  torvelin::Status status = torvelin::Status::ok;
  (void)solve(torvelin::VectorStack<torvelin::Status>{&status, sizeof status,
                                                      sizeof status});
  // The same conversion as in the upper-triangle path of the callers, so both paths return codes
  // from the same set.
  return static_cast<int>(status);
}

// Takes no triangle, unlike input_stack: the choice of triangle concerns how a is read and not how
// results are stored.
torvelin::MatrixStack<Complex> output_stack(double* q,
                                            std::ptrdiff_t matrix_stride,
                                            std::ptrdiff_t row_stride,
                                            std::ptrdiff_t column_stride)
{
  return {reinterpret_cast<Complex*>(q), matrix_stride, row_stride,
          column_stride};
}

// A null status is passed on as a null base, matching the empty region that status_stack makes for
// it. There is one status per matrix, so only the first stride separates entries.
torvelin::VectorStack<torvelin::Status> statuses(std::int32_t* status,
                                                 std::ptrdiff_t stride)
{
  // torvelin::Status has std::int32_t as its underlying type; the batch
  // forms store it with memcpy.
  return {reinterpret_cast<torvelin::Status*>(status), stride,
          sizeof(std::int32_t)};
}

// The options of the evolution functions: those of eigh, with the
// accurate method only.
int convert_evolution_options(const torvelin_options* options,
                              torvelin::Options& converted,
                              torvelin::Triangle& triangle)
{
  // Passes true for eigenvectors, so a method must first be valid for eigh before the narrower
  // test below is made.
  if (const int error = convert_options(options, true, converted, triangle)) {
    return error;
  }
  // Null options pass through this test as well, with the default method. On refusal converted and
  // triangle have already been filled, but the callers return at once and do not use them.
  return converted.method == torvelin::Method::accurate
             ? 0
             : TORVELIN_ERROR_BAD_OPTION;
}

// One double per matrix, read only. With count 4 and a stride of 8 bytes the region covers 32
// bytes.
Region time_stack(const double* t, std::ptrdiff_t count, std::ptrdiff_t stride)
{
  return {t, sizeof(double), {{count, stride}}, 1, false};
}

torvelin::VectorStack<const double> times(const double* t,
                                          std::ptrdiff_t stride)
{
  return {t, stride, sizeof(double)};
}

}  // namespace

extern "C" {

// Reads the values from a default-constructed torvelin::Options, so a changed default in the C++
// layer shows up here without an edit. convert_options also calls this for null options.
torvelin_options torvelin_default_options(void)
{
  const torvelin::Options defaults;
  torvelin_options options;
  options.method = static_cast<int>(defaults.method);
  options.sort = defaults.sort ? 1 : 0;
  options.scale = defaults.scale ? 1 : 0;
  options.canonical_phase = defaults.canonical_phase ? 1 : 0;
  // Set by hand because the triangle has no field in torvelin::Options.
  options.triangle = TORVELIN_TRIANGLE_UPPER;
  return options;
}

// Returns either an argument error, in which case w and q are untouched, or the status of the
// solver as an int. A caller can pass both kinds to torvelin_status_name.
int torvelin_eigh(const double a[18], double w[3], double q[18],
                  const torvelin_options* options)
{
  if (a == nullptr || w == nullptr || q == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const int error = convert_options(options, true, converted, triangle)) {
    return error;
  }
  // Lists each array with its full extent, 144 bytes for a and q and 24 for w, so that shared
  // memory is found before the first write destroys the input.
  Region regions[] = {whole_matrix(a, false), whole_vector(w, 3),
                      whole_matrix(q, true)};
  if (const int error = check_regions(regions)) {
    return error;
  }
  // The function on one matrix receives no triangle, so the lower triangle has to go through the
  // batch function with a count of 1.
  if (triangle == torvelin::Triangle::lower) {
    return status_of_one(
        [&](const torvelin::VectorStack<torvelin::Status>& status) {
          return torvelin::eigh_batch(1, lower_triangle_of(a),
                                      one_output_vector(w, 3),
                                      one_output_matrix(q), status, converted);
        });
  }
  // Only the upper triangle arrives here. The status is cast to int, and it cannot be an argument
  // error from the checks above because those have returned.
  return static_cast<int>(
      torvelin::eigh(as_matrix(a), w, as_matrix(q), converted));
}

// Follows the same steps as torvelin_eigh but without q. It passes false to convert_options, so
// the methods accepted here are those the table lists for eigvalsh.
int torvelin_eigvalsh(const double a[18], double w[3],
                      const torvelin_options* options)
{
  if (a == nullptr || w == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const int error = convert_options(options, false, converted, triangle)) {
    return error;
  }
  Region regions[] = {whole_matrix(a, false), whole_vector(w, 3)};
  if (const int error = check_regions(regions)) {
    return error;
  }
  // As in torvelin_eigh, only the batch form can be told which triangle to read.
  if (triangle == torvelin::Triangle::lower) {
    return status_of_one(
        [&](const torvelin::VectorStack<torvelin::Status>& status) {
          return torvelin::eigvalsh_batch(1, lower_triangle_of(a),
                                          one_output_vector(w, 3), status,
                                          converted);
        });
  }
  return static_cast<int>(torvelin::eigvalsh(as_matrix(a), w, converted));
}

// Has no column of its own in the method table: passing false makes it accept the methods of
// eigvalsh, even though it also writes a matrix q.
int torvelin_tridiagonalize(const double a[18], double d[3], double e[2],
                            double q[18], const torvelin_options* options)
{
  if (a == nullptr || d == nullptr || e == nullptr || q == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const int error = convert_options(options, false, converted, triangle)) {
    return error;
  }
  // A 3 x 3 tridiagonal matrix has three diagonal and two off-diagonal values, so d is 24 bytes
  // and e only 16. Memory right after e[1] may therefore belong to another argument.
  Region regions[] = {whole_matrix(a, false), whole_vector(d, 3),
                      whole_vector(e, 2), whole_matrix(q, true)};
  if (const int error = check_regions(regions)) {
    return error;
  }
  if (triangle == torvelin::Triangle::lower) {
    return status_of_one(
        [&](const torvelin::VectorStack<torvelin::Status>& status) {
          return torvelin::tridiagonalize_batch(
              1, lower_triangle_of(a), one_output_vector(d, 3),
              one_output_vector(e, 2), one_output_matrix(q), status, converted);
        });
  }
  return static_cast<int>(
      torvelin::tridiagonalize(as_matrix(a), d, e, as_matrix(q), converted));
}

// Returns an error code if the arguments are refused, otherwise the number of matrices that
// failed. The status of each matrix goes to status, when that array is given.
ptrdiff_t torvelin_eigh_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure)
{
  // Built before the null checks because check_batch takes them as an argument. This only records
  // addresses, counts and strides, and no array is read at this point.
  Region regions[] = {
      matrix_stack(a, count, a_matrix_stride, a_row_stride, a_column_stride,
                   false),
      vector_stack(w, count, 3, w_matrix_stride, w_element_stride),
      matrix_stack(q, count, q_matrix_stride, q_row_stride, q_column_stride,
                   true),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  torvelin::Triangle triangle;
  // Only a, w and q are required. A null status or first_failure is allowed and is not part of the
  // pointer test.
  if (const std::ptrdiff_t error =
          check_batch(a != nullptr && w != nullptr && q != nullptr, options,
                      true, count, threads, regions, converted, triangle)) {
    return error;
  }
  return batch_outcome(
      torvelin::eigh_batch(
          count,
          input_stack(a, a_matrix_stride, a_row_stride, a_column_stride,
                      triangle),
          {w, w_matrix_stride, w_element_stride},
          output_stack(q, q_matrix_stride, q_row_stride, q_column_stride),
          statuses(status, status_stride), converted, threads),
      first_failure);
}

// The batch form without eigenvectors: there is no region for q, and the method is checked against
// the eigvalsh column.
ptrdiff_t torvelin_eigvalsh_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure)
{
  Region regions[] = {
      matrix_stack(a, count, a_matrix_stride, a_row_stride, a_column_stride,
                   false),
      vector_stack(w, count, 3, w_matrix_stride, w_element_stride),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const std::ptrdiff_t error =
          check_batch(a != nullptr && w != nullptr, options, false, count,
                      threads, regions, converted, triangle)) {
    return error;
  }
  return batch_outcome(torvelin::eigvalsh_batch(
                           count,
                           input_stack(a, a_matrix_stride, a_row_stride,
                                       a_column_stride, triangle),
                           {w, w_matrix_stride, w_element_stride},
                           statuses(status, status_stride), converted, threads),
                       first_failure);
}

ptrdiff_t torvelin_tridiagonalize_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* d,
    ptrdiff_t d_matrix_stride, ptrdiff_t d_element_stride, double* e,
    ptrdiff_t e_matrix_stride, ptrdiff_t e_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure)
{
  // The two vector outputs differ in length, 3 values per matrix for d and 2 for e. A wrong length
  // here would miss a real overlap or report one that does not exist.
  Region regions[] = {
      matrix_stack(a, count, a_matrix_stride, a_row_stride, a_column_stride,
                   false),
      vector_stack(d, count, 3, d_matrix_stride, d_element_stride),
      vector_stack(e, count, 2, e_matrix_stride, e_element_stride),
      matrix_stack(q, count, q_matrix_stride, q_row_stride, q_column_stride,
                   true),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  torvelin::Triangle triangle;
  // Passes false for eigenvectors, as torvelin_tridiagonalize does, so both forms accept the same
  // methods.
  if (const std::ptrdiff_t error = check_batch(
          a != nullptr && d != nullptr && e != nullptr && q != nullptr, options,
          false, count, threads, regions, converted, triangle)) {
    return error;
  }
  return batch_outcome(
      torvelin::tridiagonalize_batch(
          count,
          input_stack(a, a_matrix_stride, a_row_stride, a_column_stride,
                      triangle),
          {d, d_matrix_stride, d_element_stride},
          {e, e_matrix_stride, e_element_stride},
          output_stack(q, q_matrix_stride, q_row_stride, q_column_stride),
          statuses(status, status_stride), converted, threads),
      first_failure);
}

// Names both kinds of return code. The error codes belong to the C interface and are handled here,
// and every other value is left to the C++ layer. The number of failures returned by a batch is
// not a code for this function.
const char* torvelin_status_name(int code)
{
  switch (code) {
  case TORVELIN_ERROR_NULL_POINTER:
    return "null-pointer";
  case TORVELIN_ERROR_NEGATIVE_COUNT:
    return "negative-count";
  case TORVELIN_ERROR_OVERLAP:
    return "overlap";
  case TORVELIN_ERROR_BAD_OPTION:
    return "bad-option";
  case TORVELIN_ERROR_BAD_STRIDE:
    return "bad-stride";
  default:
    // The value may match no enumerator. The cast is still defined, because the enum has a fixed
    // 32-bit underlying type.
    return torvelin::status_name(static_cast<torvelin::Status>(code));
  }
}

int torvelin_available_cores(void)
{
  return torvelin::available_cores();
}

const char* torvelin_version(void)
{
  return torvelin::version();
}

const char* torvelin_vector_target(void)
{
  return torvelin::vector_target();
}

int torvelin_vector_lanes(void)
{
  return torvelin::vector_lanes();
}

// Takes t by value, so t needs neither a null check nor a region. Otherwise it runs the same
// sequence as torvelin_eigh, with the stricter option check.
int torvelin_evolution(const double a[18], double t, double u[18],
                       const torvelin_options* options)
{
  if (a == nullptr || u == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const int error =
          convert_evolution_options(options, converted, triangle)) {
    return error;
  }
  Region regions[] = {whole_matrix(a, false), whole_matrix(u, true)};
  if (const int error = check_regions(regions)) {
    return error;
  }
  if (triangle == torvelin::Triangle::lower) {
    // Passes t as a plain number to the batch function, where torvelin_evolution_batch passes a
    // stack with one time per matrix.
    return status_of_one(
        [&](const torvelin::VectorStack<torvelin::Status>& status) {
          return torvelin::evolution_batch(1, lower_triangle_of(a), t,
                                           one_output_matrix(u), status,
                                           converted);
        });
  }
  return static_cast<int>(
      torvelin::evolution(as_matrix(a), t, as_matrix(u), converted));
}

// Takes two input matrices, a and e, and writes l. The triangle option is applied to a alone.
int torvelin_evolution_frechet(const double a[18], const double e[18], double t,
                               double l[18], const torvelin_options* options)
{
  if (a == nullptr || e == nullptr || l == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const int error =
          convert_evolution_options(options, converted, triangle)) {
    return error;
  }
  // Both inputs are marked as read only and l as output, so the check can tell a clash with l from
  // two inputs that share memory.
  Region regions[] = {whole_matrix(a, false), whole_matrix(e, false),
                      whole_matrix(l, true)};
  if (const int error = check_regions(regions)) {
    return error;
  }
  if (triangle == torvelin::Triangle::lower) {
    return status_of_one(
        [&](const torvelin::VectorStack<torvelin::Status>& status) {
          // Here e is given by its base address alone, without the lower triangle that a receives,
          // so the option does not change how e is read.
          return torvelin::evolution_frechet_batch(
              1, lower_triangle_of(a),
              torvelin::MatrixStack<const Complex>{
                  reinterpret_cast<const Complex*>(e)},
              t, one_output_matrix(l), status, converted);
        });
  }
  return static_cast<int>(torvelin::evolution_frechet(
      as_matrix(a), as_matrix(e), t, as_matrix(l), converted));
}

// Like torvelin_eigh_batch, with an array of times as a further required input that has its own
// stride.
ptrdiff_t torvelin_evolution_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, const double* t,
    ptrdiff_t t_stride, double* u, ptrdiff_t u_matrix_stride,
    ptrdiff_t u_row_stride, ptrdiff_t u_column_stride, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure)
{
  Region regions[] = {
      matrix_stack(a, count, a_matrix_stride, a_row_stride, a_column_stride,
                   false),
      time_stack(t, count, t_stride),
      matrix_stack(u, count, u_matrix_stride, u_row_stride, u_column_stride,
                   true),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const std::ptrdiff_t error =
          check_batch(a != nullptr && t != nullptr && u != nullptr, options,
                      true, count, threads, regions, converted, triangle)) {
    return error;
  }
  // check_batch accepts each method that eigh accepts, so the limit to the accurate method is
  // applied here, before any output is written. It also holds for count 0, where check_batch
  // returns 0.
  if (converted.method != torvelin::Method::accurate) {
    return TORVELIN_ERROR_BAD_OPTION;
  }
  return batch_outcome(
      torvelin::evolution_batch(
          count,
          input_stack(a, a_matrix_stride, a_row_stride, a_column_stride,
                      triangle),
          times(t, t_stride),
          output_stack(u, u_matrix_stride, u_row_stride, u_column_stride),
          statuses(status, status_stride), converted, threads),
      first_failure);
}

ptrdiff_t torvelin_evolution_frechet_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, const double* e,
    ptrdiff_t e_matrix_stride, ptrdiff_t e_row_stride,
    ptrdiff_t e_column_stride, const double* t, ptrdiff_t t_stride, double* l,
    ptrdiff_t l_matrix_stride, ptrdiff_t l_row_stride,
    ptrdiff_t l_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure)
{
  // The region list has two matrix inputs and the times besides the output l. Each argument has
  // its own strides, so they need not share a layout.
  Region regions[] = {
      matrix_stack(a, count, a_matrix_stride, a_row_stride, a_column_stride,
                   false),
      matrix_stack(e, count, e_matrix_stride, e_row_stride, e_column_stride,
                   false),
      time_stack(t, count, t_stride),
      matrix_stack(l, count, l_matrix_stride, l_row_stride, l_column_stride,
                   true),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  torvelin::Triangle triangle;
  if (const std::ptrdiff_t error = check_batch(
          a != nullptr && e != nullptr && t != nullptr && l != nullptr, options,
          true, count, threads, regions, converted, triangle)) {
    return error;
  }
  // The same limit as in torvelin_evolution_batch, needed because check_batch does not know which
  // function it serves.
  if (converted.method != torvelin::Method::accurate) {
    return TORVELIN_ERROR_BAD_OPTION;
  }
  return batch_outcome(
      torvelin::evolution_frechet_batch(
          count,
          input_stack(a, a_matrix_stride, a_row_stride, a_column_stride,
                      triangle),
          torvelin::MatrixStack<const Complex>{
              reinterpret_cast<const Complex*>(e), e_matrix_stride,
              e_row_stride, e_column_stride},
          times(t, t_stride),
          output_stack(l, l_matrix_stride, l_row_stride, l_column_stride),
          statuses(status, status_stride), converted, threads),
      first_failure);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Packed stacks.

namespace {

// Size in bytes of one stored component, 8, 16, 4 or 8 in the order of the cases. The result 0
// marks an unknown code, and check_packed_options relies on it to refuse such a stack.
std::size_t packed_element_size(int element)
{
  switch (element) {
  case TORVELIN_ELEMENT_DOUBLE:
    return sizeof(double);
  case TORVELIN_ELEMENT_COMPLEX_DOUBLE:
    return 2 * sizeof(double);
  case TORVELIN_ELEMENT_FLOAT:
    return sizeof(float);
  case TORVELIN_ELEMENT_COMPLEX_FLOAT:
    return 2 * sizeof(float);
  default:
    return 0;
  }
}

// TORVELIN_ERROR_BAD_OPTION unless the stack's layout and element and the
// packed options are codes of their tables; descending and one vector
// need sort.
int check_packed_options(const torvelin_packed_stack& a, bool vectors_known,
                         bool one_vector, int descending,
                         const torvelin::Options& options)
{
  const bool layout_known =
      a.layout == TORVELIN_PACKED_UPPER || a.layout == TORVELIN_PACKED_LOWER;
  // The last condition reads the converted sort flag, so convert_options must have succeeded
  // before. For example, descending 1 with sort 0 is refused, and so is a request for one vector
  // with sort 0.
  if (!layout_known || !vectors_known || packed_element_size(a.element) == 0
      || !is_flag(descending)
      || ((descending == 1 || one_vector) && !options.sort)) {
    return TORVELIN_ERROR_BAD_OPTION;
  }
  return 0;
}

// Each of the six components has its own base address and stride, so each becomes a separate
// read-only region. Ten complex floats at a stride of 8 bytes cover 80 bytes.
Region component_stack(const torvelin_packed_stack& a, std::ptrdiff_t count,
                       int k)
{
  return {a.component[k],
          packed_element_size(a.element),
          {{count, a.matrix_stride[k]}},
          1,
          false};
}

// The packed stack of the C++ layer, of Element.
template <class Element>
torvelin::PackedStack<const Element> packed_of(const torvelin_packed_stack& a)
{
  torvelin::PackedStack<const Element> stack;
  for (int k = 0; k < 6; k++) {
    // The component pointer carries no element type, so this cast is only right if Element matches
    // the element code of the stack. with_packed_stack makes that choice.
    stack.component[k] = static_cast<const Element*>(a.component[k]);
    // Strides are in bytes and are copied unchanged, without scaling by the size of Element.
    stack.matrix_stride[k] = a.matrix_stride[k];
  }
  // Any code other than lower becomes upper, which is correct only after check_packed_options has
  // refused unknown layouts.
  stack.layout = a.layout == TORVELIN_PACKED_LOWER
                     ? torvelin::PackedLayout::lower
                     : torvelin::PackedLayout::upper;
  return stack;
}

// solve(stack) with the stack of the element type a names.
template <class Solve>
torvelin::BatchResult with_packed_stack(const torvelin_packed_stack& a,
                                        const Solve& solve)
{
  // Turns the run-time element code into a compile-time type. Each branch calls solve with a
  // different stack type, so callers pass a lambda with an auto parameter.
  switch (a.element) {
  case TORVELIN_ELEMENT_COMPLEX_DOUBLE:
    return solve(packed_of<Complex>(a));
  case TORVELIN_ELEMENT_FLOAT:
    return solve(packed_of<float>(a));
  case TORVELIN_ELEMENT_COMPLEX_FLOAT:
    return solve(packed_of<std::complex<float>>(a));
  // Stands for TORVELIN_ELEMENT_DOUBLE, since unknown codes are refused before a solver is chosen.
  // A new element code needs a case here as well as in packed_element_size, or its data would be
  // read as doubles.
  default:
    return solve(packed_of<double>(a));
  }
}

// The checks of the packed batch forms, in the documented order; 0 when
// the batch may run.
template <int Count>
std::ptrdiff_t check_packed_batch(
    bool pointers_given, const torvelin_packed_stack* a,
    const torvelin_options* options, bool eigenvectors, bool vectors_known,
    bool one_vector, int descending, std::ptrdiff_t count, int threads,
    Region (&regions)[Count], torvelin::Options& converted)
{
  // The test of a has to precede the loop and the option checks, which read through the pointer.
  if (!pointers_given || a == nullptr) {
    return TORVELIN_ERROR_NULL_POINTER;
  }
  // The components are looked at only if count is positive. An empty batch may leave them null,
  // and a negative count goes on to its own error below.
  for (int k = 0; k < 6 && count > 0; k++) {
    if (a->component[k] == nullptr) {
      return TORVELIN_ERROR_NULL_POINTER;
    }
  }
  // Filled by convert_options but not handed to the caller: the triangle code must still be valid,
  // while the layout field of the stack decides which half is stored.
  torvelin::Triangle triangle;
  if (const int error =
          convert_options(options, eigenvectors, converted, triangle)) {
    return error;
  }
  // Placed after convert_options because it needs converted.sort.
  if (const int error = check_packed_options(*a, vectors_known, one_vector,
                                             descending, converted)) {
    return error;
  }
  // As in check_batch, this must precede check_regions, since the regions already contain count.
  if (count < 0 || threads < 0) {
    return TORVELIN_ERROR_NEGATIVE_COUNT;
  }
  if (count == 0) {
    return 0;
  }
  return check_regions(regions);
}

}  // namespace

extern "C" {

ptrdiff_t torvelin_eigh_packed_batch(
    ptrdiff_t count, const torvelin_packed_stack* a, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int vectors, int descending, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure)
{
  // Only recorded here. The refusal happens in check_packed_batch, so that a null pointer is still
  // reported ahead of an unknown code.
  const bool vectors_known = vectors == TORVELIN_VECTORS_ALL
                             || vectors == TORVELIN_VECTORS_SMALLEST
                             || vectors == TORVELIN_VECTORS_LARGEST;
  // Also true for an unknown code, which affects only how the region of q is described, because
  // the call is refused before any solver runs.
  const bool one_vector = vectors != TORVELIN_VECTORS_ALL;
  // A null a is replaced by an empty stack, so that the regions below can be described without
  // reading through the pointer. The check still receives the original a and reports the null.
  const torvelin_packed_stack stack =
      a != nullptr ? *a : torvelin_packed_stack{};
  // The shape of q depends on the request. For one vector it is 3 complex numbers per matrix,
  // stepped by q_row_stride, and q_column_stride is ignored. With count 2, matrix stride 48 and
  // row stride 16, the last element starts at 48 + 2*16 = 80 and the region ends at byte 96.
  Region regions[] = {
      component_stack(stack, count, 0),
      component_stack(stack, count, 1),
      component_stack(stack, count, 2),
      component_stack(stack, count, 3),
      component_stack(stack, count, 4),
      component_stack(stack, count, 5),
      vector_stack(w, count, 3, w_matrix_stride, w_element_stride),
      one_vector ? Region{q,
                          sizeof(Complex),
                          {{count, q_matrix_stride}, {3, q_row_stride}},
                          2,
                          true}
                 : matrix_stack(q, count, q_matrix_stride, q_row_stride,
                                q_column_stride, true),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  if (const std::ptrdiff_t error = check_packed_batch(
          w != nullptr && q != nullptr, a, options, true, vectors_known,
          one_vector, descending, count, threads, regions, converted)) {
    return error;
  }
  torvelin::PackedOptions packed;
  packed.descending = descending == 1;
  // A plain cast, valid because the check above accepted the code. The TORVELIN_VECTORS_ values
  // must keep matching the enumerators of torvelin::Eigenvectors.
  packed.vectors = static_cast<torvelin::Eigenvectors>(vectors);
  // Just one of all and one refers to q. The other has no storage, so the two views must be
  // switched by the same flag that shaped the region of q.
  const torvelin::MatrixStack<Complex> all =
      one_vector
          ? torvelin::MatrixStack<Complex>{nullptr}
          : output_stack(q, q_matrix_stride, q_row_stride, q_column_stride);
  // A single vector is a column, so its elements are q_row_stride apart and the vectors of
  // successive matrices q_matrix_stride apart.
  const torvelin::VectorStack<Complex> one =
      one_vector ? torvelin::VectorStack<Complex>(reinterpret_cast<Complex*>(q),
                                                  q_matrix_stride, q_row_stride)
                 : torvelin::VectorStack<Complex>();
  // The lambda is compiled once for each of the four element types. Everything it captures besides
  // the packed stack is the same for them all, as results are written in double precision.
  return batch_outcome(
      with_packed_stack(stack,
                        [&](const auto& packed_stack) {
                          return torvelin::eigh_packed_batch(
                              count, packed_stack,
                              {w, w_matrix_stride, w_element_stride}, all, one,
                              statuses(status, status_stride), converted,
                              packed, threads);
                        }),
      first_failure);
}

// The packed form without eigenvectors, so there is neither q nor a vectors code. The order of
// checks is that of torvelin_eigh_packed_batch, since both use check_packed_batch.
ptrdiff_t torvelin_eigvalsh_packed_batch(
    ptrdiff_t count, const torvelin_packed_stack* a, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, int descending,
    int32_t* status, ptrdiff_t status_stride, const torvelin_options* options,
    int threads, ptrdiff_t* first_failure)
{
  const torvelin_packed_stack stack =
      a != nullptr ? *a : torvelin_packed_stack{};
  Region regions[] = {
      component_stack(stack, count, 0),
      component_stack(stack, count, 1),
      component_stack(stack, count, 2),
      component_stack(stack, count, 3),
      component_stack(stack, count, 4),
      component_stack(stack, count, 5),
      vector_stack(w, count, 3, w_matrix_stride, w_element_stride),
      status_stack(status, count, status_stride),
      failure_index(first_failure),
  };
  torvelin::Options converted;
  // The fixed values true and false for vectors_known and one_vector make the tests on vectors
  // pass, so here only descending can demand sort.
  if (const std::ptrdiff_t error =
          check_packed_batch(w != nullptr, a, options, false, true, false,
                             descending, count, threads, regions, converted)) {
    return error;
  }
  // Only the order is set. The vectors field keeps its default, as this function takes no such
  // choice from the caller.
  torvelin::PackedOptions packed;
  packed.descending = descending == 1;
  return batch_outcome(
      with_packed_stack(
          stack,
          [&](const auto& packed_stack) {
            return torvelin::eigvalsh_packed_batch(
                count, packed_stack, {w, w_matrix_stride, w_element_stride},
                statuses(status, status_stride), converted, packed, threads);
          }),
      first_failure);
}

}  // extern "C"
