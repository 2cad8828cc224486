// Snow in a forest canopy for one cell and one time step. Interception fills
// one CanopySnow record per cell, splits its precipitation into snow and rain,
// and runs Step (snow held in the canopy, and the radiation, wind, humidity and
// temperature below and inside it) and, with the canopy energy balance,
// CanopyEnergyBalance::Solve on it.
//
// The record is 58 doubles; the members lie at the positions given in their
// comments (position = index of the double), which the interception step
// relies on. Members marked "interception" are filled and read by the
// interception step only; the spare positions are read by nobody.
#pragma once

#include <array>

namespace torva::snow {

struct CanopySnow {
  // Air above the canopy; Step replaces temperature and humidity by their
  // values inside the canopy.
  double air_temperature = 0.0;       //  0 [K]
  double air_density = 0.0;           //  1 [kg/m3]
  double air_pressure = 0.0;          //  2 [Pa]
  double air_heat_capacity = 0.0;     //  3 [J/(kg K)]
  double mean_air_temperature = 0.0;  //  4 [K] of the last day
  double temperature_offset = 0.0;    //  5 [K] of the canopy air
  double relative_humidity = 0.0;     //  6 [%]
  double precipitation = 0.0;         //  7 [mm/step] above the canopy
  // Step replaces the snowfall above the canopy by the snow reaching the
  // ground and adds the melt water dripping from the canopy to the rainfall.
  double snowfall = 0.0;  //  8 [mm/step]
  double rainfall = 0.0;  //  9 [mm/step]
  // Step replaces shortwave and wind above the canopy by their values below
  // it, and writes the long-wave below it; Solve overwrites the long-wave.
  double shortwave = 0.0;   // 10 [W/m2]
  double wind_speed = 0.0;  // 11 [m/s]
  double longwave = 0.0;    // 12 [W/m2]
  double cloudiness = 0.0;  // 13 [-] 0..1
  double time_step = 0.0;   // 14 [s]
  double elevation = 0.0;   // 15 [m] interception
  // Albedo of canopy snow.
  double albedo_min = 0.0;               // 16 [-]
  double albedo_increment = 0.0;         // 17 [-] of fresh snow
  double albedo_decay_warm = 0.0;        // 18 [1/day] at or above the melting point
  double albedo_decay_cold = 0.0;        // 19 [1/day] below the melting point
  double leaf_area_index = 0.0;          // 20 [m2/m2]
  double spare_21 = 0.0;                 // 21 interception
  double canopy_height = 0.0;            // 22 [m]
  double temperature_melt_factor = 0.0;  // 23 [mm/(h K)]
  double radiation_melt_factor = 0.0;    // 24 [mm/h per W/m2]
  // Canopy snow.
  double snow_albedo = 0.0;             // 25 [-]
  double intercepted_snow = 0.0;        // 26 [mm] at the end of the step
  double intercepted_snow_start = 0.0;  // 27 [mm] at the start of the step
  double melt_water = 0.0;              // 28 [mm/step] dripping from the canopy
  double unloaded_snow = 0.0;           // 29 [mm/step] falling from the canopy
  double sublimation = 0.0;             // 30 [mm/step]
  double snow_age = 0.0;                // 31 [days]
  // Canopy energy balance.
  double canopy_albedo = 0.0;                // 32 [-]
  std::array<double, 3> spare_33_35{};       // 33..35
  double ground_albedo = 0.0;                // 36 [-]
  double ground_temperature = 0.0;           // 37 [K] -9999 when unknown
  double canopy_temperature = 0.0;           // 38 [K]
  double canopy_temperature_previous = 0.0;  // 39 [K] of the last step
  double spare_40 = 0.0;                     // 40
  double balance_shortwave = 0.0;            // 41 [W/m2] above the canopy
  double spare_42 = 0.0;                     // 42
  // The air above the canopy as Step found it.
  double air_temperature_above = 0.0;        // 43 [K]
  double relative_humidity_above = 0.0;      // 44 [%]
  double wind_speed_above = 0.0;             // 45 [m/s]
  double min_canopy_resistance = 0.0;        // 46 [s/m] interception
  double min_interception_resistance = 0.0;  // 47 [s/m] interception
  double max_roughness_length = 0.0;         // 48 [m] interception
  std::array<double, 7> spare_49_55{};       // 49..55
  // Energy balance left when Solve stopped [W/m2], or 666 when it found no
  // sign change of the balance.
  double energy_balance = 0.0;                // 56
  double canopy_minus_air_temperature = 0.0;  // 57 [K] against the air above

  // One step of the canopy snow: albedo ageing, the radiation, wind, humidity
  // and temperature below and inside the canopy, interception of snowfall,
  // sublimation, melt and unloading. Returns the intercepted snow [mm].
  double Step();
};

inline constexpr int kCanopySnowFields = 58;

}  // namespace torva::snow
