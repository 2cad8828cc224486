/*
 * Sizes the shared arrays of a statistics table and hands out the first free list entry at
 * registration.
 */
#include "app/base/statistics_list.h"

#include <algorithm>

namespace torva {

std::shared_ptr<StatisticsArrays> StatisticsArrays::Make(int width) {
  auto arrays = std::make_shared<StatisticsArrays>();
  // Width 3 gives 5 elements, indices 0..4; a negative width counts as 0 and gives 2.
  const auto columns = static_cast<std::size_t>(std::max(0, width)) + 2;
  arrays->current.assign(columns, 0.0);
  arrays->accumulator.assign(columns, 0.0);
  arrays->shares.assign(columns, 0.0);
  arrays->codes.assign(columns, 0);
  return arrays;
}

StatisticsList::StatisticsList(int capacity)
    : capacity_(std::max(0, capacity)), entries_(static_cast<std::size_t>(capacity_) + 1) {}

int StatisticsList::FirstFree(int from) const {
  for (int i = std::max(0, from); i < capacity_; ++i)
    if (entries_[static_cast<std::size_t>(i)].free()) return i;
  return -1;
}

int StatisticsList::Register(const StatisticsListEntry& entry) {
  // Storing an entry without arrays would leave its slot still counted as free.
  if (entry.free()) return -1;
  const int i = FirstFree();
  if (i >= 0) entries_[static_cast<std::size_t>(i)] = entry;
  return i;
}

}  // namespace torva
