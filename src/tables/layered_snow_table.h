// The snow types of the layered snow model ([LayeredSnowProperties]): entries
// 1..n in the syntax of the soil table, entry 0 holding n in its code. The
// soil model reads and owns the table; the snow model receives it and reads
// the first type's layer count, thicknesses and densities of new snow.
#pragma once

#include <vector>

#include "tables/soil_table.h"

namespace torva {

struct LayeredSnowTable {
  std::vector<SoilEntry> types;
  // The number of snow layers, the same in every snow type.
  int LayerCount() const { return types.size() > 1 ? types[1].layerCount : 0; }
};

}  // namespace torva
