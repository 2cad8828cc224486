// Flow travel time zones of the surface routing: per subbasin, the cells
// with the same travel-time class (whole model steps to the outlet) form a
// zone; a cascade holds one record per zone for every tracer row (0 water,
// 1..T tracers). Every step the cascade moves one zone towards the outlet
// and zone 1 is delivered. The records keep the names of the storage-file
// lines: n, sx, zonenwert, rel, RelCellSum.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace torva::surface {

struct ZoneTravelRecord {
  double n = 0.0;           // number or weight of cells
  double sx = 0.0;          // weighted sum of values
  double zonenwert = 0.0;   // zone number
  double rel = 0.0;         // share of the zone in the subbasin's weight
  double RelCellSum = 0.0;  // sum of the cell weights
};
static_assert(sizeof(ZoneTravelRecord) == 5 * sizeof(double), "records are sent as 5 doubles");

// The zone of a cell by its "flow_times" value: the value truncated to an
// integer; values below 1, no-data included, count in zone 1.
int TravelZoneOf(double flow_time);

class TravelTimeCascade {
 public:
  // Rows 0..tracers, subbasins 1..counts.size() - 1 (element 0 unused), each
  // with records 0..counts[z] zeroed.
  void Allocate(int tracers, const std::vector<int>& counts);
  int tracer_rows() const { return static_cast<int>(rows_.size()); }
  int subbasins() const { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()) - 1; }
  // Zone count c_z of a subbasin.
  int zones(int subbasin) const;
  // Records 0..c_z of a row and subbasin.
  std::span<ZoneTravelRecord> records(int row, int subbasin);
  std::span<const ZoneTravelRecord> records(int row, int subbasin) const;
  // One model step: n, sx and RelCellSum of zones 2..c_z move one zone
  // down (zonenwert and rel stay), those of the last zone become 0.
  void Shift();
  bool empty() const { return rows_.empty(); }

 private:
  // [row][subbasin][zone]
  std::vector<std::vector<std::vector<ZoneTravelRecord>>> rows_;
};

// The distribution line of a subbasin in the model log:
// "TG\t%4d\t(%3d\tZonen):" with the code and the zone count, then
// "\t%5.3f" per zone share, then a line break.
std::string DistributionLine(int code, int zone_count, std::span<const double> shares);

}  // namespace torva::surface
