// evolution_batch, evolution_frechet_batch: the evolution operator and its
// derivative over strided stacks, on one or several threads.
//
// Each thread's range goes in blocks of evolution_block matrices through
// the accurate batch of eigh (internal/accurate_batch.h: the vector lanes
// at the process's width, their leftovers on the scalar route), into local
// eigenvalues and eigenvectors; then each matrix's U (or L) is formed from
// them by the scalar step the per-matrix functions take
// (internal/evolution_operator.h) and stored.  The lanes give the bits of
// one lane, so the results are those of evolution and evolution_frechet
// for every width, thread count and layout.
#include "torvelin_solve.h"

#include "internal/accurate_batch.h"
#include "internal/argument_regions.h"
#include "internal/evolution_block.h"
#include "internal/evolution_operator.h"
#include "internal/lane_targets.h"
#include "internal/matrix_scaling.h"
#include "internal/parallel_ranges.h"
#include "internal/stack_access.h"

#include <algorithm>
#include <complex>
#include <cstring>

namespace torvelin {
namespace {

using internal::Complex;
using internal::MatrixStorage;

// Matrices decomposed at a time: enough that the lanes run full blocks and
// the per-call cost of the accurate batch is spread; few enough that the
// decompositions (about 10 KB) stay in the first-level cache until U is
// formed from them.
constexpr std::ptrdiff_t evolution_block = 64;

// The times: one for every matrix, or one per matrix through a stride.
struct Times {
  const char* data = nullptr;  // null: the single value
  std::ptrdiff_t stride = 0;
  double single = 0.0;

  double at(std::ptrdiff_t n) const
  {
    if (data == nullptr) {
      return single;
    }
    double value;
    std::memcpy(&value, data + n * stride, sizeof value);
    return value;
  }
};

template <class Element>
struct EvolutionStacks {
  MatrixStack<const Element> A;
  MatrixStack<const Complex> E;  // data null: the evolution itself
  Times t;
  MatrixStack<Complex> result;
  VectorStack<Status> status;
};

template <class Element>
MatrixStack<const Element> advanced(MatrixStack<const Element> stack,
                                    std::ptrdiff_t start)
{
  stack.data = reinterpret_cast<const Element*>(
      reinterpret_cast<const char*>(stack.data) + start * stack.matrix_stride);
  return stack;
}

// Matrix n of a stack read whole (every entry, both triangles).
void load_whole_matrix(const MatrixStack<const Complex>& stack,
                       std::ptrdiff_t n, Complex M[3][3])
{
  const char* matrix =
      reinterpret_cast<const char*>(stack.data) + n * stack.matrix_stride;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      M[i][j] = internal::load_entry(
          matrix + i * stack.row_stride + j * stack.column_stride,
          static_cast<const Complex*>(nullptr));
    }
  }
}

// The forming functions of the process's lane target (the same bits at
// every width).
struct Forming {
  void (*evolution)(internal::EvolutionBlock<internal::evolution_block>&, int);
  void (*frechet)(internal::EvolutionBlock<internal::evolution_block>&, int);
};

Forming forming_of_target()
{
  switch (internal::lane_width()) {
  case 8:
    return {internal::form_evolution_lanes_avx512,
            internal::form_evolution_frechet_lanes_avx512};
  case 4:
    return {internal::form_evolution_lanes_avx2,
            internal::form_evolution_frechet_lanes_avx2};
  default:
    return {internal::form_evolution_lanes,
            internal::form_evolution_frechet_lanes};
  }
}

template <class Element>
BatchResult evolve_range(const EvolutionStacks<Element>& stacks,
                         std::ptrdiff_t begin, std::ptrdiff_t end)
{
  constexpr int block_size = internal::evolution_block;
  Options eigh_options;
  eigh_options.method = Method::accurate;
  eigh_options.sort = true;
  eigh_options.canonical_phase = false;
  const Forming forming = forming_of_target();
  const bool with_direction = stacks.E.data != nullptr;
  double values[block_size][3];
  MatrixStorage vectors[block_size];
  Status eigh_status[block_size];
  Status outcome[block_size];
  internal::EvolutionBlock<block_size> block;
  BatchResult part;
  for (std::ptrdiff_t start = begin; start < end; start += block_size) {
    const int count =
        static_cast<int>(std::min<std::ptrdiff_t>(block_size, end - start));
    // The block's decompositions; their failures are the statuses below.
    (void)internal::accurate_batch(
        count, advanced(stacks.A, start),
        VectorStack<double>{&values[0][0], 3 * sizeof(double), sizeof(double)},
        MatrixStack<Complex>{reinterpret_cast<Complex*>(vectors[0].parts)},
        VectorStack<Status>{eigh_status, sizeof(Status), sizeof(Status)},
        eigh_options, 1);
    for (int k = 0; k < count; k++) {
      internal::set_vectors(block, k, vectors[k].matrix());
      if (with_direction) {
        MatrixStorage direction;
        load_whole_matrix(stacks.E, start + k, direction.matrix());
        outcome[k] = internal::prepare_evolution_frechet(
            values[k], direction.matrix(), stacks.t.at(start + k),
            eigh_status[k], block, k);
      } else {
        outcome[k] = internal::prepare_evolution(
            values[k], stacks.t.at(start + k), eigh_status[k], block, k);
      }
    }
    if (with_direction) {
      forming.frechet(block, count);
    } else {
      forming.evolution(block, count);
    }
    for (int k = 0; k < count; k++) {
      const std::ptrdiff_t n = start + k;
      if (with_direction) {
        outcome[k] = internal::finish_evolution_frechet(block, k, outcome[k]);
      }
      internal::store_result(block, k, outcome[k],
                             reinterpret_cast<char*>(stacks.result.data)
                                 + n * stacks.result.matrix_stride,
                             stacks.result.row_stride,
                             stacks.result.column_stride);
      if (stacks.status.data != nullptr) {
        internal::store_vector(stacks.status, n, &outcome[k], 1);
      }
      if (outcome[k] != Status::ok && part.failures++ == 0) {
        part.first_failure = n;
        part.first_status = outcome[k];
      }
    }
  }
  return part;
}

BatchResult rejected()
{
  BatchResult result;
  result.first_status = Status::invalid_argument;
  return result;
}

// The regions of the arguments (internal/argument_regions.h), as eigh_batch
// checks them: every input and output given, none outside the address
// space, no output meeting an input, another output or itself.
template <class Element>
bool arguments_usable(std::ptrdiff_t count,
                      const EvolutionStacks<Element>& stacks,
                      const Options& options, int threads)
{
  if (count < 0 || threads < 0 || options.method != Method::accurate) {
    return false;
  }
  if (count == 0) {
    return true;
  }
  const bool with_direction = stacks.E.data != nullptr;
  const bool with_times = stacks.t.data != nullptr;
  const bool with_status = stacks.status.data != nullptr;
  const MatrixStack<const Element>& A = stacks.A;
  const MatrixStack<const Complex>& E = stacks.E;
  const MatrixStack<Complex>& R = stacks.result;
  const VectorStack<Status>& S = stacks.status;
  if (A.data == nullptr || R.data == nullptr) {
    return false;
  }
  internal::Region regions[] = {
      {A.data,
       sizeof(Element),
       {{count, A.matrix_stride}, {3, A.row_stride}, {3, A.column_stride}},
       3,
       false},
      {E.data,
       sizeof(Complex),
       {{with_direction ? count : 0, E.matrix_stride},
        {3, E.row_stride},
        {3, E.column_stride}},
       3,
       false},
      {stacks.t.data,
       sizeof(double),
       {{with_times ? count : 0, stacks.t.stride}},
       1,
       false},
      {R.data,
       sizeof(Complex),
       {{count, R.matrix_stride}, {3, R.row_stride}, {3, R.column_stride}},
       3,
       true},
      {S.data,
       sizeof(Status),
       {{with_status ? count : 0, S.matrix_stride}},
       1,
       true},
  };
  return internal::region_fault(regions, internal::Interleaving::allowed)
         == internal::RegionFault::none;
}

template <class Element>
BatchResult evolve_stack(std::ptrdiff_t count,
                         const EvolutionStacks<Element>& stacks,
                         const Options& options, int threads)
{
  if (!arguments_usable(count, stacks, options, threads)) {
    return rejected();
  }
  return internal::run_in_ranges(count, threads,
                                 [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                                   return evolve_range(stacks, begin, end);
                                 });
}

Times one_time(double t)
{
  Times times;
  times.single = t;
  return times;
}

// One time per matrix (t.data null is rejected by the caller).
Times times_of(const VectorStack<const double>& t)
{
  Times times;
  times.data = reinterpret_cast<const char*>(t.data);
  times.stride = t.matrix_stride;
  return times;
}

template <class Element>
BatchResult evolve(std::ptrdiff_t count, const MatrixStack<const Element>& A,
                   const MatrixStack<const Complex>& E, const Times& t,
                   const MatrixStack<Complex>& result,
                   const VectorStack<Status>& status, const Options& options,
                   int threads)
{
  return evolve_stack(count, EvolutionStacks<Element>{A, E, t, result, status},
                      options, threads);
}

}  // namespace

BatchResult evolution_batch(std::ptrdiff_t count, MatrixStack<const Complex> A,
                            double t, MatrixStack<Complex> U,
                            VectorStack<Status> status, const Options& options,
                            int threads) noexcept
{
  return evolve(count, A, MatrixStack<const Complex>{nullptr}, one_time(t), U,
                status, options, threads);
}

BatchResult evolution_batch(std::ptrdiff_t count, MatrixStack<const Complex> A,
                            VectorStack<const double> t, MatrixStack<Complex> U,
                            VectorStack<Status> status, const Options& options,
                            int threads) noexcept
{
  if (t.data == nullptr && count > 0) {
    return rejected();
  }
  return evolve(count, A, MatrixStack<const Complex>{nullptr}, times_of(t), U,
                status, options, threads);
}

BatchResult evolution_batch(std::ptrdiff_t count, MatrixStack<const double> A,
                            double t, MatrixStack<Complex> U,
                            VectorStack<Status> status, const Options& options,
                            int threads) noexcept
{
  return evolve(count, A, MatrixStack<const Complex>{nullptr}, one_time(t), U,
                status, options, threads);
}

BatchResult evolution_batch(std::ptrdiff_t count, MatrixStack<const double> A,
                            VectorStack<const double> t, MatrixStack<Complex> U,
                            VectorStack<Status> status, const Options& options,
                            int threads) noexcept
{
  if (t.data == nullptr && count > 0) {
    return rejected();
  }
  return evolve(count, A, MatrixStack<const Complex>{nullptr}, times_of(t), U,
                status, options, threads);
}

BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const Complex> A,
    MatrixStack<const Complex> E, double t, MatrixStack<Complex> L,
    VectorStack<Status> status, const Options& options, int threads) noexcept
{
  if (E.data == nullptr && count > 0) {
    return rejected();
  }
  return evolve(count, A, E, one_time(t), L, status, options, threads);
}

BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const Complex> A,
    MatrixStack<const Complex> E, VectorStack<const double> t,
    MatrixStack<Complex> L, VectorStack<Status> status, const Options& options,
    int threads) noexcept
{
  if ((E.data == nullptr || t.data == nullptr) && count > 0) {
    return rejected();
  }
  return evolve(count, A, E, times_of(t), L, status, options, threads);
}

BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const double> A,
    MatrixStack<const Complex> E, double t, MatrixStack<Complex> L,
    VectorStack<Status> status, const Options& options, int threads) noexcept
{
  if (E.data == nullptr && count > 0) {
    return rejected();
  }
  return evolve(count, A, E, one_time(t), L, status, options, threads);
}

BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const double> A,
    MatrixStack<const Complex> E, VectorStack<const double> t,
    MatrixStack<Complex> L, VectorStack<Status> status, const Options& options,
    int threads) noexcept
{
  if ((E.data == nullptr || t.data == nullptr) && count > 0) {
    return rejected();
  }
  return evolve(count, A, E, times_of(t), L, status, options, threads);
}

}  // namespace torvelin
