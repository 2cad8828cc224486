// Potential evapotranspiration of one cell by the single-layer methods of
// Hamon, Wendling and Haude, the saturation vapour pressure and the
// sunshine threshold of the radiation-to-sunshine polynomial. Pure functions
// of their arguments; the evapotranspiration sub-model calls them per cell.
//
// Units unless a comment says otherwise: temperatures [deg C], vapour
// pressure [hPa], radiation [Wh/m2 per step], time steps [min], water
// amounts [mm per step].
#pragma once

namespace torva::evapo {

// Magnus form over water [hPa].
double SaturationVapourPressure(double temperature);  // [deg C]

// Real roots of x^2 + a x + b = 0, the smaller in x1; returns their number
// (0: both set to 0, 1: a double root).
int QuadraticRoots(double a, double b, double& x1, double& x2);

// The relative radiation x0 below which the relative sunshine duration
// s(x) = cs[0] + cs[1] x + cs[2] x^2 + cs[3] x^3 is taken as 0: with a cubic
// the larger root of s'(x) in 0..1 (else the smaller), with a quadratic the
// larger root of s(x) in 0..1 (else the smaller), with a line its root.
enum class ThresholdFault { kNone, kNoRootInRange, kNotLinear };
struct SunshineThreshold {
  double x0 = 0.0;  // [-]
  ThresholdFault fault = ThresholdFault::kNone;
};
SunshineThreshold SunshineThresholdOf(const double cs[4]);

// What the single-layer methods give a cell in a step.
struct SingleLayerEt {
  double etp = 0.0;   // potential evapotranspiration, also EIP [mm/step]
  double soil = 0.0;  // potential soil evaporation [mm/step]
};

// Splits a potential evapotranspiration between the vegetation and the
// bare soil: the soil evaporates the share 1 - cover. A negative potential
// (Wendling below -22 deg C) gives 0 for both.
SingleLayerEt SplitByCover(double etp,     // [mm/step]
                           double cover);  // [-]

// The factor of a Hamon cell: the land-use factor when it is not 1, else the
// open-water factor on a lake cell, else 1.
double HamonSiteFactor(double landuse_factor, bool open_water, double open_water_factor);

// Hamon: PEC 0.1651 2 f_d 216.7 e_s(T) / (273.3 + T) dt / 1440, times the
// site factor.
double HamonEtp(double pec,                // PEC of the day [-]
                double daylight_fraction,  // f_d [-]
                double temperature,        // [deg C]
                double site_factor,        // [-]
                double interval);          // [min]

// Wendling: (0.36 RG (1.1 - albedo) + 93 fk) (T + 22) / (150 (T + 123)) dt /
// 1440; 0.36 turns Wh/m2 into J/cm2. Negative below -22 deg C.
double WendlingEtp(double radiation,     // corrected global radiation [Wh/m2]
                   double albedo,        // [-]
                   double coast_factor,  // fk [-]
                   double temperature,   // [deg C]
                   double interval);     // [min]

// Saturation vapour pressure of Haude's method, over ice below 0 deg C.
double HaudeSaturationVapourPressure(double temperature);  // [deg C] -> [hPa]
// The dryness of the air at 14 h: 1 - humidity [-]; from a vapour pressure
// e the share 1 - e / e_s limited to 0..1.
double HaudeDrynessFromHumidity(double humidity);                   // [-]
double HaudeDrynessFromVapourPressure(double vapour_pressure,       // [hPa]
                                      double saturation_pressure);  // [hPa]
// Haude: min(7, e_s fh dryness) dt / 1440; the cap of 7 mm per day applies
// before the step's share.
double HaudeEtp(double saturation_pressure,  // e_s at 14 h [hPa]
                double fh,                   // factor of the month [mm/hPa]
                double dryness,              // [-]
                double interval);            // [min]

}  // namespace torva::evapo
