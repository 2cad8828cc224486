// The tracers of the groundwater: per tracer and layer a grid of stored
// concentrations with halo rows and a zone statistic, per tracer a work
// grid and (an amount in the soil) the tracer waiting at the water table,
// and the decay of radioactive tracers over one sub-step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "grids/grid_names.h"
#include "lateral/gwflow.h"

namespace torva {

namespace {

// Days per half-life over the e-folding time: 1 / ln 2.
constexpr double kHalfLifeFactor = 1.442695041111;
// Values of the tracer statistics are written with "%.6g".
constexpr int kTracerStatisticsPrecision = 99;

}  // namespace

void gwflowclass::SetDecayFactors() {
  const double days = time_interval() / GetSubSteps() / 60.0 / 24.0;
  for (GroundwaterTracer& t : tracers_)
    t.decay_factor = t.radioactive ? std::exp(-days / (kHalfLifeFactor * t.half_time)) : 1.0;
}

void gwflowclass::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                              StatisticsList& statistics) {
  if (IsActive() == 0 || count < 1) return;
  if (!tracers_.empty()) FreeTracers();
  if (tracers.size() < static_cast<std::size_t>(count) + 1)
    Fatal(*diag_, kCodeUnexpected,
          "tracer set-up of " + name_ + ": " + std::to_string(count) +
              " tracers asked for, but only " + std::to_string(tracers.size()) +
              " descriptions (entries 0..n) given");
  tracer_descriptions_ = &tracers;
  // Sized once: the grid table keeps the addresses of the grids.
  tracers_ = std::vector<GroundwaterTracer>(static_cast<std::size_t>(count));
  const std::string full = "no free grid left " + std::to_string(kGridTableFullIndex);
  for (int i = 1; i <= count; ++i) {
    const TracerDescription& d = tracers[static_cast<std::size_t>(i)];
    GroundwaterTracer& t = tracers_[static_cast<std::size_t>(i - 1)];
    t.radioactive = d.radioactive == 1;
    t.evaporating = d.evaporating != 0;
    t.half_time = d.half_time;
    t.layers = std::vector<GroundwaterTracer::Layer>(static_cast<std::size_t>(layer_count()));
    for (int k = 1; k <= layer_count(); ++k) {
      GroundwaterTracer::Layer& l = t.layers[static_cast<std::size_t>(k - 1)];
      l.zone_sums = NewZoneSums(false);
      TableOutput table{Format("%s%.3s%.4s%.1d.%s", d.path.c_str(), d.name.c_str(), name_.c_str(),
                               k, d.statext.c_str()),
                        d.statcode};
      l.statistic = NewZoneStatistic(
          l.zone_sums, table, kTracerStatisticsPrecision,
          Format("tracer concentration for tracer %d in layer %d (%s) ", i, k, d.name.c_str()),
          name_, statistics, weighting_grid());
      l.statistics_file = table.file;

      const int free = grid_table().FirstFreeIndex();
      if (free < 1 || free >= kGridTableFullIndex) Fatal(*diag_, kCodeGridTableFull, full);
      l.grid_file = Format("%s%.3s%.1d%.4s.%s", d.path.c_str(), d.name.c_str(), k, name_.c_str(),
                           d.gridext.c_str());
      if (gw_.start_state.ReadsWholeState()) {
        GridReadOptions options;
        options.halo = true;
        options.module_name = name_;
        options.state = true;
        ReadGrid(l.grid_file, l.stored, options);
      } else {
        // The stored value is a concentration for every kind of tracer:
        // the transport mixes it by water volumes, and the soil model reads
        // and writes layer 1 as the concentration of its saturated zone.
        // An amount (gwini times the layer's water in litres) here would
        // bring tracer from nowhere with the first water that moves.
        l.stored = NewOwnGrid(kHeldGrid);
        ForEachOwnCell(cells(), [&](int r, int c) { l.stored[r][c] = d.gwini; });
        MPIExchangeHaloGrid(0, &l.stored);
      }
      l.entry = RegisterOwnGrid(
          GridSpec{.file = l.grid_file,
                   .data = &l.stored,
                   .identifier = std::string(kTracerStoragePrefix) + std::to_string(i) + "_layer_" +
                                 std::to_string(k) + "_" + name_,
                   .write_code = d.gridcode,
                   .rows = RowRange{held_first_, held_last_}},
          full);
    }
    if (!t.evaporating) {
      // Read back with the heads, so that a run goes on from where the last
      // one stopped; 0 where no file was written (a state of a version that
      // kept none).
      t.watertable_file = Format("%s%.3s0%.4s.%s", d.path.c_str(), d.name.c_str(), name_.c_str(),
                                 d.gridext.c_str());
      if (gw_.start_state.ReadsWholeState() && GridFileExists(t.watertable_file)) {
        GridReadOptions options;
        options.module_name = name_;
        options.state = true;
        ReadGrid(t.watertable_file, t.watertable, options);
      } else {
        t.watertable = NewOwnGrid(kOwnRowsGrid);
        ForEachOwnCell(cells(), [&](int r, int c) { t.watertable[r][c] = 0.0; });
      }
      t.watertable_entry =
          RegisterOwnGrid(GridSpec{.file = t.watertable_file,
                                   .data = &t.watertable,
                                   .identifier = std::string(kTracerStoragePrefix) +
                                                 std::to_string(i) + "_watertable_" + name_,
                                   .write_code = d.gridcode,
                                   .rows = RowRange{geometry().first_row, geometry().last_row}},
                          full);
    }
    t.wells = NewOwnGrid(kOwnRowsGrid);
    ForEachOwnCell(cells(), [&](int r, int c) { t.wells[r][c] = 0.0; });
    t.wells_entry =
        RegisterOwnGrid(GridSpec{.file = Format("%s%.3sw%.4s.%s", d.path.c_str(), d.name.c_str(),
                                                name_.c_str(), d.gridext.c_str()),
                                 .data = &t.wells,
                                 .identifier = std::string(kTracerStoragePrefix) +
                                               std::to_string(i) + "_wells_" + name_,
                                 .write_code = d.gridcode,
                                 .rows = RowRange{geometry().first_row, geometry().last_row}},
                        full);
    t.work = NewOwnGrid(kHeldGrid);
    t.work_entry = RegisterOwnGrid(
        GridSpec{.data = &t.work,
                 .identifier = std::string(kTracerFluxPrefix) + std::to_string(i) + "_" + name_,
                 .rows = RowRange{held_first_, held_last_}},
        full);
  }
  InitTracerWater(tracers[1], full);
  SetDecayFactors();
}

void gwflowclass::InitTracerWater(const TracerDescription& d, const std::string& full) {
  const auto below_top = static_cast<std::size_t>(std::max(0, layer_count() - 1));
  // Sized once: the grid table keeps the addresses of the grids.
  tracer_water_ = std::vector<Matrix2>(below_top);
  tracer_water_entries_ = std::vector<GridRegistration>(below_top);
  for (int k = 2; k <= layer_count(); ++k) {
    Matrix2& water = tracer_water_[static_cast<std::size_t>(k - 2)];
    const std::string file =
        Format("%stracer_water_%.1d%.4s.%s", d.path.c_str(), k, name_.c_str(), d.gridext.c_str());
    if (gw_.start_state.ReadsWholeState() && GridFileExists(file)) {
      GridReadOptions options;
      options.module_name = name_;
      options.state = true;
      ReadGrid(file, water, options);
    } else {
      // The mobile water of the cell balance: the top layer's storage
      // coefficient over the saturated thickness at the heads the run
      // starts with.
      water = NewOwnGrid(kOwnRowsGrid);
      const GroundwaterLayer& l = layer(k);
      const Matrix2& storage_top = *layer(1).storage;
      const gw::LayerGrid g = Grid();
      ForEachOwnCell(cells(), [&](int r, int c) {
        const double h = l.head_old[r][c];
        const double top = l.upper[r][c];
        const double b = (*l.thickness)[r][c];
        const double saturated = h < top ? b + (h - top) : b;
        water[r][c] = storage_top[r][c] * g.DxAt(r, c) * g.DyAt(r, c) * std::max(0.0, saturated);
      });
    }
    tracer_water_entries_[static_cast<std::size_t>(k - 2)] = RegisterOwnGrid(
        GridSpec{.file = file,
                 .data = &water,
                 .identifier = "tracer_water_layer_" + std::to_string(k) + "_" + name_,
                 .write_code = d.gridcode,
                 .rows = RowRange{geometry().first_row, geometry().last_row}},
        full);
  }
}

void gwflowclass::FreeTracers() {
  for (GroundwaterTracer& t : tracers_) {
    for (GroundwaterTracer::Layer& l : t.layers) {
      l.entry.Release();
      l.stored = Matrix2();
      if (l.statistic) l.statistic->Finish();
      l.statistic.reset();
      l.zone_sums.clear();
    }
    t.work_entry.Release();
    t.work = Matrix2();
    t.watertable_entry.Release();
    t.watertable = Matrix2();
    t.wells_entry.Release();
    t.wells = Matrix2();
  }
  for (GridRegistration& e : tracer_water_entries_) e.Release();
  tracer_water_entries_.clear();
  tracer_water_.clear();
  tracers_.clear();
  row_zone_sums_.clear();
  tracer_descriptions_ = nullptr;
}

}  // namespace torva
