// The grids of the snow model: the input grids it binds by name, the state
// grids it reads, creates or takes over, the redistribution grids of the
// first process and the flux grids of the step.
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "snow/snow_terrain.h"
#include "snow/snowmod.h"

namespace torva {

namespace {

constexpr const char* kNoFreeGrid =
    "no free grid left. Please contact the author to set the number of available grids to a "
    "larger number ";
// Snow and surface temperature of cells that the state files leave empty.
constexpr double kMeltingPoint = 273.16;  // [K]
constexpr int kFillNeighbour = 1;
constexpr int kFillDefault = 2;

std::string FullTableText() { return kNoFreeGrid + std::to_string(kGridTableFullIndex); }

}  // namespace

Matrix2* schneemodellklasse::Optional(std::string_view id) {
  const int index = grid_table().Search(id);
  return index != 0 ? grid_table()[index].data : nullptr;
}

Matrix2* schneemodellklasse::Required(std::string_view id) {
  return grid_table()[GridIndex(id)].data;
}

void schneemodellklasse::BindLanduseGrids() {
  albedo_ = Required(kAlbedoId);
  snow_evaporation_ = Optional(kSnowEvaporationId);
  for (int n = 1; n <= landuse_layer_count_; ++n)
    landuse_layers_[static_cast<std::size_t>(n)] =
        Required(std::string(kLanduseId) + std::to_string(n));
}

void schneemodellklasse::CheckFreeGridEntry() {
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull, FullTableText());
}

void schneemodellklasse::BindMethodGrids() {
  const SnowMethod& m = snow_.method;
  if (m.redistribution) {
    for (int k = 1; k <= 4; ++k)
      slide_fractions_[static_cast<std::size_t>(k)] = Required("slidefraction" + std::to_string(k));
    slope_ = Required(kSlopeId);
  }
  if (m.deposition_index) deposition_index_ = Required("deposition_index");
  if (m.energy_balance) {
    cloudiness_ = Required(kCloudinessId);
    surface_temperature_ = Optional("surfacetemperature");
  }
}

void schneemodellklasse::BindSpinUpGrids() {
  response_units_ = Required(kHruGridId);
  master_response_units_ = Required(kMasterUnitsGridId);
}

bool schneemodellklasse::Adopt(SnowGrid g) {
  Matrix2* data = Optional(SnowGridId(g));
  if (data == nullptr) return false;
  grids_[Index(g)].data = data;
  return true;
}

Matrix2 schneemodellklasse::NewGrid(int first, int last, double inside, double outside) {
  const GridGeometry& geo = geometry();
  Matrix2 m = matrix(first, last, 1, geo.ncols, geo.nrows);
  const Matrix2* zone = ZoneGrid();
  for (int r = first; r <= last; ++r) {
    const bool zone_row = zone != nullptr && zone->HasRow(r);
    for (int c = 1; c <= geo.ncols; ++c)
      m[r][c] = zone_row && (*zone)[r][c] != geo.nodata ? inside : outside;
  }
  return m;
}

void schneemodellklasse::Register(SnowGrid g, Matrix2 grid, int first, int last) {
  OwnedGrid& own = grids_[Index(g)];
  const GridOutput& out = snow_.grid(g);
  own.own = std::move(grid);
  own.entry = RegisterOwnGrid(GridSpec{.file = out.file,
                                       .data = &own.own,
                                       .identifier = SnowGridId(g),
                                       .write_code = out.write_code,
                                       .rows = RowRange{first, last}},
                              FullTableText());
  own.data = &own.own;
}

void schneemodellklasse::ReadStateGrid(SnowGrid g, bool keep_whole, int fill_code,
                                       double fill_value) {
  Matrix2 grid;
  ReadGrid(snow_.grid(g).file, grid,
           {.fill_code = fill_code,
            .verbose = true,
            .default_value = fill_value,
            .report = true,
            .keep_whole = keep_whole,
            .state = true});
  const bool whole = keep_whole && rank() == 0;
  Register(g, std::move(grid), whole ? 1 : geometry().first_row,
           whole ? geometry().nrows : geometry().last_row);
}

void schneemodellklasse::SetUpStateGrids() {
  const bool read = snow_.start_state.ReadsWholeState();
  const double nodata = geometry().nodata;
  // Solid, liquid and total storage on the model's row range.
  for (SnowGrid g : {SnowGrid::kSolid, SnowGrid::kLiquid, SnowGrid::kTotal}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, snow_.method.redistribution, kFillNeighbour, 0.0);
    else
      Register(g, NewGrid(first_row_, last_row_, 0.0, nodata), first_row_, last_row_);
  }
  // Snow days and age: read on the strip, created on the range.
  for (SnowGrid g : {SnowGrid::kDaysSnow, SnowGrid::kSnowAge}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, false, kFillNeighbour, 0.0);
    else
      Register(g, NewGrid(first_row_, last_row_, 0.0, nodata), first_row_, last_row_);
  }
  if (!snow_.method.energy_balance) return;
  for (SnowGrid g : {SnowGrid::kSnowTemp, SnowGrid::kSurfTemp}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, false, kFillDefault, kMeltingPoint);
    else
      Register(g, NewGrid(first_row_, last_row_, nodata, nodata), first_row_, last_row_);
  }
}

void schneemodellklasse::SetUpEnergyBalance() {
  if (Adopt(SnowGrid::kEnergyBalance)) return;
  Register(SnowGrid::kEnergyBalance, NewGrid(first_row_, last_row_, 0.0, 0.0), first_row_,
           last_row_);
}

void schneemodellklasse::SetUpRedistributionGrids() {
  const double nodata = geometry().nodata;
  const int nrows = geometry().nrows;
  if (rank() == 0) {
    if (!Adopt(SnowGrid::kMaxDeposition))
      Register(SnowGrid::kMaxDeposition, MaxDepositionGrid(), 1, nrows);
    Matrix2 rows;
    Matrix2 cols;
    ElevationOrderGrids(rows, cols);
    Register(SnowGrid::kElevOrderRow, std::move(rows), 1, nrows);
    Register(SnowGrid::kElevOrderCol, std::move(cols), 1, nrows);
  }
  for (SnowGrid g : {SnowGrid::kInputMass, SnowGrid::kMobileMass, SnowGrid::kDeposition})
    Register(g, NewGrid(first_row_, last_row_, 0.0, nodata), first_row_, last_row_);
}

void schneemodellklasse::SetUpFluxGrids() {
  const int first = geometry().first_row;
  const int last = geometry().last_row;
  for (SnowGrid g :
       {SnowGrid::kSnowFraction, SnowGrid::kRainFraction, SnowGrid::kOutflow, SnowGrid::kMeltOnly})
    Register(g, NewGrid(first, last, 0.0, geometry().nodata), first, last);
}

namespace {

// Process 0 holds the whole grid of each set-up grid; a row missing there
// would leave the whole-grid computations without data.
void RequireWholeGrid(DiagStream& diag, const Matrix2* grid, std::string_view id, int nrows) {
  for (int r = 1; r <= nrows; ++r)
    if (grid == nullptr || !grid->HasRow(r))
      Fatal(diag, kCodeGridMissing,
            std::string(id) + " holds no row " + std::to_string(r) +
                " on process 0, where the snow redistribution needs the whole grid");
}

}  // namespace

Matrix2 schneemodellklasse::MaxDepositionGrid() {
  const GridGeometry& geo = geometry();
  const Matrix2* zone = ZoneGrid();
  RequireWholeGrid(*diag_, zone, "the zone grid", geo.nrows);
  RequireWholeGrid(*diag_, slope_, kSlopeId, geo.nrows);
  Matrix2 m = matrix(1, geo.nrows, 1, geo.ncols, geo.nrows);
  for (int r = 1; r <= geo.nrows; ++r)
    for (int c = 1; c <= geo.ncols; ++c)
      m[r][c] = (*zone)[r][c] == geo.nodata
                    ? geo.nodata
                    : snow::MaxDeposition((*slope_)[r][c], snow_.maxDepositionSlope,
                                          snow_.maxDepositionFactor);
  return m;
}

void schneemodellklasse::ElevationOrderGrids(Matrix2& rows, Matrix2& cols) {
  const GridGeometry& geo = geometry();
  const Matrix2* zone = ZoneGrid();
  RequireWholeGrid(*diag_, zone, "the zone grid", geo.nrows);
  RequireWholeGrid(*diag_, elevation_, "the elevation grid", geo.nrows);
  std::vector<snow::TerrainCell> cells;
  for (int r = 1; r <= geo.nrows; ++r)
    for (int c = 1; c <= geo.ncols; ++c)
      if ((*zone)[r][c] != geo.nodata) cells.push_back({r, c, (*elevation_)[r][c]});
  const std::vector<snow::TerrainCell> order = snow::ElevationOrder(std::move(cells));

  rows = matrix(1, geo.nrows, 1, geo.ncols, geo.nrows);
  cols = matrix(1, geo.nrows, 1, geo.ncols, geo.nrows);
  std::size_t k = 0;
  for (int r = 1; r <= geo.nrows; ++r)
    for (int c = 1; c <= geo.ncols; ++c) {
      if ((*zone)[r][c] == geo.nodata) {
        rows[r][c] = cols[r][c] = geo.nodata;
        continue;
      }
      rows[r][c] = order[k].row;
      cols[r][c] = order[k].col;
      ++k;
    }
}

}  // namespace torva
