// Catch-error correction of precipitation: a factor that grows linearly with
// the wind speed, with one pair of constants for rain and one for snow, the
// phase decided by the air temperature against a threshold. It corrects single
// values (stations, cells) and refits the three straight lines of an
// elevation regression to the corrected values along elevation.
#pragma once

#include <functional>
#include <vector>

#include "meteo/regression.h"

namespace torva {

struct CatchCorrection {
  double threshold = 0.0;      // [degC] rain above it, snow at or below it
  double rain_constant = 1.0;  // [-]
  double rain_slope = 0.0;     // [-/(m/s)]
  double snow_constant = 1.0;  // [-]
  double snow_slope = 0.0;     // [-/(m/s)]
};

// Factor for rain at wind speed u [m/s].
double RainFactor(const CatchCorrection& c, double wind);
// Factor at temperature t [degC] (rain only when t is above the threshold)
// and wind speed u [m/s].
double CatchFactor(const CatchCorrection& c, double temperature, double wind);

// Temperature and wind as the correction uses them: a missing temperature
// counts as rain (threshold + 1), a missing wind speed as calm (0).
double UsableTemperature(const CatchCorrection& c, double temperature, bool missing);
double UsableWind(double wind, bool missing);

// Elevations at which a line is refitted: start, start + step, ... while
// <= end (within rounding). A step that is not positive gives start alone;
// more than kMaxRefitSamples elevations are spread evenly over the same
// range instead, so a tiny step never makes the refit endless.
inline constexpr int kMaxRefitSamples = 10001;
std::vector<double> RefitElevations(double start, double step, double end);

// Least-squares line through (z_i, y_i); when all z are equal the slope
// stays `slope` and the line passes through the mean point.
struct StraightLine {
  double a = 0.0;  // intercept [unit]
  double b = 0.0;  // slope [unit per m]
};
StraightLine FitLine(const std::vector<double>& z, const std::vector<double>& y, double slope);

// Refits lines 1 to 3 of `set` (intercepts, slopes and the upper breakpoint)
// to the values that the factor at each elevation makes of them:
// y(z) = factor_at(z) * (a_k + b_k z) at the elevations of each line: the
// lower line from 0 to z_low (when z_low > 0), the middle line from 0 to
// z_high (when z_low <= 0; at z_high alone when z_high < 0), the upper line
// from z_high to the larger of 2 z_high and z_max (when z_high < z_max), ten
// steps each. Then the middle line joins the lower line at z_low and the upper
// line at z_high (z_low > 0, z_low != z_high), or z_high moves to the crossing
// of the corrected middle and upper lines (z_low <= 0). A set whose a1 is
// below -N comes back unchanged; the refit itself never makes nan or infinity.
RegressionSet RefitRegression(const RegressionSet& set, double nodata_bound, double z_max,
                              const std::function<double(double)>& factor_at);

}  // namespace torva
