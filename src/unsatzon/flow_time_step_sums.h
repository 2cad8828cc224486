// What the cells of one process add to the flow-time queues of the
// subbasins within a step, held as exact sums: their total over all
// processes is the same however the rows are shared among processes, and
// process 0, which concentrates the runoff, adds it to its queues once per
// step, so that its records do not depend on the partition either.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/exact_sum.h"
#include "unsatzon/runoff_concentration.h"

namespace torva {

class DiagStream;

// The queues of one kind: [subbasin][record].
using FlowTimeQueues = std::vector<std::vector<FlowTimeRecord>>;

class FlowTimeStepSums {
 public:
  // One slot per record of every list of queues, in the order given; the
  // lists keep their shape for the rest of the run.
  void Shape(std::span<FlowTimeQueues* const> lists);
  bool shaped() const { return !offsets_.empty(); }

  // The sums of one thread of a parallel row loop (or of the calling
  // thread outside one): each thread adds its cells into a part of its own
  // (BeginParts, Mine), and EndParts adds the parts to the step's sums. The
  // sums are exact, so the result does not depend on which thread added
  // which cell.
  class Part {
   public:
    // Adds to record k of subbasin z of list `list` (words 0, 1 and 4).
    void Add(std::size_t list, int z, int k, double cells, double runoff, double weights) {
      const std::size_t record = owner_->Record(list, z, k);
      if (is_touched_[record] == 0) {
        is_touched_[record] = 1;
        touched_.push_back(record);
      }
      ExactSum* s = &sums_[3 * record];
      s[0].Add(cells);
      s[1].Add(runoff);
      s[2].Add(weights);
    }

   private:
    friend class FlowTimeStepSums;
    const FlowTimeStepSums* owner_ = nullptr;
    std::vector<ExactSum> sums_;
    // The records added to since the last EndParts, each once: only they
    // are carried over, however many subbasins and flow times there are.
    std::vector<std::size_t> touched_;
    std::vector<char> is_touched_;
  };
  // One cleared part for each thread of the parallel regions that follow.
  void BeginParts();
  // The part of the calling thread (its number in the team of the loop).
  Part& Mine();
  // Adds every part to the step's sums; the parts stay cleared.
  void EndParts();

  // Collective: the sums of all processes are added exactly; process 0's
  // records (of the lists given to Shape, in that order) take them, the
  // other processes' stay as they are. The sums start afresh.
  void Deliver(DiagStream& diag, std::span<FlowTimeQueues* const> lists);

 private:
  std::size_t Record(std::size_t list, int z, int k) const {
    return offsets_[list][std::size_t(z)] + std::size_t(k);
  }

  std::vector<Part> parts_;
  std::vector<std::vector<std::size_t>> offsets_;  // [list][subbasin]: first slot
  std::vector<ExactSum> sums_;                     // three per record: words 0, 1 and 4
  std::vector<long long> words_;                   // the reduction's buffer, kept between steps
};

}  // namespace torva
