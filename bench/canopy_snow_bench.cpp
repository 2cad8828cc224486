// The canopy snow step and the canopy energy balance of one forest cell, as
// interception runs them per cell and step. Reports cells per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "snow/canopy_energy_balance.h"
#include "snow/canopy_snow.h"

namespace {

using torva::snow::CanopyEnergyBalance;
using torva::snow::CanopySnow;

// 1000 forest cells of a winter hour with varied air and snow.
std::vector<CanopySnow> Cells() {
  std::vector<CanopySnow> cells(1000);
  // k drives every varied input, so each of the 1000 cells differs. The air temperature climbs
  // from 263.0 at k = 0 to 275.987 at k = 999 and passes 273.15 at k = 781, which gives cells on
  // both sides of freezing.
  for (int k = 0; k < 1000; ++k) {
    CanopySnow& r = cells[k];
    r.air_temperature = 263.0 + 0.013 * k;
    r.air_density = 1.257;
    r.air_heat_capacity = 1005.0;
    r.mean_air_temperature = 265.0 + 0.01 * k;
    r.relative_humidity = 60.0 + 0.03 * k;
    // Cycles through 0, 0.5 and 1.0, so a third of the cells are dry; all precipitation counts as
    // snowfall, in the warmer cells too.
    r.precipitation = (k % 3) * 0.5;
    r.snowfall = r.precipitation;
    r.shortwave = 0.2 * k;
    r.wind_speed = 1.0 + 0.004 * k;
    r.cloudiness = 0.001 * k;
    r.time_step = 3600.0;
    r.albedo_min = 0.1;
    r.albedo_increment = 0.7;
    r.albedo_decay_warm = 0.3;
    r.albedo_decay_cold = 0.1;
    r.leaf_area_index = 1.0 + 0.004 * k;
    r.canopy_height = 10.0;
    r.temperature_melt_factor = 0.025;
    r.radiation_melt_factor = 0.005;
    r.snow_albedo = 0.5;
    r.intercepted_snow_start = 0.002 * k;
    r.snow_age = 1.0;
    r.canopy_albedo = 0.1;
    r.ground_albedo = 0.75;
    r.ground_temperature = 270.0;
    r.canopy_temperature_previous = 268.0;
    r.balance_shortwave = r.shortwave;
  }
  return cells;
}

void BM_CanopySnowStep(benchmark::State& state) {
  const std::vector<CanopySnow> cells = Cells();
  std::vector<CanopySnow> work = cells;
  double sum = 0.0;
  for (auto _ : state) {
    // Each iteration starts from the same untouched records, so no state builds up between
    // iterations. The copy is inside the timed loop and counts in the result.
    work = cells;
    for (CanopySnow& r : work) sum += r.Step();
    // Keeps the summed results observable, so that the compiler cannot drop the calls.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(cells.size()));
}
BENCHMARK(BM_CanopySnowStep);

void BM_CanopyEnergyBalanceSolve(benchmark::State& state) {
  std::vector<CanopySnow> cells = Cells();
  // The balance is solved on records that have been through the snow step; this step runs once,
  // before timing starts.
  for (CanopySnow& r : cells) r.Step();
  std::vector<CanopySnow> work = cells;
  double sum = 0.0;
  for (auto _ : state) {
    work = cells;
    for (CanopySnow& r : work) sum += CanopyEnergyBalance::Solve(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(cells.size()));
}
BENCHMARK(BM_CanopyEnergyBalanceSolve);

}  // namespace
