// Owning 1-based matrices of doubles reached through row pointers.
// A grid of nrows x ncols is a Matrix2 with rows 1..nrows and columns 0..ncols
// (column 0 unused); a process that holds only a strip of rows has null row
// pointers for the others. A Matrix3 (grid stack) adds levels 0..L to every
// cell, the L + 1 values of a cell lying next to each other and the cells of
// a row one after the other, so that a cell's address follows from its row's
// start (no pointer per cell).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace torva {

// No single allocation of a matrix exceeds this many bytes (just under 2^31).
inline constexpr long long kMaxMatrixBlockBytes = 2147480000;

// Thrown by the matrix constructors when memory cannot be had; `stage` says
// which allocation failed, so that the caller can report it.
struct MatrixAllocFailure : std::bad_alloc {
  enum Stage {
    kRowTooLong,  // a row of a two-dimensional matrix does not fit one block
    kRowArray,    // the array of row pointers
    kRowBlock,    // a block of rows of a two-dimensional matrix
    kCellBlock,   // the cells of a stack row, with their levels
  };
  explicit MatrixAllocFailure(Stage s) : stage(s) {}
  const char* what() const noexcept override { return "matrix allocation failed"; }
  Stage stage;
};

// Number of times x must be halved until it is at most 1 (0 for x <= 1).
double Halvings(double x);

// True when a row of columns 0..last_col fits the block limit.
bool MatrixRowFits(int last_col);

// How the rows first_row..last_row of columns 0..last_col are carved into
// blocks: the number of rows of each block, in order. Every block takes about
// half of what is left, sized just under a power of two, until the rest is
// within a tenth of the whole matrix. Requires MatrixRowFits(last_col).
std::vector<int> MatrixBlockPlan(int first_row, int last_row, int last_col);

class Matrix2 {
 public:
  Matrix2() = default;
  // Rows first_row..last_row hold columns 0..last_col, zero-filled; the row
  // array has capacity + 1 entries (last_row + 1 when capacity <= 0).
  // The rows are carved from a few blocks (MatrixBlockPlan). The row array
  // always reaches last_row, also when capacity is smaller; rows below 0 are
  // never allocated. Throws MatrixAllocFailure; memory_handling reports it.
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

// A row of a stack: cell c's levels start c * stride doubles after the row's
// start. T is double or const double. Cheap to copy; holds no memory.
template <typename T>
class StackRowView {
 public:
  StackRowView() = default;
  StackRowView(T* start, std::size_t stride) : start_(start), stride_(stride) {}
  // Mutable rows convert to read-only ones.
  operator StackRowView<const T>() const { return {start_, stride_}; }  // NOLINT
  // The levels 0..L of cell c.
  T* operator[](int c) const { return start_ + static_cast<std::size_t>(c) * stride_; }
  // The start of the row (cell 0's levels); null for a row not held.
  T* data() const { return start_; }
  std::size_t stride() const { return stride_; }
  explicit operator bool() const { return start_ != nullptr; }

 private:
  T* start_ = nullptr;
  std::size_t stride_ = 0;
};

using StackRow = StackRowView<double>;
using ConstStackRow = StackRowView<const double>;

class Matrix3 {
 public:
  Matrix3() = default;
  // Rows first_row..last_row hold columns 0..last_col, each with levels
  // 0..levels, zero-filled, one block per row; the row array is sized as for
  // Matrix2. Throws MatrixAllocFailure.
  Matrix3(int first_row, int last_row, int last_col, int levels, int capacity);
  Matrix3(Matrix3&&) noexcept = default;
  Matrix3& operator=(Matrix3&&) noexcept = default;
  Matrix3(const Matrix3&) = delete;
  Matrix3& operator=(const Matrix3&) = delete;

  bool empty() const { return rows_.empty(); }
  // m[r][c][level].
  StackRow operator[](int r) { return {rows_[static_cast<std::size_t>(r)], stride_}; }
  ConstStackRow operator[](int r) const { return {rows_[static_cast<std::size_t>(r)], stride_}; }
  bool HasRow(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rows_.size() && rows_[r] != nullptr;
  }
  // Lets row r read and write the cells of `block` (laid out as a row: cell
  // c at c * stride()) instead of its own, and returns the block it had; a
  // second call with the returned block puts the row back.
  double* ReplaceRow(int r, double* block) {
    double*& row = rows_[static_cast<std::size_t>(r)];
    double* had = row;
    row = block;
    return had;
  }
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }
  int last_col() const { return last_col_; }
  int levels() const { return levels_; }
  // Doubles per cell: levels() + 1.
  std::size_t stride() const { return stride_; }
  int capacity() const { return static_cast<int>(rows_.size()) - 1; }
  void Fill(double value);

 private:
  std::vector<double*> rows_;
  std::vector<std::unique_ptr<double[]>> blocks_;
  std::size_t stride_ = 0;
  int first_row_ = 0;
  int last_row_ = -1;
  int last_col_ = -1;
  int levels_ = 0;
};

// The values of a grid kept as they were (for the few places that write a
// grid later as it is now), small: a row equal bit for bit to the row
// before it, or of one value throughout, holds no values of its own (the
// grids made at the set-up are mostly such). Unpack gives a matrix of the
// same rows and columns holding those values.
class PackedGrid {
 public:
  explicit PackedGrid(const Matrix2& m);
  Matrix2 Unpack() const;

 private:
  enum class RowKind : unsigned char { kNotHeld, kAsBefore, kOneValue, kValues };
  struct Row {
    RowKind kind = RowKind::kNotHeld;
    std::size_t start = 0;  // of its values in values_
  };
  bool empty_ = true;
  int first_row_ = 0;
  int last_row_ = -1;
  int last_col_ = 0;
  int capacity_ = 0;
  std::vector<Row> rows_;  // first_row_..last_row_
  std::vector<double> values_;
};

}  // namespace torva
