// The glacier side of the soil model as a role of its own: one record per
// subbasin of the glacier and glacier-free shares of its cells, the shares
// the soil part of the own cells had in a step's sub-steps, the table of
// the soil water that a changed share lays open or covers, and the
// start-of-run water of the glacier-free and glacier parts
// (unsatzon_initial_state.cpp, unsatzon_end_of_step.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "unsatzon/unsatzon_grids.h"

namespace torva {

class SoilGlacierRecords {
 public:
  // Zones 0..n, all free of glacier.
  void Reset(int n) { records_.assign(static_cast<std::size_t>(n) + 1, GlacierRecord{}); }
  // A cell of zone z with glacier share f (0 or less: free of glacier).
  void AddCell(int z, double f) {
    GlacierRecord& record = records_[static_cast<std::size_t>(z)];
    if (f > 0.0) {
      record.glaciated = true;
      record.glacier_sum += f;
      record.free_sum += 1.0 - f;
    } else {
      record.free_sum += 1.0;
    }
  }
  // The records, for their broadcast.
  std::span<GlacierRecord> span() { return records_; }
  const std::vector<GlacierRecord>& records() const { return records_; }

  // The statistic of the soil water a changed share lays open or covers:
  // its position in the model's statistics, -1 where not created.
  int resizing_stat() const { return resizing_stat_; }
  void SetResizingStat(int index) { resizing_stat_ = index; }
  // The shares of the own cells in the step, in cell order.
  void ClearShares() { in_step_.clear(); }
  void KeepShare(double share) { in_step_.push_back(share); }
  // Cell i's share in the step; `now` when it was not kept.
  double ShareInStep(std::size_t i, double now) const {
    return i < in_step_.size() ? in_step_[i] : now;
  }

  // The four start-of-run sums (of all processes on process 0).
  void SetStartWater(const StartWaterContents& sums) { start_water_ = sums; }
  const StartWaterContents& start_water() const { return start_water_; }

 private:
  std::vector<GlacierRecord> records_;
  int resizing_stat_ = -1;
  std::vector<double> in_step_;
  StartWaterContents start_water_;
};

}  // namespace torva
