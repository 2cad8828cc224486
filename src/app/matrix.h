// Owning 1-based matrices of doubles reached through row pointers.
// A grid of nrows x ncols is a Matrix2 with rows 1..nrows and columns 0..ncols
// (column 0 unused); a process that holds only a strip of rows has null row
// pointers for the others. A Matrix3 (grid stack) adds levels 0..L to every
// cell, the L + 1 values of a cell lying next to each other.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace torva {

class Matrix2 {
 public:
  Matrix2() = default;
  // Rows first_row..last_row hold columns 0..last_col, zero-filled; the row
  // array has capacity + 1 entries (last_row + 1 when capacity <= 0).
  // Throws std::bad_alloc on failure; memory_handling reports it.
  Matrix2(int first_row, int last_row, int last_col, int capacity);
  Matrix2(Matrix2&&) noexcept = default;
  Matrix2& operator=(Matrix2&&) noexcept = default;
  Matrix2(const Matrix2&) = delete;
  Matrix2& operator=(const Matrix2&) = delete;

  bool empty() const { return rows_.empty(); }
  // Row pointer array, usable as double** with 1-based rows.
  double** rows() { return rows_.data(); }
  const double* const* rows() const { return rows_.data(); }
  double* operator[](int r) { return rows_[static_cast<std::size_t>(r)]; }
  const double* operator[](int r) const { return rows_[static_cast<std::size_t>(r)]; }
  bool HasRow(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rows_.size() && rows_[r] != nullptr;
  }
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }
  int last_col() const { return last_col_; }
  // Number of entries of the row array minus one.
  int capacity() const { return static_cast<int>(rows_.size()) - 1; }
  // Number of separately allocated blocks that hold the rows.
  std::size_t block_count() const { return blocks_.size(); }
  // Rows per block, in order, for inspection.
  std::vector<int> block_rows() const { return block_rows_; }
  void Fill(double value);

 private:
  friend class MatrixAllocator;
  std::vector<double*> rows_;
  std::vector<std::unique_ptr<double[]>> blocks_;
  std::vector<int> block_rows_;
  int first_row_ = 0;
  int last_row_ = -1;
  int last_col_ = -1;
};

class Matrix3 {
 public:
  Matrix3() = default;
  // Rows first_row..last_row hold columns 0..last_col, each with levels
  // 0..levels, zero-filled; the row array is sized as for Matrix2.
  Matrix3(int first_row, int last_row, int last_col, int levels, int capacity);
  Matrix3(Matrix3&&) noexcept = default;
  Matrix3& operator=(Matrix3&&) noexcept = default;
  Matrix3(const Matrix3&) = delete;
  Matrix3& operator=(const Matrix3&) = delete;

  bool empty() const { return rows_.empty(); }
  // Usable as double*** : m[r][c][level].
  double*** rows() { return rows_.data(); }
  double** operator[](int r) { return rows_[static_cast<std::size_t>(r)]; }
  const double* const* operator[](int r) const { return rows_[static_cast<std::size_t>(r)]; }
  bool HasRow(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rows_.size() && rows_[r] != nullptr;
  }
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }
  int last_col() const { return last_col_; }
  int levels() const { return levels_; }
  int capacity() const { return static_cast<int>(rows_.size()) - 1; }
  void Fill(double value);

 private:
  std::vector<double**> rows_;
  std::vector<std::unique_ptr<double*[]>> columns_;
  std::vector<std::unique_ptr<double[]>> blocks_;
  int first_row_ = 0;
  int last_row_ = -1;
  int last_col_ = -1;
  int levels_ = 0;
};

}  // namespace torva
