// The forming of the evolution operator and its derivative at 8 lanes
// (internal/lanes/evolution_lanes.h), compiled for AVX-512F without FMA (every
// multiply and add rounded apart, as at every width).  Called only where
// the processor has it (evolution_batch.cpp).
#include "internal/lanes/evolution_lanes.h"

#ifndef __AVX512F__
#error "evolution_lanes_avx512.cpp is compiled with -mavx512f"
#endif

namespace torvelin::internal {

void form_evolution_lanes_avx512(EvolutionBlock<evolution_block>& block,
                                 int count)
{
  form_evolution_range<8>(block, count);
}

void form_evolution_frechet_lanes_avx512(EvolutionBlock<evolution_block>& block,
                                         int count)
{
  form_evolution_frechet_range<8>(block, count);
}

}  // namespace torvelin::internal
