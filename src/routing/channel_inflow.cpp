/*
 * Adds up weights, flows and tracer loads in one pass and divides at the end.
 */
#include "routing/channel_inflow.h"

namespace torva {

// The weights must not sum to zero. Weights 1 and 3 with flows 4 and 2 give 10 / 4 = 2.5;
// concentrations 10 and 0 give 40 / 10 = 4.
MixResult MixTributaries(std::span<const MixSource> sources, int tracers) {
  MixResult r;
  double p = 0.0;
  std::vector<double> pt(std::size_t(tracers), 0.0);
  for (const MixSource& s : sources) {
    r.weight_sum += s.weight;
    p += s.weight * s.flow;
    for (int t = 0; t < tracers; ++t)
      pt[std::size_t(t)] += s.weight * s.flow * s.concentrations[std::size_t(t)];
  }
  r.flow = p / r.weight_sum;
  r.concentrations.assign(std::size_t(tracers), 0.0);
  if (p != 0.0)
    for (int t = 0; t < tracers; ++t) r.concentrations[std::size_t(t)] = pt[std::size_t(t)] / p;
  return r;
}

}  // namespace torva
