// The water of the snow layers on top of a soil column: each layer's water
// is split into ice and liquid water by its liquid share, liquid water above
// the holding capacity and the free pore space leaves the layer, layers whose
// ice has gone disappear, and light thin layers are compacted and merged.
// Layer i = 1..S from the top sits at column index i - S.
#pragma once

#include <vector>

#include "tables/soil_table.h"
#include "unsatzon/column_vectors.h"

namespace torva {

// The per-level stack values of a cell's snow layers (elements 1..S;
// element 0 is the cell's sum, not touched here).
struct SnowLayerState {
  std::vector<double> solid;    // ice [mm]
  std::vector<double> liquid;   // liquid water [mm]
  std::vector<double> density;  // relative to water [-]
};

struct SnowPercolationParams {
  double holding_capacity = 0.1;  // liquid water per ice the layer holds
  double retention_factor = 1.0;  // suction per kelvin below 0 degC [m/K]
  double c_water = 4187.0;        // heat capacities of the merging mean
  double c_ice = 2100.0;
};

// The value marking an empty snow layer.
inline constexpr double kEmptySnow = -9999.0;
// Ice at or below this leaves the layer [mm].
inline constexpr double kMinSnowIce = 0.05;

// One pass through the snow layers; `type` is the snow type whose layer i
// gives the nominal thickness, density [kg/m3] and van Genuchten values.
// Returns the water that leaves the bottom of the pack [mm]; 0 without
// snow layers. With heat transfer off v.temperature may be empty.
double LayeredSnowPercolation(const SoilEntry& type, const SnowPercolationParams& p,
                              SnowLayerState& s, ColumnVectors& v);

// The water the snow layers hold [mm]: the sum of ice and liquid water.
double SnowLayerWater(const SnowLayerState& s);

// The outflow of the pack [mm] into soil layers 1 and 2, each up to its free
// pore space; returns what neither takes (the snow excess).
double PlaceSnowOutflow(double outflow, ColumnVectors& v);

// The uppermost snow level: S + 1 when level S holds no ice, else the
// smallest level k such that levels k..S all hold ice.
int UpperSnowLevel(const SnowLayerState& s, int snow_layers);

}  // namespace torva
