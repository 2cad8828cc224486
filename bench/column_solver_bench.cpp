// One sub-step of the column solver on 200 x 200 cells of L = 20 or 18 van
// Genuchten layers (0.1 m each, the lowest three saturated) over an hourly
// wetting and drying series: the work SolveColumns does per cell (surface
// water, evapotranspiration of two vegetation layers, baseflow, the Richards
// iteration, the new water table, the outputs), without the grid loading.
// Each benchmark iteration is one hour of the series for every cell, in one
// OpenMP loop over rows with one set of work vectors per thread. Arguments:
// threads, L. Reported: cell-sub-steps per second, in total and per thread.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "tables/soil_table.h"
#include "unsatzon/column_solver.h"

namespace torva {
namespace {

constexpr int kSide = 200;

SoilEntry Loam(int layers) {
  SoilEntry e;
  std::ostringstream console;
  DiagStream diag(console);
  e.ParseBlock(diag,
               "1 loam {method = MultipleHorizons; layers = " + std::to_string(layers) +
                   "; ksat = 5e-06; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.6; "
                   "thickness = 0.1;}",
               "MultipleHorizons");
  e.EvapMaxDepth = 0.2;
  return e;
}

// Rain [mm/h] of a 48-hour cycle: showers, a storm, then two dry days'
// worth of drying.
double Rain(long hour) {
  static const double rain[] = {0, 0, 0.5, 2, 6, 1, 0, 12, 20, 4, 0.5, 0};
  const long h = hour % 48;
  return h < 12 ? rain[h] : 0.0;
}

struct Cells {
  Cells(const SoilEntry& entry, int layers) {
    soil.soil = &entry;
    settings.cell_size = 100.0;
    const auto n = static_cast<std::size_t>(kSide * kSide);
    const auto l = static_cast<std::size_t>(layers);
    theta.assign(n * l, 0.0);
    state.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      for (int j = 0; j < layers; ++j)
        theta[k * l + static_cast<std::size_t>(j)] =
            j >= layers - 3 ? 0.449 : 0.2 + 0.005 * j + 0.01 * static_cast<double>(k % 7);
      state[k].groundwater_level = layers - 2;
      state[k].groundwater_distance = -1.75;
    }
  }
  ColumnSoil soil;
  ColumnSettings settings;
  std::vector<double> theta;
  std::vector<CellState> state;
};

void BM_ColumnSolverSubStep(benchmark::State& bench) {
  const int threads = static_cast<int>(bench.range(0));
  const int layers = static_cast<int>(bench.range(1));
  const SoilEntry entry = Loam(layers);
  Cells cells(entry, layers);
  SolverControl control;
  control.sub_step_seconds = 3600.0;
  control.max_iterations = 100;
  BaseflowSource source;
  source.max_baseflow = 0.05;
  source.recession = 1.0;
  long hour = 0;
  for (auto _ : bench) {
    const double rain = Rain(hour);
    const double dry = rain > 0.0 ? 0.02 : 0.15;
#pragma omp parallel num_threads(threads)
    {
      ColumnVectors v(layers, 0, false);
      v.geodetic_heads[0] = 100.0;
      for (int j = 1; j <= layers; ++j) {
        v.layer_thickness[j] = entry.thickness[static_cast<std::size_t>(j)];
        v.theta_sat[j] = entry.theta_sat[static_cast<std::size_t>(j)];
        v.theta_res[j] = entry.theta_res[static_cast<std::size_t>(j)];
        v.geodetic_heads[j] = v.geodetic_heads[j - 1] - v.layer_thickness[j];
      }
      CellInputs in;
      in.vegetation.resize(3);
      for (int i = 1; i <= 2; ++i) {
        VegetationInput& layer = in.vegetation[static_cast<std::size_t>(i)];
        layer.present = true;
        layer.root = {0.5, 3.0, 0.9, 0.5};
        layer.coverage = i == 1 ? 0.7 : 0.3;
        layer.root_depth = i == 1 ? 0.6 : 0.3;
        layer.pot_transpiration = 2.0 * dry;
      }
      in.water_input = rain;
      in.pot_evaporation = dry;
      CellOutputs out;
      ColumnCell cell;
      cell.channel_density = 0.5;
      cell.tangens_beta = 0.1;
#pragma omp for schedule(dynamic, 1)
      for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
          const auto k = static_cast<std::size_t>(r * kSide + c);
          double* theta = &cells.theta[k * static_cast<std::size_t>(layers)];
          for (int j = 1; j <= layers; ++j) v.theta[j] = theta[j - 1];
          CellState& state = cells.state[k];
          cell.groundwater_layer = static_cast<int>(state.groundwater_level);
          cell.groundwater_distance = state.groundwater_distance;
          SolveCellSubStep({control, source, in, cells.soil, cells.settings}, {cell, state, v}, out,
                           nullptr);
          for (int j = 1; j <= layers; ++j) theta[j - 1] = v.theta[j];
        }
      }
    }
    ++hour;
  }
  const double per_iteration = static_cast<double>(kSide) * kSide;
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * per_iteration));
  bench.counters["per_thread"] =
      benchmark::Counter(static_cast<double>(bench.iterations()) * per_iteration / threads,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColumnSolverSubStep)
    ->Args({1, 20})
    ->Args({8, 20})
    ->Args({1, 18})
    ->Args({8, 18})
    ->Iterations(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva
