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

// The two method flags are tested separately, so a method can have either set of extra tables,
// both or none. The names must have been read into snow_ before.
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

// The sums come first, because the statistic is built on them.
void schneemodellklasse::CreateStatistic(SnowTable t, StatisticsList& statistics) {
  OwnZoneStatistic& s = tables_[Index(t)];
  s.sums = NewZoneSums(true);
  s.statistic =
      NewZoneStatistic(s.sums, snow_.table(t), SnowTableDecimals(t),
                       std::string(SnowTableColumn(t)), name_, statistics, weighting_grid());
}

// The statistic goes before the sums it was built on. A second call finds null pointers and has
// nothing left to finish.
void schneemodellklasse::FinishStatistics() {
  for (OwnZoneStatistic& s : tables_) {
    if (s.statistic) s.statistic->Finish();
    s.statistic.reset();
    s.sums.clear();
  }
}

void schneemodellklasse::ReleaseGrids() {
  for (OwnedGrid& g : grids_) {
    // The entry is released before the matrix is freed, so that it does not outlast the memory.
    g.entry.Release();
    free_matrix(g.own);
    g.data = nullptr;
  }
}

void schneemodellklasse::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                     StatisticsList& statistics) {
  if (!active()) return;
  teilmodellklasse::InitTracers(count, tracers, statistics);
  // Just the address is kept, so the caller's vector must stay alive and in place as long as steps
  // run.
  tracer_descriptions_ = &tracers;
  const int n = tracer_count();
  // Tracers count from 1, so entry 0 stays null: 3 tracers take 4 entries.
  tracer_inputs_.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, nullptr);
  // The pointers are copied now, so the input grids must already be in the grid table. The index
  // differs with whether interception comes before the snow.
  for (int i = 1; i <= n; ++i)
    tracer_inputs_[static_cast<std::size_t>(i)] =
        grid_table()[TracerInputGridIndex(interception_before_snow_ ? 1 : 0, i, WaterUser::kSnow)]
            .data;
}

void schneemodellklasse::FreeTracers() {
  if (active()) teilmodellklasse::FreeTracers();
}

// The storage content is written first, while the glacier state still exists; after its release
// the section would be all zeros. The statistics are finished before the grids go. deleted_ keeps
// a second call from doing this again, though the base teardown runs on each call.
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
