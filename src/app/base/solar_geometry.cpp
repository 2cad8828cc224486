/*
 * Works out where the sun stands and how much of a time step is dark. Declination and equation of
 * time come from the date alone; elevation, position and sunrise add the site, linking clock and
 * solar hours through the distance from the reference meridian (15 degrees per hour) and the
 * equation of time. DaylightFraction sits on top: it takes sunrise and sunset, wraps them into one
 * day and lays them against the step. Nothing is kept between calls, and day counts follow the
 * month table the caller hands in.
 */
#include "app/base/solar_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace torva::solar {

namespace {

constexpr double kRadPerDeg = kPi / 180.0;

// Equation of time on the first day of each month [min]; entries 0 and 13
// repeat December and January so that every month has a successor.
constexpr std::array<double, 14> kEquationOfTimeTable{11.3, -3.2, -13.6, -12.6, -4.2, 2.8,  2.5,
                                                      -3.5, -6.3, -0.3,  10.0,  16.4, 11.3, -3.2};

void CheckMonth(int month) {
  if (month < 1 || month > 12)
    throw std::out_of_range("month " + std::to_string(month) + " outside 1..12");
}

// Rounding can push a cosine a hair beyond 1 in magnitude; arccos would give NaN.
double ClampUnit(double x) { return std::clamp(x, -1.0, 1.0); }

}  // namespace

int DayOfYear(const ModelDate& date, const calendar::MonthTable& months) {
  // Has to come before the lookup, because the month selects the table entries; the day is not
  // checked. With common-year months 1 March gives 59 + 1 = 60.
  CheckMonth(date.month);
  return date.day + calendar::DaysBeforeMonth(date.month, months);
}

double SolarDeclination(const ModelDate& date, const calendar::MonthTable& months) {
  const int doy = DayOfYear(date, months);
  // The cosine takes radians: day 355 gives 365 / 58.09 = 6.283 and so -23.4 degrees, day 172
  // gives 182 / 58.09 = 3.133 and almost +23.4.
  return -23.4 * std::cos((doy + 10) / 58.09155423);
}

double EquationOfTime(const ModelDate& date, const calendar::MonthTable& months) {
  CheckMonth(date.month);
  const auto m = static_cast<std::size_t>(date.month);
  const double b = months[m];
  // The two weights add up to 1, and on day 1 the month's own entry has all of it. For 16 January:
  // 16/31 * -3.2 + 15/31 * -13.6 = -8.23 minutes, or -0.137 h.
  return (b - date.day + 1.0) / b * kEquationOfTimeTable[m] / 60.0 +
         (date.day - 1.0) / b * kEquationOfTimeTable[m + 1] / 60.0;
}

double SolarElevation(const ModelDate& date, const SolarSite& site, double hour,
                      const calendar::MonthTable& months) {
  const double delta = SolarDeclination(date, months) * kRadPerDeg;
  const double e = EquationOfTime(date, months);
  const double local = hour - (site.reference_meridian - site.longitude) / 15.0;
  // Hour angle: zero at solar noon, positive before it, 15 degrees per hour.
  const double omega = (12.0 - (local + e)) * 15.0 * kRadPerDeg;
  const double phi = site.latitude * kRadPerDeg;
  const double x = ClampUnit(std::sin(phi) * std::sin(delta) +
                             std::cos(phi) * std::cos(delta) * std::cos(omega));
  const double zenith = std::acos(x) * 180.0 / kPi;
  return x >= 0.0 ? 90.0 - zenith : zenith - 90.0;
}

SunAngles SunPosition(const ModelDate& date, const SolarSite& site, double hour,
                      const calendar::MonthTable& months) {
  const double delta = SolarDeclination(date, months) * kRadPerDeg;
  const double e = EquationOfTime(date, months);
  const double phi = std::fmod(site.latitude, 360.0) * kRadPerDeg;
  const double lambda = std::fmod(site.longitude, 360.0);
  // The wrap makes longitudes that differ by a full turn agree. At 12 h with meridian 0, leaving e
  // aside, 350 gives 59.33 mod 24 = 11.33, the same as -10.
  const double t = std::fmod(hour - (site.reference_meridian - lambda) / 15.0 + e + 24.0, 24.0);
  const double omega = (12.0 - t) / 12.0 * kPi;
  const double a = std::cos(phi) * std::cos(delta) * std::cos(omega) +
                   std::sin(phi) * std::sin(delta);  // cosine of the zenith angle
  SunAngles sun;
  sun.elevation = kPi / 2.0 - std::acos(ClampUnit(a));
  // With the sun in the zenith or nadir the azimuth is undefined; c is then
  // infinite or NaN and the fallback applies.
  const double c =
      (std::sin(delta) * std::cos(phi) - std::cos(omega) * std::sin(phi) * std::cos(delta)) /
      std::sqrt(1.0 - a * a);
  sun.azimuth = (c > -1.0 && c < 1.0) ? std::acos(c) : 3.14159265359;
  // arccos covers only 0..pi, the eastern half, so afternoon angles are mirrored to the west. The
  // fallback of pi maps onto itself.
  if (t > 12.0) sun.azimuth = 6.28318530718 - sun.azimuth;
  return sun;
}

double CosIncidence(double azimuth1, double zenith1, double azimuth2, double zenith2) {
  // With one direction vertical (zenith 0) the second term vanishes and the cosine of the other
  // zenith angle is left. The result is negative when the directions are more than 90 degrees
  // apart.
  return std::cos(zenith1) * std::cos(zenith2) +
         std::sin(zenith1) * std::sin(zenith2) * std::cos(azimuth2 - azimuth1);
}

SunTimes SunriseSunset(const ModelDate& date, const SolarSite& site,
                       const calendar::MonthTable& months) {
  const double delta = SolarDeclination(date, months) * kRadPerDeg;
  const double phi = std::fmod(site.latitude, 360.0) * kRadPerDeg;
  const double lambda = std::fmod(site.longitude, 360.0);
  const double x = std::tan(phi) * std::tan(delta);
  SunTimes times;
  // Written as a negation so that a NaN also ends here instead of reaching arccos; polar then
  // stays kNone.
  if (!(std::fabs(x) <= 1.0)) {
    times.sunrise = 24.0;
    times.sunset = 0.0;
    // Latitude and declination of the same sign: the sun never sets.
    if (x > 1.0) times.polar = PolarCase::kPolarDay;
    if (x < -1.0) times.polar = PolarCase::kPolarNight;
    return times;
  }
  if (x == 0.0) {
    times.sunrise = 6.0;
    times.sunset = 18.0;
  } else {
    // Solar time, symmetric about noon: x = 0.5 gives arccos 1.047, so sunrise at 4 h and sunset
    // at 20 h.
    times.sunrise = 12.0 / kPi * std::acos(x);
    times.sunset = 24.0 - times.sunrise;
  }
  // Solar to clock time, the reverse of the conversion in SunPosition. The sums may leave 0..24;
  // DaylightFraction wraps them.
  const double shift = (site.reference_meridian - lambda) / 15.0 - EquationOfTime(date, months);
  times.sunrise += shift;
  times.sunset += shift;
  return times;
}

Daylight DaylightFraction(const StepTiming& step, const SolarSite& site,
                          const calendar::MonthTable& months) {
  const SunTimes times =
      SunriseSunset(ModelDate{.day = step.day, .month = step.month}, site, months);
  Daylight d;
  const double r = std::fmod(times.sunrise + 24.0, 24.0);
  const double t = std::fmod(times.sunset + 24.0, 24.0);
  d.sunrise = r;
  d.sunset = t;

  const double step_hours = step.interval_minutes / 60.0;
  // Steps longer than a day are judged by their last 24 hours.
  const double window = step.interval_minutes > 1440.0 ? 24.0 : step_hours;
  const double e = step.hour + step.min_to_int_end_hours;
  const double b = e - window;

  double w = 0.0;
  if (times.polar == PolarCase::kPolarNight) {
    // Sunrise and sunset carry no information here; without this the whole
    // step would count as daylight.
    d.dark_after = window;
    w = 1.0;
  } else {
    d.dark_before = (b <= r && r < e) ? r - b : 0.0;
    // Sunset before sunrise on the wrapped clock means that daylight runs across midnight, so the
    // dark hours lie between t and r.
    if (t > r) {
      if (r < e && e < t)
        d.dark_after = 0.0;
      else if (b < t && t < e)
        d.dark_after = e - t;
      else
        d.dark_after = step_hours;
    } else {
      if (t > e)
        d.dark_after = 0.0;
      else if (t > b)
        d.dark_after = e - t;
      else if (r > e)
        d.dark_after = step_hours;
      else
        d.dark_after = 0.0;
    }
    w = (d.dark_before + d.dark_after) / window;
    // When sunset and then sunrise both fall inside the step, the two parts overlap by a whole
    // window. With b = 0, e = 6, t = 1, r = 3 they are 3 + 5 = 8 h; 8/6 - 1 = 2/6, the two hours
    // from t to r.
    if (w > 1.0) w -= 1.0;
  }

  // A nearly dark step is rounded to full night: 58 dark minutes of 60 give 0.967 and count as 1,
  // while 54 give 0.9 and stay.
  if (w > 0.95) {
    d.night_fraction = 1.0;
    d.day_fraction = 0.0;
    d.night_flag = 1;
  } else {
    d.night_fraction = w;
    d.day_fraction = 1.0 - w;
    d.night_flag = (1.0 - w < 0.05) ? 1 : 0;
  }
  return d;
}

}  // namespace torva::solar
