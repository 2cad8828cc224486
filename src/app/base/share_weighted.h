// A zone's value written straight into its record of a zone statistic,
// weighted by the zone's area share.
#pragma once

#include "app/base/zonal_statistic.h"

namespace torva {

// The zone's column shows `value`, the total column the area-weighted mean of
// the zones (the basin's mean).
inline void SetShareWeightedValue(ZoneSums& record, double value) {
  record[kZoneWeightSum] = record[kZoneShare];
  record[kZoneWeightingSum] = record[kZoneShare];
  record[kZoneValueSum] = record[kZoneShare] * value;
}

}  // namespace torva
