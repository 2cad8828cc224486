// The grids of the interception sub-model: storage, evaporation and
// throughfall of every layer (0 the whole cell) and the canopy-snow and
// energy-balance grids, each in a free grid-table entry of its own, with
// their zone statistics; and the flushing and finishing of the statistics.
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/memory_handling.h"
#include "core/state_manifest.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/grid_names.h"
#include "grids/write_code.h"
#include "grids/zones.h"

namespace torva {

namespace {

constexpr int kDecimals = 5;
constexpr double kFreshCanopyAlbedo = 0.2;  // [-] of a canopy without snow

struct CanopyTable {
  CanopyGrid grid;
  std::string_view identifier;
  const char* header;  // null: no statistics
  double initial;
  bool readable;  // read from its file when the initial grids are read
};

// In the order the grids are registered.
constexpr CanopyTable kCanopyTables[kCanopyGridsWithBalance] = {
    {CanopyGrid::kLoad, "Snow_canopy_load", "SCN_LOAD_in_mm", 0.0, true},
    {CanopyGrid::kAlbedo, "Snow_canopy_albedo", "SCN_ALBEDO_Dimensionless", kFreshCanopyAlbedo,
     true},
    {CanopyGrid::kAge, "Snow_canopy_age", "SCN_AGE_Number_of_time_steps_per_day", 0.0, true},
    {CanopyGrid::kSublimation, "Snow_canopy_sublim", "SCN_SUBLIMATION_mm_per_time_step", 0.0,
     false},
    {CanopyGrid::kUnloadSolid, kCanopySnowUnloadId, "SCN_SNOW_Throughfall_mm_per_time_step", 0.0,
     false},
    {CanopyGrid::kUnloadLiquid, "Snow_canopy_unload_liquid", "SCN_Output_rain_mm_per_time_step",
     0.0, false},
    {CanopyGrid::kTemperature, kCanopyTemperatureId, "SCN_sub-canopy_temperature", 0.0, false},
    {CanopyGrid::kHumidity, kCanopyHumidityId, "SCN_sub-canopy_relative_humidity", 0.0, false},
    {CanopyGrid::kRadiation, kCanopyRadiationId, "SCN_sub-canopy_shortwave_radiation", 0.0, false},
    {CanopyGrid::kWind, kCanopyWindId, "SCN_sub-canopy_windspeed", 0.0, false},
    {CanopyGrid::kLongwave, kCanopyLongwaveId, nullptr, 0.0, false},
    {CanopyGrid::kBalance, "Canopy_Energy_balance", "CEB_canopy_energy_balance", 0.0, false},
    {CanopyGrid::kCanopyTemperature, "CEB_Canopy_Temperature", "CEB_canopy_temperature", 0.0,
     false},
    {CanopyGrid::kCanopyTemperatureOld, "CEB_Canopy_Temperature_Old", "CEB_canopy_temperature_old",
     0.0, true},
    {CanopyGrid::kDifference, "CEB_DUMMY", "CEB_dummy", 0.0, false},
};

// The statistics tables in the order they are built.
constexpr CanopyGrid kCanopyStatisticsOrder[] = {
    CanopyGrid::kLoad,
    CanopyGrid::kAge,
    CanopyGrid::kAlbedo,
    CanopyGrid::kSublimation,
    CanopyGrid::kUnloadSolid,
    CanopyGrid::kUnloadLiquid,
    CanopyGrid::kTemperature,
    CanopyGrid::kHumidity,
    CanopyGrid::kRadiation,
    CanopyGrid::kWind,
    CanopyGrid::kBalance,
    CanopyGrid::kCanopyTemperature,
    CanopyGrid::kCanopyTemperatureOld,
    CanopyGrid::kDifference,
};

std::string FullTableText() { return "no free grid left" + std::to_string(kGridTableFullIndex); }

}  // namespace

void interzeptionsmodellklasse::SetUpGrid(OwnGrid& g, const OwnGridDescription& d, bool read) {
  if (!read) {
    MakeOwnGrid(g, d);
    return;
  }
  // Initial states are used as the file gives them, without the zone mask.
  ReadGrid(std::string(d.file), g.data, {.verbose = true, .state = true});
  g.entry = RegisterOwn(&g.data, d);
}

void interzeptionsmodellklasse::SetUpLayerGrids(StatisticsList& statistics) {
  const InterceptionSection& v = section_;
  const std::size_t count = static_cast<std::size_t>(layers_) + 1;
  storage_.resize(count);
  evaporation_.resize(count);
  throughfall_.resize(count);
  const bool read = v.start_state.ReadsWholeState();
  const std::string full = FullTableText();
  for (int l = 0; l <= layers_; ++l) {
    const std::size_t i = static_cast<std::size_t>(l);
    const std::string n = std::to_string(l);
    const auto named = [&](const std::string& file) {
      return l == 0 ? file : LayerFileName(file, l);
    };
    SetUpGrid(storage_[i],
              {.name = "interception_storage" + n,
               .file = named(v.storage.grid.file),
               .write_code = v.storage.grid.write_code,
               .full_table_text = full},
              read);
    MakeOwnGrid(evaporation_[i], {.name = "interception_evaporation" + n,
                                  .file = named(v.evaporation.grid.file),
                                  .write_code = v.evaporation.grid.write_code,
                                  .full_table_text = full});
    MakeOwnGrid(throughfall_[i], {.name = "throughfall" + n,
                                  .file = named(v.throughfall.grid.file),
                                  .write_code = v.throughfall.grid.write_code,
                                  .full_table_text = full});
    const auto table = [&](const TableOutput& t) { return TableOutput{named(t.file), t.statcode}; };
    SetUpStatistic(evaporation_[i], table(v.evaporation.table), kDecimals,
                   "interception_evaporation_in_mm_layer_" + n + "_", name_, statistics);
    SetUpStatistic(storage_[i], table(v.storage.table), kDecimals,
                   "interception_storage_in_mm_layer_" + n + "_", name_, statistics);
    SetUpStatistic(throughfall_[i], table(v.throughfall.table), kDecimals,
                   "throughfall_in_mm_layer_" + n + "_", name_, statistics);
  }
}

void interzeptionsmodellklasse::SetUpCanopyGrids(StatisticsList& statistics) {
  const InterceptionSection& v = section_;
  const int count = v.method.energy_balance ? kCanopyGridsWithBalance : kCanopySnowGrids;
  canopy_.resize(static_cast<std::size_t>(count));
  const bool read = v.start_state.ReadsWholeState();
  const std::string full = FullTableText();
  for (int i = 0; i < count; ++i) {
    const CanopyTable& t = kCanopyTables[i];
    const InterceptionOutput& out = v.canopy[std::size_t(t.grid)];
    SetUpGrid(canopy(t.grid),
              {.name = t.identifier,
               .file = out.grid.file,
               .write_code = out.grid.write_code,
               .inside = t.initial,
               .full_table_text = full},
              read && t.readable);
  }
  for (CanopyGrid g : kCanopyStatisticsOrder) {
    const int i = static_cast<int>(g);
    if (i >= count) continue;
    SetUpStatistic(canopy(g), v.canopy[std::size_t(i)].table, kDecimals, kCanopyTables[i].header,
                   name_, statistics);
  }
}

std::string interzeptionsmodellklasse::TemperatureWindowName() const {
  return SplitOutputName(section_.storage.grid.file).directory + "canopy_temperature_window";
}

// Written in double precision whatever the grid format, so that the
// continued run means the values the uninterrupted run means. Cells of no
// process hold no-data, so the file does not depend on the process count.
// The window is written from its own stack: its cells get the count at
// level 0 and no-data above it, and the cells this process does not own,
// which the canopy never reads, no-data throughout.
void interzeptionsmodellklasse::WriteTemperatureWindow() {
  GridStack& window = *temperature_stack_;
  const GridGeometry& g = geometry();
  const int levels = window.capacity();
  const int held = window.count();
  Matrix3& stack = window.InOrder();
  const CellDomain& domain = cells();
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const bool domain_row = r >= domain.first_row() && r <= domain.last_row();
    const CellDomain::Row row = domain_row ? domain.row(r) : CellDomain::Row{};
    for (int c = 1; c <= g.ncols; ++c) {
      double* v = stack[r][c];
      const bool owned = domain_row && c >= row.first && c <= row.last && row.Owned(c);
      v[0] = owned ? held : g.nodata;
      for (int l = owned ? held + 1 : 1; l <= levels; ++l) v[l] = g.nodata;
    }
  }
  StateWriteScope state;
  WriteStack(TemperatureWindowName(), stack, levels, OutputFormat{.dbl = true});
}

// A missing file ends the run with 21 and another geometry with 24 (the
// stack reader); a window of another length, or a count held that is no
// whole number from 1 to that length, the same in every cell, with 22.
void interzeptionsmodellklasse::ReadTemperatureWindow() {
  const std::string name = TemperatureWindowName();
  const std::string path = PrependDirectory(settings().input_directory, name);
  GridStack& window = *temperature_stack_;
  Matrix3 stack;
  const int levels = ReadStack(name, stack, false);
  if (levels != window.capacity())
    Fatal(*diag_, kCodeGridRead,
          "the canopy snow's temperature window " + path + " holds " + std::to_string(levels) +
              " levels, the canopy snow keeps " + std::to_string(window.capacity()) +
              " (the steps of one day)");
  double count = -1.0;
  ForEachOwnedCell(cells(), [&](int r, int c) {
    const double held = stack[r][c][0];
    const bool whole = held >= 1.0 && held <= levels && held == std::floor(held);
    if (!whole || (count >= 0.0 && held != count))
      Fatal(*diag_, kCodeGridRead,
            "the canopy snow's temperature window " + path + " gives at row " + std::to_string(r) +
                ", column " + std::to_string(c) + " a count of " + std::to_string(held) +
                " grids held; expected a whole number from 1 to " + std::to_string(levels) +
                ", the same in every cell");
    count = held;
  });
  for (int k = 1; k <= static_cast<int>(count); ++k) {
    window.Push();
    ForEachOwnedCell(cells(), [&](int r, int c) { window.Newest(r, c) = stack[r][c][k]; });
  }
}

std::vector<zonalstatistic*> interzeptionsmodellklasse::OwnStatistics() {
  std::vector<zonalstatistic*> statistics;
  for (int l = 0; l <= layers_; ++l)
    for (auto* list : {&evaporation_, &storage_, &throughfall_})
      statistics.push_back((*list)[std::size_t(l)].statistic.get());
  for (OwnGrid& g : canopy_) statistics.push_back(g.statistic.get());
  return statistics;
}

void interzeptionsmodellklasse::FinishStatistics() {
  const auto finish = [](OwnGrid& g) {
    if (g.statistic) g.statistic->Finish();
    g.statistic.reset();
    g.sums.clear();
  };
  for (CanopyGrid g : kCanopyStatisticsOrder)
    if (static_cast<std::size_t>(g) < canopy_.size()) finish(canopy(g));
  for (int l = 0; l <= layers_ && std::size_t(l) < storage_.size(); ++l) {
    finish(evaporation_[std::size_t(l)]);
    finish(storage_[std::size_t(l)]);
    finish(throughfall_[std::size_t(l)]);
  }
}

}  // namespace torva
