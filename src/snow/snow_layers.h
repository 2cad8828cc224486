// Snow added to or taken from the layered snow of one cell, which the soil
// model carries as stack levels 0..S above the soil: level 1 is the top-most
// possible layer, level S lies on the soil, level 0 of the water-equivalent
// stacks holds the cell's totals. -9999 marks an empty layer's thickness,
// density and temperature.
#pragma once

#include <span>

namespace torva::snow {

inline constexpr double kEmptyLayer = -9999.0;

// The snow type that shapes the layers: per layer k = 1..S (index k; index 0
// unused) the largest thickness and the density of new snow.
struct SnowLayerType {
  int layers = 0;                     // S
  std::span<const double> thickness;  // [m]
  std::span<const double> density;    // [kg/m3]
};

// The levels 0..S of one cell, each span of S + 1 values.
struct SnowLayerColumn {
  std::span<double> solid;        // water equivalent of the ice [mm]
  std::span<double> liquid;       // liquid water [mm]
  std::span<double> thickness;    // [m]
  std::span<double> density;      // (solid + liquid) / thickness as a share of water's [-]
  std::span<double> temperature;  // [degC]; empty without heat transfer
  double* upper = nullptr;        // index of the top layer in use, as a double
};

// Adds (change >= 0) or removes (change < 0) weight * change mm of snow.
// New snow fills the layers from the top layer in use upwards to their
// thickness, layer 1 without limit; with a temperature stack a layer takes
// the mixed temperature of its snow and the fresh snow at
// min(0, air_temperature + fresh_offset). Removal empties the layers from the
// top downwards and moves the liquid water of an emptied layer to level 0.
// Level 0 of the solid stack becomes the sum of the layers and the top index
// the last layer touched. A cell whose top index lies outside 1..S+1 (no
// model cell) is left alone.
void UpdateSnowLayers(const SnowLayerType& type, SnowLayerColumn column, double weight,
                      double change,           // [mm]
                      double air_temperature,  // [degC]
                      double fresh_offset);    // [K]

}  // namespace torva::snow
