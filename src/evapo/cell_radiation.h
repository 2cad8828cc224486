// The radiation, the relative sunshine and the cloudiness of one cell in a
// step of the potential evapotranspiration: the clear-sky radiation over the
// daylight sub-intervals, the relative sunshine and the radiation ratio D
// from measured sunshine or measured radiation, the corrected global
// radiation (exposition, cap per daylight hour), the net shortwave radiation
// and the cloudiness. Pure functions; the evapotranspiration sub-model
// fills the step's sun once and calls CellRadiation per cell.
//
// Units: radiation [Wh/m2 per step], pressure [hPa], shares [-].
#pragma once

#include <array>
#include <optional>
#include <span>

namespace torva::evapo {

// The sun of a step, the same for every cell.
struct StepSun {
  // No radiation is computed: a night step, or a method that needs none.
  bool night = false;
  // Both radiation and sunshine are measured: no clear-sky radiation.
  bool radiation_and_sunshine = false;
  // Sine of the sun's elevation in the middle of sub-interval 1..n (place 0
  // unused) [-].
  std::span<const double> sun_sine;
  int sub_intervals = 0;            // n
  double sub_interval_hours = 0.0;  // [h]
  double transmissivity = 0.0;      // of the clear atmosphere [-]
  double max_radiation = 0.0;       // cap on the corrected radiation [Wh/m2]

  // Whether the cells compute a clear-sky radiation (and need their air
  // pressure): a day step with the sun above kMinSunSine in the middle
  // sub-interval and not both radiation and sunshine measured.
  bool ClearSky() const;
};

// The sun just above the horizon: below this sine in the middle
// sub-interval no clear-sky radiation is computed [-].
inline constexpr double kMinSunSine = 0.017;
inline constexpr double kNightCloudiness = 0.5;  // [-]

// Coefficients of the section.
struct RadiationCoefficients {
  std::array<double, 4> c{};        // D = c0 + c1 s + c2 s^2 + c3 s^3
  std::array<double, 4> cs{};       // s = cs0 + cs1 D + cs2 D^2 + cs3 D^3
  double sunshine_threshold = 0.0;  // x0: D at or below it gives s = 0 [-]
};

struct CellRadiationInput {
  double pressure = 0.0;              // [hPa]; read only when StepSun::ClearSky()
  std::optional<double> sunshine;     // measured relative sunshine [-]
  std::optional<double> radiation;    // measured global radiation [Wh/m2]
  std::optional<double> exposition;   // exposition factor of the direct radiation [-]
  double albedo = 0.0;                // [-]; day steps only
  double sunshine_accumulator = 0.0;  // sum of the day's s; the day's mean at night [-]
};

struct CellRadiation {
  double sunshine = 0.0;   // relative sunshine s [-]
  double ratio = 0.0;      // radiation ratio D [-]
  double clear_sky = 0.0;  // R0 [Wh/m2]
  // The measured radiation, corrected by the exposition where a factor is
  // given, before the cap; the radiation grid keeps it.
  double measured = 0.0;              // [Wh/m2]
  double corrected = 0.0;             // RGc [Wh/m2]
  double albedo = 0.0;                // the input's on a day step, else 0 [-]
  double shortwave = 0.0;             // R_s = (1 - albedo) RGc [Wh/m2]
  double cloudiness = 0.0;            // [-]
  double sunshine_accumulator = 0.0;  // with s added on a day step [-]
};

// R0 = sum over the sub-intervals with the sun above the horizon of
// 1367 W/m2 h tau^(p / 1013 / sin) sin.
double ClearSkyRadiation(const StepSun& sun, double pressure);

// min(1, 0.4473 D + 0.997 - 1.4059 D^2); 0 for D above 1.
double Cloudiness(double ratio);

CellRadiation ComputeCellRadiation(const StepSun& sun, const RadiationCoefficients& k,
                                   const CellRadiationInput& in);

}  // namespace torva::evapo
