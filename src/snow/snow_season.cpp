/*
 * Evaluates the yearly sine curves and the vapour pressure over ice from closed formulas.
 */
#include "snow/snow_season.h"

#include <cmath>

#include "core/calendar.h"

namespace torva::snow {

double SeasonalSinusoid::At(const ModelDate& date) const {
  const double d = calendar::SeasonalDay(date);
  return mean + amplitude * std::sin((d - kSeasonPhaseDay) * kSeasonFrequency);
}

SeasonalSinusoid SinusoidBetween(double lower, double upper) {
  // Bounds 1 and 3 give mean 2 and amplitude 1.
  return {(lower + upper) / 2.0, (upper - lower) / 2.0};
}

double SaturationVapourPressureIce(double t) { return 6.1078 * std::exp(21.874 * t / (265.5 + t)); }

}  // namespace torva::snow
