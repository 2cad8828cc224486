/*
 * Splits a part's precipitation into snow and rain, adds both to the storages and then either
 * computes melt or refreezes liquid water, depending on T0. The melt is only returned, while
 * refreezing changes the storages at once. Melt and frozen water carry the weight of the part;
 * snowfall, rainfall and surplus stay unweighted.
 */
#include "snow/snow_cell.h"

#include <cmath>

#include "snow/snow_season.h"

namespace torva::snow {

namespace {
// Methods 3 and 4 count a part as rainy above this precipitation per day.
constexpr double kRainPerDay = 2.4;  // [mm/day]
}  // namespace

double SnowShare(double temperature, double t0r, double transzone, bool ponded_lake) {
  if (ponded_lake) return 0.0;
  if (temperature > t0r + transzone) return 0.0;
  if (temperature <= t0r - transzone) return 1.0;
  // Not reached with transzone = 0, as the two tests above then cover every temperature. With t0r
  // = 0 and transzone = 1, 0.5 degC gives a share of 0.25.
  return (t0r + transzone - temperature) / (2.0 * transzone);
}

double TemperatureIndexMelt(const SnowPartSettings& s, const SnowPartForcing& f) {
  const double t = f.temperature;
  const double nd = s.steps_per_day;
  const double wind_factor = s.C1 + s.C2 * f.wind;
  switch (s.method.melt) {
    case SnowMelt::kDegreeDay:
      return (t - s.T0) * s.C0 / nd;
    case SnowMelt::kWindDegreeDay:
      return (t - s.T0) * wind_factor / nd;
    case SnowMelt::kRainAndRadiation: {
      double m = 0.0;
      if (f.precipitation > kRainPerDay / nd) {
        const double es =
            s.method.vapour_pressure ? f.vapour_pressure : SaturationVapourPressureIce(t);  // [hPa]
        m = 0.006 * t * f.precipitation + (es - 6.11) * wind_factor / (0.662 * nd) + 0.6 * t / nd +
            wind_factor * t / nd;
      } else {
        m = (t - s.T0) * f.radiation_factor * s.rmf / nd;
      }
      // Air drier than 6.11 hPa or a T0 below 0 can make the sum negative. The degree-day cases
      // have no such limit and rely on SnowPart calling only above T0.
      return m > 0.0 ? m : 0.0;
    }
    default:
      return 0.0;
  }
}

SnowPartResult SnowPart(const SnowPartSettings& s, const SnowPartForcing& f, double& solid,
                        double& liquid) {
  SnowPartResult r;
  r.share = SnowShare(f.temperature, s.T0R, s.transzone, f.ponded_lake);
  double snowfall = r.share * f.precipitation;
  r.rainfall = (1.0 - r.share) * f.precipitation;
  if (s.method.deposition_index) {
    r.surplus = snowfall * f.deposition_index;
    snowfall += r.surplus;
  }
  r.snowfall = snowfall + f.extra_solid;
  solid += r.snowfall * f.weight;
  liquid += r.rainfall * f.weight;

  if (f.temperature > s.T0) {
    if (solid > 0.0) r.melt = TemperatureIndexMelt(s, f) * f.weight;
    return r;
  }
  if (s.method.melt == SnowMelt::kRainAndRadiation) {
    // The temperature is at or below T0 here, so fabs turns the deficit into an amount. Rain of
    // this same part is already in `liquid` and can freeze too.
    const double F =
        std::fabs(s.CRFR * s.rmf * (f.temperature - s.T0) / s.steps_per_day) * f.weight;
    r.frozen = liquid >= F ? F : liquid;
    liquid -= r.frozen;
    solid += r.frozen;
  }
  return r;
}

}  // namespace torva::snow
