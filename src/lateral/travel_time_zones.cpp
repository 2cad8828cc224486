/*
 * Sorts cells into zones by flow time and moves the sums of the zones towards the outlet, one zone
 * per model step. Allocate has to run first, since it builds the nested vectors that the other
 * members index. Values go in and out through the spans of records(), and zone 1 must be read
 * before Shift overwrites it.
 */
#include "lateral/travel_time_zones.h"

#include <cstdio>

namespace torva::surface {

int TravelZoneOf(double flow_time) {
  // The negated test also catches NaN, for which the cast would be undefined; 3.9 gives zone 3.
  if (!(flow_time >= 1.0)) return 1;
  return static_cast<int>(flow_time);
}

void TravelTimeCascade::Allocate(int tracers, const std::vector<int>& counts) {
  rows_.assign(static_cast<std::size_t>(tracers) + 1, {});
  for (auto& row : rows_) {
    row.assign(counts.size(), {});
    // Subbasin 0 stays empty, so zones(0) is -1; a count of 0 or less leaves record 0 alone.
    for (std::size_t z = 1; z < counts.size(); ++z)
      row[z].assign(static_cast<std::size_t>(counts[z] > 0 ? counts[z] : 0) + 1, {});
  }
}

int TravelTimeCascade::zones(int subbasin) const {
  return static_cast<int>(rows_.at(0).at(static_cast<std::size_t>(subbasin)).size()) - 1;
}

std::span<ZoneTravelRecord> TravelTimeCascade::records(int row, int subbasin) {
  return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(subbasin));
}

std::span<const ZoneTravelRecord> TravelTimeCascade::records(int row, int subbasin) const {
  return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(subbasin));
}

void TravelTimeCascade::Shift() {
  for (auto& row : rows_)
    for (std::size_t z = 1; z < row.size(); ++z) {
      auto& r = row[z];
      const std::size_t last = r.size() - 1;
      if (last < 1) continue;
      // Ascending order reads a record before it is overwritten: n of 5, 3, 2 in zones 1..3
      // becomes 3, 2, 0.
      for (std::size_t j = 2; j <= last; ++j) {
        r[j - 1].n = r[j].n;
        r[j - 1].sx = r[j].sx;
        r[j - 1].RelCellSum = r[j].RelCellSum;
      }
      r[last].n = 0.0;
      r[last].sx = 0.0;
      r[last].RelCellSum = 0.0;
    }
}

std::string DistributionLine(int code, int zone_count, std::span<const double> shares) {
  char text[64];
  std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", code, zone_count);
  std::string line = text;
  for (double s : shares) {
    std::snprintf(text, sizeof text, "\t%5.3f", s);
    line += text;
  }
  return line + "\n";
}

}  // namespace torva::surface
