// Position of the sun for a cell or for the whole model area: declination,
// equation of time, elevation, azimuth, the angle between two directions,
// sunrise and sunset, and the share of a time step that lies in darkness.
// Pure functions; the sub-model base forwards its operations of the same
// names to them with its own coordinates, month lengths and step settings.
// All read the day and the month (1..12) of the date; hours are clock hours
// in local standard time of the reference meridian.
#pragma once

#include "core/calendar.h"

namespace torva::solar {

// The value of pi used in every degree-radian conversion of these formulas;
// results stay comparable with earlier model runs.
inline constexpr double kPi = 3.141592653;

// Where the sun is seen from.
struct SolarSite {
  double latitude = 0.0;            // [deg], north positive
  double longitude = 0.0;           // [deg], east positive
  double reference_meridian = 0.0;  // [deg], meridian of the local standard time
};

// Azimuth counted from north through east and elevation above the horizon.
struct SunAngles {
  double azimuth = 0.0;    // [rad], 0..2 pi
  double elevation = 0.0;  // [rad], negative below the horizon
};

enum class PolarCase { kNone, kPolarDay, kPolarNight };

struct SunTimes {
  double sunrise = 0.0;  // [h] local standard time; 24 in the polar cases
  double sunset = 0.0;   // [h] local standard time; 0 in the polar cases
  PolarCase polar = PolarCase::kNone;
};

// Date and settings of the current time step.
struct StepTiming {
  double hour = 0.0;  // [h] hour stamp of the step's data
  int day = 1;
  int month = 1;
  double interval_minutes = 60.0;     // [min] time step of the sub-model
  double min_to_int_end_hours = 0.0;  // [h] shift from the hour stamp to the step end
};

struct Daylight {
  double sunrise = 0.0;         // [h] in 0..24
  double sunset = 0.0;          // [h] in 0..24
  double dark_before = 0.0;     // [h] of the step before sunrise
  double dark_after = 0.0;      // [h] of the step after sunset
  double night_fraction = 0.0;  // [-] of the step
  double day_fraction = 1.0;    // [-] of the step
  int night_flag = 0;           // 1 when the step counts as night
};

// Day of the year: the day plus the lengths of the months before its month
// (by default those of the 365-day year).
// Throws std::out_of_range for a month outside 1..12.
int DayOfYear(const ModelDate& date,
              const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Declination of the sun [deg].
double SolarDeclination(const ModelDate& date,
                        const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Equation of time [h], linear between the tabulated first days of the months.
double EquationOfTime(const ModelDate& date,
                      const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Angle between the sun and the horizon [deg], as a non-negative number (the
// sun 10 degrees below the horizon gives 10 as well).
double SolarElevation(const ModelDate& date, const SolarSite& site, double hour,
                      const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Azimuth and elevation of the sun at the given clock hour.
SunAngles SunPosition(const ModelDate& date, const SolarSite& site, double hour,
                      const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Cosine of the angle between two directions given by azimuth and zenith
// angle [rad], e.g. the sun and the normal of a slope.
double CosIncidence(double azimuth1, double zenith1, double azimuth2, double zenith2);

// Hours of sunrise and sunset. Polar day and polar night both give sunrise 24
// and sunset 0 without the shift to local time; `polar` tells them apart.
SunTimes SunriseSunset(const ModelDate& date, const SolarSite& site,
                       const calendar::MonthTable& months = calendar::kCommonYearMonths);

// Sunrise, sunset (both wrapped into 0..24) and the dark share of the step
// that ends at hour + min_to_int_end (or the last 24 hours of it for steps
// longer than a day). A step in polar night is all night.
Daylight DaylightFraction(const StepTiming& step, const SolarSite& site,
                          const calendar::MonthTable& months = calendar::kCommonYearMonths);

}  // namespace torva::solar
