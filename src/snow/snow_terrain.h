// What the redistribution of snow takes from the terrain once, at the
// start: the largest deposition a cell can take and the order in which the
// cells are visited, from the highest down.
#pragma once

#include <vector>

namespace torva::snow {

// The deposition factor of a cell of the given slope [deg]: it falls
// linearly from max_factor on flat ground to 0 at max_slope and stays 0
// above.
double MaxDeposition(double slope, double max_slope, double max_factor);

struct TerrainCell {
  int row = 0;
  int col = 0;
  double elevation = 0.0;  // [m]
};

// Whether the second cell is higher than the first: the comparison of the
// elevation ordering.
inline bool ElevationLess(const TerrainCell& a, const TerrainCell& b) {
  return a.elevation < b.elevation;
}

// The cells of `cells` (given in row-major order) from the highest to the
// lowest; among equal elevations the later cell in row-major order first.
// Element k is the cell that the k-th cell in row-major order receives.
std::vector<TerrainCell> ElevationOrder(std::vector<TerrainCell> cells);

}  // namespace torva::snow
