// The water of one groundwater cell over a sub-step: the volumes it exchanges
// with its four neighbours and the layers above and below, the storage change
// that they do not explain (the cell balance), and the upwind mixing of a
// tracer carried by those volumes. Pure functions on row-pointer arrays
// (rows 1..nrows, columns 1..ncols); gwflowclass owns the loops.
//
// Units: heads, elevations and thicknesses [m], transmissivities [m2/s],
// fluxes and leakage [m/s], volumes [m3], time steps [s], balances [mm].
#pragma once

#include "lateral/gwflow_kernels.h"

namespace torva::gw {

struct BalanceLayer {
  LayerGrid grid;                // zone codes, cell sizes, glacier fraction
  Rows h = nullptr;              // heads at the end of the sub-step
  Rows h0 = nullptr;             // heads at its start
  Rows tx = nullptr;             // east-face transmissivity
  Rows ty = nullptr;             // south-face transmissivity
  Rows qx = nullptr;             // Darcy flux towards the east (no-data: no face)
  Rows qy = nullptr;             // Darcy flux towards the south
  Rows top = nullptr;            // upper limit U of the layer
  Rows thickness = nullptr;      // b
  Rows storage = nullptr;        // storage coefficient of this layer [-]
  Rows storage_top = nullptr;    // storage coefficient of layer 1 [-]
  Rows leakage_above = nullptr;  // L_{k-1}; null in layer 1 or where no leakage moved
  Rows leakage_below = nullptr;  // L_k; null in the last layer or where no leakage moved
  double dt = 0.0;               // [s]
  // The storage coefficient of the storage change: true where the solver
  // takes that of layer 1 for a cell whose start head lies below the top of
  // the layer (both solvers), false where it always takes the layer's own
  // (no solver: the heads do not move).
  bool unconfined_storage_of_top_layer = true;
};

// Volumes a cell receives over the sub-step, positive into the cell [m3];
// a face without a neighbour (outside the grid, no zone value, or no-data
// flux) carries none.
struct CellExchange {
  double east = 0.0;
  double south = 0.0;
  double west = 0.0;
  double north = 0.0;
  double above = 0.0;
  double below = 0.0;
  bool has_east = false;
  bool has_south = false;
  bool has_west = false;
  bool has_north = false;
  double Sum() const { return east + south + west + north + above + below; }
};

struct CellWater {
  double stored = 0.0;  // V: mobile water at the start of the sub-step [m3]
  CellExchange in;
  double water = 0.0;    // W = V + the exchanges [m3]
  double balance = 0.0;  // storage change the exchanges do not explain [mm]
};

// The water of model cell (r, c) whose glacier fraction is below 1.
CellWater CellBalance(const BalanceLayer& layer, int r, int c);

// A tracer's stored values in this layer and in the layers above and below
// (null where there is none).
struct TracerLayerValues {
  Rows c = nullptr;
  Rows above = nullptr;
  Rows below = nullptr;
};

// The tracer that the exchanges of `water` bring into (r, c): every
// exchanged volume times the value upwind of its face [m3 x value].
double UpwindExchange(const BalanceLayer& layer, const CellWater& water, const TracerLayerValues& t,
                      int r, int c);

// The tracer value of (r, c) after the exchanges of `water`: its mass c·V
// plus UpwindExchange, divided by W; 0 when no water is left.
double UpwindValue(const BalanceLayer& layer, const CellWater& water, const TracerLayerValues& t,
                   int r, int c);

}  // namespace torva::gw
