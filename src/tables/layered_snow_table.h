// The snow types of the layered snow model ([LayeredSnowProperties]): soil
// table entries whose layers are snow layers. The soil model owns the table;
// the snow model reads the first type's layer count, thicknesses and
// densities of new snow.
#pragma once

#include <vector>

#include "tables/soil_table.h"

namespace torva {

struct LayeredSnowTable {
  // Entries 1..n; entry 0 holds the count in its code field.
  std::vector<SoilEntry> types;
};

}  // namespace torva
