/*
 * Keeps a window of the latest grids in a ring: Push moves only the counters, and Level translates
 * an age into a storage level for reading and writing. InOrder physically sorts the ring.
 */
#include "evapo/grid_stack.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace torva {

GridStack::GridStack(int capacity, int first_row, int last_row, int row_count, int column_count)
    : GridStack(Matrix3(first_row, last_row, column_count, std::max(1, capacity), row_count)) {}

GridStack::GridStack(Matrix3 values)
    : values_(std::move(values)),
      capacity_(std::max(1, values_.levels())),
      first_row_(values_.first_row()),
      last_row_(values_.last_row()),
      column_count_(values_.last_col()) {}

void GridStack::Push() {
  if (count_ < capacity_)
    ++count_;
  else
    oldest_ = (oldest_ + 1) % capacity_;
}

double GridStack::Mean(int row, int column) const {
  if (count_ == 0) return std::numeric_limits<double>::quiet_NaN();
  const double* v = values_[row][column];
  double sum = 0.0;
  for (int k = 0; k < count_; ++k) sum += v[Level(k)];
  return sum / static_cast<double>(count_);
}

Matrix3& GridStack::InOrder() {
  if (oldest_ != 0 && !values_.empty()) {
    for (int r = first_row_; r <= last_row_; ++r)
      for (int c = 0; c <= column_count_; ++c) {
        double* v = values_[r][c];
        // The oldest position leaves 0 only once the ring is full, so rotating all levels is
        // right: with capacity 3 and oldest 1, c a b becomes a b c.
        std::rotate(v + 1, v + 1 + oldest_, v + 1 + capacity_);
      }
    oldest_ = 0;
  }
  return values_;
}

}  // namespace torva
