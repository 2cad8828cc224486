// Tracers of the interception (one layer): the set-up of their input
// concentrations and the mixing at a cell. An evaporating tracer carries
// concentrations in the storage and throughfall grids; any other tracer
// carries its mass (concentration x mm) in the storage grid and in the
// throughfall grid until the outflow part turns that into a concentration.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/base/tracer_settings.h"
#include "evapo/interzep.h"

namespace torva {

// The base class set-up runs before `tracer_count()` is read. The input list gets n + 1 places
// because tracers count from 1: with 3 tracers it has 4 entries and slot 0 stays null. The
// `std::max` keeps a negative count from turning into a huge unsigned size.
void interzeptionsmodellklasse::InitTracers(int count,
                                            const std::vector<TracerDescription>& tracers,
                                            StatisticsList& statistics) {
  if (IsActive() == 0) return;
  teilmodellklasse::InitTracers(count, tracers, statistics);
  // Only the address is kept, so the caller's table must outlive every per-cell call until
  // `FreeTracers` resets the pointer.
  tracer_table_ = &tracers;
  const int n = tracer_count();
  tracer_inputs_.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, nullptr);
  for (int i = 1; i <= n; ++i)
    tracer_inputs_[std::size_t(i)] =
        grid_table()[TracerInputGridIndex(section_.method.before_snow ? 1 : 0, i,
                                          WaterUser::kInterception)]
            .data;
}

void interzeptionsmodellklasse::FreeTracers() {
  if (IsActive() == 0) return;
  teilmodellklasse::FreeTracers();
  tracer_inputs_.clear();
  tracer_table_ = nullptr;
}

void interzeptionsmodellklasse::TracerInput(const CellState& cell, double storage_before,
                                            double cover, double through) {
  const int r = cell.row;
  const int c = cell.col;
  for (int i = 1; i <= tracer_count(); ++i) {
    const TracerDescription& d = (*tracer_table_)[std::size_t(i)];
    TracerGridRecord& t = tracer(i);
    double& stored = t.concentration[r][c];
    double& flux = t.flux[r][c];
    const double input = (*tracer_inputs_[std::size_t(i)])[r][c];
    // Decay acts on the old content before the mixing, so the input of this step is not decayed
    // along with it.
    if (d.radioactive == 1) stored *= t.decay_factor;
    if (d.evaporating == 1) {
      flux = input;
      stored = MixConcentration(stored, input, storage_before, cover * cell.input);
    } else {
      flux = input * through;
      // The storage gains mass only from the covered part: concentration 2, cover 0.5 and 4 mm of
      // input add 2 * 0.5 * 4 = 4.
      stored += input * cover * cell.input;
    }
  }
}

void interzeptionsmodellklasse::TracerOverflow(const CellState& cell, double overflow,
                                               double filled, double through) {
  const int r = cell.row;
  const int c = cell.col;
  for (int i = 1; i <= tracer_count(); ++i) {
    const TracerDescription& d = (*tracer_table_)[std::size_t(i)];
    TracerGridRecord& t = tracer(i);
    double& stored = t.concentration[r][c];
    double& flux = t.flux[r][c];
    if (d.evaporating == 1) {
      // The overflow leaves at the storage's concentration and mixes with the throughfall, so the
      // concentration left in the storage does not change.
      flux = MixConcentration(stored, flux, overflow, through);
    } else {
      const double share = filled > 0.0 ? overflow / filled * stored : 0.0;
      // The overflow takes its proportional share of the mass, but no more than `max_conc` allows.
      // With 4 mm filled, 1 mm overflow and mass 8 the share is 2; a `max_conc` of 1.5 moves 1.5
      // and leaves 6.5 in the storage.
      const double moved = std::min(overflow * d.max_conc, share);
      stored -= moved;
      flux += moved;
    }
  }
}

void interzeptionsmodellklasse::TracerOutflow(const CellState& cell, double through) {
  for (int i = 1; i <= tracer_count(); ++i) {
    const TracerDescription& d = (*tracer_table_)[std::size_t(i)];
    if (d.evaporating == 1) continue;
    double& flux = tracer(i).flux[cell.row][cell.col];
    // This overwrites the mass in place, so it must run once per step and after `TracerOverflow`,
    // which still adds mass to the same grid. Without throughfall the result is 0 instead of a
    // division by zero.
    flux = through > 0.0 ? flux / through : 0.0;
  }
}

void interzeptionsmodellklasse::TracerStatistics(const CellState& cell, double storage) {
  for (int i = 1; i <= tracer_count(); ++i) {
    const TracerDescription& d = (*tracer_table_)[std::size_t(i)];
    const double stored = tracer(i).concentration[cell.row][cell.col];
    const StatisticParts::Table& table = (*cell.sums)[TracerSlot(i)];
    // A concentration is weighted by the water that carries it; a mass already contains the amount
    // and gets weight 1.
    if (d.evaporating == 1)
      table.AddValue(cell.row, cell.col, cell.zone, stored, storage);
    else
      table.AddValue(cell.row, cell.col, cell.zone, stored, 1.0);
  }
}

}  // namespace torva
