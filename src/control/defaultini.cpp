// Construction, hand-over of the settings, the statistics of the set-up
// grids, neighbour filling and teardown of the default-initialisation object.
#include "control/defaultini.h"

#include <algorithm>
#include <array>

#include "app/base/zonal_statistic.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_table.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

constexpr const char* kObjectName = "defaults";

// The settings the object starts from: the program, the control file as
// given, no output formats and no directories.
ModelSettings InitialSettings(DiagStream& diag, GridTable& grid_table,
                              const std::string& control_file, ProgramVariant variant) {
  ModelSettings settings(diag, grid_table);
  settings.variant = variant;
  settings.control_file = control_file;
  return settings;
}

}  // namespace

defaultini::defaultini(DiagStream& diag, const std::string& control_file,
                       StatisticsList* statistics, int capacity, ProgramVariant variant,
                       GridTable& grid_table)
    : modelobject(InitialSettings(diag, grid_table, control_file, variant)),
      statistics_(statistics),
      statistics_capacity_(capacity),
      highest_elevation_(kNoData) {
  try {
    diag << "file "
         << "defltuzr"
         << ", compiled at " << CompiledAt() << "[end-entry]";
    name_ = kObjectName;
  } catch (...) {
    RethrowAsFatal(kCodeUnexpected);
  }
}

defaultini::~defaultini() = default;

ModelSettings defaultini::GetSettings() const {
  ModelSettings s = settings_;
  s.zones = zones_;
  s.regions = regions_;
  s.landuse_table = landuse_table_;
  s.soil_table = soil_table_;
  if (settings_.variant == ProgramVariant::kRichards && has_irrigation_table_)
    s.irrigation_table = irrigation_table_;
  s.multilayer_table = multilayer_table_;
  return s;
}

void defaultini::FillFromNeighbours(int row, int col, Matrix2& grid) const {
  // In this order: north-east, east, south-east, south, south-west, west,
  // north-west, north.
  static constexpr std::array<std::array<int, 2>, 8> kNeighbours{
      {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}}};
  const GridGeometry& g = geometry();
  if (!grid.HasRow(row) || col < 1 || col > grid.last_col()) return;
  double sum = 0.0;
  int count = 0;
  for (const auto& [dr, dc] : kNeighbours) {
    const int r = row + dr;
    const int c = col + dc;
    if (r < 1 || r > g.nrows || c < 1 || c > g.ncols) continue;
    if (!grid.HasRow(r) || c > grid.last_col()) continue;
    const double value = grid[r][c];
    if (value == g.nodata) continue;
    sum += value;
    ++count;
  }
  if (count > 0) grid[row][col] = sum / count;
}

void defaultini::DeleteModule() {
  for (GridStatistic& s : statistics_tables_) s.table->Finish();
  statistics_tables_.clear();
  // The grids of the set-up: the zone and elevation grids and the
  // grid_count entries after them.
  const int last = std::min(settings_.grid_count + kElevationGridIndex, kLastGridIndex);
  for (int i = kZoneGridIndex; i <= last; ++i)
    if (grid_table()[i].in_use) ReleaseGrid(i);
  hru_entries_.clear();
  ReleaseLanduseDayGrids();
  river_links_.clear();
  river_groups_ = RiverGroups{};
  landuse_layers_.clear();
  landuse_layer_count_ = 0;
  cell_weights_ = nullptr;
  has_irrigation_table_ = false;
  has_multilayer_table_ = false;
  landuse_table_.reset();
  soil_table_.reset();
  irrigation_table_.reset();
  multilayer_table_.reset();
  owned_.clear();
  settings_.input_directory.clear();
  settings_.output_directory.clear();
  control_file_.Discard();
  modelobject::DeleteModule();
}

}  // namespace torva
