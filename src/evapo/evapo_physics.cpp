/*
 * The daily formulas here are scaled to one step by interval / 1440, and no function keeps state.
 * Haude's method is a chain the caller runs in order: the saturation pressure, then a dryness from
 * humidity or vapour pressure, then HaudeEtp. The sunshine threshold is separate and passes its
 * polynomial coefficients down through RootInUnitRange to QuadraticRoots.
 */
#include "evapo/evapo_physics.h"

#include <algorithm>
#include <cmath>

namespace torva::evapo {

namespace {
constexpr double kMinutesPerDay = 1440.0;
constexpr double kHaudeDailyCap = 7.0;  // [mm/day]

// The root of x^2 + a x + b = 0 in 0..1, the larger preferred.
bool RootInUnitRange(double a, double b, double& root) {
  double x1 = 0.0;
  double x2 = 0.0;
  const int n = QuadraticRoots(a, b, x1, x2);
  const auto inside = [](double x) { return x >= 0.0 && x <= 1.0; };
  // QuadraticRoots puts the larger root in x2, so testing x2 first gives it preference. On failure
  // root is left untouched.
  if (n >= 1 && inside(x2)) {
    root = x2;
    return true;
  }
  if (n == 2 && inside(x1)) {
    root = x1;
    return true;
  }
  return false;
}
}  // namespace

double SaturationVapourPressure(double temperature) {
  return 6.1078 * std::exp(17.269 * temperature / (237.3 + temperature));
}

int QuadraticRoots(double a, double b, double& x1, double& x2) {
  // With a = -1 and b = 0.21, d is 0.25 - 0.21 = 0.04, r is 0.2 and the roots are 0.3 and 0.7.
  const double d = a * a / 4.0 - b;
  if (d > 0.0) {
    const double r = std::sqrt(d);
    x1 = -a / 2.0 - r;
    x2 = -a / 2.0 + r;
    return 2;
  }
  if (d == 0.0) {
    x1 = x2 = -a / 2.0;
    return 1;
  }
  x1 = x2 = 0.0;
  return 0;
}

SunshineThreshold SunshineThresholdOf(const double cs[4]) {
  SunshineThreshold t;
  // The highest non-zero coefficient picks the branch, which also keeps every division below away
  // from a zero divisor.
  if (cs[3] != 0.0) {
    // Where the cubic turns: s'(x) = 3 cs3 x^2 + 2 cs2 x + cs1.
    if (!RootInUnitRange(2.0 * cs[2] / (3.0 * cs[3]), cs[1] / (3.0 * cs[3]), t.x0))
      t.fault = ThresholdFault::kNoRootInRange;
  } else if (cs[2] != 0.0) {
    if (!RootInUnitRange(cs[1] / cs[2], cs[0] / cs[2], t.x0))
      t.fault = ThresholdFault::kNoRootInRange;
  } else if (cs[1] != 0.0) {
    t.x0 = -cs[0] / cs[1];
    // Here x0 keeps its value outside 0..1 beside the fault, whereas the branches above leave it
    // at 0.
    if (t.x0 < 0.0 || t.x0 > 1.0) t.fault = ThresholdFault::kNoRootInRange;
  } else {
    t.fault = ThresholdFault::kNotLinear;
  }
  return t;
}

SingleLayerEt SplitByCover(double etp, double cover) {
  const double e = std::max(0.0, etp);
  return {e, (1.0 - cover) * e};
}

double HamonSiteFactor(double landuse_factor, bool open_water, double open_water_factor) {
  if (landuse_factor != 1.0) return landuse_factor;
  return open_water ? open_water_factor : 1.0;
}

double HamonEtp(double pec, double daylight_fraction, double temperature, double site_factor,
                double interval) {
  return pec * 0.1651 * 2.0 * daylight_fraction * 216.7 * SaturationVapourPressure(temperature) /
         (273.3 + temperature) * interval / kMinutesPerDay * site_factor;
}

double WendlingEtp(double radiation, double albedo, double coast_factor, double temperature,
                   double interval) {
  return (0.36 * radiation * (1.1 - albedo) + 93.0 * coast_factor) * (temperature + 22.0) /
         (150.0 * (temperature + 123.0)) * interval / kMinutesPerDay;
}

double HaudeSaturationVapourPressure(double temperature) {
  // Both branches give 6.11 at 0 deg C, so the change from ice to water makes no jump.
  if (temperature < 0.0) return 6.11 * std::exp(22.46 * temperature / (temperature + 272.46));
  return 6.11 * std::exp(17.62 * temperature / (temperature + 243.12));
}

double HaudeDrynessFromHumidity(double humidity) { return 1.0 - humidity; }

double HaudeDrynessFromVapourPressure(double vapour_pressure, double saturation_pressure) {
  const double x = vapour_pressure / saturation_pressure;
  if (x < 0.0) return 1.0;
  if (x > 1.0) return 0.0;
  return 1.0 - x;
}

double HaudeEtp(double saturation_pressure, double fh, double dryness, double interval) {
  // With 40 hPa, fh 0.4 and dryness 0.5 the product 8 is cut to 7, and a 60-minute step gets 7 *
  // 60 / 1440 = 0.29 mm.
  return std::min(kHaudeDailyCap, saturation_pressure * fh * dryness) * interval / kMinutesPerDay;
}

}  // namespace torva::evapo
