// The interception step: per own cell the glacier fraction, the canopy snow
// (methods 21 and above), the interception of one layer (with tracers) or
// of several layers, the glacier part and the statistics; then the outputs.
// The cells run in the parallel row loop; each thread adds its cells' zone
// sums into sums of its own, which go to the tables after the loop (exact
// sums: the tables do not depend on which thread took which row).
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parallel_rows.h"
#include "evapo/interception_physics.h"
#include "evapo/interzep.h"
#include "grids/zones.h"
#include "tables/landuse_table.h"

namespace torva {

namespace {
// A cell with at least this glacier fraction counts as glacier: its
// vegetation holds no water.
constexpr double kGlacierCell = 0.99999;
constexpr double kLargestResistance = 3000.0;  // [s/m]

bool SameDate(const ModelDate& a, const ModelDate& b) {
  return a.hour == b.hour && a.day == b.day && a.month == b.month && a.year == b.year;
}
}  // namespace

void interzeptionsmodellklasse::step(const ModelDate& date) {
  if (IsActive() == 0) return;
  teilmodellklasse::step(date);
  ResetZoneSums();
  if (section_.method.canopy_snow) {
    if (!SameDate(date, last_push_date_)) PushTemperature();
    for (OwnGrid& g : canopy_)
      if (g.statistic) g.statistic->ResetZones();
  }
  statistic_parts_.Begin(StatisticSlots());
  const CellDomain& domain = cells();
  struct ThreadWork {
    const StatisticParts::Part* sums;
    std::vector<double> storage_before;  // layers 0..n
  };
  ParallelRowsWithState(
      domain.first_row(), domain.last_row(),
      [&] {
        return ThreadWork{&statistic_parts_.Mine(),
                          std::vector<double>(static_cast<std::size_t>(layers_) + 1)};
      },
      [&](int r, ThreadWork& work) {
        const CellDomain::Row row = domain.row(r);
        for (int c = row.first; c <= row.last; ++c)
          ComputeCell(row, r, c, *work.sums, work.storage_before.data());
      });
  statistic_parts_.End();
  WriteOutputs(date);
  last_push_date_ = date;
  CheckFiniteState("interception storage", storage_);
}

void interzeptionsmodellklasse::ResetZoneSums() {
  for (auto* list : {&evaporation_, &storage_, &throughfall_})
    for (OwnGrid& g : *list) g.statistic->ResetZones();
  for (int i = 1; i <= tracer_count(); ++i) tracer(i).statistic->ResetZones();
}

std::vector<zonalstatistic*> interzeptionsmodellklasse::StatisticSlots() {
  std::vector<zonalstatistic*> slots;
  for (auto* list : {&evaporation_, &storage_, &throughfall_})
    for (OwnGrid& g : *list) slots.push_back(g.statistic.get());
  for (OwnGrid& g : canopy_) slots.push_back(g.statistic.get());
  for (int i = 1; i <= tracer_count(); ++i) slots.push_back(tracer(i).statistic.get());
  return slots;
}

void interzeptionsmodellklasse::PushTemperature() {
  GridStack& window = *temperature_stack_;
  window.Push();
  ForEachOwnedCell(cells(), [&](int r, int c) { window.Newest(r, c) = (*temperature_)[r][c]; });
}

bool interzeptionsmodellklasse::HasLanduse(int layer, int r, int c) const {
  const double v = (*layer_links_[std::size_t(layer)].landuse)[r][c];
  if (!(v > geometry().nodata)) return false;
  // The code checks leave table positions in the land-use grids; anything
  // else has no entry to read.
  if (landuse_table_ == nullptr) return true;
  return v >= 1.0 && v < static_cast<double>(landuse_table_->size());
}

double interzeptionsmodellklasse::LayerCapacity(int layer, int r, int c) const {
  const VegetationLayerLinks& k = layer_links_[std::size_t(layer)];
  double per_leaf_area = -1.0;
  if (landuse_table_ != nullptr)
    per_leaf_area =
        (*landuse_table_)[static_cast<std::size_t>((*k.landuse)[r][c])].GetIntercepCap();
  return interception::Capacity(per_leaf_area, (*k.leaf_area_index)[r][c],
                                section_.max_water_layer_thickness);
}

double interzeptionsmodellklasse::Demand(int layer, int r, int c) const {
  const DemandLinks& k = demand_links_[std::size_t(layer)];
  return section_.method.interception_demand ? (*k.interception)[r][c] : (*k.transpiration)[r][c];
}

void interzeptionsmodellklasse::ComputeCell(const CellDomain::Row& row, int r, int c,
                                            const StatisticParts::Part& sums,
                                            double* storage_before) {
  const double nodata = geometry().nodata;
  if (!row.Own(c)) {
    for (int l = 0; l <= layers_; ++l) {
      evaporation_[std::size_t(l)].data[r][c] = nodata;
      throughfall_[std::size_t(l)].data[r][c] = nodata;
    }
    return;
  }
  CellState cell;
  cell.sums = &sums;
  cell.storage_before = storage_before;
  cell.row = r;
  cell.col = c;
  cell.zone = ZoneOf(r, c);
  double o = 0.0;  // glacier fraction [-]
  if (glacier_fraction_ != nullptr) o = std::clamp((*glacier_fraction_)[r][c], 0.0, 1.0);
  cell.weight = 1.0 - o;
  for (int l = 0; l <= layers_; ++l) storage_before[l] = storage_[std::size_t(l)].data[r][c];

  const bool glacier = o >= kGlacierCell;
  if (!glacier) {
    cell.input = (*input_)[r][c];
    cell.max_z0 = 0.0;
    cell.min_rc = kLargestResistance;
    cell.min_ri = kLargestResistance;
    for (int l = 1; l <= layers_; ++l) {
      // A layer without land use has no leaves, and its grids may hold no
      // data there.
      if (!HasLanduse(l, r, c)) continue;
      const VegetationLayerLinks& k = layer_links_[std::size_t(l)];
      cell.lai_sum += (*k.leaf_area_index)[r][c];
      cell.max_z0 = std::max(cell.max_z0, (*k.roughness)[r][c]);
      cell.min_rc = std::min(cell.min_rc, (*k.canopy_resistance)[r][c]);
      cell.min_ri = std::min(cell.min_ri, (*k.interception_resistance)[r][c]);
    }
    if (section_.method.canopy_snow) {
      if (cell.lai_sum > section_.min_lai_for_snow_canopy &&
          cell.max_z0 > section_.min_z0_for_snow_canopy)
        CanopySnowCell(cell);
      else
        CanopyBypass(cell);
      AddCanopyStatistics(cell);
    }
    if (layers_ < 2)
      OneLayer(cell);
    else
      SeveralLayers(cell);
    AddLayerStatistics(0, cell, cell.weight, false);
  }
  if (o > 0.0) GlacierCell(cell, o, glacier);
  // Without a snow model the snow leaving the canopy reaches the ground with
  // the throughfall.
  if (section_.method.canopy_snow && !snow_model_active_)
    throughfall_[0].data[r][c] += cell.unloaded;
}

void interzeptionsmodellklasse::OneLayer(CellState& cell) {
  const int r = cell.row;
  const int c = cell.col;
  const double before = cell.storage_before[1];
  const bool present = HasLanduse(1, r, c);
  // A layer without land use is bare: all of its input falls through.
  const double cover = present ? (*layer_links_[1].cover)[r][c] : 1.0;
  const double capacity = present ? LayerCapacity(1, r, c) : 0.0;
  const double demand = present ? Demand(1, r, c) : 0.0;
  const interception::LayerResult res =
      interception::InterceptLayer(before, cell.input, cover, capacity, demand);
  if (tracer_count() > 0) {
    const double direct = (1.0 - cover) * cell.input;
    TracerInput(cell, before, cover, direct);
    if (res.overflow > 0.0) TracerOverflow(cell, res.overflow, res.filled, direct);
    TracerOutflow(cell, res.throughfall);
  }
  storage_[1].data[r][c] = res.storage;
  evaporation_[1].data[r][c] = res.evaporation;
  throughfall_[1].data[r][c] = res.throughfall;
  double& pt1 = (*demand_links_[1].transpiration)[r][c];
  const double taken = std::min(pt1, res.evaporation);
  pt1 -= taken;
  (*demand_links_[0].transpiration)[r][c] -= taken;
  if (tracer_count() > 0) TracerStatistics(cell, res.storage);
  storage_[0].data[r][c] = res.storage;
  evaporation_[0].data[r][c] = res.evaporation;
  throughfall_[0].data[r][c] = res.throughfall;
  AddLayerStatistics(1, cell, cell.weight, false);
}

void interzeptionsmodellklasse::SeveralLayers(CellState& cell) {
  const int r = cell.row;
  const int c = cell.col;
  double e0 = 0.0;
  double s0 = 0.0;
  double input = cell.input;
  double& pt0 = (*demand_links_[0].transpiration)[r][c];
  for (int l = 1; l <= layers_; ++l) {
    const std::size_t i = static_cast<std::size_t>(l);
    const double before = cell.storage_before[i];
    // A layer without land use passes its input on.
    const interception::LayerResult res =
        HasLanduse(l, r, c)
            ? interception::InterceptLayer(before, input, (*layer_links_[i].cover)[r][c],
                                           LayerCapacity(l, r, c), Demand(l, r, c))
            : interception::BareLayer(before, input);
    storage_[i].data[r][c] = res.storage;
    evaporation_[i].data[r][c] = res.evaporation;
    throughfall_[i].data[r][c] = res.throughfall;
    double& pt = (*demand_links_[i].transpiration)[r][c];
    const double taken = std::min(pt, res.evaporation);
    pt -= taken;
    pt0 -= taken;
    e0 += res.evaporation;
    s0 += res.storage;
    input = res.throughfall;
    AddLayerStatistics(l, cell, cell.weight, false);
  }
  storage_[0].data[r][c] = s0;
  evaporation_[0].data[r][c] = e0;
  throughfall_[0].data[r][c] = input;
}

void interzeptionsmodellklasse::GlacierCell(CellState& cell, double fraction, bool glacier) {
  const int r = cell.row;
  const int c = cell.col;
  if (glacier) {
    // The vegetation of a glacier cell holds nothing: what its layers held
    // falls through. Before the snow model the precipitation passes on to
    // it; after the snow model the glacier takes the snow cover's outflow.
    double input = 0.0;
    if (section_.method.before_snow) {
      input = (*input_)[r][c];
      cell.input = input;
      if (section_.method.canopy_snow) CanopyBypass(cell);
    }
    for (int l = 1; l <= layers_; ++l) {
      const std::size_t i = static_cast<std::size_t>(l);
      input += cell.storage_before[i];
      storage_[i].data[r][c] = 0.0;
      evaporation_[i].data[r][c] = 0.0;
      throughfall_[i].data[r][c] = input;
    }
    storage_[0].data[r][c] = 0.0;
    evaporation_[0].data[r][c] = 0.0;
    throughfall_[0].data[r][c] = input;
  }
  // Once per step: one computed layer has counted the cell already.
  if (tracer_count() > 0 && (glacier || layers_ >= 2))
    TracerStatistics(cell, storage_[0].data[r][c]);
  for (int l = 0; l <= layers_; ++l) AddLayerStatistics(l, cell, fraction, true);
}

void interzeptionsmodellklasse::AddLayerStatistics(int layer, const CellState& cell, double weight,
                                                   bool zero) {
  const std::size_t i = static_cast<std::size_t>(layer);
  const int r = cell.row;
  const int c = cell.col;
  int list = 0;
  for (auto* grids : {&evaporation_, &storage_, &throughfall_}) {
    const OwnGrid& g = (*grids)[i];
    (*cell.sums)[LayerSlot(list++, layer)].AddValue(r, c, cell.zone, zero ? 0.0 : g.data[r][c],
                                                    weight);
  }
}

void interzeptionsmodellklasse::WriteOutputs(const ModelDate& date) {
  if (section_.method.canopy_snow) {
    for (CanopyGrid g :
         {CanopyGrid::kTemperature, CanopyGrid::kHumidity, CanopyGrid::kRadiation,
          CanopyGrid::kWind, CanopyGrid::kAge, CanopyGrid::kAlbedo, CanopyGrid::kLoad,
          CanopyGrid::kSublimation, CanopyGrid::kUnloadSolid, CanopyGrid::kUnloadLiquid,
          CanopyGrid::kBalance, CanopyGrid::kCanopyTemperature, CanopyGrid::kCanopyTemperatureOld,
          CanopyGrid::kDifference})
      if (static_cast<std::size_t>(g) < canopy_.size())
        WriteGridOutputs(canopy(g).entry.index(), 1, false);
    for (CanopyGrid g :
         {CanopyGrid::kLoad, CanopyGrid::kAge, CanopyGrid::kAlbedo, CanopyGrid::kSublimation,
          CanopyGrid::kUnloadSolid, CanopyGrid::kUnloadLiquid, CanopyGrid::kTemperature,
          CanopyGrid::kHumidity, CanopyGrid::kRadiation, CanopyGrid::kWind, CanopyGrid::kBalance,
          CanopyGrid::kCanopyTemperature, CanopyGrid::kCanopyTemperatureOld,
          CanopyGrid::kDifference})
      if (static_cast<std::size_t>(g) < canopy_.size()) canopy(g).statistic->Reduce(date, 1);
  }
  bool storage_state = false;
  for (int l = 0; l <= layers_; ++l) {
    const std::size_t i = static_cast<std::size_t>(l);
    evaporation_[i].statistic->Reduce(date, 1);
    storage_[i].statistic->Reduce(date, 1);
    throughfall_[i].statistic->Reduce(date, 1);
    WriteGridOutputs(throughfall_[i].entry.index(), 1, false);
    WriteGridOutputs(evaporation_[i].entry.index(), 1, false);
    const bool own_name = WriteGridOutputs(storage_[i].entry.index(), 1, false);
    if (l == 0) storage_state = own_name;
  }
  // The canopy snow's window belongs to every state of the storages: it is
  // written whenever the storage grid is written under its own name.
  if (section_.method.canopy_snow && storage_state) WriteTemperatureWindow();
  for (int i = 1; i <= tracer_count(); ++i) {
    tracer(i).statistic->Reduce(date, 1);
    WriteGridOutputs(tracer(i).concentration_entry.index(), 1, false);
  }
}

}  // namespace torva
