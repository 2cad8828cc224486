// The column solver of the soil model: one sub-step of every own cell, in
// one OpenMP loop over rows. Per cell the grids and stacks are loaded into
// the row's work vectors, the column is stepped (column_solver.h), and the
// state and outputs are written back; the control point's records go into
// its detail buffers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "tables/landuse_by_day.h"
#include "tables/landuse_table.h"
#include "unsatzon/cell_heat.h"
#include "unsatzon/cell_snow.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/soil_balance.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The layer that holds depth `depth` below the surface: the first whose
// accumulated thickness reaches it, the bottom layer when none does.
int LayerAtDepth(const SoilEntry& soil, int layers, double depth) {
  double bottom = 0.0;
  for (int j = 1; j <= layers; ++j) {
    bottom += soil.thickness[At(j)];
    if (bottom >= depth) return j;
  }
  return layers;
}

}  // namespace

// Work storage of one thread: the column vectors and the per-cell values
// that keep their room from cell to cell.
struct unsatzonmodellklasse::CellWork {
  CellWork(int layers, int snow_layers, bool heat, int vegetation_layers)
      : v(layers, snow_layers, heat) {
    in.vegetation.resize(At(vegetation_layers) + 1);
    out.real_transpiration.reserve(At(vegetation_layers) + 1);
  }
  ColumnVectors v;
  CellInputs in;
  CellOutputs out;
  DumpSnapshot dump;
  SnowLayerState snow;
};

// Writes the iteration line of a cell and solver step that needed more
// than 100 passes into the model log of process 0; the threads take turns.
class IterationLog : public SolverStepObserver {
 public:
  IterationLog(DiagStream& diag, const ModelDate& date, int rank) : diag_(diag), date_(date) {
    active_ = rank == 0;
  }
  void SetCell(int r, int c) {
    row_ = r;
    col_ = c;
  }
  void AfterSolverStep(const SolverStepReport& report, const ColumnVectors& /*v*/) override {
    if (!active_ || report.passes <= kLoggedPasses) return;
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", 0);
    bool opened = true;
#pragma omp critical(torva_unsatzon_model_log)
    {
      if (std::FILE* log = std::fopen(name, "a+"); log != nullptr) {
        std::fprintf(log, "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n", date_.day,
                     date_.month, date_.hour, row_, col_, report.passes, report.error);
        std::fclose(log);
      } else {
        opened = false;
      }
    }
    if (!opened) Fatal(diag_, kCodeLogFileOpen, std::string("error opening log-file ") + name);
  }

 private:
  static constexpr int kLoggedPasses = 100;
  DiagStream& diag_;
  ModelDate date_;
  bool active_ = false;
  int row_ = 0;
  int col_ = 0;
};

void unsatzonmodellklasse::SolveColumns(const ModelDate& date, int first_row) {
  if (IsActive() == 0) return;
  // The second set-up phase links the water input; a step without it is a
  // fault of the program, not of the input.
  if (water_input_ == nullptr) {
    Fatal(*diag_, kCodeUnexpected,
          "internal error: the soil columns are stepped before their water-input grid is linked");
  }

  const GridGeometry& geo = geometry();
  const int layers = soil_layers_;
  const int veg = vegetation_layers_;
  const int sub_steps = GetSubSteps();
  const UnsatzonSection& sec = section_values_;
  const UnsatzonLinks& l = links_;

  ColumnStep step;
  ColumnSettings& cs = step.settings;
  cs = ColumnNumericsSettings();
  cs.lake_flow_control = lake_method_;
  SolverControl& control = step.control;
  control.dynamic_step = sec.method == ColumnSolver::kDynamicStep;
  control.sub_step_seconds = time_interval() * 60.0 / sub_steps;
  control.min_step = sec.min_dynamic_step;
  control.max_error = heat_.tuning().max_error;
  control.max_iterations = heat_.tuning().max_iterations;
  control.sub_steps = sub_steps;
  BaseflowSource& source = step.source;
  source.from_groundwater = groundwater_flag != 0 || external_groundwater_;
  cs.external_groundwater = external_groundwater_;

  // The row before the own strip is the ghost row while it is mapped: the
  // cells of the chains this process computes, in chain order (their own
  // cells in the strip are then left to it), then the cells it borrows.
  const bool ghost = first_row < geo.first_row && river_chains_.exchange().mapped;
  if (first_row < geo.first_row && !ghost)
    Fatal(*diag_, kCodeUnexpected, "the solver starts above the own strip without a ghost row");
  const int ghost_count = ghost ? river_chains_.exchange().count : 0;
  const int chain_count = ghost ? river_chains_.exchange().chains : 0;
  // The chains are one task (a chain's cells in order); the borrowed cells
  // are tasks of kBorrowedPerTask cells, handed out like rows.
  constexpr int kBorrowedPerTask = 16;
  const int borrowed_tasks = (ghost_count - chain_count + kBorrowedPerTask - 1) / kBorrowedPerTask;
  const int first_task = ghost ? geo.first_row - 1 - borrowed_tasks : geo.first_row;
  const Matrix2* zone_grid = cells().grids().zone;
  const Matrix2* master_grid = cells().grids().master_units;

  const bool control_point = settings_.spin_up == 0 && OwnsControlPoint();
  // The times the lending plan is made from: each own row's, each borrowed
  // cell's (each added to by one thread at a time).
  const bool measured = river_chains_.lending().measuring;
  // Glacier cells take the profile a neighbour had at the start of the
  // sub-step, whatever the threads have stepped since.
  const Matrix3 start_temperatures = GlacierDonorProfiles();

  ParallelRowsWithState(
      first_task, geo.last_row,
      [&] { return CellWork(layers, own_.snow.layers, heat_.active(), veg); },
      [&](int r, CellWork& work) {
        IterationLog log(*diag_, date, rank());
        if (r < geo.first_row) {
          const int task = geo.first_row - 1 - r;
          const int begin = task == 0 ? 0 : chain_count + (task - 1) * kBorrowedPerTask;
          const int end = task == 0 ? chain_count : std::min(ghost_count, begin + kBorrowedPerTask);
          const int g = ghost_row();
          for (int c = begin; c < end; ++c) {
            const bool in_model = (*zone_grid)[g][c] != geo.nodata &&
                                  (master_grid == nullptr || (*master_grid)[g][c] != geo.nodata);
            const double share =
                l.glacier != nullptr ? std::clamp((*l.glacier)[g][c], 0.0, 1.0) : 0.0;
            if (in_model && share >= 1.0) {
              ZeroGlacierCell(g, c);
            } else if (in_model) {
              if (c >= chain_count) {
                const LentCell& origin = river_chains_.lending().origin[At(c - chain_count)];
                log.SetCell(origin.row, origin.col);
              } else {
                log.SetCell(g, c);
              }
              work.dump.date = date;
              if (c >= chain_count && measured) {
                const auto start = std::chrono::steady_clock::now();
                SolveCell(g, c, step, log, work);
                river_chains_.lending().ghost_seconds[At(c - chain_count)] +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
              } else {
                SolveCell(g, c, step, log, work);
              }
            }
            // A ghost cell is its owner's: in the model where it has a zone.
            FollowSurfaceFlux(g, c, (*zone_grid)[g][c] != geo.nodata);
          }
          return;
        }
        const bool timed = SoilBalanceOn() || measured;
        const auto row_start =
            timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        const CellDomain::Row row = cells().row(r);
        for (int c = row.first; c <= row.last; ++c) {
          const bool computed = row.Computed(c) && !river_chains_.SolvedInGhostRow(r, c, geo.ncols);
          const double share =
              l.glacier != nullptr ? std::clamp((*l.glacier)[r][c], 0.0, 1.0) : 0.0;
          bool stepped = false;
          if (computed && share >= 1.0) {
            ZeroGlacierCell(r, c);
            if (heat_.active()) CopyGlacierTemperatures(r, c, start_temperatures);
          } else if (computed) {
            log.SetCell(r, c);
            work.dump.date = date;
            SolveCell(r, c, step, log, work);
            stepped = true;
          }
          if (control_point && r == sec.control_row && c == sec.control_col) {
            AppendControlPointRecords(date, r, c, stepped, work.v, work.out);
            if (stepped) KeepControlFluxes(work.v);
          }
          FollowSurfaceFlux(r, c, row.Own(c));
        }
        if (timed) {
          const double seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - row_start).count();
          if (SoilBalanceOn()) AddSoilRowSeconds(r, seconds);
          if (measured) river_chains_.lending().row_seconds[At(r - geo.first_row)] += seconds;
        }
      });
}

SnowCellStacks unsatzonmodellklasse::SnowStacksOf(int r, int c) {
  UnsatzonSnowGrids& sg = own_.snow;
  const std::size_t n = At(sg.layers) + 1;
  const auto levels = [&](Matrix3& stack) -> std::span<double> {
    if (stack.empty()) return {};
    return {stack[r][c], n};
  };
  SnowCellStacks s{levels(sg.theta),  levels(sg.heads),       levels(sg.geodetic),
                   levels(sg.q_down), levels(sg.temperature), levels(sg.solid),
                   levels(sg.liquid), levels(sg.density),     levels(sg.thickness)};
  s.upper = &sg.upper_index[r][c];
  return s;
}

void unsatzonmodellklasse::ZeroGlacierCell(int r, int c) {
  UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  if (section_values_.drainage == 1) o.drainage_flow[r][c] = 0.0;
  for (Matrix2* grid : l.real_transpiration)
    if (grid != nullptr) (*grid)[r][c] = 0.0;
  (*l.real_evaporation)[r][c] = 0.0;
  for (Matrix2* grid : {&o.infiltration_excess, &o.total_infiltration, &o.directflow, &o.interflow,
                        &o.macropore_infiltration, &o.groundwater_recharge, &o.capillary_uprise,
                        &o.percolation, &o.baseflow})
    (*grid)[r][c] = 0.0;
  if (rivers_.table != nullptr) rivers_.infiltration[r][c] = rivers_.exfiltration[r][c] = 0.0;
  if (section_values_.pond == 1) o.ponding_storage[r][c] = 0.0;
  if (section_values_.method == ColumnSolver::kDynamicStep) o.substeps[r][c] = 0.0;
}

void unsatzonmodellklasse::SolveCell(int r, int c, const ColumnStep& step, SolverStepObserver& log,
                                     CellWork& work) {
  ColumnVectors& v = work.v;
  CellInputs& in = work.in;
  CellOutputs& out = work.out;
  SnowLayerState& snow_state = work.snow;

  ResetCellOutputs(r, c);
  const int zone = ZoneOfCell(r, c);
  const int soil_index = static_cast<int>(std::lround((*links_.soil_types)[r][c]));
  const ColumnSoil soil = ColumnSoilOf(soil_index);
  const SoilEntry& entry = *soil.soil;
  // A dump shows the column's work vectors whole: in dump mode they start
  // each column at 0 instead of holding what the thread's previous column
  // left in the entries this one does not set.
  if (dump_.options.dump_mode) v.Clear();
  LoadColumn(r, c, entry, v);
  const bool heat = heat_.active();
  // The snow layers above the soil; their water replaces the water input.
  // The surface storage that the sealing joined to that input (the water
  // the surface routing left standing) still reaches the soil.
  UnsatzonSnowGrids& sg = own_.snow;
  const bool layered = snow_.active() && sg.layers > 0;
  SnowCellStacks snow_stacks;
  double snow_input = 0.0;
  if (layered) {
    snow_stacks = SnowStacksOf(r, c);
    LoadSnowLayers(*soil.snow, heat, snow_stacks, snow_state, v);
    snow_input = sg.release[r][c];
    if (sg.rain_fraction != nullptr) snow_input += (*sg.rain_fraction)[r][c];
    if (links_.silting_up_storage_added != nullptr)
      snow_input += (*links_.silting_up_storage_added)[r][c];
  }

  ColumnCell cell = ColumnCellOf(r, c, zone, entry);
  CellState state;
  state.groundwater_level = own_.groundwater_level[r][c];
  state.groundwater_distance = own_.groundwater_distance[r][c];
  state.theta_in_gwlevel = own_.theta_in_gwlevel[r][c];
  state.baseflow_flux = own_.baseflow[r][c];
  state.pond = cell.ponding_storage;
  const BaseflowSource source = BaseflowSourceOf(r, c, zone, step.source);
  FillCellInputs(r, c, zone, cell, layered ? snow_input : (*water_input_)[r][c], layered, in);

  CellHeat cell_heat(
      heat ? HeatInputsOf(r, c, soil, step.control, in.snow_solid, layered) : CellHeatInputs{},
      &log);
  if (heat) cell_heat.Initialise(v);
  SnowPercolationParams snow_params;
  snow_params.holding_capacity = snow_.settings().water_holding_capacity;
  snow_params.retention_factor = heat_.retention_factor;
  snow_params.c_water = heat_.c_water;
  snow_params.c_ice = heat_.c_ice_0;
  SolverStepObserver* observer = heat ? static_cast<SolverStepObserver*>(&cell_heat) : &log;
  // The snow layers take part in the solver steps only with heat transfer.
  CellSnowLayers cell_snow(soil.snow != nullptr ? *soil.snow : entry, snow_params, snow_state,
                           observer);
  if (layered && heat) observer = &cell_snow;
  std::optional<ColumnDump> dump;
  ColumnDump::Cell dump_cell;
  if (dump_.options.dump_mode) {
    dump_cell = DumpCellOf(r, c, soil_index, work.dump.date, heat ? &cell_heat : nullptr,
                           layered ? &snow_state : nullptr);
    dump.emplace(dump_, *diag_, dump_cell, work.dump, observer);
    observer = &*dump;
  }
  const std::unique_ptr<ColumnTracerHook> tracers = TracerHookOf(r, c);
  SolveCellSubStep({step.control, source, in, soil, step.settings}, {cell, state, v}, out, observer,
                   tracers.get());
  if (tracers) KeepTracerResults(r, c, *tracers);

  StoreColumn(r, c, v, heat ? &cell_heat : nullptr, state);
  if (layered) {
    StoreLayeredSnow(r, c, v, snow_state, snow_stacks);
    // Water of the snow layers that the soil could not take runs off.
    const double excess = cell_snow.excess();
    out.directflow += excess;
    out.infiltration_excess += excess;
  }
  BookCellOutputs(r, c, cell, in, state, out);
}

// Start of a cell: the outputs of the sub-step begin at 0.
// "irrigation_amounts" stays: irrigation keeps a refill in it from step to
// step, and the base flow gives up its groundwater part at the end of the
// sub-step.
void unsatzonmodellklasse::ResetCellOutputs(int r, int c) {
  UnsatzonOwnGrids& o = own_;
  if (section_values_.drainage == 1) o.drainage_flow[r][c] = 0.0;
  for (Matrix2* grid :
       {&o.directflow, &o.interflow, &o.macropore_infiltration, &o.groundwater_recharge,
        &o.percolation, &o.capillary_uprise, &o.infiltration_excess, &o.total_infiltration})
    (*grid)[r][c] = 0.0;
}

// The subbasin zone of the cell, 0 outside the zones' code map.
int unsatzonmodellklasse::ZoneOfCell(int r, int c) const {
  const int zone_code = static_cast<int>((*cells().grids().zone)[r][c]);
  const std::vector<int>& code_map = ranked_.zones.code_map;
  return zone_code >= 0 && At(zone_code) < code_map.size() ? code_map[At(zone_code)] : 0;
}

// The soil layers and their state into the work vectors.
void unsatzonmodellklasse::LoadColumn(int r, int c, const SoilEntry& entry,
                                      ColumnVectors& v) const {
  const UnsatzonOwnGrids& o = own_;
  const int layers = soil_layers_;
  for (int j = 0; j <= layers; ++j) {
    v.layer_thickness[j] = entry.thickness[At(j)];
    v.theta_sat[j] = entry.theta_sat[At(j)];
    v.theta_res[j] = entry.theta_res[At(j)];
    v.theta[j] = o.theta[r][c][j];
    v.hydraulic_heads[j] = o.hydraulic_heads[r][c][j];
    v.q_down[j] = o.q_down.empty() ? 0.0 : o.q_down[r][c][j];
    v.evaporation_layer[j] = 0.0;
    v.transpiration_layer[j] = 0.0;
  }
  LayerHeights(r, c, v.geodetic_heads.at0());
  v.river_reserved = 0.0;
  if (heat_.active()) {
    for (int j = 0; j <= layers; ++j) {
      v.temperature[j] = o.temperature[r][c][j];
      v.liquid_share[j] = o.soil_se[r][c][j];
    }
  }
  v.top = 0;
}

// The cell's fixed values: groundwater, slope, channel density, clay and
// thaw depth, drainage, lake, pond and river.
ColumnCell unsatzonmodellklasse::ColumnCellOf(int r, int c, int zone,
                                              const SoilEntry& entry) const {
  const UnsatzonSection& sec = section_values_;
  const UnsatzonLinks& l = links_;
  const UnsatzonOwnGrids& o = own_;
  ColumnCell cell;
  cell.groundwater_distance = o.groundwater_distance[r][c];
  cell.tangens_beta = o.tangens_beta[r][c];
  cell.channel_density = zone > 0 ? sec.subbasins.channel_density[At(zone)] : 0.0;
  if (l.clay_depth != nullptr && (*l.clay_depth)[r][c] > 0.0)
    cell.clay_layer = LayerAtDepth(entry, soil_layers_, (*l.clay_depth)[r][c]);
  if (const Matrix2* thaw_depth = heat_.thaw_depth(); thaw_depth != nullptr) {
    cell.has_thaw_depth = true;
    cell.thaw_depth = (*thaw_depth)[r][c];
  }
  if (l.drainage_depth != nullptr && sec.drainage == 1) {
    cell.drainage = true;
    cell.drainage_depth = (*l.drainage_distance)[r][c];
    cell.drainage_level = static_cast<int>(o.drainage_level[r][c]);
  }
  cell.lake = l.lake_codes != nullptr && (*l.lake_codes)[r][c] != geometry().nodata;
  cell.ponding_storage = sec.pond == 1 ? o.ponding_storage[r][c] : 0.0;
  LoadRiverCell(r, c, cell);
  cell.groundwater_layer = std::max(1, static_cast<int>(o.groundwater_level[r][c]));
  return cell;
}

// The step's base-flow source with the cell's pumping and its subbasin's
// limits.
BaseflowSource unsatzonmodellklasse::BaseflowSourceOf(int r, int c, int zone,
                                                      const BaseflowSource& step) const {
  const SubbasinParameters& sub = section_values_.subbasins;
  BaseflowSource source = step;
  source.pumping = IrrigationPumping(r, c);
  if (zone > 0) {
    source.max_baseflow = sub.qb_reduction[At(zone)];
    source.recession = sub.kelsqlat[At(zone)];
  }
  return source;
}

// The water of the sub-step and the vegetation layers of the cell.
void unsatzonmodellklasse::FillCellInputs(int r, int c, int zone, const ColumnCell& cell,
                                          double water_input, bool layered, CellInputs& in) const {
  const double nodata = geometry().nodata;
  const UnsatzonSection& sec = section_values_;
  const UnsatzonLinks& l = links_;
  const int sub_steps = GetSubSteps();
  const bool ponding =
      sec.pond == 1 && l.max_ponding_storage != nullptr && (*l.max_ponding_storage)[r][c] > 0.0;
  in.water_input = water_input / sub_steps;
  in.pot_evaporation = (*l.pot_evaporation)[r][c] / sub_steps;
  in.silting_mode = SiltingUp::kNone;
  if (l.silting_up != nullptr) {
    in.silting_mode =
        l.silting_up_flag == 0 ? SiltingUp::kDirectRunoff : SiltingUp::kSurfaceStorage;
    in.silting_up = (*l.silting_up)[r][c];
  }
  in.has_snow_solid = l.snow_solid != nullptr;
  in.snow_solid = in.has_snow_solid ? (*l.snow_solid)[r][c] : 0.0;
  // With layered snow the snowmelt reaches the ground through the layers.
  in.snow_runoff_share = zone > 0 && !layered ? sec.subbasins.snow_runoff[At(zone)] : 0.0;
  in.pond_capacity = ponding ? (*l.max_ponding_storage)[r][c] : 0.0;
  in.macropores = KeepsMacropores(lake_method_);
  in.macropores_below_pond = LakesWithColumnFlows(lake_method_) && cell.lake;
  in.pond_grid = cell.ponding_storage;
  in.lake_pond = ponding && cell.lake && !own_.lake_exchange.empty();
  const auto* landuse = settings_.landuse_table.get();
  for (int i = 1; i <= vegetation_layers_; ++i) {
    VegetationInput& layer = in.vegetation[At(i)];
    const double code = (*l.landuse[At(i)])[r][c];
    layer.present = code != nodata;
    layer.pot_transpiration = (*l.pot_transpiration[At(i)])[r][c] / sub_steps;
    layer.coverage = (*l.vegetation_cover[At(i)])[r][c];
    layer.root_depth = (*l.root_depth[At(i)])[r][c];
    layer.root = RootParameters{};
    const long index = std::lround(code);
    if (layer.present && landuse != nullptr && index >= 1 && At(index) < landuse->size()) {
      const LanduseEntry& use = (*landuse)[At(index)];
      layer.root = {use.GetRootDist(), use.GetHReduDry(), use.GetTReduWet(), use.GetLimitReduWet()};
    }
  }
}

// What the heat transfer of the column takes from the cell.
CellHeatInputs unsatzonmodellklasse::HeatInputsOf(int r, int c, const ColumnSoil& soil,
                                                  const SolverControl& control, double snow_solid,
                                                  bool layered) const {
  const UnsatzonLinks& l = links_;
  const UnsatzonSnowGrids& sg = own_.snow;
  CellHeatInputs heat_in;
  heat_in.heat = &heat_;
  heat_in.soil = soil;
  heat_in.lower = (*l.lower_temperature)[r][c];
  heat_in.flux_lower = l.lower_heat_flux != nullptr;
  if (heat_in.flux_lower) heat_in.lower_flux = (*l.lower_heat_flux)[r][c];
  heat_in.air = (*l.temperature)[r][c];
  heat_in.snow_solid = snow_solid;
  heat_in.model_step_seconds = time_interval() * 60.0;
  heat_in.sub_step_seconds = control.sub_step_seconds;
  heat_in.dynamic_step = control.dynamic_step;
  heat_in.n_factor = CellNFactor(r, c, heat_in.air);
  if (layered) {
    if (sg.energy_balance != nullptr) heat_in.energy_balance = &(*sg.energy_balance)[r][c];
    if (sg.surftemp != nullptr) heat_in.surface_kelvin = (*sg.surftemp)[r][c];
    heat_in.snow.interval_seconds = time_interval() * 60.0;
    heat_in.snow.default_freezing = heat_.nfactor_freezing;
    heat_in.snow.default_thawing = heat_.nfactor_thawing;
  }
  return heat_in;
}

// End of a cell: the column's state (and heat, when `cell_heat` is given)
// back into the stacks and grids.
void unsatzonmodellklasse::StoreColumn(int r, int c, const ColumnVectors& v, CellHeat* cell_heat,
                                       const CellState& state) {
  UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  const int layers = soil_layers_;
  for (int j = 1; j <= layers; ++j) {
    o.theta[r][c][j] = v.theta[j];
    o.hydraulic_heads[r][c][j] = v.hydraulic_heads[j];
  }
  if (!o.q_down.empty())
    for (int j = 1; j <= layers; ++j) o.q_down[r][c][j] = v.q_down[j];
  if (cell_heat != nullptr) {
    for (int j = 1; j <= layers; ++j) {
      o.temperature[r][c][j] = v.temperature[j];
      o.soil_se[r][c][j] = v.liquid_share[j];
    }
    const CellHeat::End end = cell_heat->Finish(v, state.groundwater_level);
    o.thaw_depth[r][c] = end.thaw_depth;
    if (groundwater_flag != 0) {
      o.frozen_soil_in_gw[r][c] = end.frozen_in_groundwater;
      if (l.colmation != nullptr)
        (*l.colmation)[r][c] =
            end.bottom_frozen ? (*l.colmation_frozen)[r][c] : (*l.colmation_unfrozen)[r][c];
    }
  }
}

// The companion grid of the layer fluxes (and its copy for the lakes)
// follows level 0 of the stack. No column writes that level: without the
// stack it is the value the stack starts with, 0 in the model's own cells.
void unsatzonmodellklasse::FollowSurfaceFlux(int r, int c, bool own) {
  UnsatzonOwnGrids& o = own_;
  const double level0 = !o.q_down.empty() ? o.q_down[r][c][0] : (own ? 0.0 : geometry().nodata);
  if (!o.q_down_ext.empty()) o.q_down_ext[r][c] = level0;
  o.q_down_grid[r][c] = level0;
}

// The control point's column of layer fluxes when no stack holds them.
void unsatzonmodellklasse::KeepControlFluxes(const ColumnVectors& v) {
  std::vector<double>& kept = own_.control_q_down;
  for (int j = 1; j < static_cast<int>(kept.size()); ++j) kept[At(j)] = v.q_down[j];
}

// The snow layers back into their stacks, and the snow grids they give.
void unsatzonmodellklasse::StoreLayeredSnow(int r, int c, const ColumnVectors& v,
                                            const SnowLayerState& snow_state,
                                            SnowCellStacks& stacks) {
  UnsatzonSnowGrids& sg = own_.snow;
  StoreSnowLayers(v, snow_state, stacks);
  const double solid = stacks.solid[0];
  const double liquid = stacks.liquid[0];
  if (sg.melt != nullptr && sg.total_storage != nullptr)
    (*sg.melt)[r][c] = std::max(0.0, (*sg.total_storage)[r][c] - solid - liquid);
  if (sg.solid_storage != nullptr) (*sg.solid_storage)[r][c] = solid;
  if (sg.liquid_storage != nullptr) (*sg.liquid_storage)[r][c] = liquid;
  if (sg.total_storage != nullptr) (*sg.total_storage)[r][c] = solid + liquid;
}

// The cell's groundwater state, pond, lake exchange and the sub-step's
// flows into their grids.
void unsatzonmodellklasse::BookCellOutputs(int r, int c, const ColumnCell& cell,
                                           const CellInputs& in, const CellState& state,
                                           const CellOutputs& out) {
  const UnsatzonSection& sec = section_values_;
  const UnsatzonLinks& l = links_;
  UnsatzonOwnGrids& o = own_;
  o.groundwater_level[r][c] = state.groundwater_level;
  o.groundwater_distance[r][c] = state.groundwater_distance;
  o.theta_in_gwlevel[r][c] = state.theta_in_gwlevel;
  if (sec.pond == 1) o.ponding_storage[r][c] = state.pond;
  // The lake books the water input the pond received (with layered snow the
  // snow layers' release) and the evaporation from the pond; what
  // else changed the pond went to or came from the column.
  if (in.lake_pond) {
    o.lake_exchange[r][c] +=
        state.pond - cell.ponding_storage - in.water_input + out.pond_evaporation;
    o.lake_evaporation[r][c] += out.pond_evaporation;
    o.lake_water_input[r][c] += in.water_input;
  }
  if (l.gw_storage_coeff != nullptr) (*l.gw_storage_coeff)[r][c] = out.storage_coefficient;
  o.baseflow[r][c] = out.baseflow;
  if (rivers_.table != nullptr) {
    rivers_.infiltration[r][c] = out.river_infiltration;
    rivers_.exfiltration[r][c] = out.river_exfiltration;
  }
  o.directflow[r][c] += out.directflow;
  o.interflow[r][c] += out.interflow;
  if (sec.drainage == 1) o.drainage_flow[r][c] += out.drainage;
  o.macropore_infiltration[r][c] += out.macropore;
  for (int i = 0; i <= vegetation_layers_; ++i)
    (*l.real_transpiration[At(i)])[r][c] += out.real_transpiration[At(i)];
  (*l.real_evaporation)[r][c] += out.real_evaporation;
  o.groundwater_recharge[r][c] += out.groundwater_recharge;
  o.percolation[r][c] += out.percolation;
  o.capillary_uprise[r][c] += out.capillary_uprise;
  o.infiltration_excess[r][c] += out.infiltration_excess;
  o.total_infiltration[r][c] += out.total_infiltration;
  o.sb1[r][c] = out.sb1;
  o.sb2[r][c] = out.sb2;
  o.root[r][c] = out.root;
  o.mean_theta_root[r][c] = out.mean_theta_root;
  if (sec.method == ColumnSolver::kDynamicStep) o.substeps[r][c] = out.solver_steps;
  if (settings_.irrigation_table != nullptr && l.etr2etp != nullptr) {
    double real = 0.0;
    double potential = 0.0;
    for (int i = 1; i <= vegetation_layers_; ++i) {
      real += (*l.real_transpiration[At(i)])[r][c];
      potential += (*l.pot_transpiration[At(i)])[r][c];
    }
    (*l.etr2etp)[r][c] = o.sb1[r][c] < o.sb_high[r][c] && potential > 0.0 ? real / potential : 1.0;
  }
}

namespace {

// Appends one record. The sub-step writes out every full buffer after the
// solver, so a full buffer here means the records were not written.
void AppendRecord(DiagStream& diag, DetailBuffer& buffer, const ModelDate& date,
                  const std::vector<double>& values) {
  if (buffer.used >= buffer.capacity)
    Fatal(diag, kCodeUnexpected,
          "the record buffer of " + buffer.path + " is full: its records were not written out");
  for (const int part : {date.year, date.month, date.day, date.hour}) buffer.dates.push_back(part);
  for (int k = 0; k < buffer.values; ++k)
    buffer.data.push_back(At(k) < values.size() ? values[At(k)] : 0.0);
  ++buffer.used;
}

}  // namespace

void unsatzonmodellklasse::AppendControlPointRecords(const ModelDate& date, int r, int c,
                                                     bool computed, const ColumnVectors& v,
                                                     const CellOutputs& out) {
  if (detail_buffers_.size() < kDetailFileCount) return;
  const int layers = soil_layers_;
  const double nodata = geometry().nodata;
  const double f = computed ? out.f : 0.0;
  std::vector<double> values(At(layers) + 1, 0.0);
  for (int j = 0; j <= layers; ++j) values[At(j)] = computed ? v.et_accumulated[j] * f : 0.0;
  AppendRecord(*diag_, detail_buffers_[kDetailEtr], date, values);
  values.assign(At(layers) + 1, 0.0);
  for (int j = 1; j <= layers; ++j) values[At(j - 1)] = computed ? v.interflow_layer[j] * f : 0.0;
  AppendRecord(*diag_, detail_buffers_[kDetailInterflow], date, values);

  const UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  const auto value = [&](const Matrix2* grid) { return grid != nullptr ? (*grid)[r][c] : nodata; };
  const bool drainage = section_values_.drainage == 1;
  const bool pond = section_values_.pond == 1;
  values = {o.directflow[r][c],
            o.interflow[r][c],
            o.baseflow[r][c],
            computed ? out.last_infiltration : 0.0,
            nodata,
            nodata,
            o.groundwater_recharge[r][c],
            o.capillary_uprise[r][c],
            o.percolation[r][c],
            o.macropore_infiltration[r][c],
            drainage ? o.drainage_flow[r][c] : nodata,
            pond ? o.ponding_storage[r][c] : nodata,
            o.infiltration_excess[r][c],
            o.groundwater_distance[r][c],
            o.groundwater_level[r][c],
            o.root[r][c],
            value(l.albedo),
            value(l.evaporation_resistance)};
  for (int i = 1; i <= vegetation_layers_; ++i) {
    for (const Matrix2* grid :
         {l.leaf_area_index[At(i)], l.vegetation_cover[At(i)], l.canopy_resistance[At(i)],
          l.interception_resistance[At(i)], l.root_depth[At(i)], l.roughness[At(i)]})
      values.push_back(value(grid));
  }
  // The buffer holds one value more than a record gives.
  values.push_back(nodata);
  AppendRecord(*diag_, detail_buffers_[kDetailOtherdata], date, values);
}

}  // namespace torva
