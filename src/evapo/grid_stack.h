// A bounded first-in-first-out list of grids over this process's rows, and
// their mean at a cell. Interception keeps the air temperature of the last
// day in one (one grid per step) for the daily mean of its canopy-snow
// model.
//
// A stack always holds room for at least one grid: a capacity of 0 (a step
// longer than a day) is raised to 1, so that Mean is the current grid and
// never 0/0. A full stack hands its oldest grid out for the next push, so
// that it allocates nothing any more and never holds more than its capacity.
#pragma once

#include <deque>

#include "core/matrix.h"

namespace torva {

class GridStack {
 public:
  // An empty stack of up to `capacity` grids (at least 1) of rows
  // first_row..last_row and columns 1..column_count of a grid of row_count
  // rows.
  GridStack(int capacity, int first_row, int last_row, int row_count, int column_count);

  // Appends the grid as the newest; when the stack then holds more than its
  // capacity, the oldest grid leaves it.
  void Push(Matrix2 grid);
  // A grid of the stack's shape for the next push: on a full stack its oldest
  // grid, which leaves the stack (with its values), else a fresh zero-filled
  // grid.
  Matrix2 TakeSpare();
  // The arithmetic mean of the grids held at a cell, oldest first; every
  // value counts, no-data included. NaN on an empty stack.
  double Mean(int row, int column) const;

  // The grid held at position k = 0..count()-1, oldest first.
  const Matrix2& grid(int k) const { return grids_[static_cast<std::size_t>(k)]; }
  int count() const { return static_cast<int>(grids_.size()); }
  int capacity() const { return capacity_; }
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }

 private:
  std::deque<Matrix2> grids_;  // oldest first
  int capacity_ = 1;
  int first_row_ = 1;
  int last_row_ = 0;
  int row_count_ = 0;
  int column_count_ = 0;
};

}  // namespace torva
