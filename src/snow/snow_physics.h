// Physics of snow, of the precipitation phase and of a snow-covered forest
// canopy: albedo ageing, rain/snow split, vapour pressure and wet-bulb
// temperature, long-wave and absorbed short-wave radiation, aerodynamic
// resistances and stability, turbulent and precipitation heat fluxes, canopy
// heat storage. Pure functions of their arguments; the canopy snow model and
// interception call them per cell.
//
// Units unless a comment says otherwise: temperatures [K], relative humidity
// [%], vapour pressure [hPa], radiation [W/m2], time steps [s], heights [m],
// wind speed [m/s], water amounts [mm].
#pragma once

namespace torva::snow {

inline constexpr double kStefanBoltzmann = 5.67e-8;  // [W/(m2 K4)]
// Melting point of snow and ice, the threshold of melt and albedo decay.
inline constexpr double kMeltingPoint = 273.16;  // [K]
// Zero of the Celsius scale in the two Magnus forms and in the phase switch
// of the latent heat; deliberately not the melting point above.
inline constexpr double kMagnusZero = 273.15;      // [K]
inline constexpr double kSecondsPerDay = 86400.0;  // [s]

struct AlbedoAge {
  double albedo = 0.0;  // [-]
  double age = 0.0;     // [days]
};

struct SnowRain {
  double snow = 0.0;  // [mm/step]
  double rain = 0.0;  // [mm/step]
};

// Fresh snowfall above 0.5 mm per hour (S / dt > 1.389e-4 mm/s) resets the
// albedo to albedo_min + albedo_increment and the age to one step. Otherwise
// an albedo above its minimum decays towards it, with decay_warm at or above
// the melting point and decay_cold below, once the snow has an age; the age
// grows by the step.
struct SnowAlbedoParameters {
  double albedo_min = 0.0;        // [-]
  double albedo_increment = 0.0;  // [-]
  double decay_warm = 0.0;        // [1/day]
  double decay_cold = 0.0;        // [1/day]
};
AlbedoAge SnowAlbedoAgeing(const AlbedoAge& snow, const SnowAlbedoParameters& p,
                           double snowfall,         // [mm/step]
                           double air_temperature,  // [K]
                           double time_step);       // [s]

// Melt of canopy snow in the step [mm/step], by a temperature factor and a
// radiation factor; the time step counts in whole seconds.
double CanopySnowMeltRate(double time_step,           // [s]
                          double air_temperature,     // [K]
                          double albedo,              // [-]
                          double radiation1,          // [W/m2]
                          double radiation2,          // [W/m2]
                          double temperature_factor,  // [mm/(h K)]
                          double radiation_factor);   // [mm/h per W/m2]

double MaxOfTwo(double a, double b);
double MinOfTwo(double a, double b);

// Saturation vapour pressure [hPa] by the Magnus form over water at or above
// 273.15 K and over ice below.
double SaturationVapourPressure(double temperature);  // [K]

// Vapour pressure [hPa] of air at the relative humidity [%].
double VapourPressure(double temperature, double relative_humidity);

// Wet-bulb temperature [K] searched in steps of 0.1 K below the air
// temperature, at most 149 steps; the air temperature itself when no step
// fits. Never between T - 0.1 and T.
double WetBulbTemperature(double air_temperature,    // [K]
                          double relative_humidity,  // [%]
                          double elevation);         // [m]

// All precipitation is snow when it falls with the wet bulb below 275.16 K
// and the air below 276.16 K, else all is rain.
SnowRain SnowRainSplitWetBulb(double air_temperature,    // [K]
                              double relative_humidity,  // [%]
                              double precipitation,      // [mm/step]
                              double elevation);         // [m]

// Snow share 1 at or below t0r - transzone, 0 above t0r + transzone and
// linear between; a transition zone of 0 splits sharply at t0r (snow at t0r).
// Temperature and thresholds in one unit ([degC] in practice).
SnowRain SnowRainSplit(double temperature, double t0r, double transzone,
                       double precipitation);  // [mm/step]

// Factor of the squared cloudiness [0..1] that raises the long-wave emission
// of the sky: 0.24 while precipitation falls, else 0.2, 0.17 or 0.08 by the
// cloudiness.
double LongwaveCloudFactor(double precipitation,  // [mm/step]
                           double cloudiness);    // [-]

// Incoming long-wave radiation [W/m2] of the emissivity 0.61 + 0.05 sqrt(e)
// of air with the vapour pressure e, raised by cloudiness [0..1].
double IncomingLongwaveAt(double air_temperature,  // [K]
                          double vapour_pressure,  // [hPa]
                          double precipitation,    // [mm/step]
                          double cloudiness);      // [-]

// Incoming long-wave radiation [W/m2] of a clear-sky emissivity raised by
// cloudiness [0..1]; the cloud factor is 0.24 while precipitation falls.
double IncomingLongwave(double air_temperature,    // [K]
                        double relative_humidity,  // [%]
                        double precipitation,      // [mm/step]
                        double cloudiness);        // [-]

// Short-wave radiation absorbed by the canopy [W/m2], including the share
// reflected back from the ground.
double CanopyAbsorbedShortwave(double leaf_area_index,  // [m2/m2]
                               double shortwave,        // [W/m2]
                               double canopy_albedo,    // [-]
                               double ground_albedo);   // [-]

// Net long-wave radiation of the canopy [W/m2]; a ground temperature of
// -9999 (none known) counts as the melting point.
double CanopyNetLongwave(double leaf_area_index,     // [m2/m2]
                         double ground_temperature,  // [K]
                         double canopy_temperature,  // [K]
                         double incoming_longwave);  // [W/m2]

// Canopy geometry and wind profile. Heights of the canopy [m]; results [m]
// or [m/s].
double FrictionVelocity(double wind_speed);
double DisplacementHeight(double canopy_height);
double MomentumRoughnessLength(double canopy_height);
double RoughnessLength(double canopy_height);
double HeatRoughnessLength(double canopy_height);
// Wind at the canopy top by the log profile from 500 m; 0 for canopies so
// low that the top lies at or below the roughness length of 0.005 m.
double CanopyTopWindSpeed(double wind_speed, double canopy_height);

// Aerodynamic resistance [s/m] of the log wind profile from the roughness
// length of about 1.48 m up to the measuring height [m]: finite, positive
// and growing with the height above that length; the canopy step's 10 m
// give the resistance of the 15 m profile over a 10 m canopy. Calm air
// counts as 0.01 m/s; at or below the roughness length there is no turbulent
// exchange and the resistance is infinite.
double AerodynamicResistance(double height, double wind_speed);

double UnitFactor();

// Resistance of two resistances [s/m] of which the first carries the weight
// 0: the result is r2 whatever r1 is.
double CombinedResistance(double r1, double r2);

// Bulk Richardson number [-] between two temperatures [K] over the height z
// [m]; calm air counts as 0.01 m/s.
double BulkRichardsonNumber(double t1, double t2, double wind_speed, double height);

// Transfer coefficient [-] under neutral stratification of the log profile
// from the roughness length of 0.82 m up to the measuring height [m]:
// finite, positive and falling with the height above that length; the
// canopy step's 10 m give the coefficient of the 15 m profile over a 10 m
// canopy. At or below the roughness length there is no turbulent exchange
// and the coefficient is 0.
double NeutralTransferCoefficient(double height);

// Transfer coefficient [-] corrected for stability: neutral within 0.1 K,
// unstable when the air is colder than the surface, stable otherwise; calm
// air counts as 0.01 m/s.
double StabilityTransferCoefficient(double surface_temperature,  // [K]
                                    double air_temperature,      // [K]
                                    double wind_speed,           // [m/s]
                                    double canopy_height);       // [m]

// Sensible heat flux [W/m2] from T1 to T2, positive when T1 is warmer.
double SensibleHeatFlux(double canopy_height,
                        double air_density,        // [kg/m3]
                        double air_heat_capacity,  // [J/(kg K)]
                        double t1, double t2,      // [K]
                        double wind_speed);        // [m/s]

// Air pressure [Pa] at an elevation [m] from 905 hPa at the base.
double AirPressure(double elevation, double temperature);

// Latent heat [J/kg]: of fusion below 273.15 K, of vaporisation above.
double LatentHeat(double temperature);

// Latent heat flux [W/m2] between a surface and the air.
double LatentHeatFlux(double air_temperature,      // [K]
                      double gas_constant,         // [J/(kg K)]
                      double surface_temperature,  // [K]
                      double relative_humidity,    // [%]
                      double r1, double r2);       // [s/m]

// Heat brought to the canopy by rain and snow of another temperature.
double PrecipitationHeatFlux(double precipitation_temperature,  // [K]
                             double canopy_temperature,         // [K]
                             double rain, double snow,          // [mm/step]
                             double time_step,                  // [s]
                             double r1, double r2);             // [s/m]

// Heat [W/m2] stored in the biomass of leaves (1 mm of water per unit of
// leaf area) and stems (1.5 mm per metre of height) when the canopy warms.
double CanopyHeatStorageFlux(double new_temperature,  // [K]
                             double old_temperature,  // [K]
                             double leaf_area_index,  // [m2/m2]
                             double canopy_height,    // [m]
                             double time_step);       // [s]

}  // namespace torva::snow
