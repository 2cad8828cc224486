// The parameter grids of one vegetation layer, as evapotranspiration and
// interception find them in the grid table (layers 1..n).
#pragma once

#include "core/matrix.h"

namespace torva {

struct VegetationLayerLinks {
  const Matrix2* landuse = nullptr;
  const Matrix2* leaf_area_index = nullptr;
  const Matrix2* root_depth = nullptr;  // evapotranspiration only
  const Matrix2* cover = nullptr;
  const Matrix2* canopy_resistance = nullptr;
  const Matrix2* interception_resistance = nullptr;
  const Matrix2* roughness = nullptr;
};

}  // namespace torva
