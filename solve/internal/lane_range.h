// The range loop of the accurate batch forms at W lanes: blocks of W
// matrices read from the stack (in place when it has the layout
// Element[count][3][3], through the block otherwise), solved by the
// closed-form lanes, written back (in place when the outputs are
// contiguous), and every lane the lanes did not accept handed to the
// scalar route (LaneBatch::finish).
//
// Included by each width's source, in an unnamed namespace like the
// kernel, and built only on plain pointer arithmetic: nothing here is a
// function the linker could merge across targets.
#ifndef TORVELIN_SOLVE_LANE_RANGE_H
#define TORVELIN_SOLVE_LANE_RANGE_H

#include "closed_form_lanes.h"
#include "lane_block.h"

#include <cstring>

namespace torvelin::internal {
namespace {

template <int W>
struct LaneRange {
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

  static LaneStack in_place(const LaneBatch& batch, std::ptrdiff_t first,
                            bool full)
  {
    LaneStack stack;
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

  static BatchResult solve(const LaneBatch& batch, std::ptrdiff_t begin,
                           std::ptrdiff_t end)
  {
    const LaneRequest request{batch.vectors != nullptr, batch.sort};
    BatchResult part;
    LaneBlock<W> block;
    for (std::ptrdiff_t first = begin; first < end; first += W) {
      const int lanes = end - first < W ? static_cast<int>(end - first) : W;
      const LaneStack stack = in_place(batch, first, lanes == W);
      if (stack.layout == LaneStack::Layout::block) {
        for (int lane = 0; lane < W; lane++) {
          // A short last block repeats its first matrix.
          load(batch, lane < lanes ? first + lane : first, block, lane);
        }
      }
      ClosedFormLanes<W>::solve(block, request, stack);

      bool all_accepted = lanes == W && !batch.canonical_phase;
      for (int lane = 0; lane < W; lane++) {
        all_accepted &= block.outcome[lane] == LaneOutcome::accepted;
      }
      if (all_accepted) {  // the common case, without a test per lane
        for (int lane = 0; lane < W; lane++) {
          if (stack.values == nullptr) {
            store(batch, first + lane, block, lane);
          }
          store_status(batch, first + lane, Status::ok);
        }
        continue;
      }
      for (int lane = 0; lane < lanes; lane++) {
        const std::ptrdiff_t n = first + lane;
        const LaneOutcome outcome = block.outcome[lane];
        Status status = Status::ok;
        if (outcome == LaneOutcome::accepted && !batch.canonical_phase) {
          if (stack.values == nullptr) {
            store(batch, n, block, lane);
          }
        } else {
          double values[3];
          double vectors[18];
          for (int k = 0; k < 3; k++) {
            values[k] = block.values[k][lane];
          }
          for (int k = 0; k < 18 && request.vectors; k++) {
            vectors[k] = block.vectors[k][lane];
          }
          status = batch.finish(batch, n, outcome, values, vectors);
        }
        store_status(batch, n, status);
        if (status != Status::ok && part.failures++ == 0) {
          part.first_failure = n;
          part.first_status = status;
        }
      }
    }
    return part;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
