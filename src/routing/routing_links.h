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

// SP number -> reservoir; routing-element code -> HydraulicConnection flag
// of its last reservoir.
using ReservoirRegistry = std::map<int, SP_class*>;
using OutletRegistry = std::map<int, int>;

}  // namespace torva
