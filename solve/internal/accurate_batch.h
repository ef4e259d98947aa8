// The batch forms of the accurate methods: blocks of matrices through the
// closed-form lanes at the processor's width, the lanes they do not accept
// finished by the scalar route, so that every matrix gets the bits of its
// per-matrix call.
#ifndef TORVELIN_SOLVE_ACCURATE_BATCH_H
#define TORVELIN_SOLVE_ACCURATE_BATCH_H

#include "torvelin_solve.h"

#include <complex>
#include <cstddef>

namespace torvelin::internal {

// The arguments are checked by the caller (batch.cpp); Q.data null:
// eigenvalues only (eigvalsh), status.data null: no statuses.
template <class Element>
BatchResult accurate_batch(std::ptrdiff_t count,
                           const MatrixStack<const Element>& A,
                           const VectorStack<double>& w,
                           const MatrixStack<std::complex<double>>& Q,
                           const VectorStack<Status>& status,
                           const Options& options, int threads);

}  // namespace torvelin::internal

#endif
