// The tables through which the discharge routing exchanges river water with
// the soil model, the groundwater and irrigation: the per-subbasin channel
// records (state of the channel that drains a subbasin, and the river-aquifer
// exchange back) and the surface-water withdrawals of irrigation.
#pragma once

#include <array>
#include <vector>

#include "app/base/zonal_statistic.h"

namespace torva {

// One record per soil-model zone; 128 bytes in a fixed layout, since the
// soil model broadcasts the table as raw records.
struct SubbasinChannelRecord {
  // Words 0..9: flow of the channel [mm per step over its catchment], then
  // the tracer concentrations 1..9.
  std::array<double, 10> flow_mm{};
  double flowm3s = 0.0;       // word 10: discharge [m3/s]
  double speed = 0.0;         // word 11: mean velocity of the channel's table row [m/s]
  double area = 0.0;          // word 12: catchment area of the channel [km2]
  double exchange = 0.0;      // word 13: river-aquifer exchange of the step [m3/s, then mm]
  double exchange_sum = 0.0;  // word 14: accumulator of word 13 over the sub-steps
  int element = 0;            // int 30: routing element that fills the record (0 none)
  int channel = 0;            // int 31: channel of that element
};
static_assert(sizeof(SubbasinChannelRecord) == 128, "the record layout is fixed");

// Records 0..Z (record 0 belongs to no subbasin), zero-filled when made.
struct SubbasinChannelTable {
  std::vector<SubbasinChannelRecord> records;
};

// Surface-water withdrawals of the irrigation step per zone 0..Z: word 1
// the withdrawal [mm per step over the zone], word 3 the zone's area share
// as irrigation counts it, word 4 the weighting sum.
struct IrrigationWithdrawals {
  std::vector<ZoneSums> zones;
};

}  // namespace torva
