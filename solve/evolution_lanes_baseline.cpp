// The forming of the evolution operator and its derivative at one and two
// lanes, for the baseline target (SSE2, every x86-64 processor): one lane
// for the per-matrix functions, two for the batch forms on processors
// without AVX2 (internal/lanes/evolution_lanes.h).
#include "internal/lanes/evolution_lanes.h"

namespace torvelin::internal {

void form_evolution_lanes(EvolutionBlock<1>& block)
{
  EvolutionLanes<1>::form(block, 0);
}

void form_evolution_frechet_lanes(EvolutionBlock<1>& block)
{
  EvolutionLanes<1>::form_frechet(block, 0);
}

void form_evolution_lanes(EvolutionBlock<evolution_block>& block, int count)
{
  form_evolution_range<2>(block, count);
}

void form_evolution_frechet_lanes(EvolutionBlock<evolution_block>& block,
                                  int count)
{
  form_evolution_frechet_range<2>(block, count);
}

}  // namespace torvelin::internal
