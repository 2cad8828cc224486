// Small pure steps of a routing element's time step: the value of an inflow
// record and the mixing of several sources into a summed-tributaries channel.
#pragma once

#include <span>
#include <vector>

#include "routing/routing_units.h"

namespace torva {

// Discharge of an inflow record [m3/s] as mm per step over the channel's
// catchment `area_km2`; a missing value (<= -9998) counts as no inflow.
inline double InflowRecordMm(double q_m3s, double area_km2, double dt_min) {
  if (q_m3s <= -9998.0) q_m3s = 0.0;
  return ConvertM3sToMm(q_m3s, area_km2, dt_min);
}

// One source of a summed-tributaries mix: its area weight, its flow [mm per
// step] and its tracer concentrations (entry t-1 for tracer t).
struct MixSource {
  double weight = 0.0;
  double flow = 0.0;
  std::span<const double> concentrations;
};

struct MixResult {
  double weight_sum = 0.0;             // W
  double flow = 0.0;                   // P / W
  std::vector<double> concentrations;  // P_t / P, 0 when P is 0
};

// Area-weighted mean flow of the sources and the flow-weighted
// concentrations of `tracers` tracers. A mix without flow carries no
// concentration.
MixResult MixTributaries(std::span<const MixSource> sources, int tracers);

}  // namespace torva
