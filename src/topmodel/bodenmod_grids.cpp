// The grids of the TOPMODEL-type soil model: the borrowed grids, the
// statistics tables, the ten owned grids and their initial states, the
// glacier flags, the lake settings and the slope-stability switch.
#include <array>
#include <span>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "grids/cell_check.h"
#include "grids/grid_names.h"
#include "grids/grid_reader.h"
#include "topmodel/bodenmod.h"

namespace torva {

namespace {

constexpr int kStatisticsPrecision = 5;

constexpr std::array<const char*, kSoilStatistics> kStatisticTitles = {
    "gebildeter Direktabfluss in mm je Zone (QD)",
    "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)",
    "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)",
    "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)",
    "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)",
    "Bodenspeicher in 1/1 je Zone ",
    "Drainspeicher in mm je Zone ",
    "Interflowspeicher in mm je Zone ",
    "Saettigungsdefizit in mm je Zone  "};

// The deficit of the active root zone and of the inactive soil part: the
// water they lack to be full. A root zone that deepens keeps its deficit
// (the soil it reaches counts as full), so this, not their water, is the
// store of the balance.
constexpr const char* kRootZoneTitle =
    "Bodenspeicherdefizit in mm je Zone ((1 - SB) x nFK + (1 - SBia) x nFKia)";

constexpr std::array<std::string_view, 7> kStabilityGridIds = {
    "root_cohesion", "soil_cohesion", "wet_soil_density",    "internal_friction_angle",
    "soil_depth",    kSlopeId,        "soil_stability_index"};

constexpr double kMmPerMeter = 1000.0;

}  // namespace

void bodenmodellklasse::LookUpGrids() {
  conductivity_ = &Data(GridIndex(kHydraulicConductivityId));
  topo_index_ = &Data(GridIndex("topographic_faktor"));
  soil_storage_ = &Data(GridIndex(kSoilStorageId));
  available_ = &Data(GridIndex(kAvailableSoilMoistureId));
  root_depth_.assign(std::size_t(layers_) + 1, nullptr);
  for (int l = 1; l <= layers_; ++l)
    root_depth_[std::size_t(l)] = &Data(GridIndex(std::string(kRootDepthId) + std::to_string(l)));
  soil_types_ = &Data(GridIndex(kSoilTypesId));

  const int snow = FindGrid(kSnowStorageSolidId, false);
  snow_solid_ = snow != 0 ? grid_table()[snow].data : nullptr;
  const int flow = FindGrid(kFlowTimesId, false);
  flow_times_ = flow != 0 ? grid_table()[flow].data : nullptr;
  if (flow_times_ != nullptr)
    flow_times_file_ = grid_table()[flow].file_name;
  else
    *diag_ << kNoFlowTimesInfo << "[end-entry]";
}

void bodenmodellklasse::MakeStatistics(StatisticsList& statistics) {
  // Taken before the SB table puts the output directory in front of its name.
  TableOutput root_zone = statistic_settings_[std::size_t(SoilStatistic::kSB)];
  for (int k = 0; k < kSoilStatistics; ++k) {
    if (k == int(SoilStatistic::kQBB) && !deep_storage_) continue;
    std::vector<ZoneSums>& sums = statistic_sums_[std::size_t(k)];
    sums = NewZoneSums(false, &zones_.zones);
    statistics_[std::size_t(k)] =
        NewZoneStatistic(sums, statistic_settings_[std::size_t(k)], kStatisticsPrecision,
                         kStatisticTitles[std::size_t(k)], name_, statistics, weighting_grid());
  }
  root_zone.file = InsertBeforeExtension(root_zone.file, "_deficit");
  root_zone_sums_ = NewZoneSums(false, &zones_.zones);
  root_zone_statistic_ = NewZoneStatistic(root_zone_sums_, root_zone, kStatisticsPrecision,
                                          kRootZoneTitle, name_, statistics, weighting_grid());
}

void bodenmodellklasse::RegisterGrids() {
  // The ten grids take ten consecutive free entries: the first such run from
  // entry 1 on (an entry in use is never overwritten).
  int first = 0;
  for (int start = 1; start + kSoilGrids - 1 <= kLastGridIndex && first == 0; ++start) {
    bool free = true;
    for (int k = 0; k < kSoilGrids && free; ++k)
      free = !grid_table()[start + k].in_use && grid_table()[start + k].identifier.empty();
    if (free) first = start;
  }
  if (first == 0)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid left in memory at position " + std::to_string(kGridTableFullIndex));
  const GridGeometry& g = geometry();
  for (int k = 0; k < kSoilGrids; ++k) {
    Matrix2& m = grids_[std::size_t(k)];
    m = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
    m.Fill(g.nodata);
    const GridOutput& s = grid_settings_[std::size_t(k)];
    entries_[std::size_t(k)] =
        RegisterOwnGridAt(first + k, GridSpec{.file = s.file,
                                              .data = &m,
                                              .identifier = kSoilGridIds[std::size_t(k)],
                                              .write_code = s.write_code});
  }
}

// The model's own state, written by an earlier run: another geometry would
// be resampled like an input grid and give a wrong start, so it is refused.
void bodenmodellklasse::ReadStateGrid(const std::string& file, Matrix2& grid) {
  ReadGrid(file, grid, GridReadOptions{.state = true});
}

void bodenmodellklasse::InitStateGrids() {
  const GridGeometry& g = geometry();
  const auto at = [this](SoilGrid k) -> Matrix2& { return grids_[std::size_t(k)]; };
  if (start_state().ReadsWholeState()) {
    for (int k = 0; k < kSoilStateGrids; ++k)
      ReadStateGrid(grid_settings_[std::size_t(k)].file, grids_[std::size_t(k)]);
  } else {
    // The cells of the soil model's zone grid; every other cell stays
    // no-data.
    ForEachZoneCell([&](int r, int c, int j, double) {
      const SubbasinParameters& p = parameters_[std::size_t(j)];
      at(SoilGrid::kSaturationDeficit)[r][c] = p.sd_ini * (*available_)[r][c];
      at(SoilGrid::kSuz)[r][c] = 0.0;
      at(SoilGrid::kSif)[r][c] = p.suz_ini;
      at(SoilGrid::kSbia)[r][c] = 1.0;
      at(SoilGrid::kNfkia)[r][c] = 0.0;
      at(SoilGrid::kSsp)[r][c] = 0.0;
    });
  }
  Matrix2& old = at(SoilGrid::kSbOld);
  if (start_state().ReadsWholeState()) {
    // The soil storage after the last infiltration and the usable field
    // capacity that the daily root zone has rescaled continue from the run
    // that wrote them.
    ReadStateGrid(kSbOldStateFile, old);
    ReadStateGrid(kAvailableStateFile, *available_);
    // A negative capacity would turn the soil storage and the runoff.
    CheckGridCells(*diag_, *available_, g.first_row, g.last_row, g.ncols, g.nodata,
                   FiniteAndNotNegative, kAvailableStateFile, "a finite capacity, 0 mm or more");
  } else {
    for (int r = g.first_row; r <= g.last_row; ++r)
      if (soil_storage_->HasRow(r) && old.HasRow(r))
        for (int c = 1; c <= g.ncols; ++c) old[r][c] = (*soil_storage_)[r][c];
  }
  ForEachZoneCell([&](int r, int c, int, double) {
    at(SoilGrid::kDirectflow)[r][c] = 0.0;
    at(SoilGrid::kInterflow)[r][c] = 0.0;
    at(SoilGrid::kPeakflow)[r][c] = 0.0;
  });
}

void bodenmodellklasse::SetGlacierFlags() {
  const int ice = FindGrid(kIceFirnId, false);
  if (ice == 0 || grid_table()[ice].data == nullptr) return;
  ice_firn_ = grid_table()[ice].data;
  glacier_.assign(std::size_t(n_) + 1, 0);
  const double nodata = geometry().nodata;
  ForEachZoneCell([&](int r, int c, int j, double) {
    if ((*ice_firn_)[r][c] > nodata) glacier_[std::size_t(j)] = 1;
  });
}

void bodenmodellklasse::CheckSlopeStability() {
  for (std::size_t k = 0; k < kStabilityGridIds.size(); ++k) {
    const int index = FindGrid(kStabilityGridIds[k], false);
    stability_grids_[k] = index != 0 ? grid_table()[index].data : nullptr;
  }
  slope_stability_ = true;
  for (const Matrix2* grid : stability_grids_) slope_stability_ = slope_stability_ && grid;
}

void bodenmodellklasse::InitLakeModel(const std::string& section_name) {
  const int lakes = FindLakeGrid("INFO: --> ", "");
  if (lakes == 0) return;
  const std::string& path = settings_.control_file;
  SectionReader in(*diag_, name_);
  OpenControlSection(in, section_name);
  in.ReadValue(lake_flow_control_, "flow control parameter for ");
  if (lake_flow_control_ == 0) return;
  int init_method = 0;
  in.ReadValue(init_method, "initialization method for ");
  lake_init_method_ = static_cast<LakeInitMethod>(init_method);
  if (!in.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing " + path + "after reading initialization method for " + section_name);

  lake_codes_ = &Data(lakes);
  if (!IsLakeInitMethod(lake_init_method_))
    Fatal(*diag_, kCodeLakeInitMethod,
          "\n\n=======================================\n"
          "!!!! ERROR !!!! \n\n Error in initialization method for " +
              section_name +
              ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
              "In either case, theta_soil will be set to saturation,\n"
              "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
              "will be set to 0.\n\n=======================================\n");
  ponding_top_ = &Data(GridIndex(kPondingStorageTopId));
  max_ponding_ = &Data(GridIndex(kMaxPondingStorageId));

  // Cells of the set-up's zone grid: max_ponding_storage from m to mm; with
  // method 2 lake cells lie lower by the ponding depth.
  const GridGeometry& g = geometry();
  const Matrix2* zone = ZoneGrid();
  Matrix2* dem = ElevationGrid();
  if (zone == nullptr) return;
  for (int r = g.first_row; r <= g.last_row; ++r) {
    if (!zone->HasRow(r) || !max_ponding_->HasRow(r)) continue;
    for (int c = 1; c <= g.ncols; ++c) {
      if ((*zone)[r][c] == g.nodata) continue;
      double& pond = (*max_ponding_)[r][c];
      pond *= kMmPerMeter;
      if (lake_init_method_ == LakeInitMethod::kAdjustTerrain && dem != nullptr && dem->HasRow(r) &&
          lake_codes_->HasRow(r) && (*lake_codes_)[r][c] >= 0.0)
        (*dem)[r][c] -= pond / kMmPerMeter;
    }
  }
}

}  // namespace torva
