/*
 * Gathers what threads add to the flow-time records and carries the totals into process 0's
 * queues. Shape fixes the slot layout first; then BeginParts runs before a parallel loop, Mine
 * inside it and EndParts after it, and Deliver closes the step.
 */
#include "unsatzon/flow_time_step_sums.h"

#include <omp.h>

#include <algorithm>

#include "grids/distribution.h"
#include "grids/distribution_records.h"

namespace torva {

void FlowTimeStepSums::Shape(std::span<FlowTimeQueues* const> lists) {
  offsets_.assign(lists.size(), {});
  std::size_t slots = 0;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const FlowTimeQueues& queues = *lists[l];
    offsets_[l].resize(queues.size());
    for (std::size_t z = 0; z < queues.size(); ++z) {
      // Queues of 2 and 3 records start at slots 0 and 2, giving 5 slots and 15 sums.
      offsets_[l][z] = slots;
      slots += queues[z].size();
    }
  }
  sums_.assign(slots * 3, ExactSum{});
}

void FlowTimeStepSums::BeginParts() {
  const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  if (parts_.size() < threads) parts_.resize(threads);
  for (Part& part : parts_) {
    part.owner_ = this;
    // Parts of the right size are not zeroed here; they rely on EndParts having cleared them.
    if (part.sums_.size() != sums_.size()) {
      part.sums_.assign(sums_.size(), ExactSum{});
      part.is_touched_.assign(sums_.size() / 3, 0);
      part.touched_.clear();
    }
  }
}

FlowTimeStepSums::Part& FlowTimeStepSums::Mine() {
  return parts_.at(static_cast<std::size_t>(omp_get_thread_num()));
}

void FlowTimeStepSums::EndParts() {
  for (Part& part : parts_) {
    // Clearing sum, flag and list together lets the next loop register the record again.
    for (const std::size_t record : part.touched_) {
      for (std::size_t f = 3 * record; f < 3 * record + 3; ++f) {
        sums_[f].Add(part.sums_[f]);
        part.sums_[f].Clear();
      }
      part.is_touched_[record] = 0;
    }
    part.touched_.clear();
  }
}

void FlowTimeStepSums::Deliver(DiagStream& diag, std::span<FlowTimeQueues* const> lists) {
  // Every process must reach this reduction, so it stands outside the rank test.
  par::AllReduceExactSums(diag, sums_, words_);
  if (par::Rank() == 0) {
    constexpr int kFields[3] = {kQueueCells, kQueueRunoff, kQueueWeights};
    for (std::size_t l = 0; l < lists.size() && l < offsets_.size(); ++l) {
      FlowTimeQueues& queues = *lists[l];
      for (std::size_t z = 0; z < queues.size() && z < offsets_[l].size(); ++z)
        for (std::size_t k = 0; k < queues[z].size(); ++k)
          for (std::size_t f = 0; f < 3; ++f)
            queues[z][k][std::size_t(kFields[f])] += sums_[3 * (offsets_[l][z] + k) + f].Value();
    }
  }
  // Cleared on all processes, else the next step would count these amounts again.
  for (ExactSum& s : sums_) s.Clear();
}

}  // namespace torva
