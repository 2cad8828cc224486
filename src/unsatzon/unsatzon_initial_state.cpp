// The initial soil state: read from the files of a former run, or computed
// from a groundwater-distance grid or from ini_gw_level; the derived drain
// layers, the per-zone glacier records and the start-of-run water contents.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <span>
#include <sstream>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/grid_names.h"
#include "unsatzon/soil_column.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Turns an int level or layer number into an index for the vectors of a column.
std::size_t At(int l) { return static_cast<std::size_t>(l); }

// Appends a line to this process's model log.
void AppendToModelLog(int rank, const std::string& text) {
  const std::string name = "modell_" + std::to_string(rank) + ".log";
  // Append mode creates the log when it does not exist yet. If it cannot be opened the line is
  // dropped without an error, so the run does not depend on the log.
  if (std::FILE* log = std::fopen(name.c_str(), "a+"); log != nullptr) {
    std::fputs(text.c_str(), log);
    std::fclose(log);
  }
}

std::string Format(const char* format, double value) {
  char line[256];
  // Cuts the text at 255 characters. The format must hold exactly one conversion, for a double.
  std::snprintf(line, sizeof line, format, value);
  return line;
}

// The relative rows of a grid as it is held.
RowRange HeldRows(const Matrix2& grid) { return {grid.first_row(), grid.last_row()}; }

}  // namespace

// The grid holds the soil code as a double, so it is rounded first: 2.6 gives entry 3. Entry 0 is
// not a soil; with a table of 4 entries the codes 1 to 3 pass and others end in the fatal error.
const SoilEntry& unsatzonmodellklasse::CellSoil(int r, int c) const {
  const std::vector<SoilEntry>& table = *settings_.soil_table;
  const long i = std::lround((*links_.soil_types)[r][c]);
  if (i < 1 || static_cast<std::size_t>(i) >= table.size())
    Fatal(*diag_, kCodeSoilCodeMissing,
          "soil type " + std::to_string(i) + " of row " + std::to_string(r) + " column " +
              std::to_string(c) + " is no entry of the soil table (1.." +
              std::to_string(table.size() - 1) + ")");
  return table[static_cast<std::size_t>(i)];
}

// Uses the elevation grid as it stands at the call. InitLakes can lower that grid, so heights
// computed after it may differ from those stored before.
std::vector<double> unsatzonmodellklasse::CellElevations(int r, int c) const {
  return soil_column::LayerElevations(CellSoil(r, c), soil_layers_, (*ElevationGrid())[r][c]);
}

// Readers of every level besides the cell's own column: the stack's write
// code, the response units, which take their master's heights in the
// spin-up, the exchange along the links, which carries a chain cell's
// heights to the process that computes it, and the heat model (a
// neighbour's heights too). The others compute a cell's heights when they
// need them.
bool unsatzonmodellklasse::KeepsLayerHeightStack() const {
  // The heat settings have to be in place before this is asked, because the answer decides which
  // form of the heights is allocated. DefaultLowerBoundary reads the stack directly and relies on
  // active heat transfer giving true here.
  return section_values_.grids[kStackHgeo].write_code != 0 || settings_.spin_up != 0 ||
         section_values_.reinfiltration > 1 || heat_.active();
}

// The compact form of the layer heights: two values per cell, the surface height and the soil
// table index, from which LayerHeights computes the levels again.
void unsatzonmodellklasse::NewHeightSources() {
  NewGrid(own_.height_surface, own_rows(), Fill::kZeroEverywhere);
  NewGrid(own_.height_soil, own_rows(), Fill::kZeroEverywhere);
}

// Stores the heights of one cell in whichever form is held; a null h marks the cell as no-data.
// The stack or the two source grids must have been allocated before.
void unsatzonmodellklasse::SetLayerHeights(int r, int c, const std::vector<double>* h) {
  UnsatzonOwnGrids& o = own_;
  const double nodata = geometry().nodata;
  if (!o.geodetic_heads.empty()) {
    for (int l = 0; l <= soil_layers_; ++l) o.geodetic_heads[r][c][l] = h ? (*h)[At(l)] : nodata;
    return;
  }
  // Of the heights just the surface is kept here; the lower levels follow from the soil entry.
  o.height_surface[r][c] = h ? h->front() : nodata;
  // CellSoil returns a reference into the soil table, so the pointer difference is the entry's
  // index: the cell of soil type 3 stores 3.0. A copy of the entry would break this.
  o.height_soil[r][c] =
      h ? static_cast<double>(&CellSoil(r, c) - settings_.soil_table->data()) : nodata;
}

// Writes soil_layers_ + 1 values, level 0 being the surface, so the buffer must have room for all
// of them.
void unsatzonmodellklasse::LayerHeights(int r, int c, double* heights) const {
  const UnsatzonOwnGrids& o = own_;
  const int levels = soil_layers_;
  if (!o.geodetic_heads.empty()) {
    std::copy_n(o.geodetic_heads[r][c], levels + 1, heights);
    return;
  }
  const double soil = o.height_soil[r][c];
  // The exact comparison holds because SetLayerHeights wrote this same no-data value. It has to
  // come before the cast, which would otherwise turn no-data into a table index.
  if (soil == geometry().nodata) {
    std::fill_n(heights, levels + 1, soil);
    return;
  }
  soil_column::LayerElevations((*settings_.soil_table)[static_cast<std::size_t>(soil)], levels,
                               o.height_surface[r][c], heights);
}

// Changes from the compact form to the full stack when a reader needs single levels. A second call
// finds the stack filled and does nothing.
void unsatzonmodellklasse::KeepLayerHeights(bool sampled_by_level) {
  UnsatzonOwnGrids& o = own_;
  if (IsActive() == 0 || !sampled_by_level || !o.geodetic_heads.empty()) return;
  const GridGeometry& g = geometry();
  const RowRange own = own_rows();
  Matrix3 stack = matrix_3d(own.first, own.last, 1, g.ncols, soil_layers_, g.nrows);
  for (int r = own.first; r <= own.last; ++r)
    for (int c = 1; c <= g.ncols; ++c) LayerHeights(r, c, stack[r][c]);
  // Moved in after the loop is done: LayerHeights takes the compact form as long as this stack is
  // empty, and would otherwise copy from the stack being filled.
  o.geodetic_heads = std::move(stack);
  // The source grids are released, since LayerHeights and SetLayerHeights use the stack from here
  // on.
  o.height_surface = Matrix2();
  o.height_soil = Matrix2();
}

void unsatzonmodellklasse::ReadCheckedStack(const GridOutput& output, Matrix3& stack) {
  const int levels = ReadStack(output.file, stack, false);
  // A stack of an earlier run with another number of layers would not fit the soil table, so it
  // ends the run.
  if (levels != soil_layers_)
    Fatal(*diag_, kCodeStackLevels,
          "wrong number of levels in stack " + output.file + " (there are " +
              std::to_string(levels) + " level, it must be " + std::to_string(soil_layers_));
}

// Reads the state or has ComputeState produce it, then registers the resulting grids in the grid
// table. Both branches must leave the same grids filled, since the registration below does not
// depend on the branch.
void unsatzonmodellklasse::SetUpInitialState() {
  const GridGeometry& g = geometry();
  const UnsatzonSection& s = section_values_;
  const auto& names = s.grids;
  const StartState start = s.start_state;
  const int levels = soil_layers_;
  const RowRange own = own_rows();
  UnsatzonOwnGrids& o = own_;

  // ComputeState derives the unsaturated layers from ini_gw_level as a divisor, so the limits are
  // checked before it runs: 1.0 is refused, 1.5 with two layers passes.
  if (start.ComputesFromIniLevel() && (s.ini_gw_level <= 1.0 || levels < 2)) {
    std::ostringstream text;
    text << "a computed start of the soil state (read control parameter " << start.code() << " in ["
         << name_ << "]) needs ini_gw_level above 1 and at least 2 soil layers: ini_gw_level is "
         << s.ini_gw_level << " (limit 1), the soil table has " << levels << " layers (limit 2)";
    Fatal(*diag_, kCodeControlFile, text.str());
  }

  // The grids read here are the state of an earlier run.
  GridReadOptions whole;
  whole.keep_whole = true;
  whole.state = true;
  // The ponding storage as a computed start holds it: every row on process
  // 0, where the lakes gather their cells' water, and the own rows with the
  // halo on the others.
  GridReadOptions whole_and_halo;
  whole_and_halo.keep_whole = true;
  whole_and_halo.halo = true;
  whole_and_halo.state = true;
  GridReadOptions state_rows;
  state_rows.state = true;

  if (start.ReadsStateGrids()) {
    // The state is checked as a whole before any of it is read.
    CheckStateFolder(names[kStackTheta].file);
    ReadCheckedStack(names[kStackTheta], o.theta);
    // The stored heights are checked, then taken from the elevation and the
    // soil as a computed start takes them.
    if (KeepsLayerHeightStack()) {
      // Filling the stack also makes SetLayerHeights write into it, so the loop below replaces the
      // heights read with computed ones.
      ReadCheckedStack(names[kStackHgeo], o.geodetic_heads);
    } else {
      // Read for the check of its levels and released at the end of the block. The stack in own_
      // stays empty, so the loop below fills the two source grids.
      Matrix3 stored;
      ReadCheckedStack(names[kStackHgeo], stored);
      NewHeightSources();
    }
    for (int r = own.first; r <= own.last; ++r) {
      const CellDomain::Row row = cells().row(r);
      for (int c = 1; c <= g.ncols; ++c) {
        // Cells outside the zones get no-data without a soil lookup, because CellSoil stops the
        // run on a code that has no entry.
        if (row.InZone(c)) {
          const std::vector<double> h = CellElevations(r, c);
          SetLayerHeights(r, c, &h);
        } else {
          SetLayerHeights(r, c, nullptr);
        }
      }
    }
    ReadCheckedStack(names[kStackHh], o.hydraulic_heads);
    if (heat_.active()) ReadCheckedStack(heat_.temperature_stack, o.temperature);
    ReadGrid(names[kGridGwstand].file, o.groundwater_distance, whole);
    ReadGrid(names[kGridGwlevel].file, o.groundwater_level, state_rows);
    ReadGrid(names[kGridGwtheta].file, o.theta_in_gwlevel, state_rows);
    ReadGrid(names[kGridDeltagw].file, o.baseflow, whole);
    if (s.pond == 1) ReadGrid(names[kGridPond].file, o.ponding_storage, whole_and_halo);
  } else {
    ComputeState(start);
    // ComputeState does not create the baseflow; a computed start begins with zero.
    NewGrid(o.baseflow, all_rows_on_zero(own), Fill::kZeroInModel);
    if (heat_.active()) {
      o.temperature = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
      for (int r = own.first; r <= own.last; ++r) {
        const CellDomain::Row row = cells().row(r);
        for (int c = 1; c <= g.ncols; ++c)
          for (int l = 0; l <= levels; ++l) o.temperature[r][c][l] = row.Own(c) ? 0.0 : g.nodata;
      }
      // The zeros above are placeholders; this tells the heat model that the temperatures still
      // have to be initialised. A state that was read leaves it uncalled.
      heat_.SetTemperaturesToInitialise(1);
    }
  }

  // Registration in the fixed order of the grid table.
  Register(&o.groundwater_distance, nullptr, 1, kGroundwaterDistanceId, names[kGridGwstand],
           HeldRows(o.groundwater_distance));
  if (s.pond == 1)
    Register(&o.ponding_storage, nullptr, 1, kPondingStorageId, names[kGridPond],
             HeldRows(o.ponding_storage));
  NewGrid(o.geodetic_grid, own, Fill::kZeroInModel);
  // The stack's address is registered even while the stack is empty. KeepLayerHeights later moves
  // its data into the same member, so the address stays good.
  Register(&o.geodetic_grid, &o.geodetic_heads, levels, "geodetic_heads", names[kStackHgeo], own);
  NewGrid(o.theta_grid, own, Fill::kZeroInModel);
  Register(&o.theta_grid, &o.theta, levels, "theta", names[kStackTheta], own);
  NewGrid(o.heads_grid, own, Fill::kZeroInModel);
  Register(&o.heads_grid, &o.hydraulic_heads, levels, "hydraulic_heads", names[kStackHh], own);
  if (heat_.active()) {
    // Without a linked grid the lower boundary is derived from the surface heights, which are
    // filled by now. It registers a grid of its own, ahead of the temperature stack.
    if (links_.lower_temperature == nullptr) DefaultLowerBoundary();
    NewGrid(o.temperature_grid, own, Fill::kZeroInModel);
    Register(&o.temperature_grid, &o.temperature, levels, "Soil_Temperature_Stack",
             heat_.temperature_stack, own);
  }
  Register(&o.baseflow, nullptr, 1, kBaseflowId, names[kGridDeltagw], HeldRows(o.baseflow));
  Register(&o.groundwater_level, nullptr, 1, "groundwater_level", names[kGridGwlevel],
           HeldRows(o.groundwater_level));
  Register(&o.theta_in_gwlevel, nullptr, 1, "Theta_in_GWLEVEL", names[kGridGwtheta],
           HeldRows(o.theta_in_gwlevel));
}

// For each own cell the number of unsaturated layers gives a hydrostatic profile, and the
// groundwater surface is then found from the water contents of that profile. That number comes
// from the cell's groundwater distance or from ini_gw_level.
void unsatzonmodellklasse::ComputeState(StartState start) {
  const GridGeometry& g = geometry();
  const UnsatzonSection& s = section_values_;
  const auto& names = s.grids;
  const int levels = soil_layers_;
  const RowRange own = own_rows();
  UnsatzonOwnGrids& o = own_;
  const RowRange shared_rows = all_rows_on_zero(halo_rows_);
  const bool from_grid = start.ComputesFromGroundwaterGrid();

  if (from_grid) {
    GridReadOptions options;
    options.keep_whole = true;
    options.halo = true;
    ReadGrid(names[kGridGwstand].file, o.groundwater_distance, options);
    if (s.pond == 1) ReadGrid(names[kGridPond].file, o.ponding_storage, options);
  } else {
    NewGrid(o.groundwater_distance, shared_rows, Fill::kZeroInModel);
    if (s.pond == 1) NewGrid(o.ponding_storage, shared_rows, Fill::kZeroInModel);
  }
  for (Matrix3* stack : {&o.theta, &o.hydraulic_heads})
    *stack = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
  // This choice has to precede the cell loop, because SetLayerHeights goes by whether the stack is
  // empty.
  if (KeepsLayerHeightStack())
    o.geodetic_heads = matrix_3d(own.first, own.last, 1, g.ncols, levels, g.nrows);
  else
    NewHeightSources();
  NewGrid(o.groundwater_level, own, Fill::kZeroInModel);
  NewGrid(o.theta_in_gwlevel, own, Fill::kZeroInModel);

  // From ini_gw_level the number is the same for every cell; from a grid, the 0 is replaced cell
  // by cell below.
  const int k_from_divisor =
      from_grid ? 0 : soil_column::UnsaturatedLayersFromDivisor(levels, s.ini_gw_level);
  long below_profile = 0;
  for (int r = own.first; r <= own.last; ++r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = 1; c <= g.ncols; ++c) {
      if (!row.Own(c)) {
        // Every level, 0 too: the stacks are written with them, and a state
        // read back holds no-data there on any number of processes.
        for (Matrix3* stack : {&o.theta, &o.hydraulic_heads})
          for (int l = 0; l <= levels; ++l) (*stack)[r][c][l] = g.nodata;
        SetLayerHeights(r, c, nullptr);
        o.groundwater_level[r][c] = g.nodata;
        o.theta_in_gwlevel[r][c] = g.nodata;
        // The distance grid can cover other rows than the own ones, hence the row test. A distance
        // grid that was read keeps its values.
        if (!from_grid && o.groundwater_distance.HasRow(r)) o.groundwater_distance[r][c] = g.nodata;
        continue;
      }
      const SoilEntry& soil = CellSoil(r, c);
      const std::vector<double> h = CellElevations(r, c);
      int k = k_from_divisor;
      if (from_grid) {
        const soil_column::LayersAboveSurface above =
            soil_column::UnsaturatedLayersFromDistance(h, o.groundwater_distance[r][c]);
        k = above.k;
        if (above.below_profile) ++below_profile;
      }
      const soil_column::ColumnProfile p = soil_column::HydrostaticProfile(soil, h, k);
      SetLayerHeights(r, c, &h);
      for (int l = 0; l <= levels; ++l) {
        o.theta[r][c][l] = p.theta[At(l)];
        o.hydraulic_heads[r][c][l] = p.heads[At(l)];
      }
      // Searched in the computed water contents rather than taken from k, so that level, content
      // and distance fit the stored profile.
      const soil_column::GroundwaterSurface gw =
          soil_column::FindGroundwaterSurface(soil, h, p.theta);
      o.groundwater_level[r][c] = gw.level;
      o.theta_in_gwlevel[r][c] = gw.theta_above;
      // With a distance grid as input, the distance read remains, even if the surface found in the
      // profile differs.
      if (!from_grid) o.groundwater_distance[r][c] = gw.distance;
    }
  }
  // Counted over the loop and reported once, so a large area does not give a warning per cell.
  if (below_profile > 0)
    *diag_ << "WARNING: in [" << name_ << "] the groundwater surface of " << below_profile
           << " cells lies at or below the bottom of the soil profile; it is taken in the bottom "
              "layer[end-entry]";
}

// Sets the temperature at the lower boundary from the surface height: a base of 10 and a lapse
// rate of -0.005 give 5 at a height of 1000. Needs the height stack.
void unsatzonmodellklasse::DefaultLowerBoundary() {
  const GridGeometry& g = geometry();
  const RowRange own = own_rows();
  Matrix2& grid = own_.lower_temperature;
  grid = matrix(own.first, own.last, 1, g.ncols, g.nrows);
  for (int r = own.first; r <= own.last; ++r) {
    const CellDomain::Row row = cells().row(r);
    // A row shared with a neighbour holds heights only at this process's
    // cells; the neighbour's cells stay nodata in this process's grid and file.
    for (int c = 0; c <= g.ncols; ++c)
      grid[r][c] = c >= 1 && row.Own(c)
                       ? heat_.low_bound_base + heat_.lapse_rate * own_.geodetic_heads[r][c][0]
                       : g.nodata;
  }
  Register(&grid, nullptr, 1, "T_Lower_Boundary_Condition", {"T_Lower_Boundary_Condition", 0}, own);
  // Later readers of the link find this grid as they would a supplied one.
  links_.lower_temperature = &grid;
  char suffix[16];
  // Pads the rank to three digits, so process 7 writes a file ending in _007 and the processes do
  // not overwrite each other's part.
  std::snprintf(suffix, sizeof suffix, "_%.03d", rank());
  WriteProcessGrid(std::string("T_Lower_Boundary_Condition") + suffix, grid, output_format());
}

// Has to run before InitLakes, which sets the level of lake cells to -1; a later call would build
// the grid anew and lose those marks.
void unsatzonmodellklasse::SetDrainageLevels() {
  const GridGeometry& g = geometry();
  const RowRange own = own_rows();
  Matrix2& level = own_.drainage_level;
  level = matrix(own.first, own.last, 1, g.ncols, g.nrows);
  long below_profile = 0;
  ForEachOwnCell(cells(), [&](int r, int c) {
    const soil_column::DrainLayer d =
        soil_column::DrainageLevel(CellElevations(r, c), (*links_.drainage_depth)[r][c]);
    level[r][c] = d.level;
    if (d.below_profile) ++below_profile;
  });
  if (below_profile > 0)
    *diag_ << "WARNING: in [" << name_ << "] the drainage depth of " << below_profile
           << " cells lies below the soil profile; these cells get no drain[end-entry]";
  Register(&level, nullptr, 1, "drainage_level", {"drainage_level", 0}, own);
}

void unsatzonmodellklasse::PrepareGlacierRecords() {
  // Every process has to decide alike here, since the barrier and the broadcast at the end wait
  // for all of them.
  if (FindGrid(kIceFirnId, false) == 0 && FindGrid(kGlacierMassBalanceId, false) == 0) return;
  GridTable& table = grid_table();
  if (FindGrid(kGlacierizedCellsId, false) != 0 && FindGrid(kGlacierMassBalanceId, false) != 0) {
    links_.glacier = table[GridIndex(kGlacierizedCellsId)].data;
    if (const int old = FindGrid(kGlacierizedCellsOldId, false); old != 0)
      links_.glacier_old = table[old].data;
    TableOutput immo = section_values_.statistics[kStatSb2];
    // The suffix goes before the last dot: soil.dat becomes soil_immo.dat.
    const std::size_t dot = immo.file.rfind('.');
    if (dot == std::string::npos)
      Fatal(*diag_, kCodeUnexpected,
            "the statistics file " + immo.file +
                " of the soil moisture holds no \".\" before which \"_immo\" could be put");
    immo.file.insert(dot, "_immo");
    glacier_.SetResizingStat(
        AddStatistic(immo, 5,
                     "immobilised or mobilised soil water by glacier resizing 0..profile depth per "
                     "zone "));
  } else {
    links_.glacier = table[GridIndex(kIceFirnId)].data;
  }

  const int n = ranked_.zones.count;
  // Sized on each process, not just on process 0, so that the broadcast finds a span of the same
  // length everywhere.
  glacier_.Reset(n);
  const GridGeometry& g = geometry();
  // The ranked grid takes precedence; the zone grid serves when there is none.
  const Matrix2* zones = ranked_.grid != nullptr ? ranked_.grid : zone_grid();
  if (rank() == 0 && zones != nullptr && links_.glacier != nullptr) {
    const std::vector<int>& map = ranked_.zones.code_map;
    for (int r = 1; r <= g.nrows; ++r) {
      if (!zones->HasRow(r) || !links_.glacier->HasRow(r)) continue;
      for (int c = 1; c <= g.ncols; ++c) {
        const double code = (*zones)[r][c];
        if (code == g.nodata) continue;
        const long i = std::lround(code);
        // Translates the zone code to a record number. A negative code or one beyond the map gives
        // 0: with a map of 6 entries, code 9 does.
        const int z = i >= 0 && static_cast<std::size_t>(i) < map.size() ? map[At(int(i))] : 0;
        glacier_.AddCell(z, (*links_.glacier)[r][c]);
      }
    }
  }
  par::Barrier();
  // Process 0 alone has counted the cells, so the others receive its records here.
  par::Broadcast(*diag_, std::as_writable_bytes(glacier_.span()));
}

void unsatzonmodellklasse::LogStartWaterContents() {
  const GridGeometry& g = geometry();
  const UnsatzonSection& s = section_values_;
  const int levels = soil_layers_;
  const UnsatzonOwnGrids& o = own_;
  // Sums content times thickness in metres: layers of 0.3 m at 0.2 and 0.5 m at 0.4 hold 0.06 +
  // 0.20 = 0.26 m. With saturated set, the saturated contents replace the actual ones.
  const auto soil_water = [&](int r, int c, bool saturated) {
    const SoilEntry& soil = CellSoil(r, c);
    double w = 0.0;
    for (int l = 1; l <= levels; ++l)
      w += (saturated ? soil_column::SaturatedContent(soil, l) : o.theta[r][c][l]) *
           soil_column::Thickness(soil, l);
    return w;
  };
  if (OwnsControlPoint()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n",
                  s.control_row, s.control_col,
                  soil_water(s.control_row, s.control_col, false) * 1000.0);
    AppendToModelLog(rank(), line);
  }

  StartWaterContents sums;
  const Matrix2* area = weighting_grid();
  ForEachOwnCell(cells(), [&](int r, int c) {
    // The negated test also leaves out a NaN zone value.
    if (!((*ZoneGrid())[r][c] > 0.0)) return;
    const double f =
        links_.glacier != nullptr ? std::clamp((*links_.glacier)[r][c], 0.0, 1.0) : 0.0;
    double a = 1.0;
    if (area != nullptr && area->HasRow(r) && (*area)[r][c] != g.nodata) a = (*area)[r][c];
    sums.water_free += soil_water(r, c, false) * (1.0 - f);
    // The glacierized share counts as saturated, whatever water content the cell's column holds.
    sums.water_glacier += soil_water(r, c, true) * f;
    // With a weight of 1 both areas grow by 1 per cell: f = 0.25 gives 0.75 + 0.25 and 0.25 +
    // 0.75. Both means then refer to all cells, which is why they can be added for the first log
    // line.
    sums.area_free += a * (1.0 - f) + f;
    sums.area_glacier += a * f + 1.0 - f;
  });
  // Summed on process 0 in process order.
  for (double* value :
       {&sums.area_free, &sums.water_free, &sums.area_glacier, &sums.water_glacier}) {
    // All processes have to take part in each gather, so it stands outside the test for process 0.
    const std::vector<double> all = par::GatherToRoot(*diag_, *value);
    if (rank() == 0) {
      *value = 0.0;
      for (double v : all) *value += v;
    }
  }
  // Process 0 passes the totals, the other processes their own partial sums.
  glacier_.SetStartWater(sums);
  if (rank() != 0) return;
  // A part without cells contributes nothing.
  const auto mean = [](double water, double area) { return area > 0.0 ? water / area : 0.0; };
  const double free = mean(sums.water_free, sums.area_free);
  const double glacier = mean(sums.water_glacier, sums.area_glacier);
  AppendToModelLog(0, Format("mean soil water content for all cells at model-start: %lf m^3/m^2\n",
                             free + glacier));
  AppendToModelLog(0, Format("mean soil water content for unglacierized or only partly "
                             "unglacierized cells at model-start: %lf m^3/m^2\n",
                             free));
  AppendToModelLog(0, Format("mean soil water content for partly or completely glacierized "
                             "cells at model-start: %lf m^3/m^2\n",
                             glacier));
}

}  // namespace torva
