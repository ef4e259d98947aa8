// The data the lanes of the evolution operator work on (lanes/
// evolution_lanes.h): up to `capacity` decomposed matrices side by side,
// lane n of every array from matrix n, and the forming functions of each
// vector target.
//
// The scalar step before the lanes (evolution_operator.h) fills the
// eigenvectors, the phases' arguments and, for the derivative, the
// direction and the time; the lanes take the sines and cosines
// (lanes/unit_phase.h) and form U (or L).  Every lane
// computes what one lane computes, so the bits do not depend on the width.
#ifndef TORVELIN_SOLVE_INTERNAL_EVOLUTION_BLOCK_H
#define TORVELIN_SOLVE_INTERNAL_EVOLUTION_BLOCK_H

namespace torvelin::internal {

// Matrices a batch forms at a time: enough that the lanes run full blocks
// and the per-call cost of the accurate batch is spread; few enough that
// the block and the decompositions stay near the first-level cache.
constexpr int evolution_block = 64;

template <int capacity>
struct EvolutionBlock {
  // In: the eigenvectors (columns), w ascending.
  double q_re[3][3][capacity], q_im[3][3][capacity];
  // In: three arguments of sines and cosines per matrix.  Evolution:
  //   t w_1, t (w_0 - w_1) / 2, t (w_2 - w_1) / 2;
  // derivative: the half phases t w_k / 2.
  double phase[3][capacity];
  // In, derivative only: the half differences x_p = t (w_i - w_j) / 2 of
  // the pairs p = (0, 1), (0, 2), (1, 2); the time; the direction E
  // (whole).
  double half_difference[3][capacity];
  double time[capacity];
  double e_re[3][3][capacity], e_im[3][3][capacity];
  // Out: U or L.
  double out_re[3][3][capacity], out_im[3][3][capacity];
};

// The forming of matrices [0, count) of a block at each width: the
// baseline's two lanes (and one lane for the rest, and for the per-matrix
// functions' block of one), and the sources compiled for their targets
// (four lanes: AVX2, eight: AVX-512F), called only where the processor has
// them (lane_targets.h).  All give the same bits.
void form_evolution_lanes(EvolutionBlock<1>& block);
void form_evolution_frechet_lanes(EvolutionBlock<1>& block);
void form_evolution_lanes(EvolutionBlock<evolution_block>& block, int count);
void form_evolution_frechet_lanes(EvolutionBlock<evolution_block>& block,
                                  int count);
void form_evolution_lanes_avx2(EvolutionBlock<evolution_block>& block,
                               int count);
void form_evolution_frechet_lanes_avx2(EvolutionBlock<evolution_block>& block,
                                       int count);
void form_evolution_lanes_avx512(EvolutionBlock<evolution_block>& block,
                                 int count);
void form_evolution_frechet_lanes_avx512(EvolutionBlock<evolution_block>& block,
                                         int count);

}  // namespace torvelin::internal

#endif
