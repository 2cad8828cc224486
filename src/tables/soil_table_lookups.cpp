// The hydraulic and thermal lookups of a soil entry: each layer's parameters
// and tables handed to the per-layer kernels.
#include <cstddef>

#include "tables/soil_table.h"

namespace torva {

// Gathers a layer's parameters afresh on each call and hands them, or the layer's stored tables,
// to free functions of the same namespace that do the computing. The suction, saturation and
// conductivity lookups read only the stored tables, so a parameter changed later reaches them only
// after BuildTables runs again. FrozenShares and HeatCapacities take the current fields, including
// ksat as already decreased with depth. Layer numbers are used as indices without a range check.
SoilLayerParams SoilEntry::LayerParams(int layer) const {
  const auto k = static_cast<std::size_t>(layer);
  SoilLayerParams p;
  p.alpha = alpha[k];
  p.n = Par_n[k];
  p.m = Par_m[k];
  p.tau = Par_tau[k];
  p.theta_sat = theta_sat[k];
  p.theta_res = theta_res[k];
  p.ksat = ksat[k];
  p.dry_density = DryDensity[k];
  p.dry_heat_capacity = DryHeatCapacity[k];
  return p;
}

void SoilEntry::BuildTables(int layer) {
  // The element must already exist: BuildLayerTables sizes the vector to layerCount + 1 before it
  // calls this. The torva:: prefix is needed because the member's name hides the free function.
  hydraulicTables[static_cast<std::size_t>(layer)] = torva::BuildTables(LayerParams(layer));
}

void SoilEntry::BuildRetentionTable(int layer, double scale) {
  // BuildLayerTables resets these tables to their defaults, so this has to run after parsing.
  torva::BuildRetentionTable(LayerParams(layer), scale,
                             freezingTables[static_cast<std::size_t>(layer)]);
}

double SoilEntry::SuctionFromWaterContent(int layer, double w) const {
  return torva::SuctionFromWaterContent(hydraulicTables[static_cast<std::size_t>(layer)], w);
}

double SoilEntry::SaturationFromSuction(int layer, double s) const {
  return torva::SaturationFromSuction(hydraulicTables[static_cast<std::size_t>(layer)], s);
}

double SoilEntry::RelativeConductivity(int layer, double a, double b) const {
  return torva::RelativeConductivity(hydraulicTables[static_cast<std::size_t>(layer)], a, b);
}

void SoilEntry::FrozenShares(int offset, std::span<double> liquid_share, std::span<double> slope,
                             std::span<const double> temperature,
                             std::span<const double> water) const {
  if (temperature.empty()) return;
  for (int k = 1; k <= layerCount; ++k) {
    // With offset 10 and three layers, k = 1..3 uses elements 11..13.
    const auto at = static_cast<std::size_t>(offset + k);
    const LiquidShare s = FrozenShare(LayerParams(k), freezingTables[static_cast<std::size_t>(k)],
                                      temperature[at], water[at]);
    liquid_share[at] = s.share;
    slope[at] = s.slope;
  }
}

void SoilEntry::HeatCapacities(int offset, std::span<const double> temperature,
                               std::span<double> heat_capacity,
                               std::span<const double> liquid_share,
                               std::span<const double> additional, const WaterIceHeat& constants,
                               std::span<const double> water) const {
  for (int k = 1; k <= layerCount; ++k) {
    const auto at = static_cast<std::size_t>(offset + k);
    // A dry density or heat capacity that was not given arrives here as -1.
    heat_capacity[at] = HeatCapacity(LayerParams(k), constants, temperature[at], liquid_share[at],
                                     water[at], additional[at]);
  }
}

}  // namespace torva
