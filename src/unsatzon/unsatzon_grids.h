// The grids of the soil model: those it links from other modules and its
// own grids and stacks with their grid-table entries, the per-zone glacier
// records and the water contents at model start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/base/zonal_statistic.h"
#include "core/matrix.h"
#include "grids/grid_table.h"

namespace torva {

// Grids of other modules; null when absent.
struct UnsatzonLinks {
  // Per vegetation layer 1..v (element 0 unused).
  std::vector<const Matrix2*> landuse, root_depth, vegetation_cover, leaf_area_index,
      canopy_resistance, interception_resistance, roughness;
  // Per vegetation layer 0..v; the column solver adds to the real ones.
  std::vector<const Matrix2*> pot_transpiration;
  std::vector<Matrix2*> real_transpiration;
  const Matrix2* evaporation_resistance = nullptr;
  const Matrix2* albedo = nullptr;
  const Matrix2* pot_evaporation = nullptr;
  Matrix2* real_evaporation = nullptr;
  Matrix2* slope_angle = nullptr;
  const Matrix2* soil_types = nullptr;
  Matrix2* gw_storage_coeff = nullptr;  // the column solver sets it
  const Matrix2* gw_kx = nullptr;
  const Matrix2* gw_ky = nullptr;
  Matrix2* max_ponding_storage = nullptr;  // [mm] once converted
  const Matrix2* drainage_depth = nullptr;
  const Matrix2* drainage_distance = nullptr;
  const Matrix2* clay_depth = nullptr;
  const Matrix2* snow_solid = nullptr;
  const Matrix2* flow_times = nullptr;
  const Matrix2* temperature = nullptr;
  Matrix2* lower_temperature = nullptr;  // linked or own
  const Matrix2* lower_heat_flux = nullptr;
  int lower_boundary_is_flux = 0;
  const Matrix2* irrigation_codes = nullptr;
  Matrix2* etr2etp = nullptr;  // linked or own
  const Matrix2* silting_up = nullptr;
  int silting_up_flag = 0;  // 0 "DirectRunoffSiltingUp", 1 "SurfStorSiltingUp"
  // The surface storage the sealing joined to its water input in the step,
  // which the soil under layered snow takes besides the snow's water.
  const Matrix2* silting_up_storage_added = nullptr;
  const Matrix2* colmation_frozen = nullptr;
  const Matrix2* colmation_unfrozen = nullptr;
  Matrix2* colmation = nullptr;
  const Matrix2* glacier = nullptr;  // "GlacierizedCells" or "ice_firn"
  const Matrix2* glacier_old = nullptr;
  const Matrix2* lake_codes = nullptr;
};

// The layered snow: the snow model's grids the columns read and write
// (null when the snow model has none) and the snow stacks, levels 0..S with
// level S on the soil surface and level 1 the top-most possible layer.
struct UnsatzonSnowGrids {
  Matrix2 *surftemp = nullptr, *surftemp_glacier = nullptr, *energy_balance = nullptr,
          *energy_balance_glacier = nullptr, *rain_fraction = nullptr, *solid_storage = nullptr,
          *liquid_storage = nullptr, *total_storage = nullptr, *melt = nullptr;
  int layers = 0;  // S
  Matrix3 theta, geodetic, heads, solid, liquid, thickness, density, temperature, q_down;
  Matrix2 theta_grid, geodetic_grid, heads_grid, solid_grid, liquid_grid, thickness_grid,
      density_grid, temperature_grid, q_down_grid;
  Matrix2 upper_index;  // index of the top snow layer; S + 1: no snow
  // The liquid water the snow model put into level 0 in this step [mm]: the
  // water input of the columns over the sub-steps.
  Matrix2 release;
};

// The model's own grids and stacks; each is registered under its internal
// name. Members destroyed last-in-first-out: the entries go before the data.
struct UnsatzonOwnGrids {
  Matrix2 groundwater_distance, ponding_storage, lower_temperature, baseflow, groundwater_level,
      theta_in_gwlevel, q_down_grid, q_down_ext, se_grid, sb1, mean_theta_root, irrigation_amounts,
      max_pumping, sb_low, sb_high, etr2etp, gw_table_extern, balance, tangens_beta, sb2,
      macropore_infiltration, substeps, root, groundwater_recharge, capillary_uprise, percolation,
      directflow, interflow, infiltration_excess, total_infiltration, infiltration_saturation,
      frozen_soil_in_gw, thaw_depth, drainage_flow, drainage_level;
  // The water fluxes summed over the sub-steps of the model step: what
  // their grid outputs write [mm per step].
  Matrix2 directflow_step, interflow_step, groundwater_recharge_step, capillary_uprise_step,
      percolation_step, macropore_infiltration_step, infiltration_excess_step,
      total_infiltration_step, drainage_flow_step;
  // With lakes, per lake cell and model step: the water the column exchanged
  // with the pond, which the lake books as its ground exchange, and the water
  // evaporated from the pond, its evaporation [mm].
  Matrix2 lake_exchange, lake_evaporation, lake_water_input;
  // Companion grids of the stacks.
  Matrix2 geodetic_grid, theta_grid, heads_grid, temperature_grid;
  Matrix3 geodetic_heads, theta, hydraulic_heads, temperature, q_down, soil_se;
  // Without the stack of the layer heights (empty `geodetic_heads`): each
  // cell's surface and soil entry as the set-up took them, no-data where
  // the stack would hold no-data (LayerHeights).
  Matrix2 height_surface, height_soil;
  // Without the stack of the layer fluxes (empty `q_down`): the control
  // point's fluxes, levels 0..L, for its layer file on its process.
  std::vector<double> control_q_down;
  UnsatzonSnowGrids snow;
  std::vector<GridRegistration> entries;
};

// One record per zone 0..n, the same on every process.
struct GlacierRecord {
  bool glaciated = false;
  double glacier_sum = 0.0;  // sum of the glacier shares
  double free_sum = 0.0;     // sum of the shares free of glacier
};
static_assert(offsetof(GlacierRecord, glacier_sum) == 8 && offsetof(GlacierRecord, free_sum) == 16);

// The start-of-run sums of all processes (process 0) or of this one.
struct StartWaterContents {
  double area_free = 0.0;      // A_1
  double water_free = 0.0;     // W_u [m]
  double area_glacier = 0.0;   // A_2
  double water_glacier = 0.0;  // W_g [m]
};

}  // namespace torva
