#include "meteo/exposition_correction.h"

#include <algorithm>
#include <cmath>

namespace torva::expo {

namespace {
constexpr double kHoursPerDay = 24.0;
constexpr double kSolarConstant = 1367.0;  // [W/m2]
constexpr double kTransmissivity = 0.86;   // [-] per air mass
constexpr double kAirMassExponent = 0.9;
// Below this elevation [rad] (about one degree) the sun counts as set.
constexpr double kLowestSun = 0.017;
// A sub-interval darker than this share is night.
constexpr double kNightShare = 0.95;
constexpr double kLeastDayShare = 0.05;
// The slope may receive at most this multiple of the horizontal radiation,
// which keeps grazing light on steep slopes finite.
constexpr double kMostSlopeGain = 5.0;
// Below this factor the temperature correction takes the value of ln 0.2.
constexpr double kDeepShadeFactor = 0.2;
constexpr double kDeepShadeLog = 1.6094;
}  // namespace

StepFrame FrameOfStep(double hour, double shift_hours, double interval_minutes, int splittings,
                      double time_shift) {
  StepFrame frame;
  const double step_length = interval_minutes / 60.0;  // [h]
  const double step_end = hour + shift_hours;
  frame.count = splittings;
  frame.length = step_length / splittings;
  frame.first_centre = step_end - (1.0 - 0.5 / splittings) * step_length + time_shift;
  return frame;
}

NightShare NightOfSubInterval(double start, double end, double sunrise, double sunset) {
  const double r = std::fmod(sunrise + kHoursPerDay, kHoursPerDay);
  const double u = std::fmod(sunset + kHoursPerDay, kHoursPerDay);
  const double length = end - start;
  NightShare s;
  s.before_sunrise = start <= r && r < end ? r - start : 0.0;
  if (u > r) {
    // Sunrise and sunset on the same clock day: a sub-interval outside the
    // daylight lies all in the night after sunset.
    if (u > end && end > r)
      s.after_sunset = 0.0;
    else if (start < u && u < end)
      s.after_sunset = end - u;
    else
      s.after_sunset = length;
  } else {
    // The sun sets after midnight of the clock.
    if (u > end)
      s.after_sunset = 0.0;
    else if (u > start)
      s.after_sunset = end - u;
    else
      s.after_sunset = r > end ? length : 0.0;
  }
  s.night = (s.before_sunrise + s.after_sunset) / length;
  if (s.night > 1.0) s.night -= 1.0;
  if (s.night > kNightShare) {
    s.day = 0.0;
    s.is_night = true;
  } else {
    s.day = 1.0 - s.night;
    s.is_night = s.day < kLeastDayShare;
  }
  return s;
}

double SunlitCentre(double centre, double length, const NightShare& night) {
  return centre + night.before_sunrise - night.night * length / 2.0;
}

double ClearSkyBeam(double elevation, double length, double day_share) {
  if (!(elevation > kLowestSun)) return 0.0;
  const double cos_zenith = std::cos(0.5 * kPi - elevation);
  return kSolarConstant * std::pow(kTransmissivity, kAirMassExponent / cos_zenith) * length *
         day_share;
}

double SlopeBeamShare(double cos_incidence, double cos_zenith, bool night, bool shaded, bool dull) {
  double a = 0.0;
  if (!night && !shaded) {
    a = cos_incidence;
    if (a <= 0.0)
      a = 0.0;
    else if (dull)
      a = cos_zenith;
  }
  return std::min(a, kMostSlopeGain * cos_zenith);
}

double RadiationFactor(double slope_sum, double horizontal_sum) {
  return horizontal_sum > 0.0 ? slope_sum / horizontal_sum : 0.0;
}

double CorrectedTemperature(double temperature, double factor, double horizontal_sum,
                            double scaling, double sunshine) {
  if (factor > kDeepShadeFactor) return temperature + scaling * sunshine * std::log(factor);
  if (horizontal_sum > 0.0) return temperature - scaling * kDeepShadeLog * sunshine;
  return temperature;
}

}  // namespace torva::expo
