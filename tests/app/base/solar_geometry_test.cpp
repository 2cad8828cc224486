#include "app/base/solar_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace torva::solar {
namespace {

// Expected values in the tables below (unless noted) were computed with
// python3 from the model's formulas written out independently: declination
// -23.4 cos((doy + 10) / 58.09155423), equation of time interpolated linearly
// in the table of first-of-month values, pi = 3.141592653 in conversions.

ModelDate On(int day, int month) { return ModelDate{.day = day, .month = month}; }

struct DateCase {
  int day;
  int month;
  int doy;
  double declination;  // [deg]
  double equation;     // [h]
};

TEST(SolarGeometry, DeclinationAndEquationOfTime) {
  const DateCase cases[] = {
      {1, 1, 1, -22.981739177332145, -0.05333333333333334},
      {21, 3, 80, -0.5034766809174058, -0.11967741935483871},
      {21, 6, 172, 23.39913324330477, -0.024999999999999994},
      {15, 8, 227, 13.835517811740369, -0.059838709677419354},
      {23, 9, 266, -0.9061013700882559, 0.12088888888888888},
      {22, 12, 356, -23.39653303755702, 0.024623655913978505},
      {31, 12, 365, -23.05415049874132, -0.04553763440860216},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "." << c.month);
    EXPECT_EQ(DayOfYear(On(c.day, c.month)), c.doy);
    EXPECT_NEAR(SolarDeclination(On(c.day, c.month)), c.declination, 1e-11);
    EXPECT_NEAR(EquationOfTime(On(c.day, c.month)), c.equation, 1e-13);
  }
  // By hand: on the first of a month the table value itself, -13.6 min on 1 Feb;
  // on 31 Dec (b = 31) 1/31 of December's value and 30/31 of January's.
  EXPECT_NEAR(EquationOfTime(On(1, 2)), -13.6 / 60.0, 1e-15);
  EXPECT_NEAR(EquationOfTime(On(31, 12)), (11.3 / 31.0 - 3.2 * 30.0 / 31.0) / 60.0, 1e-15);
}

TEST(SolarGeometry, MonthLengthsAndBadMonth) {
  calendar::MonthTable leap = calendar::kCommonYearMonths;
  leap[2] = 29;
  EXPECT_EQ(DayOfYear(On(1, 3)), 60);
  EXPECT_EQ(DayOfYear(On(1, 3), leap), 61);
  EXPECT_THROW(SolarDeclination(On(1, 0)), std::out_of_range);
  EXPECT_THROW(EquationOfTime(On(1, 13)), std::out_of_range);
}

struct PositionCase {
  int day;
  int month;
  SolarSite site;
  double hour;
  double elevation_deg;  // SolarElevation
  double azimuth;        // SunPosition [rad]
  double elevation_rad;  // SunPosition [rad]
};

TEST(SolarGeometry, ElevationAndSunPosition) {
  const PositionCase cases[] = {
      {21, 6, {47.5, 11.0, 15.0}, 12.0, 65.64687334182292, 2.970986051433493, 1.1457540832394026},
      {21, 6, {47.5, 11.0, 15.0}, 5.0, 4.996978162696024, 1.0533570520690634, 0.08721372157292939},
      {21, 6, {47.5, 11.0, 15.0}, 10.0, 53.56642338547112, 2.0812811965329394, 0.9349104564182406},
      {21, 6, {47.5, 11.0, 15.0}, 14.0, 58.41283172362864, 4.001470162060893, 1.0194962387993174},
      {22,
       12,
       {-33.9, 151.2, 150.0},
       9.5,
       56.96111711404679,
       1.414444681073181,
       0.9941590390675673},
      {1, 1, {0.0, 0.0, 0.0}, 12.0, 67.00509537335898, 3.1086825355658987, 1.1694595296583827},
      // Below the horizon: SolarElevation reports the magnitude, SunPosition the sign.
      {15,
       8,
       {69.7, 18.9, 15.0},
       23.0,
       6.0403500028027395,
       6.078799137277679,
       -0.10542399550196446},
      {23,
       9,
       {60.0, 10.0, 15.0},
       18.5,
       2.9403252448971955,
       4.769715207027227,
       -0.05131835659333017},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.day << "." << c.month << " lat " << c.site.latitude << " hour " << c.hour);
    EXPECT_NEAR(SolarElevation(On(c.day, c.month), c.site, c.hour), c.elevation_deg, 1e-9);
    const SunAngles sun = SunPosition(On(c.day, c.month), c.site, c.hour);
    EXPECT_NEAR(sun.azimuth, c.azimuth, 1e-9);
    EXPECT_NEAR(sun.elevation, c.elevation_rad, 1e-9);
    // Both operations describe the same sun.
    EXPECT_NEAR(std::fabs(sun.elevation) * 180.0 / kPi, c.elevation_deg, 1e-6);
  }
}

TEST(SolarGeometry, ElevationIsSymmetricAboutTheHorizon) {
  // On the equator the hour angle plus 180 degrees negates the sine of the
  // elevation, so the sun 12 hours later is as far below as it was above
  // (up to the truncated pi of the conversions, about 1e-9 rad).
  const SolarSite equator{0.0, 7.0, 15.0};
  for (double hour : {7.25, 9.0, 11.5, 15.0}) {
    const double above = SolarElevation(On(3, 5), equator, hour);
    EXPECT_GT(above, 0.0);
    EXPECT_NEAR(SolarElevation(On(3, 5), equator, hour + 12.0), above, 1e-6) << hour;
    EXPECT_LT(SunPosition(On(3, 5), equator, hour + 12.0).elevation, 0.0) << hour;
  }
}

TEST(SolarGeometry, CosIncidence) {
  struct Case {
    double a1, z1, a2, z2, expected;
  };
  const double half = kPi / 2.0;
  const Case cases[] = {
      {0.3, 0.0, 2.0, 0.0, 1.0},           // both vertical
      {0.0, half, kPi, half, -1.0},        // opposite horizontal directions
      {1.0, half, 1.0 + half, half, 0.0},  // perpendicular horizontal directions
      {0.0, kPi / 3.0, 0.0, kPi / 6.0, std::sqrt(3.0) / 2.0},  // 30 degrees apart
      // cos 40 cos 20 + sin 40 sin 20 cos 90 = cos 40 cos 20
      {2.0, 40.0 * kPi / 180.0, 2.0 + half, 20.0 * kPi / 180.0,
       std::cos(40.0 * kPi / 180.0) * std::cos(20.0 * kPi / 180.0)},
  };
  for (const Case& c : cases) EXPECT_NEAR(CosIncidence(c.a1, c.z1, c.a2, c.z2), c.expected, 1e-9);
}

struct RiseCase {
  int day;
  int month;
  SolarSite site;
  double sunrise;
  double sunset;
  PolarCase polar;
};

TEST(SolarGeometry, SunriseSunsetFromTheFormulas) {
  const RiseCase cases[] = {
      {21, 6, {47.5, 11.0, 15.0}, 4.413049161783278, 20.170284171550055, PolarCase::kNone},
      {22, 12, {47.5, 11.0, 15.0}, 8.12040572979037, 16.363680291715006, PolarCase::kNone},
      {15, 8, {-33.9, 151.2, 150.0}, 6.6149006772256, 17.34477674212924, PolarCase::kNone},
      // Equator: 6 and 18 before the shift; by hand 6 - E with E = -3.2/60 h.
      {1, 1, {0.0, 0.0, 0.0}, 6.0 + 3.2 / 60.0, 18.0 + 3.2 / 60.0, PolarCase::kNone},
      // Coordinates beyond 360 degrees are reduced first.
      {1, 4, {47.5, 371.0, 15.0}, 6.051564362813306, 18.621768970520026, PolarCase::kNone},
      {21, 6, {407.5, 11.0, 15.0}, 4.413049161783278, 20.170284171550055, PolarCase::kNone},
      // Polar cases: 24 and 0, not shifted.
      {21, 6, {80.0, 15.0, 15.0}, 24.0, 0.0, PolarCase::kPolarDay},
      {22, 12, {80.0, 40.0, 15.0}, 24.0, 0.0, PolarCase::kPolarNight},
      {21, 6, {-80.0, 0.0, 0.0}, 24.0, 0.0, PolarCase::kPolarNight},
      {22, 12, {-85.0, 0.0, 0.0}, 24.0, 0.0, PolarCase::kPolarDay},
  };
  for (const RiseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "." << c.month << " lat " << c.site.latitude);
    const SunTimes times = SunriseSunset(On(c.day, c.month), c.site);
    EXPECT_NEAR(times.sunrise, c.sunrise, 1e-9);
    EXPECT_NEAR(times.sunset, c.sunset, 1e-9);
    EXPECT_EQ(times.polar, c.polar);
  }
}

TEST(SolarGeometry, SunriseSunsetAgreeWithAlmanac) {
  // Sunrise and sunset by NOAA's general solar position formulas (Fourier
  // series for declination and equation of time, geometric horizon without
  // refraction, like the model), computed with python3. The model's cosine
  // declination and tabulated equation of time differ from them by a few
  // minutes, most near the equinoxes and at high latitudes.
  struct Case {
    int day;
    int month;
    SolarSite site;
    double sunrise;
    double sunset;
  };
  const Case cases[] = {
      {15, 1, {47.5, 11.0, 15.0}, 8.086710563023768, 16.73426184098404},
      {15, 3, {47.5, 11.0, 15.0}, 6.604710966100174, 18.249791036895353},
      {15, 6, {47.5, 11.0, 15.0}, 4.399578934518138, 20.13466324792081},
      {15, 9, {47.5, 11.0, 15.0}, 5.94556065765808, 18.43288106961166},
      {15, 12, {47.5, 11.0, 15.0}, 8.045592001775695, 16.32348614755342},
      {15, 3, {-33.9, 151.2, 150.0}, 5.971337951355559, 18.189830718306634},
      {15, 9, {-33.9, 151.2, 150.0}, 5.992524519815965, 17.69258387412044},
      {15, 1, {0.0, -70.0, -75.0}, 5.810486202003904, 17.8104862020039},
      {15, 9, {60.0, 10.0, 15.0}, 5.868766428637771, 18.643008631965305},
      {15, 6, {65.0, 25.0, 30.0}, 1.843076950305715, 22.824498565466563},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "." << c.month << " lat " << c.site.latitude);
    const double tolerance = (std::fabs(c.site.latitude) <= 50.0 ? 8.0 : 15.0) / 60.0;  // [h]
    const SunTimes times = SunriseSunset(On(c.day, c.month), c.site);
    EXPECT_NEAR(times.sunrise, c.sunrise, tolerance);
    EXPECT_NEAR(times.sunset, c.sunset, tolerance);
  }
}

struct DaylightCase {
  StepTiming step;
  SolarSite site;
  double sunrise, sunset, dark_before, dark_after, night_fraction;
  int night_flag;
};

TEST(SolarGeometry, DaylightFraction) {
  const SolarSite alps{47.5, 11.0, 15.0};
  // Reference meridian 150 degrees east of the site: sunrise 16.05, sunset
  // 28.05 wraps to 4.05, so sunset comes before sunrise in the day.
  const SolarSite shifted{0.0, -150.0, 0.0};
  const DaylightCase cases[] = {
      // Hourly steps on 21 June: midday, before sunrise, across sunrise,
      // across sunset (step end at 20.5), after sunset.
      {{12, 21, 6, 60, 0}, alps, 4.413049161783277, 20.17028417155005, 0, 0, 0, 0},
      {{3, 21, 6, 60, 0}, alps, 4.413049161783277, 20.17028417155005, 0, 1, 1, 1},
      {{5, 21, 6, 60, 0},
       alps,
       4.413049161783277,
       20.17028417155005,
       0.41304916178327744,
       0,
       0.41304916178327744,
       0},
      {{20, 21, 6, 60, 0.5},
       alps,
       4.413049161783277,
       20.17028417155005,
       0,
       0.32971582844994884,
       0.32971582844994884,
       0},
      {{21, 21, 6, 60, 0},
       alps,
       4.413049161783277,
       20.17028417155005,
       0,
       0.8297158284499488,
       0.8297158284499488,
       0},
      // Daily step stamped at its end, stamped at its start, and a two-day step:
      // all divide the dark hours of the last 24 hours by 24.
      {{24, 21, 6, 1440, 0},
       alps,
       4.413049161783277,
       20.17028417155005,
       4.413049161783277,
       3.829715828449949,
       0.34344854125971774,
       0},
      {{0, 21, 6, 1440, 24},
       alps,
       4.413049161783277,
       20.17028417155005,
       4.413049161783277,
       3.829715828449949,
       0.34344854125971774,
       0},
      {{24, 21, 6, 2880, 0},
       alps,
       4.413049161783277,
       20.17028417155005,
       4.413049161783277,
       3.829715828449949,
       0.34344854125971774,
       0},
      // Three-hour step 14..17 in December, sunset at 16.36.
      {{17, 22, 12, 180, 0},
       alps,
       8.12040572979037,
       16.363680291715006,
       0,
       0.6363197082849936,
       0.2121065694283312,
       0},
      // Sunset before sunrise within the day.
      {{10, 1, 1, 60, 0}, shifted, 16.053333333333335, 4.053333333333335, 0, 1, 1, 1},
      {{2, 1, 1, 60, 0}, shifted, 16.053333333333335, 4.053333333333335, 0, 0, 0, 0},
      {{4, 1, 1, 60, 0.5},
       shifted,
       16.053333333333335,
       4.053333333333335,
       0,
       0.44666666666666544,
       0.44666666666666544,
       0},
      {{16, 1, 1, 60, 0.5},
       shifted,
       16.053333333333335,
       4.053333333333335,
       0.5533333333333346,
       0,
       0.5533333333333346,
       0},
      // Polar day: sunrise and sunset stored as 0, all daylight.
      {{12, 21, 6, 60, 0}, {80.0, 15.0, 15.0}, 0, 0, 0, 0, 0, 0},
      {{24, 21, 6, 1440, 0}, {80.0, 15.0, 15.0}, 0, 0, 0, 0, 0, 0},
      // Polar night: all dark.
      {{12, 22, 12, 60, 0}, {80.0, 15.0, 15.0}, 0, 0, 0, 1, 1, 1},
      {{24, 22, 12, 1440, 0}, {80.0, 15.0, 15.0}, 0, 0, 0, 24, 1, 1},
  };
  for (const DaylightCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.step.day << "." << c.step.month << " hour " << c.step.hour << " step "
                 << c.step.interval_minutes << " lat " << c.site.latitude);
    const Daylight d = DaylightFraction(c.step, c.site);
    EXPECT_NEAR(d.sunrise, c.sunrise, 1e-9);
    EXPECT_NEAR(d.sunset, c.sunset, 1e-9);
    EXPECT_NEAR(d.dark_before, c.dark_before, 1e-9);
    EXPECT_NEAR(d.dark_after, c.dark_after, 1e-9);
    EXPECT_NEAR(d.night_fraction, c.night_fraction, 1e-9);
    EXPECT_NEAR(d.day_fraction, 1.0 - c.night_fraction, 1e-9);
    EXPECT_EQ(d.night_flag, c.night_flag);
  }
}

TEST(SolarGeometry, StepEndingAtSunriseIsNight) {
  const SolarSite site{47.5, 11.0, 15.0};
  StepTiming step{12, 21, 6, 60, 0};
  const double sunrise = DaylightFraction(step, site).sunrise;

  step.hour = sunrise;  // the step ends exactly at sunrise
  Daylight d = DaylightFraction(step, site);
  EXPECT_EQ(d.night_fraction, 1.0);
  EXPECT_EQ(d.day_fraction, 0.0);
  EXPECT_EQ(d.night_flag, 1);

  step.hour = sunrise + 1.0;  // the step begins at sunrise
  d = DaylightFraction(step, site);
  EXPECT_EQ(d.night_fraction, 0.0);
  EXPECT_EQ(d.day_fraction, 1.0);
  EXPECT_EQ(d.night_flag, 0);
}

TEST(SolarGeometry, MostlyDarkStepCountsAsNight) {
  // 3 minutes of daylight in an hourly step: w = 57/60 > 0.95 gives night.
  const SolarSite site{47.5, 11.0, 15.0};
  StepTiming step{12, 21, 6, 60, 0};
  const double sunrise = DaylightFraction(step, site).sunrise;
  step.hour = sunrise + 0.04;  // 2.4 minutes of daylight
  Daylight d = DaylightFraction(step, site);
  EXPECT_EQ(d.night_fraction, 1.0);
  EXPECT_EQ(d.night_flag, 1);
  step.hour = sunrise + 0.1;  // 6 minutes of daylight
  d = DaylightFraction(step, site);
  EXPECT_NEAR(d.night_fraction, 0.9, 1e-9);
  EXPECT_EQ(d.night_flag, 0);
}

}  // namespace
}  // namespace torva::solar
