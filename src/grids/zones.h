// Zones of the zone grid: the table of zones ranked by code, the map from
// code to zone number and the range of valid columns of every row, which
// every loop over the domain uses; and the largest value of a grid over the
// domain.
#pragma once

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;
class Matrix2;

inline constexpr int kMaxZoneCode = 32767;
inline constexpr int kMaxZones = 16000;

// One zone: five doubles in this order, as they are sent between processes.
struct ZoneRecord {
  double area = 0.0;        // sum of the cell weights
  double cells = 0.0;       // number of cells
  double code = 0.0;        // zone code
  double share = 0.0;       // area / total area; record 0: total area * cellsize^2 / 1e6
  double weight_sum = 0.0;  // the same sum as area
};

struct ZoneData {
  // Records 0..n; record k is the zone of the k-th smallest code.
  std::vector<ZoneRecord> zones;
  // Zone number of each code 0..max_code, 0 for a code that does not occur.
  std::vector<int> code_map;
  // Ranges of rows 0..nrows; row 0 is not used.
  std::vector<ColumnRange> columns;
  int count = 0;
  int max_code = 0;
};

// Ranks the zones of the zone grid over rows 1..nrows (process 0, which
// holds the whole grid). `weights` (relative cell areas) may be null: every
// cell then weighs 1. `zone_file` and `object_name` name the grid and the
// caller in the entries. FATAL 3 (code outside 0..32767), 4 (more than 16000
// zones), 7 (no zone cell or a total area of 0).
ZoneData RankZones(const GridGeometry& geometry, const Matrix2& zone, const Matrix2* weights,
                   const std::string& zone_file, const std::string& object_name, DiagStream& diag);

// After the zone data have reached a process other than 0: every row outside
// its own rows loses its range.
void KeepOwnColumnRanges(std::vector<ColumnRange>& columns, RowRange own);

// The largest value of the grid over the own rows within their valid-column
// ranges (whatever the zone value), starting from nodata: this process's part
// of the grid maximum, which the processes then reduce with the maximum.
double LocalGridMaximum(const GridGeometry& geometry, RowRange own,
                        const std::vector<ColumnRange>& columns, const Matrix2& grid);

}  // namespace torva
