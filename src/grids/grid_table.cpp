#include "grids/grid_table.h"

namespace torva {

int GridTable::FirstFreeIndex() const {
  for (int i = 1; i <= kLastGridIndex; ++i)
    if (!entries_[i].in_use) return i;
  return kGridTableFullIndex;
}

int GridTable::Find(std::string_view identifier, bool include_without_data) const {
  for (int i = 1; i <= kLastGridIndex; ++i) {
    const GridTableEntry& e = entries_[i];
    // Released entries may sit between registered ones.
    if (!e.in_use) continue;
    if (i >= 2 && e.data == nullptr && !include_without_data) return 0;
    if (e.identifier == identifier) return i;
  }
  return 0;
}

int GridTable::Search(std::string_view identifier) const {
  for (int i = 1; i <= kLastGridIndex; ++i)
    if (entries_[i].in_use && entries_[i].identifier == identifier) return i;
  return 0;
}

}  // namespace torva
