// Solar geometry of a sub-model: the pure functions of solar_geometry.h with
// the sub-model's reference meridian, month lengths and step settings.
#include "app/base/teilmodell.h"

namespace torva {

// The table is indexed by the month number 1..12; entry 0 stays zero from the value
// initialisation. It is built anew on each call.
calendar::MonthTable teilmodellklasse::month_lengths() const {
  calendar::MonthTable months{};
  for (int m = 1; m <= 12; ++m) months[static_cast<std::size_t>(m)] = MonthLength(m);
  return months;
}

// Takes the coordinates of the run's settings, whereas the methods with latitude and longitude
// parameters use the caller's; the reference meridian is the same for both.
solar::SolarSite teilmodellklasse::site() const {
  return solar::SolarSite{settings_.latitude, settings_.longitude, settings_.reference_meridian};
}

double teilmodellklasse::SolarDeclination(const ModelDate& date) const {
  return solar::SolarDeclination(date, month_lengths());
}

double teilmodellklasse::EquationOfTime(const ModelDate& date) const {
  return solar::EquationOfTime(date, month_lengths());
}

double teilmodellklasse::SolarElevation(const ModelDate& date, double latitude, double longitude,
                                        double hour) const {
  // Only the position is the caller's; the meridian has to stay the one from the settings, so
  // site() can't be used here.
  const solar::SolarSite at{latitude, longitude, settings_.reference_meridian};
  return solar::SolarElevation(date, at, hour, month_lengths());
}

solar::SunAngles teilmodellklasse::SunPosition(const ModelDate& date, double latitude,
                                               double longitude, double hour) const {
  const solar::SolarSite at{latitude, longitude, settings_.reference_meridian};
  return solar::SunPosition(date, at, hour, month_lengths());
}

double teilmodellklasse::CosIncidence(double azimuth1, double zenith1, double azimuth2,
                                      double zenith2) {
  return solar::CosIncidence(azimuth1, zenith1, azimuth2, zenith2);
}

solar::SunTimes teilmodellklasse::SunriseSunset(const ModelDate& date, double latitude,
                                                double longitude) const {
  const solar::SolarSite at{latitude, longitude, settings_.reference_meridian};
  return solar::SunriseSunset(date, at, month_lengths());
}

// Works on the date that the base step stored, so it has to run after step() in the same time
// step; before that it would use the previous date. Each call overwrites the result that
// daylight() returns.
void teilmodellklasse::DaylightFraction() {
  solar::StepTiming timing;
  timing.hour = current_date_.hour;
  timing.day = current_date_.day;
  timing.month = current_date_.month;
  timing.interval_minutes = time_interval_;
  // The units differ within this structure: the interval above is in minutes, this shift in hours.
  timing.min_to_int_end_hours = GetMinToIntEndHours();
  daylight_ = solar::DaylightFraction(timing, site(), month_lengths());
}

}  // namespace torva
