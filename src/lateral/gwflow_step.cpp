// The groundwater sub-step and what follows it: the start heads of the
// sub-step from the soil model's water table, the solver, "baseflow" for the
// soil model, the cell balances with the upwind tracer transport, the
// control-point records and the grid outputs of a step.
#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "core/signals.h"
#include "grids/input_files.h"
#include "lateral/gwflow.h"
#include "lateral/gwflow_balance.h"

namespace torva {

namespace {

// Control-point value of a neighbour outside the grid.
constexpr double kNoNeighbour = -8888.0;
// What the soil leaves undrained below this is round-off [m].
constexpr double kRefusedRoundOff = 1e-12;

}  // namespace

int gwflowclass::EntryOf(const GroundwaterLayer& l, const Matrix2& grid) const {
  for (const GridRegistration& e : l.entries)
    if (grid_table()[e.index()].data == &grid) return e.index();
  return 0;
}

void gwflowclass::step(const ModelDate& /*date*/) {
  if (IsActive() == 0 || layer_count() < 1) return;
  ++sub_step_;
  for (GroundwaterTracer& t : tracers_) {
    for (GroundwaterTracer::Layer& l : t.layers)
      if (l.statistic) l.statistic->ResetZones();
    // The wells' table holds the tracer of one model step.
    if (sub_step_ == 1) ForEachOwnCell(cells(), [&](int r, int c) { t.wells[r][c] = 0.0; });
  }
  PrepareSubStep();
  // The leakage of a sub-step comes from the heads at the end of the last.
  ComputeLeakage();
  TakeBackRefusedBaseflow();
  SetStartValues();
  SolveFromStartHeads();
  // The balance reads the fluxes of the faces towards the rows and cells of
  // other processes.
  for (int k = 1; k <= layer_count(); ++k) {
    MPIExchangeHaloGrid(0, &layer(k).qx);
    MPIExchangeHaloGrid(0, &layer(k).qy);
  }
  ComputeBaseflow();
  for (GroundwaterTracer& t : tracers_)
    for (GroundwaterTracer::Layer& l : t.layers) MPIExchangeHaloGrid(0, &l.stored);
  for (int k = 1; k <= layer_count(); ++k) BalanceLayer(k);
  RecordControlPoint();
}

// The soil model drained the "baseflow" of the last sub-step from its
// layers down to field capacity and wrote back the water it drained [mm]. The
// top layer already gave all that was asked to its neighbours and the layer
// below; what the soil did not have is missing from the top layer: its start
// head lies that much below the soil's water table, and the next "baseflow"
// asks the soil for it again.
void gwflowclass::TakeBackRefusedBaseflow() {
  if (baseflow_refused_.empty()) {
    baseflow_refused_ = NewOwnGrid(kOwnRowsGrid);
    baseflow_refused_.Fill(0.0);
  }
  const CellDomain& own = cells();
  const double dt = SubStepSeconds();
  const Matrix2& drained = *baseflow_;
  const double nodata = geometry().nodata;
  ForEachOwnRow(own, [&](int r) {
    const CellDomain::Row row = own.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      // A cell the soil model does not compute, or a glacier cell, gives
      // nothing back.
      const bool skip = (glacier_ != nullptr && glacier_held_[r][c] >= 1.0) ||
                        drained[r][c] == nodata || baseflow_asked_[r][c] == nodata;
      const double refused = baseflow_asked_[r][c] * dt - drained[r][c] / 1000.0;
      baseflow_refused_[r][c] = !skip && refused > kRefusedRoundOff ? refused : 0.0;
    }
  });
}

void gwflowclass::SetStartValues() {
  const CellDomain& own = cells();
  for (int k = 1; k <= layer_count(); ++k) {
    GroundwaterLayer& l = layer(k);
    ForEachOwnRow(own, [&](int r) {
      const CellDomain::Row row = own.row(r);
      for (int c = row.first; c <= row.last; ++c) {
        if (!row.Own(c)) continue;
        if (glacier_ != nullptr && glacier_held_[r][c] >= 1.0) continue;
        l.head_old_old[r][c] = l.head_old[r][c];
        if (k == 1) {
          l.head[r][c] = StartHead(r, c);
          const double storage = (*l.storage)[r][c];
          if (!baseflow_refused_.empty() && baseflow_refused_[r][c] > 0.0 && storage > 0.0)
            l.head[r][c] -= baseflow_refused_[r][c] / storage;
        }
        l.head_prev_sweep[r][c] = l.head[r][c];
        l.head_old[r][c] = l.head[r][c];
        for (GroundwaterTracer& t : tracers_)
          if (t.radioactive)
            t.layers[static_cast<std::size_t>(k - 1)].stored[r][c] *= t.decay_factor;
      }
    });
  }
}

void gwflowclass::ComputeBaseflow() {
  const CellDomain& own = cells();
  const GroundwaterLayer& top = layer(1);
  const double dt = SubStepSeconds();
  Matrix2& baseflow = *baseflow_;
  const bool refusals = !baseflow_refused_.empty();
  ForEachOwnRow(own, [&](int r) {
    const CellDomain::Row row = own.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      const double glacier = glacier_ != nullptr ? glacier_held_[r][c] : 0.0;
      double b =
          glacier < 1.0 ? (top.head_old[r][c] - top.head[r][c]) * (*top.storage)[r][c] / dt : 0.0;
      if (refusals && glacier < 1.0 && baseflow_refused_[r][c] > 0.0)
        b += baseflow_refused_[r][c] / dt;
      baseflow[r][c] = b;
      baseflow_asked_[r][c] = b;
    }
  });
  if (gw_.control_row < 1) return;
  // The control point's left neighbour may lie on another process.
  const GridGeometry& g = geometry();
  if (baseflow_held_.empty()) baseflow_held_ = NewOwnGrid(kHeldGrid);
  ForEachOwnRow(own, [&](int r) {
    for (int c = 1; c <= g.ncols; ++c) baseflow_held_[r][c] = baseflow[r][c];
  });
  MPIExchangeHaloGrid(0, &baseflow_held_);
}

void gwflowclass::BalanceLayer(int k) {
  GroundwaterLayer& l = layer(k);
  const GridGeometry& g = geometry();
  const double nodata = g.nodata;
  gw::BalanceLayer b;
  b.grid = Grid();
  b.h = l.head.rows();
  b.h0 = l.head_old.rows();
  b.tx = l.tx.rows();
  b.ty = l.ty.rows();
  b.qx = l.qx.rows();
  b.qy = l.qy.rows();
  b.top = l.upper.rows();
  b.thickness = l.thickness->rows();
  b.storage = l.storage->rows();
  b.storage_top = layer(1).storage->rows();
  b.dt = SubStepSeconds();
  // Both solvers move water between the layers and take the top layer's
  // storage coefficient below the top of a layer; without a solver nothing
  // moves. The balance books what the solver moved.
  const bool solves = gw_.sweeps() || gw_.row_pass();
  b.unconfined_storage_of_top_layer = solves;
  if (solves && k > 1) b.leakage_above = layer(k - 1).leakage.rows();
  if (solves && k < layer_count()) b.leakage_below = l.leakage.rows();

  const auto tracers = tracers_.size();
  const auto layer_at = static_cast<std::size_t>(k - 1);
  const Matrix2& zone = *ZoneGrid();
  const Matrix2* weights = weighting_grid();
  const CellDomain& own = cells();
  const int first_row = own.first_row();
  Matrix2* water_below = k > 1 && tracers > 0 && !tracer_water_.empty()
                             ? &tracer_water_[static_cast<std::size_t>(k - 2)]
                             : nullptr;
  if (tracers > 0 && row_zone_sums_.empty()) {
    const int rows = std::max(0, own.last_row() - first_row + 1);
    row_zone_sums_.resize(static_cast<std::size_t>(rows) * tracers);
    for (auto& sums : row_zone_sums_) sums.reserve(static_cast<std::size_t>(g.ncols));
  }
  ForEachOwnRow(own, [&](int r) {
    const CellDomain::Row row = own.row(r);
    const std::size_t sums_at = static_cast<std::size_t>(r - first_row) * tracers;
    for (std::size_t t = 0; t < tracers; ++t) row_zone_sums_[sums_at + t].clear();
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c) || !(zone[r][c] > nodata)) continue;
      if (glacier_ != nullptr && glacier_held_[r][c] >= 1.0) {
        // No water moves in or out of a glacier cell: its tracers stay.
        l.balance[r][c] = 0.0;
        for (GroundwaterTracer& t : tracers_) t.work[r][c] = t.layers[layer_at].stored[r][c];
        continue;
      }
      gw::CellWater water = gw::CellBalance(b, r, c);
      l.balance[r][c] = water.balance;
      if (tracers == 0) continue;
      const double w = weights != nullptr && weights->HasRow(r) ? (*weights)[r][c] : 1.0;
      const int zone_number = ZoneOf(r, c);
      const double area = b.grid.DxAt(r, c) * b.grid.DyAt(r, c);
      // A well's volume over the sub-step [m3]: drawn water takes the
      // cell's tracer, injected water brings none.
      const double q = (*l.fixed_inflow)[r][c];
      const double well = q > nodata ? q * area * b.dt : 0.0;
      double* counted = water_below != nullptr ? &(*water_below)[r][c] : nullptr;
      if (counted != nullptr) {
        // The water counted at the end of the last sub-step, not the layer's
        // thickness again: what the exchanges brought stays with its tracer.
        if (*counted != nodata) water.stored = *counted;
        water.water = water.stored + water.in.Sum() + well;
        *counted = std::max(0.0, water.water);
      }
      for (std::size_t i = 0; i < tracers; ++i) {
        GroundwaterTracer& t = tracers_[i];
        gw::TracerLayerValues v;
        v.c = t.layers[layer_at].stored.rows();
        if (k > 1) v.above = t.layers[layer_at - 1].stored.rows();
        if (k < layer_count()) v.below = t.layers[layer_at + 1].stored.rows();
        const double held = v.c[r][c];
        const double drawn = well < 0.0 ? -well * held : 0.0;  // [m3 x value]
        double value = 0.0;
        if (k == 1 && !t.evaporating) {
          // The soil's saturated zone keeps its concentration until the
          // soil takes the tracer the exchanges brought with their water.
          value = held;
          const double moved = gw::UpwindExchange(b, water, v, r, c) - drawn;
          t.watertable[r][c] += moved * 1000.0 / area;
        } else if (counted != nullptr) {
          const double mass = held * water.stored + gw::UpwindExchange(b, water, v, r, c) - drawn;
          value = water.water > 0.0 ? mass / water.water : 0.0;
        } else {
          value = gw::UpwindValue(b, water, v, r, c);
        }
        if (counted != nullptr || (k == 1 && !t.evaporating))
          t.wells[r][c] += drawn * 1000.0 / area;
        t.work[r][c] = value;
        std::vector<RowZoneSum>& sums = row_zone_sums_[sums_at + i];
        if (sums.empty() || sums.back().zone != zone_number) sums.push_back({zone_number});
        RowZoneSum& s = sums.back();
        s.value += value * w;
        s.water += w * water.water;
        s.weight += w;
      }
    }
  });
  AddRowZoneSums(k);

  // The new values become the stored ones; cells without a zone value lose
  // their head.
  ForEachOwnRow(own, [&](int r) {
    const CellDomain::Row row = own.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Owned(c)) continue;
      const bool model_cell = zone[r][c] > nodata;
      if (!model_cell) l.head[r][c] = nodata;
      for (GroundwaterTracer& t : tracers_)
        t.layers[layer_at].stored[r][c] = model_cell ? t.work[r][c] : nodata;
    }
  });
}

void gwflowclass::AddRowZoneSums(int k) {
  const std::size_t tracers = tracers_.size();
  if (tracers == 0) return;
  const auto layer_at = static_cast<std::size_t>(k - 1);
  const std::size_t rows = row_zone_sums_.size() / tracers;
  for (std::size_t i = 0; i < tracers; ++i) {
    std::vector<ZoneSums>& records = tracers_[i].layers[layer_at].zone_sums;
    if (records.empty()) continue;
    for (std::size_t r = 0; r < rows; ++r)
      for (const RowZoneSum& s : row_zone_sums_[r * tracers + i]) {
        const auto z = static_cast<std::size_t>(s.zone) < records.size()
                           ? static_cast<std::size_t>(s.zone)
                           : std::size_t{0};
        records[z][kZoneValueSum] += s.value;
        records[z][kZoneWeightSum] += s.water;
        records[z][kZoneWeightingSum] += s.weight;
      }
  }
}

void gwflowclass::RecordControlPoint() {
  if (gw_.control_row < 1 || !ControlCellIsOwn()) return;
  ControlPointBuffer& b = control_buffer_;
  if (b.capacity < 1) return;
  const GridGeometry& g = geometry();
  const int r = gw_.control_row;
  const int c = gw_.control_column;
  const auto record = static_cast<std::size_t>(b.count);
  ++b.count;
  long* date = &b.dates[4 * record];
  date[0] = current_date_.year;
  date[1] = current_date_.month;
  date[2] = current_date_.day;
  date[3] = current_date_.hour;
  const auto width = static_cast<std::size_t>(6 * layer_count() + 1);
  double* v = &b.values[width * record];
  v[0] = 0.0;
  for (int k = 1; k <= layer_count(); ++k) {
    const Matrix2& h = layer(k).head;
    double* o = v + 1 + 6 * (k - 1);
    o[0] = h[r][c];
    o[1] = r > 1 ? h[r - 1][c] : kNoNeighbour;
    o[2] = c < g.ncols ? h[r][c + 1] : kNoNeighbour;
    o[3] = r < g.nrows ? h[r + 1][c] : kNoNeighbour;
    o[4] = c > 1 ? h[r][c - 1] : kNoNeighbour;
    // Column 1 has no left neighbour whose "baseflow" could be written.
    o[5] = c > 1 ? baseflow_held_[r][c - 1] : kNoNeighbour;
  }
  if (b.count >= b.capacity) WriteControlPointBuffer();
}

void gwflowclass::WriteControlPointBuffer() {
  if (control_buffer_.count != 0) WriteControlPointFluxes();
}

void gwflowclass::WriteControlPointFluxes() {
  ControlPointBuffer& b = control_buffer_;
  const CtrlCGuard guard;
  const std::string& file_name = gw_.control_file;
  *diag_ << "write " + file_name;
  std::FILE* f = std::fopen(file_name.c_str(), "a+");
  // The FATAL entry is an entry of its own, not the end of this one.
  if (f == nullptr) {
    const int reason = errno;
    *diag_ << "[end-entry]";
    Fatal(*diag_, kCodeSpecialOutputAppend,
          "error opening file " + file_name + WriteFailureText(reason));
  }
  const auto width = static_cast<std::size_t>(6 * layer_count() + 1);
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.count); ++i) {
    const long* d = &b.dates[4 * i];
    std::fprintf(f, "%ld\t%ld\t%ld\t%ld", d[0], d[1], d[2], d[3]);
    const double* v = &b.values[width * i];
    for (int k = 1; k <= layer_count(); ++k) {
      const double* o = v + 1 + 6 * (k - 1);
      std::fprintf(f, "\t%g\t%g\t%g\t%g\t%g\t%g", o[0], o[1], o[2], o[3], o[4], o[5]);
    }
    std::fprintf(f, "\n");
  }
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    *diag_ << "[end-entry]";
    Fatal(*diag_, kCodeSpecialOutputAppend, "error writing file " + file_name);
  }
  *diag_ << "(" << (6L * layer_count() + 5) * b.count * 8 << " of " << kStatisticsBufferBytes
         << " buffer-bytes)"
         << "[end-entry]";
  b.count = 0;
}

void gwflowclass::EndOfStep(const ModelDate& /*date*/) {
  if (IsActive() == 0) return;
  WriteGridOutputs(baseflow_index_, 1, false);
  for (int k = 1; k <= layer_count(); ++k) {
    const GroundwaterLayer& l = layer(k);
    for (const Matrix2* grid : {&l.head, &l.head_old, &l.qx, &l.qy, &l.balance})
      WriteGridOutputs(EntryOf(l, *grid), 1, false);
  }
  for (GroundwaterTracer& t : tracers_) {
    for (GroundwaterTracer::Layer& l : t.layers) {
      WriteGridOutputs(l.entry.index(), 1, false);
      if (l.statistic) l.statistic->Reduce(current_date_, 1);
    }
    if (!t.watertable.empty()) WriteGridOutputs(t.watertable_entry.index(), 1, false);
    WriteGridOutputs(t.wells_entry.index(), 1, false);
  }
  for (const GridRegistration& e : tracer_water_entries_) WriteGridOutputs(e.index(), 1, false);
}

std::vector<zonalstatistic*> gwflowclass::OwnStatistics() {
  std::vector<zonalstatistic*> tables;
  for (GroundwaterTracer& t : tracers_)
    for (GroundwaterTracer::Layer& l : t.layers) tables.push_back(l.statistic.get());
  return tables;
}

void gwflowclass::FlushStatistics() {
  teilmodellklasse::FlushStatistics();
  if (IsActive() != 0 && gw_.control_row >= 1) WriteControlPointBuffer();
}

void gwflowclass::DeleteModule() {
  if (IsActive() > 0) {
    if (gw_.control_row >= 1) {
      // Records of a model that never got its links are not written.
      if (state() == 1) WriteControlPointBuffer();
      control_buffer_ = ControlPointBuffer();
    }
    if (!tracers_.empty()) FreeTracers();
    for (GroundwaterLayer& l : layers_) l.entries.clear();
    layers_.clear();
    baseflow_held_ = Matrix2();
    baseflow_asked_ = Matrix2();
    baseflow_refused_ = Matrix2();
    row_zone_sums_.clear();
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
