// One soil column moved to a groundwater table that an external program
// delivers: the layers between the old and the new table are drained to
// the water content at a suction of 3.45 m or filled up to saturation.
#pragma once

#include <cstddef>
#include <vector>

namespace torva {

struct ExternalTableColumn {
  // Levels 0..L: geodetic heights (0 the surface, k the bottom of layer k),
  // water contents, saturated water contents, thicknesses and the drainable
  // water content (saturation less the content at 3.45 m) of each layer.
  std::vector<double> geodetic, theta, theta_sat, thickness, drainable;
  int level = 1;          // the layer holding the table
  double distance = 0.0;  // the table less the surface height [m]
  double table = 0.0;     // the table applied; the column bottom when below it

  void Resize(int layers) {
    for (auto* v : {&geodetic, &theta, &theta_sat, &thickness, &drainable})
      v->assign(static_cast<std::size_t>(layers) + 1, 0.0);
  }
  // Moves the table to `external` (above the column bottom, else to the
  // bottom); returns the water added (+) or taken (-) [mm].
  double Apply(double external, int layers);
};

}  // namespace torva
