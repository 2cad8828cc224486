// The soil model's own grids and stacks: rows, initial values and their
// grid-table entries, in the order of registration.
#include <cmath>

#include "grids/grid_names.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "unsatzon/soil_column.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Slope angles are given in degrees.
constexpr double kPi = 3.141592653;
// Irrigation method whose wet limit is the land use's dry reduction head.
constexpr int kIrrigationByRatio = 4;

GridOutput Internal(std::string_view identifier) { return {std::string(identifier), 0}; }

// The table entry that a grid value names; 0 for no-data or one outside
// entries 1..n.
template <typename Entry>
const Entry* TableEntry(const std::vector<Entry>* table, double value, double nodata) {
  if (table == nullptr || value == nodata) return nullptr;
  const long i = std::lround(value);
  if (i < 1 || static_cast<std::size_t>(i) >= table->size()) return nullptr;
  return &(*table)[static_cast<std::size_t>(i)];
}

}  // namespace

RowRange unsatzonmodellklasse::own_rows() const {
  return {geometry().first_row, geometry().last_row};
}

RowRange unsatzonmodellklasse::all_rows_on_zero(RowRange others) const {
  return rank() == 0 ? RowRange{1, geometry().nrows} : others;
}

Matrix2& unsatzonmodellklasse::NewGrid(Matrix2& grid, RowRange rows, Fill fill) {
  const GridGeometry& g = geometry();
  grid = matrix(rows.first, rows.last, 1, g.ncols, g.nrows);
  const CellDomain& domain = cells();
  const double model_value = fill == Fill::kOneInModel ? 1.0 : 0.0;
  for (int r = rows.first; r <= rows.last; ++r) {
    const bool own_row = r >= g.first_row && r <= g.last_row;
    const CellDomain::Row row = domain.row(r);
    for (int c = 0; c <= g.ncols; ++c) {
      if (fill == Fill::kZeroEverywhere) {
        grid[r][c] = 0.0;
      } else {
        grid[r][c] = own_row && c >= 1 && row.Own(c) ? model_value : g.nodata;
      }
    }
  }
  return grid;
}

void unsatzonmodellklasse::Register(Matrix2* grid, Matrix3* stack, int levels,
                                    std::string_view identifier, const GridOutput& output,
                                    RowRange rows) {
  own_.entries.push_back(RegisterOwnGrid(GridSpec{.file = output.file,
                                                  .data = grid,
                                                  .stack = stack,
                                                  .levels = levels,
                                                  .identifier = identifier,
                                                  .write_code = output.write_code,
                                                  .rows = rows}));
}

void unsatzonmodellklasse::NewRegisteredGrid(Matrix2& grid, RowRange rows, Fill fill,
                                             std::string_view identifier,
                                             const GridOutput& output) {
  NewGrid(grid, rows, fill);
  Register(&grid, nullptr, 1, identifier, output, rows);
}

// A stack of fluxes across the layer bottoms: 0 in levels 0..L of model
// cells, no-data in every level of the others (the written stack is then
// the same on any process count).
void unsatzonmodellklasse::NewFluxStack(Matrix3& stack) {
  const GridGeometry& g = geometry();
  const RowRange own = own_rows();
  const int levels = soil_layers_;
  stack = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
  const CellDomain& domain = cells();
  for (int r = own.first; r <= own.last; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = 1; c <= g.ncols; ++c)
      for (int l = 0; l <= levels; ++l) stack[r][c][l] = row.Own(c) ? 0.0 : g.nodata;
  }
}

void unsatzonmodellklasse::KeepLayerFluxes(bool sampled_by_level) {
  UnsatzonOwnGrids& o = own_;
  if (IsActive() == 0 || layer_fluxes_chosen_) return;
  layer_fluxes_chosen_ = true;
  if (!o.q_down.empty()) return;
  // A dump shows the fluxes a column starts with. With re-infiltration
  // along the links a chain cell's fluxes come back from the process that
  // computes its chain: the layer file of a control point on a chain reads
  // them there. Every process knows every chain, so all choose alike.
  const UnsatzonSection& sec = section_values_;
  bool chain_point = false;
  if (sec.HasControlPoint() && sec.reinfiltration > 1 && river_chains_.chains() != nullptr)
    for (const RiverLink& chain : *river_chains_.chains())
      for (const RiverCell& cell : chain.GetCells())
        chain_point |= cell.row == sec.control_row && cell.col == sec.control_col;
  if (sampled_by_level || dump_.options.dump_mode || chain_point) {
    NewFluxStack(o.q_down);
    return;
  }
  // Else only the control point's column is kept, as the stack would hold it.
  if (settings_.spin_up == 0 && OwnsControlPoint()) {
    const CellDomain::Row row = cells().row(sec.control_row);
    o.control_q_down.assign(static_cast<std::size_t>(soil_layers_) + 1,
                            row.Own(sec.control_col) ? 0.0 : geometry().nodata);
  }
}

bool unsatzonmodellklasse::OwnEntryWrites(const Matrix2* grid) const {
  for (const GridRegistration& entry : own_.entries)
    if (grid_table()[entry.index()].data == grid) return grid_table()[entry.index()].writes();
  return false;
}

void unsatzonmodellklasse::RegisterRemainingGrids() {
  const GridGeometry& g = geometry();
  const auto& names = section_values_.grids;
  const RowRange own = own_rows();
  const int levels = soil_layers_;
  UnsatzonOwnGrids& o = own_;

  // Fluxes across the layer bottoms. The layer fluxes are registered with
  // their stack, which is made at once only for a write code; the other
  // readers of the whole stack are known at the end of the set-up
  // (KeepLayerFluxes).
  const auto flux_stack = [&](Matrix3& stack, Matrix2& companion, std::string_view id,
                              const GridOutput& output, bool made) {
    if (made) NewFluxStack(stack);
    NewGrid(companion, own, Fill::kZeroInModel);
    Register(&companion, &stack, levels, id, output, own);
  };
  const GridOutput& q_down_output = names[kStackQunten];
  flux_stack(o.q_down, o.q_down_grid, kQDownId, q_down_output, q_down_output.write_code != 0);
  if (heat_.active()) flux_stack(o.soil_se, o.se_grid, "Soil_SE_Stack", heat_.se_stack, true);

  // Level 0 of the fluxes over every row on process 0, where the lakes
  // gather their cells. A single process that holds every row has that in
  // the companion grid of the fluxes already.
  const RowRange ext_rows = all_rows_on_zero(own);
  if (size() == 1 && ext_rows.first == own.first && ext_rows.last == own.last) {
    Register(&o.q_down_grid, nullptr, levels, kQDownExtId, Internal(kQDownExtId), own);
  } else {
    NewGrid(o.q_down_ext, ext_rows, Fill::kZeroInModel);
    Register(&o.q_down_ext, nullptr, levels, kQDownExtId, Internal(kQDownExtId), ext_rows);
  }

  NewRegisteredGrid(o.sb1, own, Fill::kZeroInModel, kRootZoneThetaId, names[kGridSb05]);
  NewRegisteredGrid(o.mean_theta_root, own, Fill::kZeroInModel, kMeanThetaRootZoneId,
                    Internal(kMeanThetaRootZoneId));
  const bool irrigation = settings_.irrigation_table != nullptr;
  if (irrigation) {
    NewRegisteredGrid(o.irrigation_amounts, own, Fill::kZeroInModel, kIrrigationAmountsId,
                      names[kGridIrrig]);
    NewRegisteredGrid(o.max_pumping, own, Fill::kZeroInModel, kMaxPumpingId,
                      Internal(kMaxPumpingId));
    NewRegisteredGrid(o.sb_low, own, Fill::kZeroInModel, kIrrigationThetaLowId,
                      Internal(kIrrigationThetaLowId));
    NewRegisteredGrid(o.sb_high, own, Fill::kZeroInModel, kIrrigationThetaHighId,
                      Internal(kIrrigationThetaHighId));
    if (links_.etr2etp == nullptr) {
      NewRegisteredGrid(o.etr2etp, own, Fill::kOneInModel, kEtr2EtpId, {"", 0});
      links_.etr2etp = &o.etr2etp;
    }
    FillIrrigationGrids();
  }
  // The coupling reads the delivered table whole on process 0 and sends
  // every other process its rows with the halo.
  NewRegisteredGrid(o.gw_table_extern, all_rows_on_zero(halo_rows_), Fill::kZeroEverywhere,
                    kGroundwaterTableExternId, Internal(kGroundwaterTableExternId));
  NewRegisteredGrid(o.balance, own, Fill::kZeroEverywhere, "Balance", Internal("Balance"));

  NewGrid(o.tangens_beta, own, Fill::kZeroInModel);
  for (int r = own.first; r <= own.last; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (o.tangens_beta[r][c] != g.nodata)
        o.tangens_beta[r][c] = (*links_.slope_angle)[r][c] * kPi / 180.0;
  Register(&o.tangens_beta, nullptr, 1, "tangens_beta", Internal("tangens_beta"), own);

  NewRegisteredGrid(o.sb2, own, Fill::kZeroInModel, "SB_2_grid", names[kGridSb1]);
  NewRegisteredGrid(o.macropore_infiltration, own, Fill::kZeroInModel, kMacroporeInfiltrationId,
                    names[kGridMacropore]);
  if (section_values_.method == ColumnSolver::kDynamicStep)
    NewRegisteredGrid(o.substeps, own, Fill::kZeroInModel, "number_of_substeps",
                      section_values_.substeps_grid);
  NewRegisteredGrid(o.root, own, Fill::kZeroInModel, "ROOTgrid", names[kGridWurz]);
  NewRegisteredGrid(o.groundwater_recharge, own, Fill::kZeroInModel, kGroundwaterRechargeId,
                    names[kGridGwn]);
  NewRegisteredGrid(o.capillary_uprise, own, Fill::kZeroInModel, kCapillaryRiseId,
                    names[kGridUprise]);
  NewRegisteredGrid(o.percolation, own, Fill::kZeroInModel, kPercolationId, names[kGridPercol]);
  NewRegisteredGrid(o.directflow, own, Fill::kZeroInModel, kDirectflowId, names[kGridQd]);
  NewRegisteredGrid(o.interflow, own, Fill::kZeroInModel, kInterflowId, names[kGridQi]);
  NewRegisteredGrid(o.infiltration_excess, own, Fill::kZeroInModel, kInfiltrationExcessId,
                    names[kGridInfex]);
  NewRegisteredGrid(o.total_infiltration, own, Fill::kZeroInModel, kTotalInfiltrationId,
                    Internal(kTotalInfiltrationId));
  NewRegisteredGrid(o.infiltration_saturation, own, Fill::kZeroInModel, kInfiltrationSaturationId,
                    names[kGridSaturation]);

  if (heat_.active()) {
    const RowRange halo = halo_rows_;
    if (links_.gw_kx != nullptr && links_.gw_ky != nullptr) {
      // The profile depth of every model cell.
      NewGrid(o.frozen_soil_in_gw, halo, Fill::kZeroInModel);
      for (int r = std::max(halo.first, own.first); r <= std::min(halo.last, own.last); ++r)
        for (int c = 1; c <= g.ncols; ++c)
          if (o.frozen_soil_in_gw[r][c] != g.nodata)
            o.frozen_soil_in_gw[r][c] = o.geodetic_heads[r][c][0] - o.geodetic_heads[r][c][levels];
      Register(&o.frozen_soil_in_gw, nullptr, 1, kFrozenSoilInGroundwaterId,
               Internal(kFrozenSoilInGroundwaterId), halo);
    }
    NewRegisteredGrid(o.thaw_depth, halo, Fill::kZeroInModel, kHeatModelThawDepthId,
                      heat_.thaw_depth_grid);
  }
  if (section_values_.drainage == 1) {
    NewRegisteredGrid(o.drainage_flow, own, Fill::kZeroInModel, kDrainageFlowId,
                      names[kGridQdrain]);
    SetDrainageLevels();
  }
  // The sums of the sub-steps serve only the outputs of their grids
  // (StepSumGrids): a grid that writes nothing gets none. The river
  // exchange makes its own.
  for (const auto& [grid, sum] : StepSumPairs())
    if (!grid->empty() && OwnEntryWrites(grid)) NewGrid(*sum, own, Fill::kZeroInModel);
}

// With an irrigation table: the mean water content of the root zone, its
// suction, and the water contents at which irrigation starts and ends.
void unsatzonmodellklasse::FillIrrigationGrids() {
  const GridGeometry& g = geometry();
  const auto* irrigation = settings_.irrigation_table.get();
  const auto* landuse = settings_.landuse_table.get();
  UnsatzonOwnGrids& o = own_;
  const int levels = soil_layers_;
  ForEachOwnCell(cells(), [&](int r, int c) {
    const SoilEntry& soil = CellSoil(r, c);
    const std::vector<double> h = CellElevations(r, c);
    std::vector<double> theta(static_cast<std::size_t>(levels) + 1);
    for (int l = 0; l <= levels; ++l) theta[static_cast<std::size_t>(l)] = o.theta[r][c][l];
    const double mean = soil_column::RootZoneMeanContent(h, theta, (*links_.root_depth[1])[r][c]);
    o.sb1[r][c] = mean;
    o.mean_theta_root[r][c] = soil.SuctionFromWaterContent(1, mean);
    const IrrigationEntry* entry =
        TableEntry(irrigation, (*links_.irrigation_codes)[r][c], g.nodata);
    if (entry == nullptr) {
      o.sb_low[r][c] = g.nodata;
      o.sb_high[r][c] = g.nodata;
      return;
    }
    const int layer = soil_column::TableLayer(soil, 2);
    o.sb_low[r][c] = soil.SaturationFromSuction(layer, entry->psi_dry);
    double wet = entry->psi_wet;
    if (entry->method == kIrrigationByRatio) {
      const LanduseEntry* use = TableEntry(landuse, (*links_.landuse[1])[r][c], g.nodata);
      if (use != nullptr) wet = use->GetHReduDry();
    }
    o.sb_high[r][c] = soil.SaturationFromSuction(layer, wet);
  });
}

}  // namespace torva
