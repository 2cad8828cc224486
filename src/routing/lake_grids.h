// The grids a lake works on, linked by the routing model on process 0,
// where every one of them holds all rows: the lake codes and the maximal
// ponding storage (gathered whole from all processes), the zone grid and the
// terrain, the ponding storage that holds the lake water, and the step's
// evaporation, groundwater exchange and water input of the cells (with the
// soil model of torvavzo: the water its columns exchanged with the ponds and
// the water evaporated from them), and per tracer the surface value of the
// soil model's tracer stack on the lake cells.
#pragma once

#include <vector>

#include "grids/grid_geometry.h"
#include "routing/routing_description.h"

namespace torva {

class Matrix2;

struct LakeGrids {
  const Matrix2* codes = nullptr;                     // "lake_codes"
  const Matrix2* max_ponding = nullptr;               // "max_ponding_storage" [mm]
  const Matrix2* zones = nullptr;                     // zone code per cell
  const Matrix2* terrain = nullptr;                   // DEM [m a.s.l.]
  Matrix2* ponding = nullptr;                         // "ponding_storage" [mm]
  const Matrix2* evaporation = nullptr;               // "real_transpiration0" [mm]
  const Matrix2* q_down = nullptr;                    // "q_downext"; optional
  const Matrix2* baseflow = nullptr;                  // "baseflow"; optional
  const Matrix2* water_input = nullptr;               // "PrecOnLakes" [mm]
  const Matrix2* soil_exchange = nullptr;             // "lake_soil_exchange" [mm]; optional
  const Matrix2* pond_evaporation = nullptr;          // "lake_pond_evaporation" [mm]; with it
  const std::vector<ColumnRange>* columns = nullptr;  // valid columns of rows 0..nrows
  // Per tracer 1..n ([0] unused): level 0 of "concstor_tracer_<k>_unsatzon_model"
  // on the lake cells: the concentration of the pond water, or for a tracer
  // that does not evaporate its amount (concentration x mm of the pond).
  std::vector<Matrix2*> tracers{nullptr};
  std::vector<char> tracer_amounts{0};
  ZoneCodes zone_codes;
  int nrows = 0;
  int ncols = 0;
  double cellsize = 0.0;  // [m]
  double nodata = -9999.0;
};

// First and last row and column of a lake's cells.
struct LakeWindow {
  int first_row = 0;
  int last_row = -1;
  int first_col = 0;
  int last_col = -1;
};

}  // namespace torva
