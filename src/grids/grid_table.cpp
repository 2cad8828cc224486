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

void GridTable::Release(int index) noexcept {
  if (index < 1 || index > kGridTableFullIndex) return;
  GridTableEntry& e = entries_[static_cast<std::size_t>(index)];
  e.in_use = false;
  e.file_name.clear();
  e.identifier.clear();
  e.ones = 0;
  e.levels = 0;
  e.summed_steps = 0.0;
  e.data = nullptr;
  e.stack = nullptr;
  if (e.tens != 0) {
    e.sum = Matrix2();
    e.sum_name.clear();
  }
  if (e.minimum_flag) {
    e.minimum = Matrix2();
    e.minimum_name.clear();
  }
  if (e.maximum_flag) {
    e.maximum = Matrix2();
    e.maximum_name.clear();
  }
  if (e.thousands != 0) {
    e.vegetation_sum = Matrix2();
    e.vegetation_name.clear();
  }
  if (e.output_name_owned) e.output_name.clear();
}

}  // namespace torva
