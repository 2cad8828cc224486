// The canopy snow of a cell (methods 21 and above): the record handed to
// the snow physics, filled from the grids and read back into them, and the
// values of a cell whose canopy holds no snow model.
#include <algorithm>

#include "evapo/interzep.h"
#include "snow/canopy_energy_balance.h"
#include "snow/canopy_snow.h"
#include "snow/snow_physics.h"

namespace torva {

namespace {
// Handles the snow held in the canopy of one cell, called from the row loop once the cell's input
// is known. A cell with enough canopy goes through CanopySnowCell, which builds a record from the
// grids, lets the snow physics change it and stores the result. Other cells, full glacier cells
// included, go through CanopyBypass, which empties the canopy. Load, age, albedo and the old
// canopy temperature carry the state to the next step through the canopy grids. Both paths set
// cell.unloaded, and AddCanopyStatistics has to follow them because it reads the grids they wrote.
constexpr double kKelvin = 273.16;         // [K] at 0 degC in the canopy record
constexpr double kKelvinBalance = 273.15;  // [K] at 0 degC of the canopy temperatures
constexpr double kFreshCanopyAlbedo = 0.2;
}  // namespace

// ComputeCell calls this when the leaf area sum and the roughness both exceed their section
// minima. It expects input, lai_sum, max_z0, min_rc and min_ri to be set, and it replaces
// cell.input, so it has to run before the layers intercept.
void interzeptionsmodellklasse::CanopySnowCell(CellState& cell) {
  const int r = cell.row;
  const int c = cell.col;
  const bool balance = section_.method.energy_balance;
  const double temperature = (*temperature_)[r][c];          // [degC]
  const double daily_mean = temperature_stack_->Mean(r, c);  // [degC]

  snow::CanopySnow rec;
  rec.air_temperature = temperature + kKelvin;
  rec.air_density = 1.257;
  rec.air_pressure = 101300.0;
  rec.air_heat_capacity = 1005.0;
  rec.mean_air_temperature = daily_mean + kKelvin;
  // A third of the daily mean, held within 2 degrees either way: a mean of -3 gives -1, a mean of
  // 9 gives 3 and is cut to 2.
  rec.temperature_offset = std::clamp(daily_mean / 3.0, -2.0, 2.0);
  rec.relative_humidity = 100.0 * (*humidity_)[r][c];
  rec.precipitation = cell.input;
  rec.shortwave = (*radiation_)[r][c];
  rec.wind_speed = (*wind_)[r][c];
  rec.longwave = 316.0;
  rec.cloudiness = (*cloudiness_)[r][c];
  rec.time_step = 60.0 * time_interval();
  rec.elevation = (*elevation_)[r][c];
  rec.albedo_min = 0.1;
  rec.albedo_increment = 0.7;
  rec.albedo_decay_warm = 0.3;
  rec.albedo_decay_cold = 0.1;
  rec.leaf_area_index = cell.lai_sum * section_.lai_scaling_factor;
  rec.spare_21 = 1.0;
  rec.canopy_height = 10.0;
  rec.temperature_melt_factor = 0.025;
  rec.radiation_melt_factor = 0.005;
  rec.snow_albedo = at(CanopyGrid::kAlbedo, r, c);
  rec.intercepted_snow = 0.0;
  rec.intercepted_snow_start = at(CanopyGrid::kLoad, r, c);
  rec.sublimation = 0.0;
  rec.snow_age = at(CanopyGrid::kAge, r, c);
  rec.canopy_albedo = 0.1;
  rec.ground_albedo = 0.75;
  rec.ground_temperature = kKelvin;
  rec.canopy_temperature = kKelvin;
  rec.canopy_temperature_previous = kKelvinBalance;
  rec.balance_shortwave = 0.0;
  rec.air_temperature_above = kKelvin - 1.0;
  rec.max_roughness_length = 2.0;
  rec.energy_balance = -2000.0;
  rec.canopy_minus_air_temperature = 0.0;

  const snow::SnowRain split = snow::SnowRainSplit(temperature, t0r_, transzone_, cell.input);
  rec.snowfall = split.snow;
  rec.rainfall = split.rain;
  rec.Step();
  // Only the rain as it stands after Step goes on to the vegetation layers; snow leaves through
  // cell.unloaded instead.
  cell.input = rec.rainfall;

  // These values replace the fixed ones only after Step has run, so Step sees the fixed ones with
  // every method. The albedo grid still holds the value from before this step, since it is written
  // further down.
  if (balance) {
    rec.canopy_albedo = at(CanopyGrid::kAlbedo, r, c);
    rec.ground_albedo = (*snow_albedo_)[r][c];
    rec.ground_temperature = (*snow_surface_temperature_)[r][c];
    rec.canopy_temperature = rec.air_temperature + 0.5;
    const double old = at(CanopyGrid::kCanopyTemperatureOld, r, c);
    // The old-temperature grid starts at 0.0 unless it is read from a file, and 0.0 stands for no
    // earlier value. The current estimate is used then: at 2 degC it is 275.16 + 0.5 = 275.66 K.
    rec.canopy_temperature_previous = old == 0.0 ? rec.canopy_temperature : old;
    rec.balance_shortwave = (*radiation_)[r][c];
    rec.min_canopy_resistance = cell.min_rc;
    rec.min_interception_resistance = cell.min_ri;
    rec.max_roughness_length = cell.max_z0;
    if ((*snow_storage_)[r][c] > 0.0) {
      snow::CanopyEnergyBalance::Solve(rec);
      at(CanopyGrid::kBalance, r, c) = rec.energy_balance;
      at(CanopyGrid::kCanopyTemperature, r, c) = rec.canopy_temperature;
      at(CanopyGrid::kCanopyTemperatureOld, r, c) = rec.canopy_temperature;
    } else {
      at(CanopyGrid::kBalance, r, c) = 0.0;
      at(CanopyGrid::kCanopyTemperature, r, c) = rec.air_temperature;
      at(CanopyGrid::kCanopyTemperatureOld, r, c) = rec.air_temperature;
    }
    at(CanopyGrid::kDifference, r, c) = rec.canopy_minus_air_temperature;
  }
  at(CanopyGrid::kUnloadLiquid, r, c) = rec.rainfall;
  at(CanopyGrid::kUnloadSolid, r, c) = rec.snowfall;
  // The offset added when the record was filled has to come off again; with 273.15 an unchanged
  // temperature would come back 0.01 degrees too high.
  at(CanopyGrid::kTemperature, r, c) = rec.air_temperature - kKelvin;
  at(CanopyGrid::kHumidity, r, c) = rec.relative_humidity / 100.0;
  at(CanopyGrid::kRadiation, r, c) = rec.shortwave;
  at(CanopyGrid::kWind, r, c) = rec.wind_speed;
  at(CanopyGrid::kLongwave, r, c) = rec.longwave;
  at(CanopyGrid::kAlbedo, r, c) = rec.snow_albedo;
  at(CanopyGrid::kLoad, r, c) = rec.intercepted_snow;
  at(CanopyGrid::kAge, r, c) = rec.snow_age;
  at(CanopyGrid::kSublimation, r, c) = rec.sublimation;
  cell.unloaded = rec.snowfall;
}

// Leaves cell.input untouched, so the vegetation layers receive all of it, and passes the weather
// on unchanged.
void interzeptionsmodellklasse::CanopyBypass(CellState& cell) {
  const int r = cell.row;
  const int c = cell.col;
  const double temperature = (*temperature_)[r][c];
  // Snow the canopy still holds falls to the ground.
  const double load = at(CanopyGrid::kLoad, r, c);
  at(CanopyGrid::kUnloadLiquid, r, c) = cell.input;
  at(CanopyGrid::kTemperature, r, c) = temperature;
  at(CanopyGrid::kHumidity, r, c) = (*humidity_)[r][c];
  at(CanopyGrid::kRadiation, r, c) = (*radiation_)[r][c];
  at(CanopyGrid::kWind, r, c) = (*wind_)[r][c];
  at(CanopyGrid::kLongwave, r, c) = 0.0;
  at(CanopyGrid::kUnloadSolid, r, c) = load;
  // The load was copied before this reset: with 4 mm held, 4 mm go to the solid unload and to
  // cell.unloaded, and the next step starts from an empty canopy.
  at(CanopyGrid::kLoad, r, c) = 0.0;
  at(CanopyGrid::kAge, r, c) = 0.0;
  at(CanopyGrid::kSublimation, r, c) = 0.0;
  at(CanopyGrid::kAlbedo, r, c) = kFreshCanopyAlbedo;
  if (section_.method.energy_balance) {
    at(CanopyGrid::kBalance, r, c) = 0.0;
    at(CanopyGrid::kCanopyTemperature, r, c) = temperature + kKelvinBalance;
    at(CanopyGrid::kCanopyTemperatureOld, r, c) = temperature + kKelvinBalance;
    at(CanopyGrid::kDifference, r, c) = 0.0;
  }
  cell.unloaded = load;
}

void interzeptionsmodellklasse::AddCanopyStatistics(const CellState& cell) {
  // Longwave is left out because it has no statistics table. The size check skips the balance
  // grids when the method has no energy balance, as canopy_ is shorter then.
  for (CanopyGrid g :
       {CanopyGrid::kLoad, CanopyGrid::kAge, CanopyGrid::kAlbedo, CanopyGrid::kSublimation,
        CanopyGrid::kUnloadSolid, CanopyGrid::kUnloadLiquid, CanopyGrid::kTemperature,
        CanopyGrid::kHumidity, CanopyGrid::kRadiation, CanopyGrid::kWind, CanopyGrid::kBalance,
        CanopyGrid::kCanopyTemperature, CanopyGrid::kCanopyTemperatureOld, CanopyGrid::kDifference})
    if (static_cast<std::size_t>(g) < canopy_.size()) {
      (*cell.sums)[CanopySlot(g)].AddValue(cell.row, cell.col, cell.zone,
                                           canopy(g).data[cell.row][cell.col], cell.weight);
    }
}

}  // namespace torva
