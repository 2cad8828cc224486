// The numerics of one Picard pass of the Richards equation on the soil column
// of a cell: hydraulic heads, layer fluxes with their limiter, the balance
// correction and the iteration error. The functions keep no state; the solver
// owns the work vectors and calls them once per pass in this order.
//
// Each operation handles the layers from top + 1 down to a last layer of its
// own: a scan starts at max(start, et_layer) and moves down over layers that
// exchange water with a river, then adds a margin (see ActiveLast).
#pragma once

#include "unsatzon/column_context.h"
#include "unsatzon/column_vectors.h"

namespace torva {

// The flux between a layer and the one below [m/s], positive upward.
double DarcyFlux(double k, double h_upper, double h_lower, double dz_upper, double dz_lower);

enum class ActiveRange { kHeads, kFluxes, kBalance, kError };
// The last layer an operation handles for groundwater layer g and the
// deepest evapotranspiration layer.
int ActiveLast(ActiveRange range, const ColumnVectors& v, int g, int et_layer);

// Sets suction_old (iteration 0 only) and the hydraulic heads of the active
// layers; returns the time-centred suction of the last of them [m].
double HydraulicHeads(int top, int iteration, int et_layer, const ColumnSoil& soil,
                      const ColumnCell& cell, ColumnVectors& v);

struct LayerFluxInputs {
  double surface_flux = 0.0;  // q_s, positive downward [m/s]
  double dt = 0.0;            // solver step [s]
  int et_layer = 1;
  int top = 0;  // the column's top index
};
// What LayerFluxes finds besides the vectors [m/s]: the drain flux of the
// drain layer (set when that layer is among the active ones, else left as it
// was) and the cell's totals of the river exchange (refreshed when
// groundwater flow runs, else left as they were).
struct LayerFluxTotals {
  double drainage = 0.0;
  double river_inflow = 0.0;
  double river_outflow = 0.0;
};
// Sets q_down[top] = -q_s, q_down and interflow of the active boundaries and
// layers (with the river exchange first when groundwater flow runs).
void LayerFluxes(const LayerFluxInputs& in, const ColumnSoil& soil, const ColumnSettings& settings,
                 const ColumnCell& cell, ColumnVectors& v, LayerFluxTotals& totals);

// The limited flux across boundary j; may lower interflow_layer[j].
// `trials` (when given) receives the number of trials of the bisection whose
// result this is (51 also when the heads stay reversed down to the last
// trial's flux, which is then found without the trials between).
double LimitLayerFlux(int j, double dt, const ColumnSoil& soil, ColumnVectors& v,
                      int* trials = nullptr);

struct BalanceInputs {
  int top = 0;
  int max_passes = 10;
  int et_layer = 1;
  double dt = 0.0;
};
// Rewrites the fluxes so that every active layer stays between theta_res
// and theta_sat; returns the number of walks made. The direct form takes any
// column; the copying form works on local copies and needs fewer than 200
// layers and no snow layers.
int CorrectLayerBalance(const BalanceInputs& in, const ColumnSoil& soil,
                        const ColumnSettings& settings, const ColumnCell& cell, ColumnVectors& v,
                        double& river_inflow_total, double& river_outflow_total);
int CorrectLayerBalanceCopied(const BalanceInputs& in, const ColumnSoil& soil,
                              const ColumnSettings& settings, const ColumnCell& cell,
                              ColumnVectors& v, double& river_inflow_total,
                              double& river_outflow_total);
inline constexpr int kCopiedBalanceLayers = 200;

// Sets theta and theta_iter of the active layers from the fluxes; returns
// the largest change of water content (0 for an empty range). `counter` is
// the number of passes in the running mean from the fourth pass on.
double IterationError(int top, int iteration, int et_layer, double dt, const ColumnCell& cell,
                      ColumnVectors& v, int& counter);

}  // namespace torva
