// The channel record of one subbasin of the soil model: the routing fills the
// channel state (flow, tracer concentrations, discharge, velocity, catchment
// area), the soil columns add their river-aquifer exchange. Its layout is
// fixed at 128 bytes because the records travel between processes as a
// derived MPI type built on these offsets.
#pragma once

#include <cstddef>
#include <type_traits>

namespace torva {

struct SubbasinChannelRecord {
  double flow_mm = 0.0;             // word 0: flow of the channel [mm/step]
  double tracer_conc[9] = {};       // words 1..9: concentrations of tracers 1..9
  double flowm3s = 0.0;             // word 10: discharge [m3/s]
  double speed = 0.0;               // word 11: mean flow velocity of the channel [m/s]
  double area_km2 = 0.0;            // word 12: catchment area of the channel [km2]
  double river_exchange = 0.0;      // word 13: river-aquifer exchange [m3/s]
  double river_exchange_sum = 0.0;  // word 14: word 13 accumulated over the sub-steps
  int element = 0;                  // routing element that fills the record; 0: none
  int channel = 0;                  // channel within that element
};

static_assert(std::is_standard_layout_v<SubbasinChannelRecord>);
static_assert(sizeof(SubbasinChannelRecord) == 128);
static_assert(offsetof(SubbasinChannelRecord, flow_mm) == 0);
static_assert(offsetof(SubbasinChannelRecord, tracer_conc) == 8);
static_assert(offsetof(SubbasinChannelRecord, flowm3s) == 80);
static_assert(offsetof(SubbasinChannelRecord, speed) == 88);
static_assert(offsetof(SubbasinChannelRecord, area_km2) == 96);
static_assert(offsetof(SubbasinChannelRecord, river_exchange) == 104);
static_assert(offsetof(SubbasinChannelRecord, river_exchange_sum) == 112);
static_assert(offsetof(SubbasinChannelRecord, element) == 120);
static_assert(offsetof(SubbasinChannelRecord, channel) == 124);

}  // namespace torva
