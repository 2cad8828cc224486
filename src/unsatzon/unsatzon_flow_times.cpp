// The second phase of the soil model: the flow-travel-time zones of every
// subbasin with their queues, the per-subbasin runoff arrays with their
// getters, the initial base flow and total runoff, and the choice of the
// water-input grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/exact_sum.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/grid_names.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// The model log of process 0, in the working directory.
std::string ModelLogName() {
  char name[32];
  std::snprintf(name, sizeof name, "modell_%d.log", 0);
  return name;
}

}  // namespace

void unsatzonmodellklasse::SelectInputGrid(int interception_before_snow) {
  if (IsActive() == 0) return;
  interception_before_snow_ = interception_before_snow;
  if (water_input_ != nullptr) return;
  water_input_ = grid_table()[WaterInputGridIndex(interception_before_snow)].data;
}

void unsatzonmodellklasse::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                       StatisticsList& statistics) {
  if (IsActive() == 0) return;
  SetUpTracers(count, tracers, statistics, false);
  InitFlowTimes();
  SetUpSoilTracers();
  SetUpRiverCoupling();
  if (groundwater_flag != 0)
    for (int t = 1; t <= tracer_count(); ++t) {
      const std::string prefix = std::string(kTracerStoragePrefix) + std::to_string(t);
      SoilTracer& s = soil_tracers_[At(t)];
      s.aquifer = grid_table()[GridIndex(prefix + "_layer_1_groundwater_flow")].data;
      if (const int i = FindGrid(prefix + "_watertable_groundwater_flow", false); i != 0)
        s.watertable = grid_table()[i].data;
    }
  AllocateRunoffArrays();
  AllocateTracerQueues();
  InitialTracerValues();
  InitBaseflowAndRunoff();
  if (section_values_.start_state.ReadsWholeState()) ReadStorageContent();
}

void unsatzonmodellklasse::InitFlowTimes() {
  *diag_ << "looking for longest flow travel time[end-entry]";
  const int n = ranked_.zones.count;
  const double dt = time_interval();
  const int k_factor = GetSubSteps();
  runoff_.zones().assign(At(n) + 1, 0.0);
  Matrix2* flow_times = nullptr;
  if (const int index = FindGrid(kFlowTimesId, false); index != 0) {
    flow_times = grid_table()[index].data;
    runoff_.SetFlowTimesFile(grid_table()[index].file_name);
  }

  if (flow_times == nullptr) {
    for (int z = 1; z <= n; ++z) runoff_.zones()[At(z)] = 1.0;
  } else {
    // Travel times become zone numbers, in the grid itself. A negative time
    // (no-data in a model cell) has no zone: every process stops.
    std::string bad;
    ForEachOwnCell(cells(), [&](int r, int c) {
      double& t = (*flow_times)[r][c];
      const int zone = FlowTimeZone(t, dt);
      if (zone < 0) {
        if (bad.empty()) {
          char value[32];
          std::snprintf(value, sizeof value, "%g", t);
          bad = "negative flow travel time " + std::string(value) + " s in " +
                runoff_.flow_times_file() + " at row " + std::to_string(r) + ", column " +
                std::to_string(c) + " (expected a travel time of 0 s or more)";
        }
        return;
      }
      t = zone;
      const int z = SubbasinOf(r, c);
      runoff_.zones()[At(z)] = std::max(runoff_.zones()[At(z)], static_cast<double>(zone));
    });
    if (par::ReduceMax(bad.empty() ? 0.0 : 1.0) > 0.0)
      Fatal(*diag_, kCodeFlowTimesNoData,
            bad.empty() ? "negative flow travel time in " + runoff_.flow_times_file() +
                              " on another process"
                        : bad);
  }
  par::Barrier();
  par::AllReduceMax(*diag_, std::span<double>(runoff_.zones()).subspan(1));
  par::Barrier();
  *diag_ << "done and reduced to rank 0[end-entry]";

  runoff_.ShapeQueues();

  if (flow_times == nullptr) {
    for (int z = 1; z <= n; ++z) {
      runoff_.direct_queues()[At(z)][1][kQueueShare] = 1.0;
      runoff_.inter_queues()[At(z)][1][kQueueShare] = 1.0;
    }
    if (rank() == 0) {
      const std::string name = ModelLogName();
      if (LogFile log(std::fopen(name.c_str(), "a")); log)
        std::fputs(
            "flow time distribution will not be calculated since no flow time grid was "
            "provided\n",
            log.get());
      else
        *diag_ << "WARNING: log file " << name << " could not be opened[end-entry]";
    }
  } else {
    // The weights of the cells per zone and record, summed exactly over
    // all processes: the same whichever process holds which cell.
    std::vector<std::vector<ExactSum>> weights(At(n) + 1);
    for (int z = 0; z <= n; ++z) weights[At(z)].resize(runoff_.direct_queues()[At(z)].size());
    const CellDomain& domain = cells();
    for (int r = domain.first_row(); r <= domain.last_row(); ++r) {
      const CellDomain::Row row = domain.row(r);
      for (int c = row.first; c <= row.last; ++c) {
        if (!row.Own(c)) continue;
        const int z = SubbasinOf(r, c);
        weights[At(z)][static_cast<std::size_t>((*flow_times)[r][c])].Add(CellWeight(r, c));
      }
      *diag_ << ".";
    }
    *diag_ << "[end-entry]";
    par::Barrier();
    for (int z = 1; z <= n; ++z) {
      std::vector<ExactSum>& sums = weights[At(z)];
      par::AllReduceExactSums(*diag_, sums);
      for (std::size_t k = 0; k < sums.size(); ++k) {
        const double w = sums[k].Value();
        for (std::vector<FlowTimeRecord>* queue :
             {&runoff_.direct_queues()[At(z)], &runoff_.inter_queues()[At(z)]}) {
          (*queue)[k][kQueueCells] = w;
          (*queue)[k][kQueueWeights] = w;
        }
      }
    }
    LogFlowTimeShares();
  }

  // Warm start: process 0 holds the weights that the sub-steps of the
  // further zones would have added (K times per step); the others start
  // empty, as the end of step sums every process's records. With surface
  // routing every cell adds its runoff to record 1 in its own step, so no
  // record waits for the cells of later zones: all start empty, and the
  // subbasin's runoff of a step is that of its cells in the step.
  for (int z = 1; z <= n; ++z)
    for (std::vector<FlowTimeRecord>* queue :
         {&runoff_.direct_queues()[At(z)], &runoff_.inter_queues()[At(z)]}) {
      if (rank() == 0 && !surface_routing_) {
        WarmStartWeights(*queue, k_factor);
      } else {
        for (FlowTimeRecord& rec : *queue) rec[kQueueCells] = rec[kQueueWeights] = 0.0;
      }
    }
}

void unsatzonmodellklasse::LogFlowTimeShares() {
  const int n = ranked_.zones.count;
  LogFile log;
  if (rank() == 0) {
    const std::string name = ModelLogName();
    log.reset(std::fopen(name.c_str(), "a"));
    if (!log)
      *diag_ << "WARNING: error opening log-file " << name << "[end-entry]";
    else
      std::fputs("flow time distribution:\n", log.get());
  }
  char text[64];
  for (int z = 1; z <= n; ++z) {
    const int code = static_cast<int>(ranked_.zones.zones.at(At(z)).code);
    const int zones = static_cast<int>(runoff_.zones()[At(z)]);
    std::vector<FlowTimeRecord>& direct = runoff_.direct_queues()[At(z)];
    std::vector<FlowTimeRecord>& inter = runoff_.inter_queues()[At(z)];
    if (log) {
      std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", code, zones);
      std::fputs(text, log.get());
    }
    double sum = 0.0;
    for (int k = 1; k <= zones; ++k) sum += direct[At(k)][kQueueCells];
    if (zones < 1 || sum == 0.0) {
      log.reset();
      Fatal(*diag_, kCodeFlowTimesNoData,
            "all cells in " + runoff_.flow_times_file() + ", subbasin " + std::to_string(code) +
                " are NODATA!");
    }
    for (int k = 1; k <= zones; ++k) {
      const double share = direct[At(k)][kQueueCells] / sum;
      for (std::vector<FlowTimeRecord>* queue : {&direct, &inter}) {
        (*queue)[At(k)][kQueueShare] = share;
        (*queue)[At(k)][kQueueZone] = k;
      }
      if (log) {
        std::snprintf(text, sizeof text, "\t%5.3f", share);
        std::fputs(text, log.get());
      }
      if (k == 1 && !(share > 0.0)) {
        log.reset();
        Fatal(*diag_, kCodeFlowTimesFirstZoneEmpty,
              "in flow-travel-time grid: the first time zone of subbasin " + std::to_string(code) +
                  " has no cells!");
      }
      direct[At(k)][kQueueCells] = 0.0;
    }
    if (log) std::fputs("\n", log.get());
  }
}

void unsatzonmodellklasse::AllocateRunoffArrays() {
  runoff_.AllocateArrays(tracer_count(), ranked_.zones.count);
}

// Without the groundwater model every cell starts with the base flow of
// its groundwater distance; the total runoff starts as the area-weighted
// mean base flow of each subbasin over all processes' cells, and its
// tracers as the base flow's mean concentration (the top-layer grid holds
// the groundwater's starting concentration of each cell).
void unsatzonmodellklasse::InitBaseflowAndRunoff() {
  const int n = ranked_.zones.count;
  const int tracers = tracer_count();
  const SubbasinParameters& sub = section_values_.subbasins;
  // Per row t = 0..T of the runoff array and subbasin 0..n: the weights
  // and the weighted values, summed exactly, so that the means are the same
  // on any number of processes.
  std::vector<ExactSum> sums(2 * (At(tracers) + 1) * (At(n) + 1));
  const auto at = [&](int t, int z) { return &sums[2 * (At(t) * (At(n) + 1) + At(z))]; };
  ForEachOwnCell(cells(), [&](int r, int c) {
    const int z = SubbasinOf(r, c);
    if (z < 1) return;
    if (groundwater_flag == 0)
      own_.baseflow[r][c] =
          sub.qb_reduction[At(z)] * std::exp(own_.groundwater_distance[r][c] * sub.kelsqlat[At(z)]);
    const double w = CellWeight(r, c);
    const double q = own_.baseflow[r][c] * w;
    at(0, z)[0].Add(w);
    at(0, z)[1].Add(q);
    for (int t = 1; t <= tracers; ++t) {
      at(t, z)[0].Add(q);
      at(t, z)[1].Add(q * soil_tracers_[At(t)].top[r][c]);
    }
  });
  par::AllReduceExactSums(*diag_, sums);
  for (int z = 1; z <= n; ++z) {
    const double weight = at(0, z)[0].Value();
    runoff_.qg()[0][z] = weight != 0.0 ? at(0, z)[1].Value() / weight : 0.0;
    for (int t = 1; t <= tracers; ++t) {
      const double flow = at(t, z)[0].Value();
      runoff_.qg()[t][z] = flow > 0.0 ? at(t, z)[1].Value() / flow : 0.0;
    }
  }
}

Matrix2* unsatzonmodellklasse::GetQg() {
  if (IsActive() == 0) return nullptr;
  return runoff_.CheckedQg(*diag_);
}

const Matrix2* unsatzonmodellklasse::GetQD() const {
  if (IsActive() == 0) return nullptr;
  return runoff_.CheckedQD(*diag_);
}

const Matrix2* unsatzonmodellklasse::GetQI() const {
  if (IsActive() == 0) return nullptr;
  return runoff_.CheckedQI(*diag_);
}

const std::vector<double>* unsatzonmodellklasse::GetQBb() const {
  if (IsActive() == 0) return nullptr;
  return runoff_.CheckedQBb(*diag_);
}

namespace {

// FATAL 57 for an array that is not made, or made without its row 0.
void RequireArray(DiagStream& diag, const char* name, bool made, bool row_zero) {
  if (!made)
    Fatal(diag, kCodeRunoffArrayMissing,
          std::string(name) +
              " not initialized (may be, tracer module not linked? -> programmers error!)");
  if (!row_zero)
    Fatal(diag, kCodeRunoffArrayMissing,
          std::string(name) +
              "[0] not initialized (may be, tracer module not linked? -> programmers error!)");
}

}  // namespace

Matrix2* SoilRunoffConcentration::CheckedQg(DiagStream& diag) {
  RequireArray(diag, "Qg", runoff_arrays_ && !qg_.empty(), qg_.HasRow(0));
  return &qg_;
}

const Matrix2* SoilRunoffConcentration::CheckedQD(DiagStream& diag) const {
  RequireArray(diag, "QD", runoff_arrays_ && !qd_in_.empty(), qd_in_.HasRow(0));
  return &qd_in_;
}

const Matrix2* SoilRunoffConcentration::CheckedQI(DiagStream& diag) const {
  RequireArray(diag, "QI", runoff_arrays_ && !qi_in_.empty(), qi_in_.HasRow(0));
  return &qi_in_;
}

const std::vector<double>* SoilRunoffConcentration::CheckedQBb(DiagStream& diag) const {
  RequireArray(diag, "QBb", runoff_arrays_, !qbb_.empty());
  return &qbb_;
}

void SoilRunoffConcentration::ShapeQueues() {
  direct_queue_.assign(flow_zones_.size(), {});
  inter_queue_.assign(flow_zones_.size(), {});
  for (std::size_t z = 0; z < flow_zones_.size(); ++z) {
    const std::size_t records = static_cast<std::size_t>(flow_zones_[z]) + 1;
    direct_queue_[z].assign(records, FlowTimeRecord{});
    inter_queue_[z].assign(records, FlowTimeRecord{});
  }
}

void SoilRunoffConcentration::ShiftQueues() {
  for (std::size_t z = 1; z < direct_queue_.size(); ++z) {
    ShiftQueue(direct_queue_[z]);
    ShiftQueue(inter_queue_[z]);
  }
}

void SoilRunoffConcentration::AllocateArrays(int tracers, int n) {
  for (Matrix2* array : {&qg_, &qd_in_, &qd_out_, &qi_in_, &qi_out_}) {
    *array = Matrix2(0, tracers, n, tracers);
    array->Fill(0.0);
  }
  qbb_.assign(std::size_t(n) + 1, 0.0);
  runoff_arrays_ = true;
}

}  // namespace torva
