// The end of a step of the soil model: the flow-time records that reach the
// outlet are summed on process 0 and pass the linear storages of direct
// runoff and interflow; base flow and total runoff complete the runoff of
// every subbasin; then the statistics rows and the grid outputs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/base/share_weighted.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "unsatzon/column_vectors.h"
#include "unsatzon/root_zone.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void unsatzonmodellklasse::EndOfStep(const ModelDate& date) {
  if (IsActive() == 0) return;
  current_date_ = date;
  ReduceRiverExchangeToRoot();
  const int n = ranked_.zones.count;
  // The step's totals into process 0's queues, then records 0 and 1 of the
  // queues (the other processes' records hold what a state file written
  // before the totals went to process 0 gave them) and the QB sums.
  if (!runoff_.step_sums().shaped()) runoff_.step_sums().Shape(QueueLists());
  runoff_.step_sums().Deliver(*diag_, QueueLists());
  for (int z = 1; z <= n; ++z)
    for (std::vector<FlowTimeRecord>* queue :
         {&runoff_.direct_queues()[At(z)], &runoff_.inter_queues()[At(z)]})
      par::ReduceRecords(*diag_, queue->front().data(), std::min<int>(1, int(queue->size()) - 1),
                         true);
  ReduceTracerRecords();
  if (OwnZoneStatistic* qb = Statistic(stats_.keyed()[kStatQb]); qb != nullptr)
    qb->statistic->CombineSums(1);
  if (rank() == 0) {
    ConcentrateTracers();
    ConcentrateRunoff();
    MixTracerRunoff();
  }
  AddGlacierResizing();
  WriteStatisticRows(date);
  // The flux grids write the sums of the step's sub-steps; afterwards they
  // hold the last sub-step again.
  if (sub_step_ > 0) SumStepRunoff();
  SwapStepSums();
  // A stack entry writes its levels; its companion grid is no output.
  for (const GridRegistration& entry : rivers_.entries) WriteGridOutputs(entry.index(), 1, false);
  for (const GridRegistration& entry : own_.entries) {
    // With the groundwater model on, "baseflow" holds that model's exchange,
    // and its end of step writes it: written here too, its sums and dated
    // files would count every step twice.
    if (groundwater_flag != 0 && grid_table()[entry.index()].data == &own_.baseflow) continue;
    if (grid_table()[entry.index()].stack != nullptr)
      WriteStackByCode(entry.index());
    else
      WriteGridOutputs(entry.index(), 1, false);
  }
  SwapStepSums();
  EndTracerStep(date);
}

std::vector<FlowTimeQueues*> unsatzonmodellklasse::QueueLists() {
  std::vector<FlowTimeQueues*> lists = {&runoff_.direct_queues(), &runoff_.inter_queues()};
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    lists.push_back(&s.direct_queue);
    lists.push_back(&s.inter_queue);
  }
  return lists;
}

void unsatzonmodellklasse::ConcentrateRunoff() {
  if (!runoff_.arrays_made() || !runoff_.qg().HasRow(0))
    Fatal(*diag_, kCodeRunoffArrayMissing,
          "Qg[" + std::to_string(1) +
              "] not initialized (may be, tracer module not linked? -> programmers error!)");
  const int n = ranked_.zones.count;
  const double dt = time_interval();
  const SubbasinParameters& sub = section_values_.subbasins;
  OwnZoneStatistic* qd_stat = Statistic(stats_.keyed()[kStatQd]);
  OwnZoneStatistic* qi_stat = Statistic(stats_.keyed()[kStatQi]);
  OwnZoneStatistic* qb_stat = Statistic(stats_.keyed()[kStatQb]);
  OwnZoneStatistic* qg_stat = Statistic(stats_.keyed()[kStatQg]);
  OwnZoneStatistic* stores = Statistic(stats_.runoff_store());
  for (int z = 1; z <= n; ++z) {
    const std::vector<FlowTimeRecord>& direct = runoff_.direct_queues()[At(z)];
    const std::vector<FlowTimeRecord>& inter = runoff_.inter_queues()[At(z)];
    runoff_.qd_in()[0][z] = direct.size() > 1 ? RecordMean(direct[1]) : 0.0;
    const double fd = StorageFactor(dt, sub.kelsqd[At(z)], surface_routing_);
    runoff_.qd_out()[0][z] = StorageOutflow(runoff_.qd_out()[0][z], runoff_.qd_in()[0][z], fd);
    if (qd_stat != nullptr) SetShareWeightedValue(qd_stat->sums[At(z)], runoff_.qd_out()[0][z]);

    double base = 0.0;
    if (qb_stat != nullptr) {
      const ZoneSums& s = qb_stat->sums[At(z)];
      base =
          std::max(0.0, s[kZoneWeightingSum] > 0.0 ? s[kZoneValueSum] / s[kZoneWeightingSum] : 0.0);
      SetShareWeightedValue(qb_stat->sums[At(z)], base);
    }
    runoff_.qbb()[At(z)] = base;

    runoff_.qi_in()[0][z] = inter.size() > 1 ? RecordMean(inter[1]) : 0.0;
    const double fi = StorageFactor(dt, sub.kelsqi[At(z)], surface_routing_);
    runoff_.qi_out()[0][z] = StorageOutflow(runoff_.qi_out()[0][z], runoff_.qi_in()[0][z], fi);
    if (qi_stat != nullptr) SetShareWeightedValue(qi_stat->sums[At(z)], runoff_.qi_out()[0][z]);

    // The array holds the glacier runoff that the snow model wrote into it
    // in this step (0 without glaciers): it is added once.
    runoff_.qg()[0][z] += runoff_.qd_out()[0][z] + runoff_.qi_out()[0][z] + base;
    if (qg_stat != nullptr) SetShareWeightedValue(qg_stat->sums[At(z)], runoff_.qg()[0][z]);
    if (stores != nullptr)
      SetShareWeightedValue(stores->sums[At(z)],
                            RunoffConcentrationStore(direct, runoff_.qd_out()[0][z], fd) +
                                RunoffConcentrationStore(inter, runoff_.qi_out()[0][z], fi));
  }
}

// The shares of the glacier grid that the soil part of the own cells has
// in this step's sub-steps.
void unsatzonmodellklasse::KeepGlacierShares() {
  glacier_.ClearShares();
  if (Statistic(glacier_.resizing_stat()) == nullptr || links_.glacier == nullptr) return;
  ForEachOwnCell(cells(), [&](int r, int c) {
    glacier_.KeepShare(std::clamp((*links_.glacier)[r][c], 0.0, 1.0));
  });
}

// A glacier share that the snow model's yearly update changed after the
// sub-steps lays open (or covers) the soil of the changed part with the
// water its column holds: from the next step on the soil part counts it.
// The table books that water, (old share - new share) x soil water, in
// the step of the change.
void unsatzonmodellklasse::AddGlacierResizing() {
  OwnZoneStatistic* resizing = Statistic(glacier_.resizing_stat());
  if (resizing == nullptr || links_.glacier == nullptr) return;
  const int layers = soil_layers_;
  // Made only in a step that changes a share (once a year).
  std::optional<ColumnVector> thickness, theta;
  std::size_t i = 0;
  ForEachOwnCell(cells(), [&](int r, int c) {
    const double now = std::clamp((*links_.glacier)[r][c], 0.0, 1.0);
    const double before = glacier_.ShareInStep(i, now);
    ++i;
    const int z = SubbasinOf(r, c);
    if (z < 1) return;
    double water = 0.0;  // [mm]
    if (before != now) {
      // The water of the column, which the solver leaves alone under a
      // whole glacier: "SB_2_grid" holds it only for the cells it solved.
      const SoilEntry& entry =
          *ColumnSoilOf(static_cast<int>(std::lround((*links_.soil_types)[r][c]))).soil;
      if (!thickness) {
        thickness.emplace(layers, 0);
        theta.emplace(layers, 0);
      }
      for (int j = 0; j <= layers; ++j) {
        (*thickness)[j] = entry.thickness[At(j)];
        (*theta)[j] = own_.theta[r][c][j];
      }
      water = (before - now) * 1000.0 *
              LayerShareBetweenDepths(entry, *thickness, *theta, layers, 1, 0.0, 9999.0,
                                      geometry().nodata);
    }
    resizing->statistic->AddValue(r, c, z, water, 1.0);
  });
}

void unsatzonmodellklasse::WriteStatisticRows(const ModelDate& date) {
  const auto reduce = [&](int index, int flag) {
    if (OwnZoneStatistic* s = Statistic(index); s != nullptr) s->statistic->Reduce(date, flag);
  };
  const auto& k = stats_.keyed();
  for (const int key : {kStatGwstand, kStatGwn, kStatInfilt, kStatMacro}) reduce(k[At(key)], 1);
  reduce(stats_.substeps(), 1);
  reduce(k[kStatSb1], 1);
  reduce(k[kStatSb2], 1);
  reduce(glacier_.resizing_stat(), 1);
  for (const int key : {kStatRoot, kStatInfex}) reduce(k[At(key)], 1);
  for (const int key : {kStatQd, kStatQi, kStatQb}) reduce(k[At(key)], 0);
  reduce(stats_.runoff_store(), 0);
  for (const int key : {kStatGwin, kStatGwex}) reduce(k[At(key)], 1);
  reduce(stats_.groundwater_exchange(), 1);
  reduce(k[kStatQg], 0);
  reduce(k[kStatQdrain], 1);
  reduce(k[kStatPond], 1);
  reduce(stats_.thaw_depth(), 1);
}

}  // namespace torva
