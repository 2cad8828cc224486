/*
 * Computes the deposition factor of a slope and the highest-first order of cells.
 */
#include "snow/snow_terrain.h"

#include <algorithm>

namespace torva::snow {

double MaxDeposition(double slope, double max_slope, double max_factor) {
  if (slope >= max_slope) return 0.0;
  const double factor = max_factor * (1.0 - slope / max_slope);
  return factor < 0.0 ? 0.0 : factor;
}

std::vector<TerrainCell> ElevationOrder(std::vector<TerrainCell> cells) {
  std::stable_sort(cells.begin(), cells.end(), ElevationLess);
  // Reversing a stable ascending sort also reverses ties, which puts later cells first.
  std::reverse(cells.begin(), cells.end());
  return cells;
}

}  // namespace torva::snow
