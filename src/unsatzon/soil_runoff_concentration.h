// The runoff concentration of the soil model as a role of its own: the
// flow-time zones of the subbasins, the flow-time queues of the water, what
// the own cells add to the queues in a step, and the per-subbasin runoff
// arrays that the linear storages fill and other models read. Its operations
// are in unsatzon_flow_times.cpp; the queue arithmetic is in
// runoff_concentration.h.
#pragma once

#include <string>
#include <vector>

#include "core/matrix.h"
#include "unsatzon/flow_time_step_sums.h"
#include "unsatzon/runoff_concentration.h"

namespace torva {

class DiagStream;

class SoilRunoffConcentration {
 public:
  // N_z per subbasin 0..n (held as doubles, as they are reduced).
  std::vector<double>& zones() { return flow_zones_; }
  const std::vector<double>& zones() const { return flow_zones_; }
  // The file of the flow-time grid, for messages; empty without the grid.
  void SetFlowTimesFile(std::string file) { flow_times_file_ = std::move(file); }
  const std::string& flow_times_file() const { return flow_times_file_; }

  // Both water queues of subbasins 0..n, records 0..N_z, emptied.
  void ShapeQueues();
  // Moves every subbasin's queues one zone closer to the outlet.
  void ShiftQueues();
  FlowTimeQueues& direct_queues() { return direct_queue_; }
  FlowTimeQueues& inter_queues() { return inter_queue_; }
  const FlowTimeQueues& direct_queues() const { return direct_queue_; }
  const FlowTimeQueues& inter_queues() const { return inter_queue_; }
  // What the own cells add to the queues in a step (flow_time_step_sums.h).
  FlowTimeStepSums& step_sums() { return step_sums_; }

  // The runoff arrays, rows 0..`tracers`, elements 0..n, at 0.
  void AllocateArrays(int tracers, int n);
  // The arrays stay allocated (their readers keep the addresses) but count
  // as gone.
  void MarkArraysGone() { runoff_arrays_ = false; }
  bool arrays_made() const { return runoff_arrays_; }
  Matrix2& qg() { return qg_; }
  Matrix2& qd_in() { return qd_in_; }
  Matrix2& qd_out() { return qd_out_; }
  Matrix2& qi_in() { return qi_in_; }
  Matrix2& qi_out() { return qi_out_; }
  std::vector<double>& qbb() { return qbb_; }
  const Matrix2& qd_out() const { return qd_out_; }
  const Matrix2& qi_out() const { return qi_out_; }
  // The arrays for their readers: FATAL 57 before they are made.
  Matrix2* CheckedQg(DiagStream& diag);
  const Matrix2* CheckedQD(DiagStream& diag) const;
  const Matrix2* CheckedQI(DiagStream& diag) const;
  const std::vector<double>* CheckedQBb(DiagStream& diag) const;

 private:
  std::vector<double> flow_zones_;
  std::string flow_times_file_;
  FlowTimeQueues direct_queue_, inter_queue_;
  // List 2t the direct runoff and 2t + 1 the interflow of tracer t, 0 the
  // water; exact until process 0 takes the step's totals.
  FlowTimeStepSums step_sums_;
  // Total runoff, direct runoff and interflow into and out of their
  // storages, base flow.
  Matrix2 qg_, qd_in_, qd_out_, qi_in_, qi_out_;
  std::vector<double> qbb_;
  bool runoff_arrays_ = false;
};

}  // namespace torva
