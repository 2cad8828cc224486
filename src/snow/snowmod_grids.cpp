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

const std::string& FullTableText() {
  static const std::string text = kNoFreeGrid + std::to_string(kGridTableFullIndex);
  return text;
}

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

OwnGridDescription schneemodellklasse::Described(SnowGrid g, RowRange rows) const {
  const GridOutput& out = snow_.grid(g);
  return {.name = SnowGridId(g),
          .file = out.file,
          .write_code = out.write_code,
          .row_range = rows,
          .inside_cells = InsideCells::kZone,
          .full_table_text = FullTableText()};
}

void schneemodellklasse::MakeGrid(SnowGrid g, double inside, std::optional<double> outside) {
  OwnGridDescription d = Described(g, RowRange{first_row_, last_row_});
  d.inside = inside;
  d.outside = outside;
  MakeOwnGrid(grids_[Index(g)], d);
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
  MakeOwnGrid(grids_[Index(g)],
              Described(g, whole ? RowRange{1, geometry().nrows}
                                 : RowRange{geometry().first_row, geometry().last_row}),
              std::move(grid));
}

void schneemodellklasse::SetUpStateGrids() {
  const bool read = snow_.start_state.ReadsWholeState();
  // Solid, liquid and total storage on the model's row range.
  for (SnowGrid g : {SnowGrid::kSolid, SnowGrid::kLiquid, SnowGrid::kTotal}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, snow_.method.redistribution, kFillNeighbour, 0.0);
    else
      MakeGrid(g, 0.0);
  }
  // Snow days and age: read on the strip, created on the range.
  for (SnowGrid g : {SnowGrid::kDaysSnow, SnowGrid::kSnowAge}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, false, kFillNeighbour, 0.0);
    else
      MakeGrid(g, 0.0);
  }
  if (!snow_.method.energy_balance) return;
  for (SnowGrid g : {SnowGrid::kSnowTemp, SnowGrid::kSurfTemp}) {
    if (Adopt(g)) continue;
    if (read)
      ReadStateGrid(g, false, kFillDefault, kMeltingPoint);
    else
      MakeGrid(g, geometry().nodata);
  }
}

void schneemodellklasse::SetUpEnergyBalance() {
  if (Adopt(SnowGrid::kEnergyBalance)) return;
  MakeGrid(SnowGrid::kEnergyBalance, 0.0, 0.0);
}

void schneemodellklasse::SetUpRedistributionGrids() {
  const RowRange whole{1, geometry().nrows};
  if (rank() == 0) {
    if (!Adopt(SnowGrid::kMaxDeposition))
      MakeOwnGrid(grids_[Index(SnowGrid::kMaxDeposition)],
                  Described(SnowGrid::kMaxDeposition, whole), MaxDepositionGrid());
    Matrix2 rows;
    Matrix2 cols;
    ElevationOrderGrids(rows, cols);
    MakeOwnGrid(grids_[Index(SnowGrid::kElevOrderRow)], Described(SnowGrid::kElevOrderRow, whole),
                std::move(rows));
    MakeOwnGrid(grids_[Index(SnowGrid::kElevOrderCol)], Described(SnowGrid::kElevOrderCol, whole),
                std::move(cols));
  }
  for (SnowGrid g : {SnowGrid::kInputMass, SnowGrid::kMobileMass, SnowGrid::kDeposition})
    MakeGrid(g, 0.0);
}

void schneemodellklasse::SetUpFluxGrids() {
  for (SnowGrid g :
       {SnowGrid::kSnowFraction, SnowGrid::kRainFraction, SnowGrid::kOutflow, SnowGrid::kMeltOnly})
    MakeOwnGrid(grids_[Index(g)],
                Described(g, RowRange{geometry().first_row, geometry().last_row}));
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
