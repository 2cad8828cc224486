// The list in which every statistics table registers a descriptor, so that
// the external coupling can read the tables' latest values by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model_date.h"

namespace torva {

// The arrays a statistics table shares with the list: whoever holds an
// entry sees every later row, and the arrays stay valid as long as an entry
// or a copy of it exists, also after the table is finished.
struct StatisticsArrays {
  std::vector<double> current;      // index k = column k; the last used index is the total
  std::vector<double> accumulator;  // for the external coupling
  std::vector<double> shares;       // area share per column; 1.0 for the total column
  std::string name;                 // grid name + "_submodel:" + sub-model name
  std::vector<int> codes;           // zone code per column; 0 for the total column

  // Arrays for columns 0..width + 1, all 0.
  static std::shared_ptr<StatisticsArrays> Make(int width);
};

struct StatisticsListEntry {
  // Date of the table's current row when it registered.
  ModelDate date;
  int width = 0;                             // row width of the table
  std::shared_ptr<StatisticsArrays> arrays;  // null while the entry is free

  bool free() const { return arrays == nullptr; }
};

class StatisticsList {
 public:
  static constexpr int kDefaultCapacity = 200;

  // `capacity` usable entries plus one spare, all free.
  explicit StatisticsList(int capacity = kDefaultCapacity);

  int capacity() const { return capacity_; }
  StatisticsListEntry& operator[](int i) { return entries_.at(static_cast<std::size_t>(i)); }
  const StatisticsListEntry& operator[](int i) const {
    return entries_.at(static_cast<std::size_t>(i));
  }

  // Number of the first free entry from `from` on below the capacity, or -1.
  int FirstFree(int from = 0) const;
  // Stores `entry` (which must carry arrays) in the first free entry and
  // returns its number; -1 when the list is full or the entry has no arrays.
  int Register(const StatisticsListEntry& entry);

 private:
  int capacity_;
  std::vector<StatisticsListEntry> entries_;
};

}  // namespace torva
