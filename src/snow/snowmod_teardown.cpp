// The statistics tables of the snow model, its tracers and its teardown.
#include <cstdio>
#include <span>
#include <string>

#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/zones.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"

namespace torva {

void schneemodellklasse::CreateStatistics(StatisticsList& statistics) {
  for (SnowTable t :
       {SnowTable::kOutflow, SnowTable::kMeltOnly, SnowTable::kStorage, SnowTable::kDays,
        SnowTable::kAge, SnowTable::kSnowfall, SnowTable::kRain, SnowTable::kAlbedo})
    CreateStatistic(t, statistics);
  if (snow_.method.energy_balance)
    for (SnowTable t : {SnowTable::kSnowTemp, SnowTable::kSurfTemp}) CreateStatistic(t, statistics);
  if (snow_.method.redistribution)
    for (SnowTable t : {SnowTable::kInputMass, SnowTable::kMobileMass, SnowTable::kDeposition})
      CreateStatistic(t, statistics);
}

void schneemodellklasse::CreateStatistic(SnowTable t, StatisticsList& statistics) {
  const ZoneData* zones = settings_.zones.get();
  const int n = zones != nullptr ? zones->count : 0;
  Statistic& s = tables_[Index(t)];
  s.sums = alloc_buffer<ZoneSums>(static_cast<std::size_t>(n) + 1, 1);
  for (int z = 0; z <= n && zones != nullptr; ++z) {
    const ZoneRecord& zone = zones->zones.at(static_cast<std::size_t>(z));
    s.sums[static_cast<std::size_t>(z)] = {0.0, 0.0, zone.code, zone.share, zone.weight_sum};
  }
  TableOutput& out = snow_.table(t);
  const GridGeometry& g = geometry();
  s.table = std::make_unique<zonalstatistic>(
      *diag_, weighting_grid(), g.nrows, g.ncols, std::span<ZoneSums>(s.sums), n, out.statcode,
      SnowTableDecimals(t), out.file, settings_.output_directory, settings_.output_list);
  s.table->WriteHeader(std::string(SnowTableColumn(t)), name_, statistics);
}

void schneemodellklasse::FinishStatistics() {
  for (Statistic& s : tables_) {
    if (s.table) s.table->Finish();
    s.table.reset();
    s.sums.clear();
  }
}

void schneemodellklasse::ReleaseGrids() {
  for (OwnedGrid& g : grids_) {
    g.entry.Release();
    free_matrix(g.own);
    g.data = nullptr;
  }
}

void schneemodellklasse::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                     StatisticsList& statistics) {
  if (!active()) return;
  teilmodellklasse::InitTracers(count, tracers, statistics);
  tracer_descriptions_ = &tracers;
  const int n = tracer_count();
  tracer_inputs_.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, nullptr);
  for (int i = 1; i <= n; ++i)
    tracer_inputs_[static_cast<std::size_t>(i)] =
        grid_table()[TracerInputGridIndex(i, WaterUser::kSnow)].data;
}

void schneemodellklasse::FreeTracers() {
  if (active()) teilmodellklasse::FreeTracers();
}

void schneemodellklasse::DeleteModule() {
  if (active() && !deleted_) {
    if (state() == 1) WriteStorageContent(1);
    FinishStatistics();
    ReleaseGlacierModel();
    glaciers_.reset();  // its bands point into the grids
    ReleaseGrids();
    landuse_layers_.clear();
    subbasins_ = RankedZones{};
    tracer_inputs_.clear();
    tracer_descriptions_ = nullptr;
    inputs_ = SnowInputGrids{};
    layers_ = LayeredSnowStacks{};
    deleted_ = true;
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
