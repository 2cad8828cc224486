// Unit conversions and the weighted mean shared by the routing elements,
// reservoirs and abstractions.
#pragma once

#include <cmath>

namespace torva {

// Q [m3/s] as water over A [km2] in one step of dt [min]: [mm per step].
inline double ConvertM3sToMm(double q_m3s, double area_km2, double dt_min) {
  return q_m3s * 0.06 * dt_min / area_km2;
}

// q [mm per step] over A [km2] in one step of dt [min] as discharge [m3/s];
// the exact inverse of ConvertM3sToMm, so that water handed on between
// channels and reservoirs neither grows nor shrinks.
inline double ConvertMmToM3s(double q_mm, double area_km2, double dt_min) {
  return q_mm * area_km2 * (1000.0 / 60.0) / dt_min;
}

// (|wa| a + |wb| b) / (|wa| + |wb|); 0 when both weights are 0.
inline double WeightedMean(double a, double b, double wa, double wb) {
  const double sum = std::fabs(wa) + std::fabs(wb);
  if (sum == 0.0) return 0.0;
  return (std::fabs(wa) * a + std::fabs(wb) * b) / sum;
}

}  // namespace torva
