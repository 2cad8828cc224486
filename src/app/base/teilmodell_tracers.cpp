// Tracer set-up and release of a sub-model: per tracer a concentration grid,
// a flux grid, the zone sums and the zone statistic.
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "app/base/teilmodell.h"
#include "app/base/teilmodell_tracer_grid.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"

namespace torva {

namespace {
// Days per half-life over the e-folding time: 1 / ln 2.
constexpr double kHalfLifeFactor = 1.442695041111;
// Statistic codes up to this value switch a zone statistic off.
// Values of the tracer statistics are written with "%.6g".
constexpr int kTracerStatisticsPrecision = 99;

// "<path><name:3><module:5>.<extension:3>"
std::string TracerFileName(const TracerDescription& d, const std::string& module,
                           const std::string& extension) {
  return d.path + d.name.substr(0, 3) + module.substr(0, 5) + "." + extension.substr(0, 3);
}

std::string TracerGridName(const char* kind, int tracer, const std::string& module) {
  return std::string(kind) + "_tracer_" + std::to_string(tracer) + "_" + module;
}
}  // namespace

void teilmodellklasse::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                   StatisticsList& statistics) {
  SetUpTracers(count, tracers, statistics, true);
}

void teilmodellklasse::SetUpTracers(int count, const std::vector<TracerDescription>& tracers,
                                    StatisticsList& statistics, bool grids) {
  // A second set-up first lets go of the grids of the first.
  if (!tracer_records_.empty()) teilmodellklasse::FreeTracers();
  try {
    tracer_count_ = count;
    if (count <= 0) return;
    if (tracers.size() < static_cast<std::size_t>(count) + 1)
      Fatal(*diag_, kCodeUnexpected,
            "tracer set-up of " + name_ + ": " + std::to_string(count) +
                " tracers asked for, but only " + std::to_string(tracers.size()) +
                " descriptions (entries 0..n) given");
    tracer_descriptions_ = &tracers;
    // Sized once: the grid table keeps the addresses of the records' grids.
    tracer_records_ = std::vector<TracerGridRecord>(static_cast<std::size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) SetUpTracer(i, statistics, grids);
  } catch (...) {
    RethrowAsFatal(*diag_, kCodeUnexpected, "setting up the tracers of " + name_);
  }
}

void teilmodellklasse::SetUpTracer(int i, StatisticsList& statistics, bool grids) {
  const TracerDescription& d = (*tracer_descriptions_)[static_cast<std::size_t>(i)];
  TracerGridRecord& r = tracer_records_[static_cast<std::size_t>(i)];

  // Each sub-model decays its tracers over its own time step.
  if (d.radioactive == 1)
    r.decay_factor = std::exp(-(time_interval_ / 60.0 / 24.0) / (kHalfLifeFactor * d.half_time));

  r.zone_sums = NewZoneSums(false);
  TableOutput table{TracerFileName(d, name_, d.statext), d.statcode};
  r.statistic = NewZoneStatistic(
      r.zone_sums, table, kTracerStatisticsPrecision,
      "tracer concentration for tracer " + std::to_string(i) + " (" + d.name + ") ", name_,
      statistics, weighting_grid_);
  r.statistics_file = table.file;
  if (!grids) return;

  // A full table is known before the concentration grid is read.
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid left. Please contact the author to set the number of available grids to "
          "a larger value " +
              std::to_string(kGridTableFullIndex));

  r.grid_file = TracerFileName(d, name_, d.gridext);
  const GridGeometry& g = geometry();
  if (start_state_.ReadsWholeState()) {
    r.concentration = ReadTracerConcentration(*diag_, g, r.grid_file, name_);
  } else {
    r.concentration = matrix(1, g.nrows, 1, g.ncols, g.nrows);
    FillConcentration(r);
  }
  r.concentration_entry =
      RegisterOwnGrid(GridSpec{.file = r.grid_file,
                               .data = &r.concentration,
                               .identifier = TracerGridName("concstor", i, name_),
                               .write_code = d.gridcode,
                               .rows = RowRange{1, g.nrows}});

  // The slot after the concentration grid, unless that one is taken.
  r.flux = matrix(1, g.nrows, 1, g.ncols, g.nrows);
  r.flux_entry = RegisterOwnGrid(GridSpec{.file = r.grid_file,
                                          .data = &r.flux,
                                          .identifier = TracerGridName("concflux", i, name_),
                                          .rows = RowRange{1, g.nrows}});
}

void teilmodellklasse::FillConcentration(TracerGridRecord& record) {
  const GridGeometry& g = geometry();
  for (int row = g.first_row; row <= g.last_row; ++row) {
    double* cells = record.concentration[row];
    const bool zone_row = zone_grid_ != nullptr && zone_grid_->HasRow(row);
    for (int col = 1; col <= g.ncols; ++col) {
      const bool inside = zone_row && (*zone_grid_)[row][col] != g.nodata;
      cells[col] = inside ? 0.0 : g.nodata;
    }
  }
}

void teilmodellklasse::FreeTracers() {
  for (std::size_t i = 1; i < tracer_records_.size(); ++i) {
    TracerGridRecord& r = tracer_records_[i];
    r.concentration_entry.Release();
    free_matrix(r.concentration);
    r.flux_entry.Release();
    free_matrix(r.flux);
    if (r.statistic) r.statistic->Finish();
  }
  tracer_records_.clear();
  tracer_descriptions_ = nullptr;
  tracer_count_ = 0;
}

}  // namespace torva
