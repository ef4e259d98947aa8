// The pool of released output blocks and the NumPy memory handler that
// takes from it and gives back to it (output_memory.h).
//
// Method
//   The pool maps a size in bytes to the blocks of that size released and
//   not yet taken again.  A block taken leaves the pool, so no two live
//   arrays share one.  A released block keeps its pages, marked free
//   (MADV_FREE): writing to them again costs nothing while the kernel has
//   not taken them back, and a page taken back is mapped again, zeroed, by
//   the write, as a new array's would be.  Every block is a std::malloc
//   block, so std::realloc and std::free take any of them.
//
//   NumPy (1.22 and later) allocates the data of an array through the
//   memory handler of the current context and keeps that handler in the
//   array for its release.  ReusedOutputMemory sets the module's handler
//   around the creation of an output and puts the previous one back, so
//   that only the outputs made in that scope use the pool.
//
// Special cases
//   The handler is set only around outputs of reused_bytes_at_least bytes
//   and more; a block resized below that goes back to std::free when
//   released, as do blocks released beyond retained_bytes_at_most.  Zeroed allocations (calloc) are never taken
//   from the pool, whose blocks hold old outputs.  Only the whole pages
//   inside a block are marked free, never the bytes around it (std::malloc's
//   own records), and a block is marked before it is listed, so that no
//   write made after it is taken can be dropped.
#include "output_memory.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

class OutputPool {
 public:
  void* take(std::size_t bytes)
  {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = blocks_.find(bytes);
      if (found != blocks_.end()) {
        void* block = found->second;
        blocks_.erase(found);
        retained_bytes_ -= bytes;
        return block;
      }
    }
    void* block = std::malloc(bytes);
#ifdef MADV_HUGEPAGE
    if (block != nullptr) {
      advise(block, bytes, huge_page, MADV_HUGEPAGE);
    }
#endif
    return block;
  }

  void give_back(void* block, std::size_t bytes)
  {
    // Marked before it is listed: once listed, another thread may take the
    // block and write it, and a later mark would let the kernel drop those
    // writes.
#ifdef MADV_FREE
    advise(block, bytes, page, MADV_FREE);
#endif
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (retained_bytes_ + bytes <= retained_bytes_at_most) {
        blocks_.emplace(bytes, block);
        retained_bytes_ += bytes;
        return;
      }
    }
    std::free(block);
  }

 private:
  // As NumPy advises its own large arrays: huge pages fault in faster.
  static constexpr std::uintptr_t huge_page = std::uintptr_t(1) << 21;
  // The system's page (madvise rounds the length up to whole pages, so a
  // smaller unit could reach past the block).
  const std::uintptr_t page =
      static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));

  // The advice for the whole units of size unit inside the block.
  static void advise(void* block, std::size_t bytes, std::uintptr_t unit,
                     int advice)
  {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + unit - 1) & ~(unit - 1);
    const std::uintptr_t end = (start + bytes) & ~(unit - 1);
    if (first < end) {
      madvise(reinterpret_cast<void*>(first), end - first, advice);
    }
  }

  std::mutex mutex_;
  std::multimap<std::size_t, void*> blocks_;
  std::size_t retained_bytes_ = 0;
};

OutputPool& output_pool()
{
  static OutputPool* pool =
      new OutputPool;  // never destroyed: arrays may outlive the module
  return *pool;
}

// Only an output of reused_bytes_at_least bytes or more is made in a scope
// of the handler; resizing it reallocates, and never takes from the pool.
void* reused_malloc(void*, std::size_t bytes)
{
  return output_pool().take(bytes);
}

void* reused_calloc(void*, std::size_t count, std::size_t size)
{
  return std::calloc(count, size);
}

void* reused_realloc(void*, void* block, std::size_t bytes)
{
  return std::realloc(block, bytes);
}

void reused_free(void*, void* block, std::size_t bytes)
{
  if (block == nullptr) {
    return;
  }
  if (bytes >= reused_bytes_at_least) {
    output_pool().give_back(block, bytes);
  } else {
    std::free(block);
  }
}

PyDataMem_Handler reused_handler = {
    "torvelin_reused_outputs",
    1,
    {nullptr, reused_malloc, reused_calloc, reused_realloc, reused_free}};

// The handler as NumPy takes it: a capsule named "mem_handler", made once.
PyObject* handler_capsule = nullptr;

// NumPy's C interface is loaded once (import_array sets a table in this
// file).
int load_numpy()
{
  import_array1(-1);
  return 0;
}

}  // namespace

void* take_output_block(std::size_t bytes)
{
  return output_pool().take(bytes);
}

void give_back_output_block(void* block, std::size_t bytes)
{
  output_pool().give_back(block, bytes);
}

bool load_output_memory()
{
  if (handler_capsule != nullptr) {
    return true;
  }
  if (load_numpy() < 0) {
    return false;
  }
  handler_capsule = PyCapsule_New(&reused_handler, "mem_handler", nullptr);
  return handler_capsule != nullptr;
}

ReusedOutputMemory::ReusedOutputMemory(std::size_t bytes)
{
  if (bytes < reused_bytes_at_least || handler_capsule == nullptr) {
    return;
  }
  previous_handler_ = PyDataMem_SetHandler(handler_capsule);
  if (previous_handler_ == nullptr) {
    PyErr_Clear();  // NumPy's own allocation then, as without the pool
  }
}

ReusedOutputMemory::~ReusedOutputMemory()
{
  if (previous_handler_ == nullptr) {
    return;
  }
  // Keeps an error the scope is left with (a failed allocation).
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* ours = PyDataMem_SetHandler(previous_handler_);
  if (ours == nullptr) {
    PyErr_Clear();
  }
  Py_XDECREF(ours);
  Py_DECREF(previous_handler_);
  PyErr_Restore(type, value, traceback);
}
