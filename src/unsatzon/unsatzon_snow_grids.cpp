// The layered snow's grids: the snow model's grids the columns use, and the
// snow stacks (levels 0..S above the soil), read from their files or
// started empty, each in a free entry of the grid table.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/grid_names.h"
#include "unsatzon/snow_percolation.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// Positions of the snow stacks' names in the [LayeredSnowModel] list.
enum SnowStackName {
  // The numbers index the nine entries of LayeredSnowSettings::stacks, so they must keep that
  // array's order; a shifted number would pair a stack with another stack's file.
  kSwes = 0,
  kSwel = 1,
  kTemperSnow = 2,
  kThetaSnow = 3,
  kHhydSnow = 4,
  kHgeoSnow = 5,
  kQuSnow = 6,
  kThickSnow = 7,
  kDensSnow = 8
};

}  // namespace

// The level count comes first because it sizes or checks every stack below. The state then comes
// from files or from a snow-free start, and both ways end with the same registrations. The
// downward flux and the release are not state: they start at 0 either way.
void unsatzonmodellklasse::RegisterSnowGrids() {
  UnsatzonSnowGrids& s = own_.snow;
  s.surftemp = OptionalGrid(kSnowSurfaceTemperatureId);
  s.surftemp_glacier = OptionalGrid(kGlacierSurfaceTemperatureId);
  s.energy_balance = OptionalGrid(kSnowEnergyBalanceId);
  s.energy_balance_glacier = OptionalGrid(kGlacierEnergyBalanceId);
  s.rain_fraction = OptionalGrid(kRainFractionId);
  s.solid_storage = OptionalGrid(kSnowStorageSolidId);
  s.liquid_storage = OptionalGrid(kSnowStorageLiquidId);
  s.total_storage = OptionalGrid(kSnowStorageTotalId);
  s.melt = OptionalGrid(kSnowCoverMeltId);

  // The level count: the largest layer count of the snow types, which the
  // table's header entry holds.
  const std::vector<SoilEntry>& types = snow_.table()->types;
  const int levels = types[0].layerCount;
  s.layers = levels;

  const GridGeometry& g = geometry();
  const RowRange own = own_rows();
  // The role's settings, under the name the registrations below use.
  const LayeredSnowSettings& layered_snow_ = snow_.settings();
  const auto& names = layered_snow_.stacks;
  const bool heat = heat_.active();
  // Pairs a stack with a new 2D companion grid and registers both under one id. Callers fill the
  // stack first.
  const auto add = [&](Matrix3& stack, Matrix2& companion, std::string_view id,
                       const GridOutput& output) {
    NewGrid(companion, own, Fill::kZeroInModel);
    Register(&companion, &stack, levels, id, output, own);
  };

  if (section_values_.start_state.ReadsStateGrids()) {
    const auto read = [&](Matrix3& stack, Matrix2& companion, std::string_view id,
                          const GridOutput& output, bool first) {
      // The count returned must equal S, although a stack has levels 0..S: for S = 3 the loops
      // here touch four values per cell, yet only a result of 3 passes.
      const int read_levels = ReadStack(output.file, stack, false);
      if (read_levels != levels)
        Fatal(*diag_, kCodeStackLevels,
              std::string(first ? "wrong number of snow levels in stack "
                                : "wrong number of levels in stack ") +
                  output.file + " (there are " + std::to_string(read_levels) +
                  " level, it must be " + std::to_string(levels));
      add(stack, companion, id, output);
    };
    read(s.theta, s.theta_grid, "theta_Snow", names[kThetaSnow], true);
    read(s.geodetic, s.geodetic_grid, "geodetic_height_Snow", names[kHgeoSnow], false);
    read(s.heads, s.heads_grid, "hydraulic_heads_Snow", names[kHhydSnow], false);
    read(s.solid, s.solid_grid, kSnowLayerSolidId, names[kSwes], false);
    read(s.liquid, s.liquid_grid, kSnowLayerLiquidId, names[kSwel], false);
    read(s.thickness, s.thickness_grid, kSnowLayerThicknessId, names[kThickSnow], false);
    read(s.density, s.density_grid, kSnowLayerDensityId, names[kDensSnow], false);
    GridReadOptions options;
    // "No snow" is S + 1, also where the grid has no value to give.
    options.default_value = levels + 1;
    // State of the run before: of the model's geometry, never resampled.
    options.state = true;
    ReadGrid(layered_snow_.upper_index_grid.file, s.upper_index, options);
    // The row range is taken from the grid as it was read, not from the own rows used for the
    // stacks.
    Register(&s.upper_index, nullptr, 1, kUpperSnowLayerId, layered_snow_.upper_index_grid,
             {s.upper_index.first_row(), s.upper_index.last_row()});
    if (heat) {
      read(s.temperature, s.temperature_grid, kSnowLayerTemperatureId, names[kTemperSnow], false);
      // The temperatures came from the file, so InitialiseSnowTemperatures must leave them alone.
      snow_.SetTemperaturesToInitialise(0);
    }
  } else {
    const SoilEntry& type = types[1];
    // Every cell starts as nodata. Cells outside the model keep it, and so do the thickness,
    // density and temperature of own cells, which the loop below does not set.
    const auto fresh = [&](Matrix3& stack) {
      stack = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
      for (int r = own.first; r <= own.last; ++r)
        for (int c = 1; c <= g.ncols; ++c)
          for (int m = 0; m <= levels; ++m) stack[r][c][m] = g.nodata;
    };
    for (Matrix3* stack : {&s.geodetic, &s.theta, &s.heads, &s.solid, &s.liquid, &s.thickness,
                           &s.density, &s.temperature})
      fresh(*stack);
    NewGrid(s.upper_index, own, Fill::kZeroInModel);
    // One buffer serves all cells; only its level 0 is passed on, as the height the snow levels
    // are built on.
    std::vector<double> heights(static_cast<std::size_t>(soil_layers_) + 1);  // the soil's
    for (int r = own.first; r <= own.last; ++r) {
      const CellDomain::Row row = cells().row(r);
      for (int c = 1; c <= g.ncols; ++c) {
        if (!row.Own(c)) continue;
        // A view of the cell's levels 0..S inside the stack itself, not a copy.
        const auto cell = [&](Matrix3& stack) {
          return std::span<double>(stack[r][c], At(levels) + 1);
        };
        LayerHeights(r, c, heights.data());
        FreshSnowLevels(type, levels, heights.front(), cell(s.geodetic), cell(s.theta),
                        cell(s.heads));
        // Level 0 is cleared too: TakeSnowRelease reads the liquid value there.
        for (int m = 0; m <= levels; ++m) s.solid[r][c][m] = s.liquid[r][c][m] = 0.0;
        s.upper_index[r][c] = levels + 1;
      }
    }
    add(s.geodetic, s.geodetic_grid, "geodetic_height_Snow", names[kHgeoSnow]);
    add(s.theta, s.theta_grid, "theta_Snow", names[kThetaSnow]);
    add(s.heads, s.heads_grid, "hydraulic_heads_Snow", names[kHhydSnow]);
    add(s.solid, s.solid_grid, kSnowLayerSolidId, names[kSwes]);
    add(s.liquid, s.liquid_grid, kSnowLayerLiquidId, names[kSwel]);
    add(s.thickness, s.thickness_grid, kSnowLayerThicknessId, names[kThickSnow]);
    add(s.density, s.density_grid, kSnowLayerDensityId, names[kDensSnow]);
    Register(&s.upper_index, nullptr, 1, kUpperSnowLayerId, layered_snow_.upper_index_grid, own);
    if (heat) {
      add(s.temperature, s.temperature_grid, kSnowLayerTemperatureId, names[kTemperSnow]);
      // No file gave temperatures and the stack still holds nodata, so InitialiseSnowTemperatures
      // has to fill it.
      snow_.SetTemperaturesToInitialise(1);
    } else {
      // Without heat transfer the stack is emptied again, and SnowStacksOf then hands the columns
      // an empty span for it.
      s.temperature = Matrix3{};
    }
  }

  s.q_down = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
  for (int r = own.first; r <= own.last; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      for (int m = 0; m <= levels; ++m) s.q_down[r][c][m] = 0.0;
  add(s.q_down, s.q_down_grid, "q_down_Snow", names[kQuSnow]);
  NewGrid(s.release, own, Fill::kZeroInModel);
}

// Must run before the columns are solved: SolveCell takes its snow input from the release grid,
// while StoreLayeredSnow afterwards treats level 0 of the same liquid stack as the cell's liquid
// storage. The copy stays unchanged through the sub-steps, and FillCellInputs divides it among
// them: a release of 6 over 3 sub-steps gives 2 in each.
void unsatzonmodellklasse::TakeSnowRelease() {
  UnsatzonSnowGrids& s = own_.snow;
  if (!snow_.active() || s.solid.empty()) return;
  const GridGeometry& g = geometry();
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = 1; c <= g.ncols; ++c)
      if (row.Own(c)) s.release[r][c] = s.liquid[r][c][0];
  }
}

// Gives the pack a first temperature profile, linear in depth between the air and soil layer 1. It
// needs the solid stack, layer thicknesses, heights and soil temperatures to be filled, and works
// only while the flag is set.
void unsatzonmodellklasse::InitialiseSnowTemperatures() {
  UnsatzonSnowGrids& s = own_.snow;
  if (!heat_.active() || !snow_.active() || snow_.temperatures_to_initialise() == 0) return;
  const GridGeometry& g = geometry();
  const int n = s.layers;
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells().row(r);
    SnowLayerState state;
    for (int c = 1; c <= g.ncols; ++c) {
      double* t = s.temperature[r][c];
      if (!row.Own(c)) {
        s.upper_index[r][c] = g.nodata;
        for (int k = 0; k <= n; ++k) t[k] = g.nodata;
        continue;
      }
      // Only the solid part is filled in, so the top level is found from that alone.
      state.solid.assign(s.solid[r][c], s.solid[r][c] + n + 1);
      const int top = UpperSnowLevel(state, n);
      s.upper_index[r][c] = top;
      // A cell without snow has top = S + 1; the bound keeps the writes within levels 0..S, and
      // the next line then skips the profile.
      for (int k = 0; k < std::min(top, n + 1); ++k) t[k] = g.nodata;
      if (top > n) continue;
      const double* dz = s.thickness[r][c];
      // The top layer's thickness plus the height difference down to level S. Three layers of 0.1
      // with heights 0.1 apart give 0.1 + 0.2 = 0.3.
      const double pack = dz[top] + s.geodetic[r][c][top] - s.geodetic[r][c][n];
      const double air = (*links_.temperature)[r][c];
      const double soil = own_.temperature[r][c][1];
      // Each layer at the depth of its middle below the top of the pack.
      double above = 0.0;
      for (int k = top; k <= n; ++k) {
        const double depth = above + 0.5 * dz[k];
        above += dz[k];
        // A pack without thickness would divide by 0; share 0 gives it the air temperature.
        const double share = pack > 0.0 ? depth / pack : 0.0;
        // Snow is capped at 0 degC. With the 0.3 pack, air at -12 and soil at 0, the middles 0.05,
        // 0.15 and 0.25 give -10, -6 and -2; air at 4 over soil at 2 gives 0 throughout.
        t[k] = std::min(0.0, air * (1.0 - share) + share * soil);
      }
    }
  });
  // Cleared once all rows are done, so a later call does not overwrite temperatures the solver has
  // since changed.
  snow_.SetTemperaturesToInitialise(0);
}

}  // namespace torva
