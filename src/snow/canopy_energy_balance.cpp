/*
 * Finds the canopy temperature at which the energy fluxes of the canopy cancel, then derives the
 * long-wave radiation below it. Solve puts a trial temperature into the record and calls Evaluate,
 * which returns the balance for it, and halves the interval until the balance is close to zero.
 * Evaluate also leaves the incoming long-wave in the record, which Solve's last step reads and
 * overwrites.
 */
#include "snow/canopy_energy_balance.h"

#include <cmath>

#include "snow/snow_physics.h"

namespace torva::snow {
namespace {

constexpr double kCanopyEmission = 0.98 * kStefanBoltzmann;  // [W/(m2 K4)]
constexpr double kBalanceTolerance = 1.0;                    // [W/m2]
constexpr double kIntervalTolerance = 1e-8;                  // [K]
constexpr int kMaxRounds = 300;

double Pow4(double x) {
  const double x2 = x * x;
  return x2 * x2;
}

}  // namespace

CanopyBalance CanopyEnergyBalance::Evaluate(CanopySnow& r) {
  r.longwave = IncomingLongwave(r.air_temperature_above, r.relative_humidity_above, r.precipitation,
                                r.cloudiness);
  const double absorbed = CanopyAbsorbedShortwave(r.leaf_area_index, r.balance_shortwave,
                                                  r.canopy_albedo, r.ground_albedo);
  // Without a ground temperature the ground is taken half a kelvin below the
  // air inside the canopy.
  const double ground =
      r.ground_temperature <= -9999.0 ? r.air_temperature - 0.5 : r.ground_temperature;
  const double net_longwave =
      CanopyNetLongwave(r.leaf_area_index, ground, r.canopy_temperature, r.longwave);
  const double sensible =
      SensibleHeatFlux(r.canopy_height, r.air_density, r.air_heat_capacity, r.canopy_temperature,
                       r.air_temperature_above, r.wind_speed_above);
  const double storage = CanopyHeatStorageFlux(r.canopy_temperature, r.canopy_temperature_previous,
                                               r.leaf_area_index, r.canopy_height, r.time_step);
  // Positive when the canopy gains more than it gives off to the air and into storage.
  return {absorbed + net_longwave - sensible - storage, storage};
}

double CanopyEnergyBalance::Solve(CanopySnow& r) {
  // Both ends are evaluated even for a canopy too low to solve; this also sets the incoming
  // long-wave needed at the end.
  r.canopy_temperature = kLowestTemperature;
  const double balance_low = Evaluate(r).balance;
  r.canopy_temperature = kHighestTemperature;
  const double balance_high = Evaluate(r).balance;

  // Remains the result when the canopy is too low or the balance has no sign change.
  double canopy = r.air_temperature;  // [K]
  if (r.canopy_height > kLowestSolvedHeight) {
    if (balance_low * balance_high >= 0.0) {
      r.energy_balance = kNoSignChange;
    } else {
      double low = kLowestTemperature;
      double high = kHighestTemperature;
      double balance = 0.0;
      for (int round = 0; round < kMaxRounds; ++round) {
        canopy = (low + high) / 2.0;
        r.canopy_temperature = canopy;
        balance = Evaluate(r).balance;
        if (std::abs(balance) < kBalanceTolerance) break;
        // The low end keeps the sign of balance_low throughout, so that value never needs
        // renewing. With 200 there and -50 in the middle, the root lies below the middle.
        if (balance_low * balance < 0.0) {
          high = canopy;
        } else {
          low = canopy;
        }
        if (high - low <= kIntervalTolerance) break;
      }
      r.energy_balance = balance;
    }
    r.canopy_minus_air_temperature = canopy - r.air_temperature_above;
  }
  // Replaces the last trial value, which would be the upper bound if no round has run.
  r.canopy_temperature = canopy;

  // Long-wave below the canopy: the canopy's emission over the share it
  // covers, the incoming long-wave above it over the rest.
  double cover = 0.0;  // [-]
  // A leaf area index of 1 gives 0.35; 0.2 gives about -0.12 and 10 about 1.02, which the limits
  // below bring to 0 and 1.
  if (r.leaf_area_index > 0.0) cover = 0.35 + 0.29 * std::log(r.leaf_area_index);
  double sky = 1.0 - cover;
  if (cover < 0.0) {
    cover = 0.0;
    sky = 1.0;
  } else if (cover > 1.0) {
    cover = 1.0;
    sky = 0.0;
  }
  // The right-hand side still reads the incoming long-wave, so this must stay the last use of it.
  r.longwave = kCanopyEmission * Pow4(canopy) * cover + sky * r.longwave;
  return r.longwave;
}

}  // namespace torva::snow
