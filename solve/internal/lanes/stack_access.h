// The lane twin of stack_access.h: W matrices read from a stack into the
// lanes and their results written back, with the bits of the scalar loads
// and stores (load_matrix, store_vector, store_matrix).
//
// Method
//   The sources hand the kernels the input parts in the order of LaneInput
//   (lane_block.h): BlockSource from LaneBlock::input; StackSource from W
//   consecutive matrices of a stack in the layout Element[W][3][3], read in
//   place at any byte address (doubles aligned to one byte), from the upper
//   triangle or, mirrored as stack_access.h mirrors it, from the lower one.
//   LaneStackAccess moves single lanes between a stack of any strides and a
//   block, and writes the outputs of all W lanes straight into contiguous
//   output stacks.
//
// Special cases
//   A stored lower entry is conjugated by 0 - x, which keeps a zero
//   imaginary part +0; the lower triangle's diagonal and real stacks'
//   imaginary parts are read as +0.  Nothing is read or written outside
//   the matrices named: a short block is filled lane by lane (load), never
//   by a source that reads W matrices.
//
// Real stacks: the kernels of real entries (imaginary_parts.h) read only
// the real parts from the sources, and write_outputs stores the
// eigenvectors' imaginary parts as +0.
#ifndef TORVELIN_SOLVE_LANES_STACK_ACCESS_H
#define TORVELIN_SOLVE_LANES_STACK_ACCESS_H

#include "imaginary_parts.h"
#include "internal/lane_block.h"
#include "lanes.h"
#include "record_loads.h"
#include "record_stores.h"

#include <complex>
#include <cstddef>
#include <cstring>
#include <utility>

namespace torvelin::internal {
namespace {

// A double at any byte address (the stacks' own alignment is unknown).

// The block's input as the kernels' source.
template <int W>
struct BlockSource {
  const LaneBlock<W>& block;
  typename Lanes<W>::Value part(int index) const
  {
    return Lanes<W>::load(block.input[index]);
  }
};

// W consecutive matrices of a stack in the layout Element[W][3][3], their
// upper triangle read (lower: the lower triangle, mirrored).
template <int W, class Element, bool lower>
struct StackSource {
  using L = Lanes<W>;
  using Value = typename L::Value;

  const char* matrices;  // Element[W][3][3]
  static constexpr int parts_per_element = sizeof(Element) / sizeof(double);
  static constexpr int parts_per_matrix = 9 * parts_per_element;

  // Parts of entry (i, j) of the upper triangle; lower stacks hold it at
  // (j, i).
  static constexpr int offset(int i, int j, int imaginary)
  {
    return lower ? (3 * j + i) * parts_per_element + imaginary
                 : (3 * i + j) * parts_per_element + imaginary;
  }

  // A stack may lie at any byte address: its parts are read as doubles
  // aligned to one byte.  Parts come in pairs, one load a lane, transposed
  // in registers (record_loads.h); the compiler merges the loads of a pair
  // both of whose parts are read (a complex entry's real and imaginary
  // parts).
  [[gnu::always_inline]] Value gather(int at) const
  {
    const UnalignedDouble* parts =
        reinterpret_cast<const UnalignedDouble*>(matrices);
    if constexpr (RecordLoads<W>::pairs) {
      // The pair of doubles that holds part `at`: a complex entry, or two
      // neighbours of a real record, the last one read with its left
      // neighbour so that nothing past the record is touched.
      const int pair = (at & ~1) < parts_per_matrix - 2 ? (at & ~1)
                                                       : parts_per_matrix - 2;
      return RecordLoads<W>::template pair_part<parts_per_matrix>(
          parts + pair, at - pair);
    }
    Value value;
    for (int lane = 0; lane < W; lane++) {
      value[lane] = parts[lane * parts_per_matrix + at];
    }
    return value;
  }

  [[gnu::always_inline]] Value part(int index) const
  {
    constexpr int rows[input_parts] = {0, 1, 2, 0, 0, 0, 0, 1, 1, 0, 1, 2};
    constexpr int columns[input_parts] = {0, 1, 2, 1, 1, 2, 2, 2, 2, 0, 1, 2};
    constexpr bool imaginary[input_parts] = {false, false, false, false,
                                             true,  false, true,  false,
                                             true,  true,  true,  true};
    if (!imaginary[index]) {
      return gather(offset(rows[index], columns[index], 0));
    }
    // Real stacks have no imaginary parts, and the lower triangle's
    // diagonal is taken as real; a stored lower entry is conjugated by
    // 0 - x, which keeps a zero imaginary part +0.
    if (parts_per_element == 1 || (lower && index >= input_a00_imag)) {
      return L::broadcast(0.0);
    }
    const Value stored = gather(offset(rows[index], columns[index], 1));
    return lower ? 0.0 - stored : stored;
  }
};

template <int W>
struct LaneStackAccess {
  using L = Lanes<W>;
  using Value = typename L::Value;

  static double read(const char* address)
  {
    double value;
    std::memcpy(&value, address, sizeof value);
    return value;
  }

  static void write(char* address, double value)
  {
    std::memcpy(address, &value, sizeof value);
  }

  // Lane `lane` of block.input from matrix n, as load_matrix reads it
  // (stack_access.h): a lower entry conjugated by 0 - x, the lower
  // triangle's diagonal and real stacks' imaginary parts zero.
  static void load(const LaneBatch& batch, std::ptrdiff_t n,
                   LaneBlock<W>& block, int lane)
  {
    const char* matrix = batch.input + n * batch.input_stride;
    constexpr int real_parts[6] = {input_a00,      input_a11,
                                   input_a22,      input_a01_real,
                                   input_a02_real, input_a12_real};
    constexpr int imaginary_parts[6] = {input_a00_imag, input_a11_imag,
                                        input_a22_imag, input_a01_imag,
                                        input_a02_imag, input_a12_imag};
    for (int k = 0; k < 6; k++) {
      const char* entry = matrix + batch.input_entry[k];
      block.input[real_parts[k]][lane] = read(entry);
      double imaginary = 0.0;
      if (batch.input_complex && !(batch.input_lower && k < 3)) {
        imaginary = read(entry + sizeof(double));
        if (batch.input_lower) {
          imaginary = 0.0 - imaginary;
        }
      }
      block.input[imaginary_parts[k]][lane] = imaginary;
    }
  }

  // Lane `lane`'s outputs from the block into matrix n's places.
  static void store(const LaneBatch& batch, std::ptrdiff_t n,
                    const LaneBlock<W>& block, int lane)
  {
    char* values = batch.values + n * batch.value_stride;
    for (int k = 0; k < 3; k++) {
      write(values + batch.value_offset[k], block.values[k][lane]);
    }
    if (batch.vectors != nullptr) {
      char* vectors = batch.vectors + n * batch.vector_stride;
      for (int entry = 0; entry < 9; entry++) {
        write(vectors + batch.vector_offset[entry],
              block.vectors[2 * entry][lane]);
        write(vectors + batch.vector_offset[entry] + sizeof(double),
              block.vectors[2 * entry + 1][lane]);
      }
    }
  }

  static void store_status(const LaneBatch& batch, std::ptrdiff_t n,
                           Status status)
  {
    if (batch.statuses != nullptr) {
      std::memcpy(batch.statuses + n * batch.status_stride, &status,
                  sizeof status);
    }
  }

  // Status::ok for the W matrices from first on: the test for a status
  // stack made once, not once a lane.
  static void store_statuses_ok(const LaneBatch& batch, std::ptrdiff_t first)
  {
    if (batch.statuses == nullptr) {
      return;
    }
    char* status = batch.statuses + first * batch.status_stride;
    const Status ok = Status::ok;
    for (int lane = 0; lane < W; lane++) {
      std::memcpy(status + lane * batch.status_stride, &ok, sizeof ok);
    }
  }

  // Every part of block.input from source, each index a constant (so that
  // each gather is straight-line loads) and each part stored whole.
  template <class Source, int... part>
  static void store_parts(const Source& source, LaneBlock<W>& block,
                          std::integer_sequence<int, part...>)
  {
    (L::store(block.input[part], source.part(part)), ...);
  }

  // block.input from the W matrices a LaneStack reads in place (a layout
  // other than block): a block filled lane by lane and then read as
  // vectors would wait for the lanes' stores.
  static void load_block(const LaneStack& stack, LaneBlock<W>& block)
  {
    const char* first = static_cast<const char*>(stack.first);
    const auto parts = std::make_integer_sequence<int, input_parts>{};
    switch (stack.layout) {
    case LaneStack::Layout::complex_upper:
      return store_parts(StackSource<W, std::complex<double>, false>{first},
                         block, parts);
    case LaneStack::Layout::complex_lower:
      return store_parts(StackSource<W, std::complex<double>, true>{first},
                         block, parts);
    case LaneStack::Layout::real_upper:
      return store_parts(StackSource<W, double, false>{first}, block, parts);
    case LaneStack::Layout::real_lower:
      return store_parts(StackSource<W, double, true>{first}, block, parts);
    case LaneStack::Layout::block:
      break;
    }
  }

  // The W matrices from first on as a LaneStack: read in place when the
  // block is full and the input contiguous, written in place when the
  // outputs are contiguous too and need no canonical phase; real when the
  // stack is.
  static LaneStack in_place(const LaneBatch& batch, std::ptrdiff_t first,
                            bool full)
  {
    LaneStack stack;
    stack.real = !batch.input_complex;
    if (full && batch.input_contiguous) {
      stack.layout =
          batch.input_complex
              ? (batch.input_lower ? LaneStack::Layout::complex_lower
                                   : LaneStack::Layout::complex_upper)
              : (batch.input_lower ? LaneStack::Layout::real_lower
                                   : LaneStack::Layout::real_upper);
      const std::ptrdiff_t element = batch.input_complex ? 16 : 8;
      stack.first = batch.input + first * 9 * element;
    }
    if (full && batch.outputs_contiguous && !batch.canonical_phase) {
      stack.values = batch.values + first * 3 * sizeof(double);
      if (batch.vectors != nullptr) {
        stack.vectors = batch.vectors + first * 18 * sizeof(double);
      }
    }
    return stack;
  }

  // in_place(batch, first, true) from origin = in_place(batch, 0, true):
  // the same stack moved on by first matrices, without the tests of the
  // batch's layout that made it.
  static LaneStack moved_on(const LaneStack& origin, std::ptrdiff_t first)
  {
    LaneStack stack = origin;
    if (stack.first != nullptr) {
      const std::ptrdiff_t element = stack.real ? 8 : 16;
      stack.first = static_cast<const char*>(stack.first) + first * 9 * element;
    }
    if (stack.values != nullptr) {
      stack.values += first * 3 * sizeof(double);
    }
    if (stack.vectors != nullptr) {
      stack.vectors += first * 18 * sizeof(double);
    }
    return stack;
  }

  // The outputs a later stage left in the block, straight into the stack's
  // outputs (stack.values set: W contiguous records), as write_outputs
  // writes the closed form's.
  static void write_block_outputs(LaneBlock<W>& block, bool vectors,
                                  const LaneStack& stack)
  {
    Value w[3];
    for (int k = 0; k < 3; k++) {
      w[k] = L::load(block.values[k]);
    }
    LaneVectors<ComplexEntries<W>> parts;
    for (int part = 0; part < 18 && vectors; part++) {
      parts.parts[part] = L::load(block.vectors[part]);
    }
    write_outputs(block, w, vectors ? &parts : nullptr, stack);
  }

  // The vectors of all W lanes as W records of 18 parts.
  template <class Entries>
  [[gnu::always_inline]] static void write_vectors(
      const LaneVectors<Entries>& vectors, UnalignedDouble* parts)
  {
    if constexpr (W == 1) {  // one record: part by part
      for (int part = 0; part < 18; part++) {
        if constexpr (Entries::real) {
          parts[part] = part % 2 == 1 ? 0.0 : vectors.parts[part / 2][0];
        } else {
          parts[part] = vectors.parts[part][0];
        }
      }
    } else if constexpr (Entries::real) {
      // The imaginary parts +0.
      RecordStores<W>::template store<18>(parts, [&vectors](int part) {
        return part % 2 == 1 ? L::broadcast(0.0) : vectors.parts[part / 2];
      });
    } else {
      RecordStores<W>::template store<18>(
          parts, [&vectors](int part) { return vectors.parts[part]; });
    }
  }

  // The outputs of all W lanes into the block, or straight into the
  // stack's outputs when it gives them (transposed in registers,
  // record_stores.h: a store of W lanes read back one lane at a time would
  // wait for the store instead of taking its value forwarded).  vectors
  // null: eigenvalues only.
  template <class Entries>
  [[gnu::always_inline]] static void write_outputs(
      LaneBlock<W>& block, const Value w[3],
      const LaneVectors<Entries>* vectors, const LaneStack& stack)
  {
    if (stack.values != nullptr) {  // at any byte address
      // Three values a record: lane by lane costs no more than the
      // transposition.
      UnalignedDouble* values =
          reinterpret_cast<UnalignedDouble*>(stack.values);
      for (int lane = 0; lane < W; lane++) {
        for (int k = 0; k < 3; k++) {
          values[3 * lane + k] = w[k][lane];
        }
      }
      if (vectors != nullptr) {
        write_vectors(*vectors,
                      reinterpret_cast<UnalignedDouble*>(stack.vectors));
      }
      return;
    }
    for (int k = 0; k < 3; k++) {
      L::store(block.values[k], w[k]);
    }
    if (vectors != nullptr) {
      for (int entry = 0; entry < 9; entry++) {
        if constexpr (Entries::real) {
          L::store(block.vectors[2 * entry], vectors->parts[entry]);
          L::store(block.vectors[2 * entry + 1], L::broadcast(0.0));
        } else {
          L::store(block.vectors[2 * entry], vectors->parts[2 * entry]);
          L::store(block.vectors[2 * entry + 1], vectors->parts[2 * entry + 1]);
        }
      }
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
