// The grids of other modules that the soil model works with, and its zone
// statistics.
#include <algorithm>
#include <span>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "grids/distribution.h"
#include "grids/distribution_strips.h"
#include "grids/grid_names.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Looks up grids in the shared grid table, keeps pointers to them in links_, and sets up the
// tables in which zone results are reported. LinkGrids depends on the number of vegetation layers,
// the section values and the heat settings, and has the ponding capacity converted on the way. The
// statistics methods go through AddStatistic, which needs the ranked zones and returns an index
// into stats_.tables(); those indexes are kept in stats_ for later use.
constexpr double kMillimetresPerMetre = 1000.0;
// The precision of a zone table that writes every digit of a double: 98
// decimals ("%.98f") hold a double of 1e-14 or more exactly, a smaller one
// to 1e-98.
constexpr int kAllDigitsPrecision = 98;

}  // namespace

// Index 0 means that no grid has this identifier, and the result is then null. Otherwise the
// pointer refers to the matrix of the grid table, which the caller does not own.
Matrix2* unsatzonmodellklasse::OptionalGrid(std::string_view id) const {
  const int index = FindGrid(id, false);
  return index != 0 ? grid_table()[index].data : nullptr;
}

void unsatzonmodellklasse::LinkGrids() {
  GridTable& table = grid_table();
  const auto required = [&](std::string_view id) { return table[GridIndex(id)].data; };
  UnsatzonLinks& l = links_;
  // Vegetation layers are numbered from 1, so the vectors get one slot more than there are layers.
  // With 3 layers there are 4 slots, and slot 0 stays null except for the two transpiration
  // vectors.
  const auto v = static_cast<std::size_t>(vegetation_layers_);
  for (auto* layers :
       {&l.landuse, &l.root_depth, &l.vegetation_cover, &l.leaf_area_index, &l.canopy_resistance,
        &l.interception_resistance, &l.roughness, &l.pot_transpiration})
    layers->assign(v + 1, nullptr);
  l.real_transpiration.assign(v + 1, nullptr);
  for (int j = 1; j <= vegetation_layers_; ++j) {
    const std::string n = std::to_string(j);
    const auto at = static_cast<std::size_t>(j);
    l.landuse[at] = required(std::string(kLanduseId) + n);
    l.root_depth[at] = required(std::string(kRootDepthId) + n);
    l.vegetation_cover[at] = required(std::string(kVegetationCoverId) + n);
    l.leaf_area_index[at] = required(std::string(kLeafAreaIndexId) + n);
    l.canopy_resistance[at] = required(std::string(kCanopyResistanceId) + n);
    l.interception_resistance[at] = required(std::string(kInterceptionResistanceId) + n);
    l.roughness[at] = required(std::string(kRoughnessLengthId) + n);
  }
  // Transpiration starts at 0, unlike the grids above: with 2 layers the identifiers ending in 0,
  // 1 and 2 must all exist.
  for (int j = 0; j <= vegetation_layers_; ++j) {
    const std::string n = std::to_string(j);
    l.pot_transpiration[static_cast<std::size_t>(j)] =
        required(std::string(kPotTranspirationId) + n);
    l.real_transpiration[static_cast<std::size_t>(j)] =
        required(std::string(kRealTranspirationId) + n);
  }
  l.evaporation_resistance = required(kSurfaceEvaporationResistanceId);
  l.albedo = required(kAlbedoId);
  l.pot_evaporation = required(kPotentialEvaporationId);
  l.real_evaporation = required(kRealEvaporationId);
  l.slope_angle = required(kSlopeId);
  l.soil_types = required(kSoilTypesId);
  l.gw_storage_coeff = OptionalGrid("gw_storage_coeff_1");
  l.gw_kx = OptionalGrid("gw_k_x_1");
  l.gw_ky = OptionalGrid("gw_k_y_1");

  const UnsatzonSection& s = section_values_;
  // The capacity grid is needed only with ponding switched on. The conversion multiplies it in
  // place, so a loaded grid may pass through here only once; a second pass would scale it by 1000
  // again.
  if (s.pond == 1) {
    const int index = GridIndex(kMaxPondingStorageId);
    l.max_ponding_storage = table[index].data;
    ConvertPondingCapacity(index);
  }
  if (s.drainage == 1) {
    l.drainage_depth = required("drainage_depth");
    l.drainage_distance = required("drainage_distance");
  }
  if (s.clay == 1) l.clay_depth = required("clay_depth");
  l.snow_solid = OptionalGrid(kSnowStorageSolidId);
  l.flow_times = OptionalGrid(kFlowTimesId);
  // A missing flow time grid is accepted with a message, so users of this link must expect null.
  if (l.flow_times == nullptr) *diag_ << kNoFlowTimesInfo << "[end-entry]";

  if (heat_.active()) {
    l.temperature = required(kTemperatureId);
    l.lower_temperature = OptionalGrid("T_Lower_Boundary_Condition");
    l.lower_heat_flux = OptionalGrid("HeatFlux_Lower_Boundary_Condition");
    // The flux grid decides the kind of boundary: if both lower boundary grids exist, the flag
    // still says flux. It is also 0 when neither exists, so 0 does not prove that a temperature
    // grid is there.
    l.lower_boundary_is_flux = l.lower_heat_flux != nullptr ? 1 : 0;
  }
  if (settings_.irrigation_table != nullptr) {
    l.irrigation_codes = required(kIrrigationCodesId);
    l.etr2etp = OptionalGrid(kEtr2EtpId);
  }
  l.silting_up = OptionalGrid(kSiltingUpDirectRunoffId);
  l.silting_up_flag = 0;
  // The direct runoff grid takes precedence, and the storage grid is the fallback. Flag 1 is also
  // set when neither grid exists, so the pointer has to be tested before the flag is used.
  if (l.silting_up == nullptr) {
    l.silting_up = OptionalGrid(kSiltingUpStorageId);
    l.silting_up_flag = 1;
  }
  l.silting_up_storage_added = OptionalGrid(kSiltingUpStorageAddedId);
  if (heat_.active() && l.gw_kx != nullptr && l.gw_ky != nullptr) {
    const Matrix2* frozen = OptionalGrid("gw_1_colmation_frozen");
    const Matrix2* unfrozen = OptionalGrid("gw_1_colmation_unfrozen");
    // The colmation grids are linked as a group. If just one of the frozen and unfrozen grids
    // exists, none of the three pointers is set here.
    if (frozen != nullptr && unfrozen != nullptr) {
      l.colmation_frozen = frozen;
      l.colmation_unfrozen = unfrozen;
      l.colmation = required("gw_kolmation_1");
    }
  }
}

// The capacity is given in m; process 0, which holds every row, turns it
// into mm for the cells of the zone grid and hands each process its rows.
// Without a partition to scatter over, every process converts its own copy.
void unsatzonmodellklasse::ConvertPondingCapacity(int index) {
  Matrix2* capacity = grid_table()[index].data;
  // The ranked zone grid is preferred because the column ranges used below come from the same
  // ranking; the plain zone grid serves when there is none.
  const Matrix2* zones = ranked_.grid != nullptr ? ranked_.grid : zone_grid();
  const bool converts = rank() == 0 || !IsDistributed(DistributionLayout());
  if (converts && capacity != nullptr && zones != nullptr) {
    const GridGeometry& g = geometry();
    const std::vector<ColumnRange>& columns = ranked_.zones.columns;
    for (int r = 1; r <= g.nrows; ++r) {
      // A process may hold only some of the rows, and rows missing from either grid are passed
      // over.
      if (!capacity->HasRow(r) || !zones->HasRow(r)) continue;
      int first = 1;
      int last = g.ncols;
      // Rows covered by the zone table are narrowed to their column range; others are scanned in
      // full. The loop below clamps the range to 1..ncols, and a range with first beyond last
      // converts nothing.
      if (static_cast<std::size_t>(r) < columns.size()) {
        first = columns[static_cast<std::size_t>(r)].first;
        last = columns[static_cast<std::size_t>(r)].last;
      }
      // The nodata test looks at the zone grid, not at the capacity. Inside a zone 0.05 m becomes
      // 50 mm; outside, the value stays as it was read.
      for (int c = std::max(first, 1); c <= std::min(last, g.ncols); ++c)
        if ((*zones)[r][c] != g.nodata) (*capacity)[r][c] *= kMillimetresPerMetre;
    }
  }
  // Processes that converted nothing must arrive here too, since the barriers and the scatter
  // involve all of them. An early return above would leave the others waiting.
  par::Barrier();
  MPIScatterGrid(index);
  par::Barrier();
}

// Appends one table with a zeroed sum for each zone and returns its index, which callers store as
// the key to it.
int unsatzonmodellklasse::AddStatistic(const TableOutput& output, int precision,
                                       const std::string& title) {
  OwnZoneStatistic& s = stats_.tables().emplace_back();
  const int n = ranked_.zones.count;
  // Zones count from 1, so slot 0 is a placeholder: 4 zones need 5 entries.
  s.sums.assign(static_cast<std::size_t>(n) + 1, ZoneSums{});
  for (int z = 1; z <= n; ++z) {
    const ZoneRecord& zone = ranked_.zones.zones.at(static_cast<std::size_t>(z));
    // Each sum starts at zero but already carries the code and share of its zone.
    s.sums[static_cast<std::size_t>(z)] = {0.0, 0.0, zone.code, zone.share, 0.0};
  }
  TableOutput table = output;
  // With grids written in double precision the tables carry every digit
  // as well (98 decimals), so that the water balance of a subbasin can be
  // closed from them; the default tables keep their decimals.
  if (settings_.write_double_grids) precision = std::max(precision, kAllDigitsPrecision);
  s.statistic =
      NewZoneStatistic(s.sums, table, precision, title, name_, stats_.list(), weighting_grid());
  // The new table is the last one, so the first call returns 0 and the third returns 2.
  return static_cast<int>(stats_.tables().size()) - 1;
}

void unsatzonmodellklasse::CreateZoneStatistics() {
  const auto& st = section_values_.statistics;
  // Index 0 is a real table, so -1 marks a statistic that was not created. This fill also wipes
  // earlier entries, which is why CreateDrainageAndPondStatistics has to run afterwards.
  stats_.keyed().fill(-1);
  const auto add = [&](UnsatzonStatistic key, int precision, const std::string& title) {
    stats_.keyed()[std::size_t(key)] = AddStatistic(st[key], precision, title);
  };
  add(kStatGwstand, 5, "groundwater level [m below surface] (GWSTAND)");
  add(kStatGwn, 5, "groundwater recharge per zone [mm] (GWN)");
  add(kStatSb1, 5, "rel. soil moisture 0..root depth per zone ");
  add(kStatSb2, 5, "abs. soil moisture 0..profile depth per zone ");
  add(kStatRoot, 5, "root depth [mm per zone] ");
  add(kStatInfex, 5, "Infiltration excess [mm per zone]  ");
  add(kStatQd, 6, "direct discharge [mm per Zone] (QD)");
  TableOutput stores = st[kStatQd];
  // The stores share the output settings of the direct discharge. The suffix keeps the two tables
  // from writing to the same file.
  stores.file = InsertBeforeExtension(stores.file, "_stores");
  stats_.runoff_store() =
      AddStatistic(stores, 6, "runoff concentration stores of QD and QI [mm per zone]");
  add(kStatQi, 6, "Interflow [mm per zone]");
  add(kStatQb, 6, "base flow [mm per Zone]");
  add(kStatQg, 6, "total runoff [mm per zone] (sum of QB, QI und QD)");
  add(kStatMacro, 6, "macropore_infiltration_per_zone_[mm] ");
  add(kStatInfilt, 6, "total_infiltration_per_zone_[mm] ");
  // Other solvers get no substep table, and stats_.substeps() is then left untouched.
  if (section_values_.method == ColumnSolver::kDynamicStep)
    stats_.substeps() = AddStatistic(section_values_.substeps_statistics, 6,
                                     "Number_of_Substeps_per_Time_Step[-] ");
  if (heat_.active())
    stats_.thaw_depth() = AddStatistic(heat_.temperature_statistics, 5, "soil thaw depth [m] ");
}

void unsatzonmodellklasse::SetGroundwaterActive(bool on) {
  groundwater_flag = on ? 1 : 0;
  // The flag above follows every call, but the table is added once at most: an index of 0 or more
  // shows that it exists. Switching groundwater off keeps the table.
  if (!on || IsActive() == 0 || stats_.groundwater_exchange() >= 0) return;
  // The groundwater model moves the water of the columns' saturated zone
  // sideways and into the aquifer layers below; what the columns gave it (or
  // took from it) leaves (or enters) the soil without being runoff.
  TableOutput exchange = section_values_.statistics[kStatQb];
  // The settings are borrowed from the base flow table, so the file name has to differ from it.
  exchange.file = InsertBeforeExtension(exchange.file, "_groundwater");
  stats_.groundwater_exchange() = AddStatistic(
      exchange, 6, "water given to the groundwater model (negative: taken from it) [mm per zone]");
}

void unsatzonmodellklasse::CreateDrainageAndPondStatistics() {
  const auto& st = section_values_.statistics;
  // With an option switched off its key keeps the -1 set by CreateZoneStatistics.
  if (section_values_.drainage == 1)
    stats_.keyed()[kStatQdrain] =
        AddStatistic(st[kStatQdrain], 5, "drainage discharge [mm per zone] (QDRAIN)");
  if (section_values_.pond == 1)
    stats_.keyed()[kStatPond] =
        AddStatistic(st[kStatPond], 5, "ponding water storage content [mm per zone]  ");
}

}  // namespace torva
