#include "evapo/grid_stack.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace torva {

GridStack::GridStack(int capacity, int first_row, int last_row, int row_count, int column_count)
    : capacity_(std::max(1, capacity)),
      first_row_(first_row),
      last_row_(last_row),
      row_count_(row_count),
      column_count_(column_count) {}

void GridStack::Push(Matrix2 grid) {
  grids_.push_back(std::move(grid));
  if (count() > capacity_) grids_.pop_front();
}

Matrix2 GridStack::TakeSpare() {
  if (count() >= capacity_) {
    Matrix2 oldest = std::move(grids_.front());
    grids_.pop_front();
    return oldest;
  }
  return Matrix2(first_row_, last_row_, column_count_, row_count_);
}

double GridStack::Mean(int row, int column) const {
  if (grids_.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (const Matrix2& g : grids_) sum += g[row][column];
  return sum / static_cast<double>(grids_.size());
}

}  // namespace torva
