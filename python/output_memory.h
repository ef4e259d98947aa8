// The memory of the module's large outputs: blocks of released outputs,
// kept for the next outputs of the same size (output_memory.cpp).
//
// A new array's pages are mapped and zeroed by the kernel as they are first
// written: on a stack of 1e6 matrices (168 MB of eigenvalues and vectors)
// that costs about as much as solving the uniform matrices once more than
// writing memory already mapped.  The blocks of outputs of at least
// reused_bytes_at_least bytes go back to a pool of the module when NumPy
// releases the arrays, and the next output of the same size takes one
// instead of new pages.
#ifndef TORVELIN_PYTHON_OUTPUT_MEMORY_H
#define TORVELIN_PYTHON_OUTPUT_MEMORY_H

#include <Python.h>

#include <cstddef>

// Outputs smaller than this are NumPy's own allocations: the heap reuses
// their memory already, and taking a block from the pool (a lock and a
// lookup) would be a cost on calls of one matrix.  4 MiB: NumPy's own
// threshold for huge pages.
constexpr std::size_t reused_bytes_at_least = std::size_t(1) << 22;

// The pool holds at most this many bytes of released blocks in all; a
// block released beyond it goes back to the system.  The kernel may take
// back the pages of a held block at any time (they are marked free,
// MADV_FREE), which a later write maps again, zeroed.
constexpr std::size_t retained_bytes_at_most = std::size_t(512) << 20;

// A block of exactly bytes bytes (bytes > 0): a held one of that size, else
// a new one (huge pages advised); null when the system has no memory.
void* take_output_block(std::size_t bytes);

// Returns a block from take_output_block (or std::malloc) of that size to
// the pool, or to the system beyond retained_bytes_at_most.  Its contents
// are lost.
void give_back_output_block(void* block, std::size_t bytes);

// Loads NumPy's C interface, which the scopes below need: once, when the
// module is imported.  False with a Python error set when NumPy refuses;
// the scopes then change nothing.
bool load_output_memory();

// While a scope lives, the arrays NumPy creates on this thread (in this
// context) that own their data take it from the pool and give it back when
// released, through a NumPy memory handler that each array keeps; they
// are ordinary arrays otherwise (flags.owndata, resize).  A scope for fewer
// than reused_bytes_at_least bytes changes nothing.  The GIL must be held.
class ReusedOutputMemory {
 public:
  explicit ReusedOutputMemory(std::size_t bytes);
  ~ReusedOutputMemory();
  ReusedOutputMemory(const ReusedOutputMemory&) = delete;
  ReusedOutputMemory& operator=(const ReusedOutputMemory&) = delete;

 private:
  PyObject* previous_handler_ = nullptr;  // owned; null: none was set
};

#endif
