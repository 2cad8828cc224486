// The tables through which the discharge routing meets the other
// sub-models: the runoff it routes, its zone areas and routing targets, and
// the water it offers to irrigation. Zones are those of the soil model
// (1..Z); tracer row 0 is water, rows 1..n the tracer concentrations.
#pragma once

#include <array>
#include <map>
#include <vector>

namespace torva {

class SP_class;

// abfrel: row 0: [0] total area of the zone grid [km2], [i] area share of
// zone i (for the zone of a routing element the share of its whole upstream
// area); row 1: area factor of zone i (1.0, or the factor of its element).
using ZoneAreaTable = std::array<std::vector<double>, 2>;
inline constexpr int kAreaShares = 0;
inline constexpr int kAreaFactors = 1;

// routingTarget: row 0 from index 1 the zone of every tributary named in the
// descriptions, in reading order, ended by the first entry of 0 or less;
// row 1 per zone the zone into whose element it flows (0 none); row 2 per
// zone the number of its routing element (0 none).
using RoutingTargets = std::array<std::vector<int>, 3>;
inline constexpr int kTributaryZones = 0;
inline constexpr int kReceivingZone = 1;
inline constexpr int kElementOfZone = 2;

// Per tracer row 0..n the values of zones 0..Z (maxirrig and
// maxirrigFromReservoirs [mm per step over the zone]).
using ZoneTracerTable = std::vector<std::vector<double>>;

// The routing model's tables of the step, which every element reads and
// writes: flows[t][s] (t = 0 water [mm per step over the source], t >= 1
// concentrations; s = 1..Z the zones, Z + m inflow or abstraction target m),
// the same per sub-interval as sub_interval_flows[t][j][s] (j = 1..K), and
// the delay line of every channel source as delay_lines[s][t][1..N]. The
// observed window holds rows 0..20 of values per observed column (row 10 the
// step's), observed_columns the column of each zone (0 none).
using FlowTable = std::vector<std::vector<double>>;
using SubIntervalFlowTable = std::vector<std::vector<std::vector<double>>>;
using DelayLineTable = std::vector<std::vector<std::vector<double>>>;
struct FlowTables {
  FlowTable* flows = nullptr;
  SubIntervalFlowTable* sub_interval_flows = nullptr;
  DelayLineTable* delay_lines = nullptr;
  const std::vector<std::vector<double>>* observed_window = nullptr;
  const std::vector<int>* observed_columns = nullptr;
};

// SP number -> reservoir; routing-element code -> HydraulicConnection flag
// of its last reservoir.
using ReservoirRegistry = std::map<int, SP_class*>;
using OutletRegistry = std::map<int, int>;

}  // namespace torva
