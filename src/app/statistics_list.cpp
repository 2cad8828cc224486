/*
 * Keeps statistics entries in a fixed number of slots and puts each new one into the first free
 * slot.
 */
#include "app/statistics_list.h"

#include <algorithm>

namespace torva {

StatisticsList::StatisticsList(int capacity)
    : capacity_(std::max(0, capacity)), entries_(static_cast<std::size_t>(capacity_) + 1) {}

int StatisticsList::FirstFree(int from) const {
  for (int i = std::max(0, from); i < capacity_; ++i)
    if (entries_[static_cast<std::size_t>(i)].free()) return i;
  return -1;
}

int StatisticsList::Register(const StatisticsListEntry& entry) {
  if (entry.free()) return -1;
  const int i = FirstFree();
  // Register returns -1 for a full list, as for a free entry.
  if (i >= 0) entries_[static_cast<std::size_t>(i)] = entry;
  return i;
}

}  // namespace torva
