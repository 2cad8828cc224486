// The zone statistics, zone look-ups and water-input grid that
// sub-models share.
#include <span>
#include <string>

#include "app/base/teilmodell.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"

namespace torva {

// Without a table passed in, the sums follow the zone table of the settings; with neither, a
// single entry remains. Zone z sits at index z, so the vector has count + 1 entries and entry 0
// takes its code and share from record 0.
std::vector<ZoneSums> teilmodellklasse::NewZoneSums(bool with_weight_sums, const ZoneData* zones) {
  if (zones == nullptr) zones = settings_.zones.get();
  const int n = zones != nullptr ? zones->count : 0;
  std::vector<ZoneSums> sums = alloc_buffer<ZoneSums>(static_cast<std::size_t>(n) + 1, 1);
  // With no table n is 0 and z = 0 would still pass the first test, so the null test is what keeps
  // the loop from reading through a null pointer.
  for (int z = 0; z <= n && zones != nullptr; ++z) {
    const ZoneRecord& zone = zones->zones.at(static_cast<std::size_t>(z));
    sums[static_cast<std::size_t>(z)] = {0.0, 0.0, zone.code, zone.share,
                                         with_weight_sums ? zone.weight_sum : 0.0};
  }
  return sums;
}

// The layout views the caller's vector through a span instead of copying it, so the sums must stay
// in place and keep their size while the statistic uses them. The vector needs at least entry 0,
// since the zone count is its size less one.
std::unique_ptr<zonalstatistic> teilmodellklasse::NewZoneStatistic(
    std::vector<ZoneSums>& sums, TableOutput& table, int precision, const std::string& header,
    const std::string& module, StatisticsList& statistics, const Matrix2* weights) {
  const GridGeometry& g = geometry();
  const int n = static_cast<int>(sums.size()) - 1;
  auto statistic = std::make_unique<zonalstatistic>(
      *diag_, ZoneLayout{weights, g.nrows, g.ncols, std::span<ZoneSums>(sums), n}, table,
      RunTableFormat(settings_, precision));
  statistic->WriteHeader(header, module, statistics);
  return statistic;
}

void teilmodellklasse::FlushStatistics() {
  // An inactive sub-model writes no rows, neither for its own statistics nor for its tracers.
  if (IsActive() == 0) return;
  for (zonalstatistic* statistic : OwnStatistics())
    if (statistic != nullptr) statistic->WriteRows();
  for (int i = 1; i <= tracer_count(); ++i)
    if (tracer(i).statistic) tracer(i).statistic->WriteRows();
}

void teilmodellklasse::SetUpStatistic(OwnStatisticGrid& g, const TableOutput& table, int precision,
                                      const std::string& header, const std::string& module,
                                      StatisticsList& statistics) {
  // NewZoneStatistic takes the table by non-const reference, so it gets a copy and the caller's
  // table stays as it was.
  TableOutput copy = table;
  // The sums are filled first because the statistic is built over their storage.
  g.sums = NewZoneSums(true);
  g.statistic =
      NewZoneStatistic(g.sums, copy, precision, header, module, statistics, weighting_grid());
}

// Each list runs from the process directly before the user back to precipitation. With
// interception before snow, for example, the snow model asks for throughfall first and then for
// precipitation.
int teilmodellklasse::WaterInputGridIndex(int interception_before_snow, WaterUser user) {
  const bool interception_first = interception_before_snow != 0;
  switch (user) {
    case WaterUser::kInterception:
      return interception_first ? GridIndex(kPrecipitationId)
                                : FirstGrid({kSnowCoverOutflowId, kPrecipitationId});
    case WaterUser::kSnow:
      return interception_first ? FirstGrid({kThroughfall0Id, kPrecipitationId})
                                : GridIndex(kPrecipitationId);
    case WaterUser::kGround:
      // An index of 0 counts as not found and falls through to the list shared with kSealing,
      // which does not ask for this grid.
      if (const int sealed = grid_table().Search(kSiltingUpWaterInputId)) return sealed;
      break;
    case WaterUser::kSealing:
      break;
  }
  return interception_first ? FirstGrid({kSnowCoverOutflowId, kThroughfall0Id, kPrecipitationId})
                            : FirstGrid({kThroughfall0Id, kSnowCoverOutflowId, kPrecipitationId});
}

// Follows the same process order as WaterInputGridIndex, but ends each list with the irrigation
// flux and then the tracer input. Ground and sealing share one list here.
int teilmodellklasse::TracerInputGridIndex(int interception_before_snow, int tracer,
                                           WaterUser user) {
  const bool interception_first = interception_before_snow != 0;
  const auto flux = [tracer](std::string_view source) {
    return std::string(kTracerFluxPrefix) + std::to_string(tracer) + "_" + std::string(source);
  };
  switch (user) {
    case WaterUser::kInterception:
      if (interception_first)
        return FirstGrid({flux(kIrrigationModelName), flux(kTracerInputName)});
      return FirstGrid({flux(kSnowModelName), flux(kIrrigationModelName), flux(kTracerInputName)});
    case WaterUser::kSnow:
      if (interception_first)
        return FirstGrid(
            {flux(kInterceptionModelName), flux(kIrrigationModelName), flux(kTracerInputName)});
      return FirstGrid({flux(kIrrigationModelName), flux(kTracerInputName)});
    case WaterUser::kSealing:
    case WaterUser::kGround:
      break;
  }
  if (interception_first)
    return FirstGrid({flux(kSnowModelName), flux(kInterceptionModelName),
                      flux(kIrrigationModelName), flux(kTracerInputName)});
  return FirstGrid({flux(kInterceptionModelName), flux(kSnowModelName), flux(kIrrigationModelName),
                    flux(kTracerInputName)});
}

// Returns 0 wherever no zone applies, including rows the grid does not hold. The column is not
// checked, so c must lie inside the grid.
int teilmodellklasse::ZoneOf(int r, int c) const {
  const ZoneData* zones = settings_.zones.get();
  const Matrix2* zone = ZoneGrid();
  if (zones == nullptr || zone == nullptr || !zone->HasRow(r)) return 0;
  const double v = (*zone)[r][c];
  // Codes are whole numbers; nodata and codes beyond the table have no zone.
  if (!(v > -1.0 && v < zones->max_code + 1.0)) return 0;
  // The cast cuts off decimals and the test above bounds the index: with max_code 12, a value of
  // 12.9 reads entry 12, while 13.0 has already returned 0.
  return zones->code_map[static_cast<std::size_t>(static_cast<int>(v))];
}

}  // namespace torva
