// The end of the snow step: the copy of the states within response units in
// spin-up, the statistics rows of the step and the output grids.
#include <string>
#include <vector>

#include "app/base/statistic_parts.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"

namespace torva {

namespace {

// The snow grids and statistics that the step closes, in their order.
constexpr SnowTable kStepTables[] = {
    SnowTable::kStorage,   SnowTable::kOutflow,  SnowTable::kMeltOnly,  SnowTable::kDays,
    SnowTable::kAge,       SnowTable::kSnowfall, SnowTable::kRain,      SnowTable::kAlbedo,
    SnowTable::kSnowTemp,  SnowTable::kSurfTemp, SnowTable::kInputMass, SnowTable::kMobileMass,
    SnowTable::kDeposition};
// The order in which WriteOutputs passes the grids on. A grid that the current settings do not
// provide may stand here, since its index of 0 skips it.
constexpr SnowGrid kOutputGrids[] = {
    SnowGrid::kTotal,    SnowGrid::kSolid,        SnowGrid::kLiquid,       SnowGrid::kDaysSnow,
    SnowGrid::kSnowAge,  SnowGrid::kSnowFraction, SnowGrid::kRainFraction, SnowGrid::kOutflow,
    SnowGrid::kMeltOnly, SnowGrid::kInputMass,    SnowGrid::kMobileMass,   SnowGrid::kDeposition,
    SnowGrid::kSnowTemp, SnowGrid::kSurfTemp};

}  // namespace

// The order matters: states are copied or moved before they are summed, sums are added before they
// are reduced, and the glacier step, which may run its yearly update, comes before the grids are
// written.
void schneemodellklasse::EndOfStep(const ModelDate& date) {
  teilmodellklasse::step(date);
  if (!active()) return;
  // Spin-up and redistribution exclude each other here, so copied states are not moved afterwards
  // in the same step.
  if (settings_.spin_up != 0) CopyHRUStates();
  if (settings_.spin_up == 0 && snow_.method.redistribution) RedistributeSnow();
  AddStatistics();
  ReduceStatistics();
  GlacierEndOfStep();
  WriteOutputs();
  WriteGlacierOutputs();
  for (int i = 1; i <= tracer_count(); ++i) {
    if (tracer(i).statistic) tracer(i).statistic->Reduce(current_date_, 1);
    WriteGridOutputs(tracer(i).concentration_entry.index(), 1, false);
  }
  // The check stands last, so the outputs of the step have been requested before the ice and
  // liquid water grids are tested.
  CheckFiniteState({{SnowGridId(SnowGrid::kSolid), grids_[Index(SnowGrid::kSolid)].data},
                    {SnowGridId(SnowGrid::kLiquid), grids_[Index(SnowGrid::kLiquid)].data}});
}

// Prefers the entry registered with the grid itself. A grid with data but no such entry is looked
// up by its identifier, and 0 stands for a grid without data.
int schneemodellklasse::GridEntryIndex(SnowGrid g) const {
  const OwnedGrid& own = grids_[Index(g)];
  if (own.entry.registered()) return own.entry.index();
  return own.data != nullptr ? grid_table().Search(SnowGridId(g)) : 0;
}

// The lists hold pointers to the live grids, not copies of them. A state grid left out here would
// not be carried over from the master cell.
void schneemodellklasse::CopyHRUStates() {
  unit_copy_.Plan(*diag_, name_, cells(), *response_units_, *master_response_units_,
                  kCodeHruUnitUnknown);
  std::vector<Matrix2*> grids;
  for (SnowGrid g :
       {SnowGrid::kTotal, SnowGrid::kSolid, SnowGrid::kLiquid, SnowGrid::kDaysSnow,
        SnowGrid::kSnowAge, SnowGrid::kSnowFraction, SnowGrid::kRainFraction, SnowGrid::kOutflow,
        SnowGrid::kMeltOnly, SnowGrid::kSnowTemp, SnowGrid::kSurfTemp, SnowGrid::kInputMass,
        SnowGrid::kMobileMass, SnowGrid::kDeposition})
    if (grids_[Index(g)].data != nullptr) grids.push_back(grids_[Index(g)].data);
  // The albedo is held outside grids_, so the loop above does not reach it.
  grids.push_back(albedo_);
  // The glacier grids of the master cell, and with dynamic glaciers its
  // firn layers (all levels).
  Matrix3* firn_stack = nullptr;
  if (glacier_) {
    snow::GlacierState& gs = *glacier_;
    std::vector<OwnedGrid*> own = {&gs.firn_melt, &gs.ice_melt};
    if (gs.dynamic()) {
      own.insert(own.end(), {&gs.mass_balance, &gs.old_mass_balance, &gs.solid, &gs.liquid,
                             &gs.total, &gs.melt, &gs.surftemp, &gs.snowtemp, &gs.evaporation});
      // The firn is a matrix held by value, not an OwnedGrid, so a test for emptiness takes the
      // place of the null test.
      if (!gs.firn.empty()) grids.push_back(&gs.firn);
      if (!gs.firn_stack.empty()) firn_stack = &gs.firn_stack;
    }
    for (OwnedGrid* g : own)
      if (g->data != nullptr) grids.push_back(g->data);
  }

  std::vector<StackLevels> stacks;
  if (firn_stack != nullptr) stacks.push_back({firn_stack, 0, firn_stack->levels()});
  unit_copy_.Copy(*diag_, grids, stacks);
}

// The rows run in the parallel row loop, each thread adding its cells into
// zone sums of its own (slots: the tables by SnowTable, then the tracers).
void schneemodellklasse::AddStatistics() {
  std::vector<zonalstatistic*> slots;
  for (OwnZoneStatistic& t : tables_) slots.push_back(t.statistic.get());
  // A tracer without zone sums still takes a slot, as a null pointer, so that tracer i stays at
  // kSnowTableCount + i - 1.
  for (int i = 1; i <= tracer_count(); ++i)
    slots.push_back(tracer(i).zone_sums.empty() ? nullptr : tracer(i).statistic.get());
  // There is no null test here, so the grids of the energy balance and of redistribution are read
  // only under their switches, as below.
  const auto value = [&](SnowGrid g, int r, int c) { return (*grids_[Index(g)].data)[r][c]; };
  const Matrix2* area = Optional(kRelCellAreaId);
  const double nodata = geometry().nodata;
  const auto add_cell = [&](const StatisticParts::Part& part, int r, int c) {
    const auto add = [&](SnowTable t, int r, int c, int z, double v) {
      part[Index(t)].AddValue(r, c, z, v, 1.0);
    };
    const int z = ZoneOf(r, c);
    const double storage = value(SnowGrid::kSolid, r, c) + value(SnowGrid::kLiquid, r, c);
    add(SnowTable::kStorage, r, c, z, storage);
    add(SnowTable::kOutflow, r, c, z, value(SnowGrid::kOutflow, r, c));
    add(SnowTable::kMeltOnly, r, c, z, value(SnowGrid::kMeltOnly, r, c));
    add(SnowTable::kDays, r, c, z, value(SnowGrid::kDaysSnow, r, c));
    add(SnowTable::kAge, r, c, z, value(SnowGrid::kSnowAge, r, c));
    add(SnowTable::kSnowfall, r, c, z, value(SnowGrid::kSnowFraction, r, c));
    add(SnowTable::kRain, r, c, z, value(SnowGrid::kRainFraction, r, c));
    add(SnowTable::kAlbedo, r, c, z, (*albedo_)[r][c]);
    // The temperatures of snow-covered cells only.
    if (snow_.method.energy_balance)
      for (const auto& [t, g] : {std::pair{SnowTable::kSnowTemp, SnowGrid::kSnowTemp},
                                 std::pair{SnowTable::kSurfTemp, SnowGrid::kSurfTemp}})
        if (value(g, r, c) > nodata + 1.0) add(t, r, c, z, value(g, r, c));
    if (snow_.method.redistribution)
      for (const auto& [t, g] : {std::pair{SnowTable::kInputMass, SnowGrid::kInputMass},
                                 std::pair{SnowTable::kMobileMass, SnowGrid::kMobileMass},
                                 std::pair{SnowTable::kDeposition, SnowGrid::kDeposition}})
        add(t, r, c, z, value(g, r, c));
    for (int i = 1; i <= tracer_count(); ++i) {
      TracerGridRecord& rec = tracer(i);
      if (rec.zone_sums.empty() || !rec.statistic) continue;
      const TracerDescription& d = (*tracer_descriptions_)[static_cast<std::size_t>(i)];
      const double conc = rec.concentration[r][c];
      // Without the area grid, or where it lacks row r, the cell counts fully with 1.0.
      const double a = area != nullptr && area->HasRow(r) ? (*area)[r][c] : 1.0;
      const StatisticParts::Table& table = part[kSnowTableCount + std::size_t(i - 1)];
      // Weights the concentration by the snow water, so a cell without snow adds nothing. Storage
      // 20, area 0.5 and concentration 8 give the sums 20, 10 and 80, and 80 / 10 returns 8.
      if (d.evaporating == 1) {
        table.AddSums(z, storage, storage * a, conc * a * storage);
      } else {
        // Weights by area alone: area 0.5 and concentration 8 give 1, 0.5 and 4, whatever the snow
        // storage.
        table.AddSums(z, 1.0, a, conc * a);
      }
    }
  };
  AddOwnCellsInParallel(cells(), slots, add_cell);
}

// Must follow AddStatistics, which fills the zone sums closed here. Tables without a statistic are
// passed over.
void schneemodellklasse::ReduceStatistics() {
  for (SnowTable t : kStepTables)
    if (tables_[Index(t)].statistic) tables_[Index(t)].statistic->Reduce(current_date_, 1);
}

void schneemodellklasse::WriteOutputs() {
  for (SnowGrid g : kOutputGrids) {
    const int index = GridEntryIndex(g);
    if (index != 0) WriteGridOutputs(index, 1, false);
  }
}

}  // namespace torva
