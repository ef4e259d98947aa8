// No routine allocates, nor do the per-matrix functions and single-thread
// batch forms of the layer: malloc and its relatives are interposed in this
// binary and count calls while they run.
#include "ulp_measures.h"
#include "torvelin_solve.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <vector>

extern "C" {
// glibc's own entry points to its allocator. The replacements below forward to them, because
// calling malloc from inside the replaced malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
// Starts false, so allocations made during program start-up and by the test framework are
// forwarded but not counted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Runs inside every replaced allocation function, so it must not allocate itself. Relaxed order is
// enough because the counter guards no other data.
void count()
{
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

extern "C" {
// A definition in the executable takes precedence over the C library's, so operator new, which
// calls malloc, is counted as well. free needs no replacement, since the memory still comes from
// glibc's allocator.
void* malloc(std::size_t size)
{
  count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count_, std::size_t size)
{
  count();
  return __libc_calloc(count_, size);
}
// Each call counts once, even when the block is resized in place.
void* realloc(void* pointer, std::size_t size)
{
  count();
  return __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
  count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
  count();
  *pointer = __libc_memalign(alignment, size);
  // posix_memalign reports failure through its return value, not through errno.
  return *pointer ? 0 : 12;  // ENOMEM
}
}

namespace torvelin_test {
namespace {

// Counts the allocations made by body().
template <typename Body>
long allocations_during(Body body)
{
  // The counter is cleared before counting starts and counting stops before the result is read, so
  // only calls made while body() runs are included.
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations;
}

// Without this control, the zero counts expected below would also pass if the replacements were
// never reached.
TEST(Allocation, TheCounterSeesAnAllocation)
{
  const long seen = allocations_during([] {
    // The volatile pointer keeps the compiler from removing the unused malloc and free pair, which
    // would make the count 0.
    void* volatile pointer = std::malloc(64);
    std::free(pointer);
  });
  EXPECT_EQ(seen, 1);
}

TEST(Allocation, NoRoutineAllocates)
{
  // Inputs are built before counting starts, since push_back allocates: 4 scales of 200 matrices
  // plus 2 special ones give 802.
  MersenneDraws random(21);
  std::vector<Matrix> matrices;
  for (const double scale : {1e-80, 1e-8, 1.0, 1e60}) {
    for (int n = 0; n < 200; n++) {
      matrices.push_back(uniform_hermitian(random, scale));
    }
  }
  matrices.push_back(hermitian(std::numeric_limits<double>::quiet_NaN(), 1, 2,
                               0.5, 0.25, 0.125));
  matrices.push_back(hermitian(1, 2, 3, 0, 0, 0));

  Matrix Q;
  double w[3];
  double e[2];
  const long seen = allocations_during([&] {
    for (Matrix& A : matrices) {
      zheevc3(A.a, w);
      zhetrd3(A.a, Q.a, w, e);
      zheevq3(A.a, Q.a, w);
      zheevh3(A.a, Q.a, w);
    }
  });
  EXPECT_EQ(seen, 0);
}

TEST(Allocation, NoLayerFunctionAllocatesOnOneThread)
{
  MersenneDraws random(22);
  std::vector<Matrix> matrices;
  // The outer scales lie far beyond 2^-160 and 2^160 (about 1e-48 and 1e48), so tridiagonalize
  // runs its scaling branch as well as the direct one.
  for (const double scale : {1e-200, 1.0, 1e200}) {
    for (int n = 0; n < 200; n++) {
      matrices.push_back(uniform_hermitian(random, scale));
    }
  }
  matrices.push_back(hermitian(2, 2, 2, 0, 0, 0));
  matrices.push_back(hermitian(std::numeric_limits<double>::quiet_NaN(), 1, 2,
                               0.5, 0.25, 0.125));
  const auto count = static_cast<std::ptrdiff_t>(matrices.size());
  std::vector<double> w(3 * count);
  std::vector<double> e(2 * count);
  std::vector<Complex> Q(9 * count);
  // The casts view the vectors as arrays of 3x3 matrices, which requires Matrix to hold exactly
  // nine contiguous Complex values and nothing else.
  const auto stack = reinterpret_cast<const Complex(*)[3][3]>(matrices.data());
  const auto values = reinterpret_cast<double(*)[3]>(w.data());
  const auto vectors = reinterpret_cast<Complex(*)[3][3]>(Q.data());
  torvelin::Options raw;
  raw.method = torvelin::Method::hybrid;
  const long seen = allocations_during([&] {
    for (const Matrix& A : matrices) {
      Matrix V;
      double d[3];
      (void)torvelin::eigh(A.a, d, V.a);
      (void)torvelin::eigh(A.a, d, V.a, raw);
      (void)torvelin::eigvalsh(A.a, d);
      (void)torvelin::tridiagonalize(A.a, d, &e[0], V.a);
    }
    (void)torvelin::eigh_batch(count, stack, values, vectors);
    (void)torvelin::eigvalsh_batch(count, stack, values);
  });
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace torvelin_test
