#include "snow/snow_physics.h"

#include <cmath>
#include <limits>

namespace torva::snow {
namespace {

// Magnus forms of the saturation vapour pressure, t in [degC].
constexpr double kMagnusBase = 6.112;     // [hPa]
constexpr double kMagnusBasePa = 611.2;   // [Pa]
constexpr double kMagnusWaterA = 17.62;   // [-]
constexpr double kMagnusWaterB = 243.12;  // [degC]
constexpr double kMagnusIceA = 22.46;     // [-]
constexpr double kMagnusIceB = 272.62;    // [degC]

// Fresh snowfall that resets the albedo: 0.5 mm per hour.
constexpr double kFreshSnowRate = 1.389e-4;  // [mm/s]

constexpr double kLn500 = 6.214608098422191;       // ln(500) of the wind profile
constexpr double kVonKarman = 0.4;                 // [-]
constexpr double kVonKarmanSquared = 0.16;         // [-]
constexpr double kReferenceHeight = 15.0;          // [m] of wind and temperature
constexpr double kDisplacementShare = 0.67;        // [-] of the canopy height
constexpr double kRoughnessShare = 0.123;          // [-] of the canopy height
constexpr double kMomentumRoughnessShare = 0.136;  // [-] of the canopy height
constexpr double kCanopyTopRoughness = 0.005;      // [m]
constexpr double kCalmWind = 0.01;                 // [m/s] stands for calm air
constexpr double kTwiceGravity = 19.62;            // [m/s2]
constexpr double kNeutralBand = 0.1;               // [K]
// The canopy step measures at 10 m; the 15 m profile over a 10 m canopy
// gives there ln((15 - 6.7) / 1.23). A profile from the ground with the
// roughness length 10 m * 1.23 / 8.3 gives the same resistance at 10 m and
// stays valid at every measuring height above that length.
constexpr double kCanopyStepHeight = 10.0;  // [m]
constexpr double kProfileRoughness =
    kCanopyStepHeight * kRoughnessShare * kCanopyStepHeight /
    (kReferenceHeight - kDisplacementShare * kCanopyStepHeight);  // [m]
// The neutral transfer coefficient of the 15 m profile over a 10 m canopy
// holds ln(15 / 1.23); a profile from the ground with the roughness length
// 10 m * 1.23 / 15 gives the same coefficient at 10 m and stays finite at
// every measuring height above that length.
constexpr double kTransferRoughness =
    kCanopyStepHeight * kRoughnessShare * kCanopyStepHeight / kReferenceHeight;  // [m]

constexpr double kLatentHeatFusion = 333500.0;         // [J/kg]
constexpr double kLatentHeatVaporisation = 2257000.0;  // [J/kg]
constexpr double kWaterHeatCapacity = 4180.0;          // [J/(kg K)]
constexpr double kIceHeatCapacity = 2100.0;            // [J/(kg K)]

// Biomass of the canopy: 1 mm of water per unit of leaf area and 1.5 mm per
// metre of stem height, at 900 kg/m3 and 2800 J/(kg K).
constexpr double kLeafWater = 0.001;             // [m per m2/m2]
constexpr double kStemWater = 0.0015;            // [m per m]
constexpr double kBiomassDensity = 900.0;        // [kg/m3]
constexpr double kBiomassHeatCapacity = 2800.0;  // [J/(kg K)]

// Exponent of the Magnus form for the temperature's phase.
double MagnusExponent(double temperature) {
  const double t = temperature - kMagnusZero;
  if (temperature >= kMagnusZero) return kMagnusWaterA * t / (kMagnusWaterB + t);
  return kMagnusIceA * t / (kMagnusIceB + t);
}

double Pow4(double x) {
  const double x2 = x * x;
  return x2 * x2;
}

// Calm air has a wind speed of 0.01 m/s in every exchange formula.
double NotCalm(double wind_speed) { return wind_speed == 0.0 ? kCalmWind : wind_speed; }

}  // namespace

AlbedoAge SnowAlbedoAgeing(const AlbedoAge& snow, const SnowAlbedoParameters& p, double snowfall,
                           double air_temperature, double time_step) {
  const double step_days = time_step / kSecondsPerDay;
  if (snowfall / time_step > kFreshSnowRate) return {p.albedo_min + p.albedo_increment, step_days};
  double albedo = snow.albedo;
  if (albedo > p.albedo_min && snow.age > 0.0) {
    const double decay = air_temperature >= kMeltingPoint ? p.decay_warm : p.decay_cold;
    albedo = p.albedo_min + (albedo - p.albedo_min) * std::exp(-decay * step_days);
  }
  return {albedo, snow.age + step_days};
}

double CanopySnowMeltRate(double time_step, double air_temperature, double albedo,
                          double radiation1, double radiation2, double temperature_factor,
                          double radiation_factor) {
  const double seconds = std::trunc(time_step);
  return seconds * (radiation_factor / 3600.0 * (1.0 - albedo) * (radiation1 + radiation2) +
                    (air_temperature - kMeltingPoint) * temperature_factor / 3600.0);
}

double MaxOfTwo(double a, double b) { return a > b ? a : b; }
double MinOfTwo(double a, double b) { return a < b ? a : b; }

double SaturationVapourPressure(double temperature) {
  return kMagnusBase * std::exp(MagnusExponent(temperature));
}

double VapourPressure(double temperature, double relative_humidity) {
  return SaturationVapourPressure(temperature) * relative_humidity / 100.0;
}

double WetBulbTemperature(double air_temperature, double relative_humidity, double elevation) {
  // Psychrometer constant at the elevation's pressure [hPa/K].
  const double gamma = std::exp(-1.184e-4 * elevation) * 1013.25 / 1007.0 * 0.67;
  const double vapour = VapourPressure(air_temperature, relative_humidity);
  for (int k = 1; k <= 149; ++k) {
    const double wet_bulb = air_temperature - 0.1 * k;
    if (vapour >= VapourPressure(wet_bulb, 100.0) - gamma * (air_temperature - wet_bulb)) {
      return wet_bulb;
    }
  }
  return air_temperature;
}

SnowRain SnowRainSplitWetBulb(double air_temperature, double relative_humidity,
                              double precipitation, double elevation) {
  const double wet_bulb = WetBulbTemperature(air_temperature, relative_humidity, elevation);
  if (precipitation > 0.0 && wet_bulb < 275.16 && air_temperature < 276.16) {
    return {precipitation, 0.0};
  }
  return {0.0, precipitation};
}

SnowRain SnowRainSplit(double temperature, double t0r, double transzone, double precipitation) {
  if (temperature > t0r + transzone) return {0.0 * precipitation, precipitation};
  if (temperature <= t0r - transzone) return {precipitation, 0.0 * precipitation};
  // Only reached with a positive transition zone.
  const double snow_share = (t0r + transzone - temperature) / (2.0 * transzone);
  return {snow_share * precipitation, (1.0 - snow_share) * precipitation};
}

double LongwaveCloudFactor(double precipitation, double cloudiness) {
  if (precipitation != 0.0) return 0.24;
  if (cloudiness >= 0.6) return 0.2;
  if (cloudiness > 0.2) return 0.17;
  return 0.08;
}

double IncomingLongwaveAt(double air_temperature, double vapour_pressure, double precipitation,
                          double cloudiness) {
  const double emissivity = 0.61 + 0.05 * std::sqrt(vapour_pressure);
  return kStefanBoltzmann * Pow4(air_temperature) * emissivity *
         (1.0 + LongwaveCloudFactor(precipitation, cloudiness) * cloudiness * cloudiness);
}

double IncomingLongwave(double air_temperature, double relative_humidity, double precipitation,
                        double cloudiness) {
  return IncomingLongwaveAt(air_temperature, VapourPressure(air_temperature, relative_humidity),
                            precipitation, cloudiness);
}

double CanopyAbsorbedShortwave(double leaf_area_index, double shortwave, double canopy_albedo,
                               double ground_albedo) {
  const double transmissivity = std::exp(-0.41 * leaf_area_index);
  return shortwave * (1.0 - canopy_albedo) * (1.0 - transmissivity) *
         (1.0 + transmissivity * ground_albedo /
                    (1.0 - canopy_albedo * ground_albedo * (1.0 - transmissivity)));
}

double CanopyNetLongwave(double leaf_area_index, double ground_temperature,
                         double canopy_temperature, double incoming_longwave) {
  if (ground_temperature == -9999.0) ground_temperature = kMeltingPoint;
  return (1.0 - std::exp(-0.41 * leaf_area_index)) *
         (incoming_longwave + kStefanBoltzmann * Pow4(ground_temperature) -
          1.134e-7 * Pow4(canopy_temperature));
}

double FrictionVelocity(double wind_speed) { return kVonKarman * wind_speed / kLn500; }
double DisplacementHeight(double canopy_height) { return kDisplacementShare * canopy_height; }
double MomentumRoughnessLength(double canopy_height) {
  return kMomentumRoughnessShare * canopy_height;
}
double RoughnessLength(double canopy_height) { return kRoughnessShare * canopy_height; }
double HeatRoughnessLength(double canopy_height) {
  return kMomentumRoughnessShare * canopy_height * 0.1;
}

double CanopyTopWindSpeed(double wind_speed, double canopy_height) {
  const double above_displacement = canopy_height - kDisplacementShare * canopy_height;
  // The log profile has no wind at or below its roughness length (and a log
  // of 0 for a canopy without height).
  if (above_displacement <= kCanopyTopRoughness) return 0.0;
  return std::log(above_displacement / kCanopyTopRoughness) * wind_speed / kLn500;
}

double AerodynamicResistance(double height, double wind_speed) {
  // At or below the roughness length the profile has no wind: no turbulent
  // exchange.
  if (!(height > kProfileRoughness)) return std::numeric_limits<double>::infinity();
  const double log_term = std::log(height / kProfileRoughness);
  return log_term * log_term / (kVonKarmanSquared * NotCalm(wind_speed));
}

double UnitFactor() { return 1.0; }

double CombinedResistance(double r1, double r2) {
  // The first resistance enters as 0 * (1 / r1), which adds nothing for any
  // r1 but 0, where it would turn the result into NaN; so it is left out.
  return 1.0 / (1.0 / r2);
}

double BulkRichardsonNumber(double t1, double t2, double wind_speed, double height) {
  const double u = NotCalm(wind_speed);
  return (t2 - t1) / (u * u) * height * kTwiceGravity / (t1 + t2);
}

double NeutralTransferCoefficient(double height) {
  // At or below the roughness length the profile has no wind: no turbulent
  // exchange.
  if (!(height > kTransferRoughness)) return 0.0;
  const double log_term = std::log(height / kTransferRoughness);
  return kVonKarmanSquared / (log_term * log_term);
}

double StabilityTransferCoefficient(double surface_temperature, double air_temperature,
                                    double wind_speed, double canopy_height) {
  const double neutral = NeutralTransferCoefficient(canopy_height);
  if (std::abs(air_temperature - surface_temperature) < kNeutralBand) return neutral;
  const double u = NotCalm(wind_speed);
  const double richardson = kTwiceGravity * canopy_height *
                            (air_temperature - surface_temperature) /
                            ((surface_temperature + air_temperature) * u * u);
  if (air_temperature < surface_temperature) {
    return neutral * std::pow(1.0 - 16.0 * richardson, 0.75);
  }
  const double stable = 1.0 - 5.0 * richardson;
  return neutral * stable * stable;
}

double SensibleHeatFlux(double canopy_height, double air_density, double air_heat_capacity,
                        double t1, double t2, double wind_speed) {
  return air_density * air_heat_capacity * (t1 - t2) /
         AerodynamicResistance(canopy_height, wind_speed);
}

double AirPressure(double elevation, double temperature) {
  return 905.0 * 100.0 * std::pow(1.0 - 0.0065 * elevation / temperature, 5.255);
}

double LatentHeat(double temperature) {
  return temperature < kMagnusZero ? kLatentHeatFusion : kLatentHeatVaporisation;
}

double LatentHeatFlux(double air_temperature, double gas_constant, double surface_temperature,
                      double relative_humidity, double r1, double r2) {
  const double latent_heat = LatentHeat(surface_temperature);
  const double surface_vapour = kMagnusBasePa * std::exp(MagnusExponent(surface_temperature));
  const double air_vapour =
      kMagnusBasePa * std::exp(MagnusExponent(air_temperature)) * relative_humidity / 100.0;
  const double resistance = CombinedResistance(r1, r2);
  return (surface_vapour - air_vapour) * latent_heat * 0.622 /
         (air_temperature * gas_constant * resistance);
}

double PrecipitationHeatFlux(double precipitation_temperature, double canopy_temperature,
                             double rain, double snow, double time_step, double r1, double r2) {
  return (precipitation_temperature - canopy_temperature) *
         (kWaterHeatCapacity * rain + kIceHeatCapacity * snow) / time_step /
         CombinedResistance(r1, r2);
}

double CanopyHeatStorageFlux(double new_temperature, double old_temperature, double leaf_area_index,
                             double canopy_height, double time_step) {
  const double capacity =
      kLeafWater * leaf_area_index * kBiomassDensity * kBiomassHeatCapacity +
      kStemWater * canopy_height * kBiomassDensity * kBiomassHeatCapacity;  // [J/(m2 K)]
  return (new_temperature - old_temperature) * capacity / time_step;
}

}  // namespace torva::snow
