#include "unsatzon/flow_time_step_sums.h"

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
      offsets_[l][z] = slots;
      slots += queues[z].size();
    }
  }
  sums_.assign(slots * 3, ExactSum{});
}

void FlowTimeStepSums::Deliver(DiagStream& diag, std::span<FlowTimeQueues* const> lists) {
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
  for (ExactSum& s : sums_) s.Clear();
}

}  // namespace torva
