// The time step of the soil model: the start of a step, the sub-step entry
// (column solver, response-unit copy, the cells into statistics and
// flow-time queues, the control point's records).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "app/base/statistic_parts.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/grid_names.h"
#include "tables/irrigation_table.h"
#include "unsatzon/soil_balance.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }
constexpr int kProgressWidth = 20;

}  // namespace

int unsatzonmodellklasse::SubbasinOf(int r, int c) const {
  const int code = static_cast<int>((*cells().grids().zone)[r][c]);
  const std::vector<int>& map = ranked_.zones.code_map;
  return code >= 0 && At(code) < map.size() ? map[At(code)] : 0;
}

double unsatzonmodellklasse::CellWeight(int r, int c) const {
  const Matrix2* w = weighting_grid();
  return w != nullptr && w->HasRow(r) ? (*w)[r][c] : 1.0;
}

OwnZoneStatistic* unsatzonmodellklasse::Statistic(int index) { return stats_.At(index); }

OwnZoneStatistic* SoilZoneStatistics::At(int index) {
  return index >= 0 && torva::At(index) < tables_.size() ? &tables_[torva::At(index)] : nullptr;
}

void SoilZoneStatistics::ResetZones() {
  for (OwnZoneStatistic& s : tables_) s.statistic->ResetZones();
}

void unsatzonmodellklasse::BeginStep(const ModelDate& date) {
  if (IsActive() == 0) return;
  KeepLayerFluxes(false);
  current_date_ = date;
  sub_step_ = 0;
  KeepGlacierShares();

  const int every = GetReportInterval();
  const long end_hour = date.hour + static_cast<long>(std::floor(GetMinToIntEndHours()));
  if (every == 1 || (every > 1 && end_hour % every == 0)) {
    std::string line;
    if (name_.size() < kProgressWidth) line.assign(kProgressWidth - name_.size(), ' ');
    line += name_ + " " + std::to_string(date.day) + "." + std::to_string(date.month) + "." +
            std::to_string(date.year) + " " + std::to_string(date.hour) +
            ". h (time of meteo data)" + option_tag_;
    *diag_ << line << "[end-entry]";
  }

  runoff_.ShiftQueues();
  BeginTracerStep();
  stats_.ResetZones();
  ResetLakeExchange();
  // The snow model's end of step writes the glacier runoff of this step
  // into the total runoff; the end of step adds the soil's runoff to it.
  if (rank() == 0 && runoff_.qg().HasRow(0))
    for (int z = 0; z <= ranked_.zones.count; ++z) runoff_.qg()[0][z] = 0.0;
  InitialiseSoilTemperatures();
  InitialiseSnowTemperatures();
  TakeSnowRelease();
  BroadcastStepRecord();
  PlanColumnLoans();
}

void unsatzonmodellklasse::step(const ModelDate& date) {
  if (IsActive() == 0) return;
  KeepLayerFluxes(false);
  current_date_ = date;
  if (sub_step_ > 0) SumStepRunoff();
  // With re-infiltration along the links the chains are computed in the
  // ghost row, the row before the own strip, and so are the cells that other
  // processes lend this one.
  const bool chains = section_values_.reinfiltration > 1;
  if (chains) ExchangeHaloBefore();
  LendColumnsBefore();
  const int first_row = river_chains_.exchange().mapped ? ghost_row() : geometry().first_row;
  try {
    SoilBalanceClock clock(geometry().last_row);
    const auto start = std::chrono::steady_clock::now();
    SolveColumns(date, first_row);
    river_chains_.lending().loop_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    clock.Stop(cells().last_row() - cells().first_row() + 1);
  } catch (...) {
    // The run ends: the strips get their own rows back first.
    UnmapGhostRow();
    throw;
  }
  if (chains) ExchangeHaloAfter();
  LendColumnsAfter();
  if (settings_.spin_up != 0) CopyResponseUnits();
  AddSubStepResults();
  ++sub_step_;
  if (settings_.spin_up == 0 && OwnsControlPoint()) {
    AppendLayerRecords(date);
    WriteFullDetailBuffers();
    AppendTracerPointRecords(date);
  }
  CheckFiniteState({{"theta", own_.theta},
                    {kPondingStorageId, own_.ponding_storage},
                    {kSnowLayerSolidId, own_.snow.solid},
                    {kSnowLayerLiquidId, own_.snow.liquid}});
}

// In a spin-up on response units only the master cells are computed; every
// other cell of a unit takes its master's state and outputs.
void unsatzonmodellklasse::CopyResponseUnits() {
  if (!units_.copies()) return;
  UnsatzonOwnGrids& o = own_;
  UnsatzonLinks& l = links_;
  std::vector<Matrix2*> grids = {&o.groundwater_distance,
                                 &o.groundwater_level,
                                 &o.baseflow,
                                 &o.directflow,
                                 &o.interflow,
                                 &o.macropore_infiltration,
                                 &o.groundwater_recharge,
                                 &o.percolation,
                                 &o.capillary_uprise,
                                 &o.infiltration_excess,
                                 &o.total_infiltration,
                                 &o.theta_in_gwlevel,
                                 &o.sb1,
                                 &o.sb2,
                                 &o.root,
                                 l.real_evaporation};
  if (section_values_.pond == 1) grids.push_back(&o.ponding_storage);
  if (section_values_.drainage == 1) {
    grids.push_back(&o.drainage_level);
    grids.push_back(&o.drainage_flow);
  }
  if (settings_.irrigation_table != nullptr) {
    grids.push_back(&o.irrigation_amounts);
    grids.push_back(&o.max_pumping);
  }
  if (section_values_.method == ColumnSolver::kDynamicStep) grids.push_back(&o.substeps);
  if (l.etr2etp != nullptr) grids.push_back(l.etr2etp);
  for (Matrix2* grid : l.real_transpiration) grids.push_back(grid);
  std::erase(grids, nullptr);
  std::erase_if(grids, [](const Matrix2* g) { return g->empty(); });
  std::vector<StackLevels> stacks;
  for (Matrix3* s : {&o.theta, &o.geodetic_heads, &o.hydraulic_heads, &o.q_down})
    if (!s->empty()) stacks.push_back({s, 0, soil_layers_});
  units_.Copy(*diag_, name_, cells(), kCodeHruUnitUnknown, grids, stacks);
}

// The irrigation water of an entry of origin 1 (groundwater) is pumped from
// the cell's saturated layers, spread evenly over the sub-steps of the step
// [m/s]. It leaves the column besides the base flow, so that neither the
// base flow of the subbasin nor, with the groundwater model, the aquifer
// books water that was never taken.
double unsatzonmodellklasse::IrrigationPumping(int r, int c) const {
  const auto* irrigation = settings_.irrigation_table.get();
  const Matrix2* codes = links_.irrigation_codes;
  if (irrigation == nullptr || codes == nullptr || own_.irrigation_amounts.empty()) return 0.0;
  const double code = (*codes)[r][c];
  const long index = std::lround(code);
  if (code == geometry().nodata || index < 1 || At(index) >= irrigation->size() ||
      (*irrigation)[At(index)].origin != 1)
    return 0.0;
  const double amount = own_.irrigation_amounts[r][c];  // [mm per step]
  return amount > 0.0 ? amount / (60000.0 * time_interval()) : 0.0;
}

void unsatzonmodellklasse::AddSubStepResults() {
  const double k_factor = GetSubSteps();
  const UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  const bool by_flow_time = l.flow_times != nullptr && !surface_routing_;
  struct Entry {
    zonalstatistic* statistic;
    const Matrix2* grid;
    double factor;
  };
  const auto table = [](OwnZoneStatistic* s) {
    return s != nullptr ? s->statistic.get() : nullptr;
  };
  const auto stat = [&](int key) { return table(Statistic(stats_.keyed()[At(key)])); };
  // The statistics that take a grid's value (times K for amounts per
  // sub-step), in their order; QB follows separately.
  std::vector<Entry> entries = {{stat(kStatSb1), &o.sb1, 1.0},
                                {stat(kStatSb2), &o.sb2, 1.0},
                                {stat(kStatRoot), &o.root, 1.0},
                                {stat(kStatInfex), &o.infiltration_excess, k_factor},
                                {stat(kStatGwn), &o.groundwater_recharge, k_factor},
                                {stat(kStatMacro), &o.macropore_infiltration, k_factor},
                                {table(Statistic(stats_.substeps())), &o.substeps, 1.0},
                                {stat(kStatInfilt), &o.total_infiltration, k_factor},
                                {stat(kStatGwstand), &o.groundwater_distance, 1.0}};
  zonalstatistic* qb = stat(kStatQb);
  zonalstatistic* temper = heat_.active() ? table(Statistic(stats_.thaw_depth())) : nullptr;
  // With the groundwater model QB is the exfiltration into the rivers.
  const Matrix2* exfiltration = rivers_.table != nullptr ? &rivers_.exfiltration : nullptr;
  std::vector<Entry> after_qb = {
      {stat(kStatGwin), &rivers_.infiltration, k_factor},
      {stat(kStatGwex), &rivers_.exfiltration, k_factor},
      {stat(kStatPond), &o.ponding_storage, 1.0},
      {stat(kStatQdrain), &o.drainage_flow, k_factor},
      {table(Statistic(stats_.groundwater_exchange())), &o.baseflow, k_factor}};
  std::erase_if(entries, [](const Entry& e) { return e.statistic == nullptr; });
  std::erase_if(after_qb, [](const Entry& e) { return e.statistic == nullptr; });
  // The threads' parts of the tables: the entries, QB, those after it, the
  // thaw depth, then one a tracer (AddTracerResults).
  std::vector<zonalstatistic*> tables;
  for (const Entry& e : entries) tables.push_back(e.statistic);
  const std::size_t qb_slot = tables.size();
  tables.push_back(qb);
  const std::size_t after_slot = tables.size();
  for (const Entry& e : after_qb) tables.push_back(e.statistic);
  const std::size_t temper_slot = tables.size();
  tables.push_back(temper);
  const std::size_t tracer_slot = tables.size();
  for (int t = 1; t <= tracer_count(); ++t) tables.push_back(tracer(t).statistic.get());

  if (!runoff_.step_sums().shaped()) runoff_.step_sums().Shape(QueueLists());
  runoff_.step_sums().BeginParts();
  AddOwnCellsInParallel(cells(), tables, [&](const StatisticParts::Part& part, int r, int c) {
    const int z = SubbasinOf(r, c);
    const double g = l.glacier != nullptr ? std::clamp((*l.glacier)[r][c], 0.0, 1.0) : 0.0;
    const double w = CellWeight(r, c);
    const int k = by_flow_time ? static_cast<int>((*l.flow_times)[r][c]) : 1;
    if (z < 1 || At(z) >= runoff_.direct_queues().size() || k < 0 ||
        At(k) >= runoff_.direct_queues()[At(z)].size())
      return;
    FlowTimeStepSums::Part& sums = runoff_.step_sums().Mine();
    if (g < 1.0) {
      const double cw = 1.0 - g;
      sums.Add(0, z, k, cw, o.directflow[r][c] * w * cw * k_factor, w * cw);
      sums.Add(1, z, k, cw, o.interflow[r][c] * w * cw * k_factor, w * cw);
      AddTracerResults({r, c, z, k, w, cw}, sums, part, tracer_slot);
      for (std::size_t e = 0; e < entries.size(); ++e)
        part[e].AddValue(r, c, z, entries[e].factor * (*entries[e].grid)[r][c], cw);
      if (qb != nullptr && exfiltration != nullptr) {
        part[qb_slot].AddValue(r, c, z, k_factor * (*exfiltration)[r][c], cw);
      } else if (qb != nullptr) {
        // Irrigation from groundwater left the saturated layers besides the
        // base flow (see IrrigationPumping).
        part[qb_slot].AddValue(r, c, z, k_factor * o.baseflow[r][c], cw);
      }
      for (std::size_t e = 0; e < after_qb.size(); ++e)
        part[after_slot + e].AddValue(r, c, z, after_qb[e].factor * (*after_qb[e].grid)[r][c], cw);
      if (temper != nullptr) part[temper_slot].AddValue(r, c, z, o.thaw_depth[r][c], 1.0);
    }
    if (g > 0.0) {
      sums.Add(0, z, k, g, 0.0, w * g);
      sums.Add(1, z, k, g, 0.0, w * g);
      for (std::size_t e = 0; e < entries.size(); ++e) part[e].AddValue(r, c, z, 0.0, g);
      if (qb != nullptr) part[qb_slot].AddValue(r, c, z, 0.0, g);
      for (std::size_t e = 0; e < after_qb.size(); ++e)
        part[after_slot + e].AddValue(r, c, z, 0.0, g);
    }
  });
  runoff_.step_sums().EndParts();
}

std::vector<std::pair<Matrix2*, Matrix2*>> unsatzonmodellklasse::StepSumGrids() {
  std::vector<std::pair<Matrix2*, Matrix2*>> pairs = StepSumPairs();
  std::erase_if(pairs, [](const auto& p) { return p.first->empty() || p.second->empty(); });
  return pairs;
}

std::vector<std::pair<Matrix2*, Matrix2*>> unsatzonmodellklasse::StepSumPairs() {
  UnsatzonOwnGrids& o = own_;
  std::vector<std::pair<Matrix2*, Matrix2*>> pairs = {
      {&o.directflow, &o.directflow_step},
      {&o.interflow, &o.interflow_step},
      {&o.groundwater_recharge, &o.groundwater_recharge_step},
      {&o.capillary_uprise, &o.capillary_uprise_step},
      {&o.percolation, &o.percolation_step},
      {&o.macropore_infiltration, &o.macropore_infiltration_step},
      {&o.infiltration_excess, &o.infiltration_excess_step},
      {&o.total_infiltration, &o.total_infiltration_step},
      {&o.drainage_flow, &o.drainage_flow_step},
      {&rivers_.infiltration, &rivers_.infiltration_step},
      {&rivers_.exfiltration, &rivers_.exfiltration_step}};
  return pairs;
}

void unsatzonmodellklasse::SumStepRunoff() {
  // The first sub-step is copied, so that one sub-step writes its own values.
  const bool first = sub_step_ == 1;
  const std::vector<std::pair<Matrix2*, Matrix2*>> pairs = StepSumGrids();
  const CellDomain& domain = cells();
  ForEachOwnRow(domain, [&](int r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Own(c))
        for (const auto& [grid, sum] : pairs)
          (*sum)[r][c] = first ? (*grid)[r][c] : (*sum)[r][c] + (*grid)[r][c];
  });
}

void unsatzonmodellklasse::SwapStepSums() {
  for (const auto& [grid, sum] : StepSumGrids()) std::swap(*grid, *sum);
}

// The records of the layer files of the control point: q_down, theta and
// the hydraulic heads of layers 1..L, layer j at position j - 1.
void unsatzonmodellklasse::AppendLayerRecords(const ModelDate& date) {
  if (detail_buffers_.size() < kDetailFileCount) return;
  const int r = section_values_.control_row;
  const int c = section_values_.control_col;
  const UnsatzonOwnGrids& o = own_;
  const double* q_down = o.q_down.empty() ? o.control_q_down.data() : o.q_down[r][c];
  std::vector<std::pair<int, const double*>> files = {{kDetailQbottom, q_down},
                                                      {kDetailTheta, o.theta[r][c]},
                                                      {kDetailHhyd, o.hydraulic_heads[r][c]}};
  // The temperature file follows the six detail files.
  if (heat_.writes_temperatures() && detail_buffers_.size() > kDetailFileCount)
    files.emplace_back(static_cast<int>(kDetailFileCount), o.temperature[r][c]);
  for (const auto& [file, column] : files) {
    DetailBuffer& b = detail_buffers_[At(file)];
    if (b.used >= b.capacity) WriteDetailFile(b, 1, 0);
    for (const int part : {date.year, date.month, date.day, date.hour}) b.dates.push_back(part);
    for (int k = 1; k <= b.values; ++k) b.data.push_back(k <= soil_layers_ ? column[k] : 0.0);
    ++b.used;
  }
}

void unsatzonmodellklasse::WriteFullDetailBuffers() {
  for (int k = 0; k < static_cast<int>(detail_buffers_.size()); ++k) {
    DetailBuffer& b = detail_buffers_[At(k)];
    if (b.used < b.capacity) continue;
    const auto file = static_cast<DetailFile>(k);
    if (file == kDetailEtr)
      WriteDetailFile(b, 0, 0);
    else if (file == kDetailOtherdata)
      WriteDetailFile(b, 1, 6 * vegetation_layers_ + 18);
    else
      WriteDetailFile(b, 1, 0);
  }
}

}  // namespace torva
