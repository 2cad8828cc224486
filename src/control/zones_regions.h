// Regions of the regression grid: the ranking of the region codes and the
// weight grids that blend a cell's own region with its nearest other regions
// over a transition distance.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "grids/zones.h"

namespace torva {

inline constexpr int kMaxRegions = 30;
inline constexpr double kMinTransitionDistance = 0.01;

inline constexpr std::string_view kRegionsId = "regression_regions";
inline constexpr std::string_view kWeights1Id = "regression_weights1";
inline constexpr std::string_view kRegions2Id = "regression_regions2";
inline constexpr std::string_view kWeights2Id = "regression_weights2";
inline constexpr std::string_view kRegions3Id = "regression_regions3";
inline constexpr std::string_view kWeights3Id = "regression_weights3";
inline constexpr std::string_view kRegionsSuffix = "intern.r1";
inline constexpr std::string_view kWeights1Suffix = "intern.w1";
inline constexpr std::string_view kRegions2Suffix = "intern.r2";
inline constexpr std::string_view kWeights2Suffix = "intern.w2";
inline constexpr std::string_view kRegions3Suffix = "intern.r3";
inline constexpr std::string_view kWeights3Suffix = "intern.w3";

// One region, laid out as it is sent between processes (32 bytes).
struct RegionRecord {
  int row = 0;     // whole part of the mean row
  int column = 0;  // whole part of the mean column
  double mean_row = 0.0;
  double mean_column = 0.0;
  double cells = 0.0;
};

struct RegionData {
  // Records 0..count; record k is the region of the k-th smallest code,
  // record 0 is all zeros.
  std::vector<RegionRecord> regions;
  // Region number of each code 0..max_code, 0 for a code that does not occur.
  std::vector<int> code_map;
  int count = 0;
  int max_code = 0;
};

// Ranks the region codes of the domain cells over rows 1..nrows (process 0).
// FATAL 3 (a domain cell without a region code in 1..32767, nodata included),
// 4 (more than 30 regions).
RegionData RankRegions(const GridGeometry& geometry, const Matrix2& zone, const Matrix2& region,
                       const std::string& region_file, const std::string& object_name,
                       DiagStream& diag);

// The region grid made when none is given: one region, 1 in every held cell
// of the domain and nodata elsewhere.
void FillSingleRegionGrid(const GridGeometry& geometry, RowRange held, const Matrix2& zone,
                          Matrix2& region);

// The transition distance in use: one of 0 or less becomes 0.01.
double UsableTransitionDistance(double distance);

// The grids that GenerateRegionWeights fills; the second pair exists with 2
// or more regions, the third with 3 or more (null otherwise).
struct RegionWeightGrids {
  Matrix2* weights1 = nullptr;
  Matrix2* regions2 = nullptr;
  Matrix2* weights2 = nullptr;
  Matrix2* regions3 = nullptr;
  Matrix2* weights3 = nullptr;
};

// Fills the weight grids over rows 1..nrows (process 0) for `region_count`
// regions and a transition distance in the units of cellsize (already made
// usable). Marks the region grid nodata outside the domain. Writes the
// progress entry with one "." per row.
void GenerateRegionWeights(const GridGeometry& geometry, const Matrix2& zone, Matrix2& region,
                           const std::vector<ColumnRange>& columns, int region_count,
                           double transition_distance, RegionWeightGrids& out, DiagStream& diag);

}  // namespace torva
