// One Picard pass of the Richards column (heads, layer fluxes with the
// limiter, the copied balance correction, the iteration error) on a column
// of L van Genuchten layers that is active down to its bottom.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "tables/soil_table.h"
#include "unsatzon/column_context.h"
#include "unsatzon/column_vectors.h"
#include "unsatzon/richards_column.h"

namespace torva {
namespace {

// Times ten chained solver passes on one synthetic column. Loam builds the soil by parsing a text
// entry, and the benchmark fills the cell and the ColumnVectors to match it. The steps of a pass
// hand their results on through those same vectors, so their order matters.
SoilEntry Loam(int layers) {
  SoilEntry e;
  std::ostringstream console;
  DiagStream diag(console);
  e.ParseBlock(diag,
               "1 loam {method = MultipleHorizons; layers = " + std::to_string(layers) +
                   "; ksat = 2e-06; theta_sat = 0.45; theta_res = 0.05; alpha = 2; Par_n = 1.5; "
                   "thickness = 0.1;}",
               "MultipleHorizons");
  return e;
}

void BM_RichardsPass(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  const SoilEntry soil_entry = Loam(layers);
  ColumnSoil soil;
  soil.soil = &soil_entry;
  ColumnSettings settings;
  settings.cell_size = 100.0;
  ColumnCell cell;
  cell.groundwater_layer = layers;
  // Puts the groundwater half a layer above the column's bottom: 10 layers give -0.95, with the
  // bottom at -1.0.
  cell.groundwater_distance = -0.1 * layers + 0.05;
  cell.channel_density = 0.01;
  cell.tangens_beta = 0.2;
  ColumnVectors v(layers, 0, false);
  v.geodetic_heads[0] = 100.0;
  for (int j = 1; j <= layers; ++j) {
    // Same thickness and water contents as in Loam's text; change both together.
    v.layer_thickness[j] = 0.1;
    v.theta_sat[j] = 0.45;
    v.theta_res[j] = 0.05;
    v.geodetic_heads[j] = v.geodetic_heads[j - 1] - 0.1;
  }
  const double dt = 600.0;
  int counter = 0;
  LayerFluxTotals totals;
  for (auto _ : state) {
    for (int j = 1; j <= layers; ++j) {
      // Every iteration starts again from the same water contents: with 10 layers they rise from
      // 0.22 to 0.40, between theta_res and theta_sat.
      v.theta[j] = v.theta_old[j] = v.theta_iter[j] = 0.2 + 0.2 * j / layers;
    }
    for (int pass = 0; pass < 10; ++pass) {
      HydraulicHeads(0, pass, 1, soil, cell, v);
      LayerFluxes(LayerFluxInputs{1e-6, dt, 1}, soil, settings, cell, v, totals);
      CorrectLayerBalanceCopied(BalanceInputs{0, 10, 1, dt}, soil, settings, cell, v,
                                totals.river_inflow, totals.river_outflow);
      benchmark::DoNotOptimize(IterationError(0, pass, 1, dt, cell, v, counter));
    }
  }
  // One item is one pass over the whole column, not one layer.
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_RichardsPass)->Arg(10)->Arg(30);

}  // namespace
}  // namespace torva
