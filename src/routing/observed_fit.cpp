/*
 * Adds pairs of routed and observed discharge to plain and logarithmic sums, and converts routed
 * millimetres to m3/s.
 */
#include "routing/observed_fit.h"

#include <cmath>

#include "routing/routing_units.h"

namespace torva {

namespace {
void AddSums(FitSums& s, double routed, double observed) {
  const double d = routed - observed;
  // Entries 0 to 2 describe the difference, 3 to 5 the observation.
  s[0] += 1.0;
  s[1] += d;
  s[2] += d * d;
  s[3] += 1.0;
  s[4] += observed;
  s[5] += observed * observed;
}
}  // namespace

void AddObservedPair(double q, double o, FitSums& lin, FitSums& log) {
  // The negated test also skips a NaN observation.
  if (!(o > 0.0)) return;
  AddSums(lin, q, o);
  if (q > 0.0) AddSums(log, std::log(q), std::log(o));
}

double RoutedDischargeInUnit(double q_mm, double share, double total_area_km2, double dt_min,
                             double area_factor, int unit) {
  if (unit != 1) return q_mm;
  return ConvertMmToM3s(q_mm, share * total_area_km2, dt_min) / area_factor;
}

}  // namespace torva
