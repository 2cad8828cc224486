#include "snow/canopy_snow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "snow/snow_physics.h"

namespace torva::snow {
namespace {

// The positions of the record are part of its interface.
#define TORVA_AT(member, position) \
  static_assert(offsetof(CanopySnow, member) == (position) * sizeof(double), #member)
TORVA_AT(air_temperature, 0);
TORVA_AT(air_density, 1);
TORVA_AT(air_pressure, 2);
TORVA_AT(air_heat_capacity, 3);
TORVA_AT(mean_air_temperature, 4);
TORVA_AT(temperature_offset, 5);
TORVA_AT(relative_humidity, 6);
TORVA_AT(precipitation, 7);
TORVA_AT(snowfall, 8);
TORVA_AT(rainfall, 9);
TORVA_AT(shortwave, 10);
TORVA_AT(wind_speed, 11);
TORVA_AT(longwave, 12);
TORVA_AT(cloudiness, 13);
TORVA_AT(time_step, 14);
TORVA_AT(elevation, 15);
TORVA_AT(albedo_min, 16);
TORVA_AT(albedo_increment, 17);
TORVA_AT(albedo_decay_warm, 18);
TORVA_AT(albedo_decay_cold, 19);
TORVA_AT(leaf_area_index, 20);
TORVA_AT(spare_21, 21);
TORVA_AT(canopy_height, 22);
TORVA_AT(temperature_melt_factor, 23);
TORVA_AT(radiation_melt_factor, 24);
TORVA_AT(snow_albedo, 25);
TORVA_AT(intercepted_snow, 26);
TORVA_AT(intercepted_snow_start, 27);
TORVA_AT(melt_water, 28);
TORVA_AT(unloaded_snow, 29);
TORVA_AT(sublimation, 30);
TORVA_AT(snow_age, 31);
TORVA_AT(canopy_albedo, 32);
TORVA_AT(spare_33_35, 33);
TORVA_AT(ground_albedo, 36);
TORVA_AT(ground_temperature, 37);
TORVA_AT(canopy_temperature, 38);
TORVA_AT(canopy_temperature_previous, 39);
TORVA_AT(spare_40, 40);
TORVA_AT(balance_shortwave, 41);
TORVA_AT(spare_42, 42);
TORVA_AT(air_temperature_above, 43);
TORVA_AT(relative_humidity_above, 44);
TORVA_AT(wind_speed_above, 45);
TORVA_AT(min_canopy_resistance, 46);
TORVA_AT(min_interception_resistance, 47);
TORVA_AT(max_roughness_length, 48);
TORVA_AT(spare_49_55, 49);
TORVA_AT(energy_balance, 56);
TORVA_AT(canopy_minus_air_temperature, 57);
#undef TORVA_AT
static_assert(sizeof(CanopySnow) == kCanopySnowFields * sizeof(double));

constexpr double kExtinction = 0.41;             // [1/(m2/m2)] of short-wave in the canopy
constexpr double kWindExtinction = 0.9;          // [1/(m2/m2)]
constexpr double kWindHeightShare = 0.6;         // [-] wind taken at 0.6 of the canopy height
constexpr double kLeafLength = 0.001;            // [m] of the ventilation Reynolds number
constexpr double kAirViscosity = 1.3e-5;         // [m2/s] kinematic
constexpr double kSnowPerLeafArea = 4.4;         // [mm per m2/m2] largest load
constexpr double kInterceptionEfficiency = 0.7;  // [-]

// Sublimation of an ice sphere of radius r = 0.0005 m (Pi taken as 3.14159):
// 2 Pi r, Pi r^2 and its mass (4/3) Pi r^3 * 917 kg/m3.
constexpr double kTwoPiR = 0.00314159;                  // [m]
constexpr double kPiRSquared = 7.853975000000001e-7;    // [m2]
constexpr double kParticleMass = 4.801396716666667e-7;  // [kg]
constexpr double kLatentHeatSublimation = 2835500.0;    // [J/kg]
constexpr double kSublimationMolar = 51067.355;         // [J/mol] latent heat times molar mass
constexpr double kGasConstant = 8.313;                  // [J/(mol K)]
constexpr double kAirConductivity = 0.024;              // [W/(m K)]
constexpr double kLoadExponent = -0.4;                  // [-] exposure of the load

// Melt of canopy snow: 3.3 parts released, one of them as melt water and the
// rest as unloaded snow.
constexpr double kReleasePerMelt = 3.3;
constexpr double kMeltWaterShare = 0.30303030303030304;
constexpr double kUnloadShare = 0.6969696969696969;

double Pow4(double x) {
  const double x2 = x * x;
  return x2 * x2;
}

// Share of the sky hidden by the canopy [0..1]; a canopy without leaves
// hides nothing.
double CanopyClosure(double leaf_area_index) {
  if (leaf_area_index <= 0.0) return 0.0;
  return std::clamp(0.29 * std::log(leaf_area_index) + 0.55, 0.0, 1.0);
}

}  // namespace

double CanopySnow::Step() {
  const AlbedoAge aged = SnowAlbedoAgeing(
      {snow_albedo, snow_age}, {albedo_min, albedo_increment, albedo_decay_warm, albedo_decay_cold},
      snowfall, air_temperature, time_step);
  snow_albedo = aged.albedo;
  snow_age = aged.age;

  // Radiation below the canopy.
  const double transmissivity = std::exp(-kExtinction * leaf_area_index);
  const double shortwave_above = shortwave;  // [W/m2]
  shortwave = shortwave_above * transmissivity;
  const double closure = CanopyClosure(leaf_area_index);
  longwave = IncomingLongwave(air_temperature, relative_humidity, precipitation, cloudiness) *
                 (1.0 - closure) +
             kStefanBoltzmann * Pow4(air_temperature) * closure;

  // Wind inside the canopy. The height share is the same for every canopy,
  // one without height included.
  wind_speed_above = wind_speed;
  wind_speed *= std::exp(-kWindExtinction * leaf_area_index * (1.0 - kWindHeightShare));
  const double reynolds = std::clamp(wind_speed * kLeafLength / kAirViscosity, 0.7, 10.0);
  const double nusselt = 1.79 + 0.606 * std::sqrt(reynolds);

  // Air inside the canopy: moister, and drawn towards the mean of the last day.
  relative_humidity_above = relative_humidity;
  air_temperature_above = air_temperature;
  relative_humidity = std::min(100.0, (1.0 + 0.1 * closure) * relative_humidity);
  air_temperature -= closure * (air_temperature - (0.8 * (air_temperature - mean_air_temperature) +
                                                   mean_air_temperature - temperature_offset));
  const double temperature = air_temperature;  // [K] inside the canopy

  // Interception of snowfall. A canopy without leaves holds no snow: the
  // snowfall and the load it held reach the ground.
  const double snowfall_above = snowfall;                      // [mm/step]
  const double max_load = kSnowPerLeafArea * leaf_area_index;  // [mm]
  double load = 0.0;                                           // [mm]
  if (leaf_area_index > 0.0) {
    load = (1.0 - std::exp(-snowfall_above / max_load)) * kInterceptionEfficiency *
               (max_load - intercepted_snow_start) +
           intercepted_snow_start;
  }
  const double load_growth = load - intercepted_snow_start;  // [mm] by interception

  // Sublimation of the exposed snow, at most the load.
  sublimation = 0.0;
  if (load > 0.0) {
    const double exposure = std::pow(load / max_load, kLoadExponent);
    const double omega = (kSublimationMolar / (kGasConstant * temperature) - 1.0) /
                         (nusselt * kAirConductivity * temperature);
    const double vapour_density =
        611.15 * std::exp((temperature - kMeltingPoint) * 22.452 / (temperature - 0.61)) /
        (287.0 * temperature) * 0.622;  // [kg/m3] saturated over ice
    const double diffusivity = 2.06e-5 * std::pow(temperature / 273.0, 1.75);  // [m2/s]
    const double particle_loss =
        -((relative_humidity / 100.0 - 1.0) * kTwoPiR -
          kPiRSquared * (1.0 - snow_albedo) * shortwave_above * omega) /
        (kLatentHeatSublimation * omega + 1.0 / (vapour_density * diffusivity * nusselt));
    const double loss =
        particle_loss / kParticleMass * (exposure * 0.01 * load) * time_step;  // [mm/step]
    sublimation = std::min(loss, load);
    load -= sublimation;
  }

  // Melt above the melting point releases snow, partly as melt water and
  // partly unloaded. A negative melt rate (negative radiation) releases
  // nothing rather than adding snow.
  melt_water = 0.0;
  unloaded_snow = 0.0;
  if (temperature > kMeltingPoint) {
    const double melt =
        kReleasePerMelt * CanopySnowMeltRate(time_step, temperature, snow_albedo, shortwave, 0.0,
                                             temperature_melt_factor, radiation_melt_factor);
    const double released = std::max(0.0, std::min(load, melt));  // [mm/step]
    if (released > 0.0) relative_humidity = 100.0;
    load -= released;
    melt_water = released * kMeltWaterShare;
    unloaded_snow = released * kUnloadShare;
  }

  rainfall += melt_water;
  snowfall = unloaded_snow + snowfall_above - load_growth;
  intercepted_snow = load;
  if (load == 0.0) {
    snow_albedo = albedo_min;
    snow_age = 0.0;
  }
  return load;
}

}  // namespace torva::snow
