/*
 * Builds matrices whose row pointers are indexed by row number, with entries outside
 * first_row..last_row left null. Matrix2 takes its rows from one block, while Matrix3 allocates
 * for each row a block of values and an array of column pointers into it. The Fill methods need
 * each row to be contiguous and skip null rows.
 */
#include "app/matrix.h"

#include <algorithm>

namespace torva {

namespace {
// A positive capacity must be at least last_row, because rows are stored at their own number;
// last_row 5 with capacity 0 gives 6 entries.
std::size_t RowArraySize(int last_row, int capacity) {
  return static_cast<std::size_t>((capacity > 0 ? capacity : last_row) + 1);
}
}  // namespace

// Interim allocation: one zero-filled block for all rows.
class MatrixAllocator {
 public:
  static void Allocate(Matrix2& m) {
    const std::size_t row = static_cast<std::size_t>(m.last_col_) + 1;
    const int n = m.last_row_ - m.first_row_ + 1;
    if (n <= 0) return;
    m.blocks_.emplace_back(new double[row * static_cast<std::size_t>(n)]());
    m.block_rows_.push_back(n);
    // With rows 3..5 and last_col 4, row is 5 and rows_[4] points 5 doubles into the block.
    for (int i = 0; i < n; ++i) m.rows_[m.first_row_ + i] = m.blocks_.back().get() + row * i;
  }
};

Matrix2::Matrix2(int first_row, int last_row, int last_col, int capacity)
    : rows_(RowArraySize(last_row, capacity), nullptr),
      first_row_(first_row),
      last_row_(last_row),
      last_col_(last_col) {
  MatrixAllocator::Allocate(*this);
}

void Matrix2::Fill(double value) {
  for (int r = first_row_; r <= last_row_; ++r)
    if (HasRow(r)) std::fill(rows_[r], rows_[r] + last_col_ + 1, value);
}

Matrix3::Matrix3(int first_row, int last_row, int last_col, int levels, int capacity)
    : rows_(RowArraySize(last_row, capacity), nullptr),
      first_row_(first_row),
      last_row_(last_row),
      last_col_(last_col),
      levels_(levels) {
  const std::size_t cols = static_cast<std::size_t>(last_col) + 1;
  const std::size_t cell = static_cast<std::size_t>(levels) + 1;
  for (int r = first_row; r <= last_row; ++r) {
    columns_.emplace_back(new double*[cols]);
    blocks_.emplace_back(new double[cols * cell]());
    // With levels 2 a cell takes 3 doubles, so column 2 starts at offset 6.
    for (std::size_t c = 0; c < cols; ++c) columns_.back()[c] = blocks_.back().get() + c * cell;
    rows_[r] = columns_.back().get();
  }
}

void Matrix3::Fill(double value) {
  const std::size_t n = (static_cast<std::size_t>(last_col_) + 1) * (levels_ + 1);
  for (int r = first_row_; r <= last_row_; ++r)
    if (HasRow(r)) std::fill(rows_[r][0], rows_[r][0] + n, value);
}

}  // namespace torva
