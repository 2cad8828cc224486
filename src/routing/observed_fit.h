// The comparison of routed with observed discharge, pair by pair: the six
// sums of one time shift, and the routed discharge of a zone in the unit of
// the statistics table. Pure functions.
#pragma once

#include "app/base/rout_statistic.h"

namespace torva {

// Adds routed `q` and observed `o` to the sums of one shift: nothing when o
// is 0 or below (or missing); the logarithmic sums only when q is above 0.
void AddObservedPair(double q, double o, FitSums& lin, FitSums& log);

// Routed discharge of a zone: `q_mm` [mm per step over the zone] as it is
// (unit 0 and unknown units), or with unit 1 in m3/s over share x total area
// [km2] in a step of dt [min], divided by the area factor of the zone's
// routing element (1 without element).
double RoutedDischargeInUnit(double q_mm, double share, double total_area_km2, double dt_min,
                             double area_factor, int unit);

}  // namespace torva
