// The forming of the evolution operator and its derivative at 4 lanes
// (internal/lanes/evolution_lanes.h), compiled for AVX2 without FMA (every
// multiply and add rounded apart, as at every width).  Called only where
// the processor has it (evolution_batch.cpp).
#include "internal/lanes/evolution_lanes.h"

#ifndef __AVX2__
#error "evolution_lanes_avx2.cpp is compiled with -mavx2"
#endif

namespace torvelin::internal {

void form_evolution_lanes_avx2(EvolutionBlock<evolution_block>& block,
                               int count)
{
  form_evolution_range<4>(block, count);
}

void form_evolution_frechet_lanes_avx2(EvolutionBlock<evolution_block>& block,
                                       int count)
{
  form_evolution_frechet_range<4>(block, count);
}

}  // namespace torvelin::internal
