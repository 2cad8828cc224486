// Pure per-cell and per-sub-interval formulas of the correction of radiation
// and temperature by exposition and shadow: the night share of a sub-interval
// of the step, the clear-sky direct radiation of the sun, a cell's share of
// it on its slope, the correction factor and the corrected temperature. The
// sub-model (expokorr.h) owns the loops; the terrain shadow is traced by
// terrain_shadow.h.
#pragma once

namespace torva::expo {

// The value of pi of the sun's zenith angle and of the degree conversions.
inline constexpr double kPi = 3.141592653;

// The sub-intervals of one computation step: `count` intervals of `length`
// hours, the first centred at `first_centre` (clock hours, may lie outside
// 0..24).
struct StepFrame {
  double first_centre = 0.0;  // [h]
  double length = 0.0;        // [h] of one sub-interval
  int count = 0;

  double Centre(int k) const { return first_centre + k * length; }  // [h], k = 0..count-1
};

// The step of `interval_minutes` that ends at hour + shift_hours, split into
// `splittings` (>= 1) sub-intervals and moved by the time shift of the
// coordinates.
StepFrame FrameOfStep(double hour, double shift_hours, double interval_minutes, int splittings,
                      double time_shift);

// Darkness within the sub-interval [start, end] (clock hours) for the day's
// sunrise and sunset (hours, wrapped into 0..24 here).
struct NightShare {
  double before_sunrise = 0.0;  // [h] of the sub-interval before sunrise
  double after_sunset = 0.0;    // [h] of the sub-interval after sunset
  double night = 0.0;           // [-] f, the dark share of the sub-interval
  double day = 0.0;             // [-] d, the sunlit share
  bool is_night = false;        // no sun at all in the sub-interval
};
NightShare NightOfSubInterval(double start, double end, double sunrise, double sunset);

// The clock hour of the sun position: the centre of the sunlit part of the
// sub-interval centred at `centre` of `length` hours.
double SunlitCentre(double centre, double length, const NightShare& night);  // [h]

// Clear-sky direct radiation of the sub-interval on a plane normal to the
// beam [Wh/m2]: 1367 W/m2 through a clear atmosphere of transmissivity 0.86
// per air mass, over the sunlit `day_share` of `length` hours; 0 while the
// sun is lower than 0.017 rad.
double ClearSkyBeam(double elevation, double length, double day_share);

// The direct-beam share that a cell receives on its slope for one unit of
// beam radiation: 0 at night or in shadow; else the cosine of the angle of
// incidence, no less than 0, taken as the horizontal cos_zenith for a dull
// cell (relative sunshine below 0.1); in every case at most 5 cos_zenith.
double SlopeBeamShare(double cos_incidence, double cos_zenith, bool night, bool shaded, bool dull);

// Whether a cell's relative sunshine duration [-] makes it dull (no slope
// effect).
inline bool IsDull(double sunshine) { return sunshine < 0.1; }

// R = S / H, the radiation on the slope over that on a horizontal plane; 0
// when the horizontal plane received nothing.
double RadiationFactor(double slope_sum, double horizontal_sum);

// Temperature [degC] corrected for exposition: T + G F ln R for R above 0.2,
// T - 1.6094 G F (that is ln 0.2) in deep shade by day, T when the whole step
// lay at night (horizontal_sum 0). G the scaling factor [K], F the relative
// sunshine duration.
double CorrectedTemperature(double temperature, double factor, double horizontal_sum,
                            double scaling, double sunshine);

}  // namespace torva::expo
