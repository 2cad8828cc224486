// The water-level/volume table of a lake, built from the terrain of its
// cells: levels from the rim (top) down in steps of 0.01 m for the first
// 4 m, 0.02 m for the next 10 m and 0.05 m below, then the bottom; the
// volume at a level is the water above the terrain of every cell lower than
// it. Pure functions; the lake element (reservoir_lake.cpp) feeds them the
// cells.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace torva {

// Numbers of levels of each step width; the bottom comes on top of them.
struct LakeLevelCounts {
  int fine = 0;    // 0.01 m
  int medium = 0;  // 0.02 m
  int coarse = 0;  // 0.05 m
  int size() const { return fine + medium + coarse + 1; }
};

// The level counts of a lake `depth` [m] deep (rim minus bottom). Counts are
// taken with a tolerance of 1e-6 m, so that a depth that is a whole number
// of steps gives that number at any base height.
LakeLevelCounts CountLakeLevels(double depth);

// Index 0 the rim, the levels fall with the index, the last entry is the
// bottom with volume 0.
struct LakeTable {
  std::vector<double> level;   // [m a.s.l.]
  std::vector<double> volume;  // [m3]
};

// The levels of a lake between `top` and `bottom` [m a.s.l.].
std::vector<double> LakeLevels(double top, double bottom);

// The volumes [m3] at `levels` over cells of `cell_area` [m2] whose terrain
// heights are `terrain` [m a.s.l.]; the last level (the bottom) holds 0.
std::vector<double> LakeVolumes(const std::vector<double>& levels, std::span<const double> terrain,
                                double cell_area);

// Linear interpolation in a table whose columns fall with the index:
// `to` at `x` of the column `from`, between the first entries at or below x
// and the one above; beyond the ends along the first or last segment.
double InterpolateFalling(const std::vector<double>& from, const std::vector<double>& to, double x);

// The text of "W_V_Table_<number>.dat": two header lines, then level and
// volume per line, tab-separated, with six significant digits.
std::string FormatLakeTable(int number, const LakeTable& table);

}  // namespace torva
