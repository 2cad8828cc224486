// The glacier and permafrost grids of the snow model: the melt grids, the
// firn stack (initial or read), the mass balances and the storages of the
// glacier part of the cells, the copies of the glacier grids, and the days
// and thaw depth of permafrost; and, for dynamic glaciers, the glacier list
// on process 0, which reads them.
#include <algorithm>
#include <optional>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_check.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"

namespace torva {

namespace {
constexpr int kFillNeighbour = 1;
constexpr int kWriteLastStepAtEnd = 3;  // write code: the grid of the last step, at the end
}  // namespace

// Reads one state grid from the file named in out and registers it under id as a grid of this
// model. That same file name and the write code go into the registration, so a grid written at the
// end of one run is the one the next run starts from. The dynamic glacier storages and the two
// permafrost day counters come through here.
void schneemodellklasse::ReadGlacierGrid(OwnedGrid& g, std::string_view id, const GridOutput& out) {
  Matrix2 data;
  ReadGrid(out.file, data,
           {.fill_code = kFillNeighbour,
            .verbose = true,
            .report = true,
            .keep_whole = true,
            .state = true});
  // The matrix just read is moved into the registered grid, so data must not be used after this
  // call.
  MakeOwnGrid(g,
              {.name = id,
               .file = out.file,
               .write_code = out.write_code,
               .rows = GridRowSet::kWholeOnFirst},
              std::move(data));
}

// Makes the glacier grids once SetUpGlacierModel has created the glacier state and read its
// settings; without that state it does nothing. The order matters: the firn stack, the balances
// and the old copies must exist before their pointers go to the glacier list at the end.
void schneemodellklasse::RegisterGlacierGrids() {
  if (!glacier_) return;
  snow::GlacierState& gs = *glacier_;
  const snow::IceFirnSettings& g = gs.settings;
  const double nodata = geometry().nodata;
  // A grid over the process's rows (over the model's with `model_rows`):
  // `inside` in the cells of the subbasins, no-data elsewhere.
  const auto subbasin_grid = [&](OwnedGrid& grid, std::string_view id, const GridOutput& out,
                                 double inside, bool model_rows) {
    // With model_rows the range is first_row_ to last_row_. For dynamic glaciers SetUpGlacierModel
    // has widened these on process 0 to 1 to nrows, so such a grid covers the whole model there.
    MakeOwnGrid(grid, {.name = id,
                       .file = out.file,
                       .write_code = out.write_code,
                       .row_range = model_rows ? std::optional(RowRange{first_row_, last_row_})
                                               : std::nullopt,
                       .inside = inside,
                       .inside_cells = InsideCells::kZone,
                       .zone = subbasins_.grid});
  };
  // Registers a snapshot of source under id. The id also serves as the file name, and no write
  // code is given.
  const auto copied = [&](OwnedGrid& grid, std::string_view id, const Matrix2& source) {
    MakeOwnGrid(grid, {.name = id, .file = id, .row_range = RowRange{first_row_, last_row_}},
                CopyRange(source));
  };
  // Both melt grids are needed by static and dynamic methods alike and start at 0 inside the
  // subbasins.
  subbasin_grid(gs.firn_melt, "melt_from_firn", g.firn_melt, 0.0, false);
  subbasin_grid(gs.ice_melt, "melt_from_ice", g.ice_melt, 0.0, false);
  if (!g.dynamic()) return;

  // One start code from [ice_firn] decides for the firn stack and the five grids below together:
  // either all are read from their files or all are built new.
  const bool read = g.start_state.ReadsWholeState();
  SetUpFirnStack(read);
  struct Item {
    OwnedGrid* grid;
    std::string_view id;
    const GridOutput* out;
  };
  // These are the balances and the snow storages on the glacier part of the cells. A new start
  // sets them to 0 in the subbasins over the model's rows; a continued run reads them whole.
  for (const Item& it : {Item{&gs.mass_balance, kGlacierMassBalanceId, &g.mass_balance},
                         Item{&gs.old_mass_balance, "OldGlacierMassBalance", &g.old_mass_balance},
                         Item{&gs.solid, kGlacierSolidSnowId, &g.solid_on_glacier},
                         Item{&gs.liquid, kGlacierLiquidSnowId, &g.liquid_on_glacier},
                         Item{&gs.total, kGlacierTotalSnowId, &g.total_on_glacier}}) {
    if (read)
      ReadGlacierGrid(*it.grid, it.id, *it.out);
    else
      subbasin_grid(*it.grid, it.id, *it.out, 0.0, true);
  }
  // Only grids read from files can have gaps that differ from each other; newly made ones get the
  // same cells and the same 0.
  if (read) FillMassBalances();
  if (snow_.method.energy_balance) {
    // For each of these three grids, one already in the grid table is used as it is, and a new one
    // is made only if there is none. The two temperatures start as no-data, the energy balance as
    // 0.
    if (!AdoptGlacierGrid(gs.surftemp, kGlacierSurfaceTemperatureId))
      subbasin_grid(gs.surftemp, kGlacierSurfaceTemperatureId, g.surftemp_on_glacier, nodata,
                    false);
    if (!AdoptGlacierGrid(gs.snowtemp, "snowtemp_onGlacier"))
      subbasin_grid(gs.snowtemp, "snowtemp_onGlacier", g.snowtemp_on_glacier, nodata, false);
    if (!AdoptGlacierGrid(gs.energy_balance, kGlacierEnergyBalanceId))
      subbasin_grid(gs.energy_balance, kGlacierEnergyBalanceId,
                    {std::string(kGlacierEnergyBalanceId), 0}, 0.0, true);
  }
  // The snapshots are taken before the glacier list is built, because the list is given both old
  // grids together with the current ones and needs their data pointers to be set.
  copied(gs.fraction_old, kGlacierizedCellsOldId, *gs.glacier);
  copied(gs.codes_old, "GlacierCodesOld", *gs.codes);
  subbasin_grid(gs.melt, "SnowMelt_onGlacier", g.melt_on_glacier, 0.0, false);
  subbasin_grid(gs.evaporation, kGlacierSnowEvaporationId, g.evaporation_on_glacier, 0.0, false);

  // The list reads the glacier grids and the firn stack whole on process 0.
  snow::GlacierGrids grids{geometry().nrows,
                           geometry().ncols,
                           gs.glacier,
                           gs.codes,
                           gs.codes_old.data,
                           subbasins_.grid,
                           elevation_,
                           &gs.firn,
                           &gs.firn_stack,
                           gs.mass_balance.data,
                           gs.old_mass_balance.data,
                           gs.fraction_old.data};
  // The cell size is not set here: AttachGlaciers takes it from the grid geometry.
  snow::GlacierSettings settings;
  settings.method = g.method;
  settings.VAscaling = g.VAscaling;
  settings.VAexponent = g.VAexponent;
  settings.numElevBands = g.numElevBands;
  settings.extraWeightFactorBand0 = g.extraWeightFactorBand0;
  settings.relSizeNewGlacier = g.relSizeNewGlacier;
  // Must come before the two list calls below, which do nothing as long as no glacier model is
  // attached.
  AttachGlaciers(grids, settings);
  int code = 0;
  // Only process 0 works on the list, so only it can fail here. The failure is kept as a code
  // instead of leaving this function at once, since the other processes are already waiting in the
  // broadcast.
  if (rank() == 0) {
    try {
      BuildGlacierList();
      SetUpGlaciers();
    } catch (...) {
      code = CurrentFailureCode(*diag_, kCodeUnexpected, "building the glacier list");
    }
  }
  if (size() > 1) par::Broadcast(&code, 1, 0);
  // Every process now holds the same code, so all of them stop together or all go on.
  if (code != 0) throw FatalError{code};
}

// Points g at a grid that the grid table already offers under id. On false g.data is null, and the
// caller has to create or read the grid itself.
bool schneemodellklasse::AdoptGlacierGrid(OwnedGrid& g, std::string_view id) {
  g.data = Optional(id);
  return g.data != nullptr;
}

// Copies the model's rows of source into a new matrix. A row that source does not hold becomes
// no-data, so the result has a value in each cell of the range.
Matrix2 schneemodellklasse::CopyRange(const Matrix2& source) {
  const GridGeometry& geo = geometry();
  Matrix2 m = matrix(first_row_, last_row_, 1, geo.ncols, geo.nrows);
  for (int r = first_row_; r <= last_row_; ++r)
    for (int c = 1; c <= geo.ncols; ++c) m[r][c] = source.HasRow(r) ? source[r][c] : geo.nodata;
  return m;
}

// Sets up the firn water equivalent per cell: levels 1 to firn_levels hold the layers, level 0
// their sum. The plain grid gs.firn repeats level 0, so both must be changed together.
void schneemodellklasse::SetUpFirnStack(bool read) {
  snow::GlacierState& gs = *glacier_;
  const snow::IceFirnSettings& g = gs.settings;
  const GridGeometry& geo = geometry();
  int first = first_row_;
  int last = last_row_;
  if (read) {
    // The number of levels and the row range come from the stack that was read, not from the
    // control file or the model's rows.
    gs.firn_levels = ReadStack(g.firn_stack.file, gs.firn_stack, true);
    first = gs.firn_stack.first_row();
    last = gs.firn_stack.last_row();
    gs.firn = matrix(first, last, 1, geo.ncols, geo.nrows);
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= geo.ncols; ++c)
        gs.firn[r][c] = gs.firn_stack.HasRow(r) ? gs.firn_stack[r][c][0] : geo.nodata;
  } else {
    gs.firn_levels = g.firn_levels;
    gs.firn_stack = Matrix3(first, last, geo.ncols, gs.firn_levels, geo.nrows);
    gs.firn = matrix(first, last, 1, geo.ncols, geo.nrows);
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= geo.ncols; ++c) {
        double* levels = gs.firn_stack[r][c];
        // The row test has to stand before the access to the glacier grid. Cells outside the
        // subbasins or without ice get no-data in all levels.
        const bool glacier =
            SubbasinOf(r, c) > 0 && gs.glacier->HasRow(r) && (*gs.glacier)[r][c] > 0.0;
        if (!glacier) {
          // The extra 1 is for level 0, which holds the sum.
          std::fill(levels, levels + gs.firn_levels + 1, geo.nodata);
          gs.firn[r][c] = geo.nodata;
          continue;
        }
        // All layers of a cell start equal. With elevation 3000, base 2800 and a factor of 0.5,
        // each layer gets 200 * 0.5 = 100; with 7 levels the sum in level 0 is 700.
        const double layer = InitialFirnLayer((*elevation_)[r][c], g.firn_base, g.deltafirnper100m);
        double sum = 0.0;
        for (int k = 1; k <= gs.firn_levels; ++k) {
          levels[k] = layer;
          sum += layer;
        }
        levels[0] = sum;
        gs.firn[r][c] = sum;
      }
  }
  gs.firn_entry = RegisterOwn(&gs.firn,
                              {.name = "firn_WE_stack",
                               .file = g.firn_stack.file,
                               .write_code = g.firn_stack.write_code,
                               .row_range = RowRange{first, last},
                               .levels = gs.firn_levels},
                              &gs.firn_stack);
}

// At or below the base elevation the product is 0 or negative for a positive factor, and the limit
// turns it into a layer of 0.
double schneemodellklasse::InitialFirnLayer(double elevation, double base, double per_metre) {
  return std::max(0.0, (elevation - base) * per_metre);
}

// Closes gaps between the current and the old mass balance, each from the other. If one cell holds
// no-data in a and -350 in b, both end up as -350; where both are no-data, both stay so.
void schneemodellklasse::FillMassBalances() {
  snow::GlacierState& gs = *glacier_;
  Matrix2& a = *gs.mass_balance.data;
  Matrix2& b = *gs.old_mass_balance.data;
  const double nodata = geometry().nodata;
  // Only rows common to both grids can be compared.
  const int first = std::max(a.first_row(), b.first_row());
  const int last = std::min(a.last_row(), b.last_row());
  for (int r = first; r <= last; ++r) {
    if (!a.HasRow(r) || !b.HasRow(r)) continue;
    for (int c = 1; c <= geometry().ncols; ++c) {
      if (a[r][c] == nodata && b[r][c] != nodata) a[r][c] = b[r][c];
      if (b[r][c] == nodata && a[r][c] != nodata) b[r][c] = a[r][c];
    }
  }
}

// Sets up the permafrost state, but only if the grid table has both the thaw coefficient and the
// thaw depth; otherwise permafrost_ is left untouched and [permafrost] is not read.
void schneemodellklasse::SetUpPermafrost(StatisticsList& statistics) {
  if (grid_table().Search(kPermafrostThawCoefficientId) == 0 ||
      grid_table().Search(kPermafrostThawDepthId) == 0)
    return;
  permafrost_ = std::make_unique<snow::PermafrostState>();
  snow::PermafrostState& p = *permafrost_;
  const int first = geometry().first_row;
  const int last = geometry().last_row;
  // The two counters are state: written under their own names at the end of
  // the run and read back from those files with read control 1.
  for (auto [grid, id] : {std::pair{&p.free_days, kSnowFreeDaysId.data()},
                          std::pair{&p.cover_days, "SnowCoverDaysGrid"}}) {
    // A counter already in the grid table is taken over without reading its file and without the
    // check below.
    if (AdoptGlacierGrid(*grid, id)) continue;
    const GridOutput state{id, kWriteLastStepAtEnd};
    // The start code of the snow model decides here, not the one of [ice_firn], since permafrost
    // can be set up without glaciers.
    if (snow_.start_state.ReadsWholeState()) {
      ReadGlacierGrid(*grid, id, state);
      // A NaN or negative count would keep the thaw depth at 0 all year.
      CheckGridCells(*diag_, *grid->data, first, last, geometry().ncols, geometry().nodata,
                     FiniteAndNotNegative, id, "a finite number of days, 0 or more");
    } else {
      MakeOwnGrid(*grid, {.name = id,
                          .file = state.file,
                          .write_code = state.write_code,
                          .inside_cells = InsideCells::kZone});
    }
  }
  p.coefficient = Required(kPermafrostThawCoefficientId);
  p.thaw_depth = Required(kPermafrostThawDepthId);
  p.root_depth = Required(std::string(kRootDepthId) + "1");

  // The values are read one after another, so these calls must keep the order of the entries in
  // the section.
  SectionReader s(*diag_, name_);
  OpenControlSection(s, "[permafrost]");
  snow::PermafrostSettings& ps = p.settings;
  s.ReadValue(ps.method, "Permafrost-Method for ");
  if (ps.method != 1)
    Fatal(*diag_, kCodeGlacierSettings, "method for permafrost melt must be 1 (alpha*sqrt(time))");
  s.ReadValue(ps.Min_Snow_Age_Refreeze, "Min_Snow_Age_Refreeze for ");
  s.ReadValue(ps.Max_SWE_SnowFree, "Max_SWE_SnowFree for ");
  ps.thaw_depth = torva::ReadTableOutput(s, "name of thaw depth statistics file ");
  s.ReadValue(ps.reduced_ksat, "reduced k_sat (in m/s)");

  OwnZoneStatistic& t = p.thaw_table;
  // The sums must exist before the statistic, which is built on them.
  t.sums = NewZoneSums(true);
  t.statistic = NewZoneStatistic(t.sums, ps.thaw_depth, 4, "thaw_depth_in_m_", name_, statistics,
                                 weighting_grid());
  if (!s.TryClose()) Fatal(*diag_, kCodeControlClose, "cannot close " + settings_.control_file);
}

}  // namespace torva
