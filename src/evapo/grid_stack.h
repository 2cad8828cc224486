// A bounded first-in-first-out list of grids over this process's rows, and
// their mean at a cell. Interception keeps the air temperature of the last
// day in one (one grid per step) for the daily mean of its canopy-snow
// model.
//
// The grids are the levels of one stack, used as a ring: a cell's values lie
// side by side, and the stack is also the state file's stack of the window
// (InOrder), so writing it needs no copy. A stack always holds room for at
// least one grid: a capacity of 0 (a step longer than a day) is raised to 1,
// so that Mean is the current grid and never 0/0.
#pragma once

#include "core/matrix.h"

namespace torva {

class GridStack {
 public:
  // An empty stack of up to `capacity` grids (at least 1) of rows
  // first_row..last_row and columns 1..column_count of a grid of row_count
  // rows.
  GridStack(int capacity, int first_row, int last_row, int row_count, int column_count);
  // The same over a zero-filled stack of levels 0..capacity that the caller
  // made (and whose allocation failure it reported); capacity >= 1.
  explicit GridStack(Matrix3 values);

  // Makes room for a new newest grid, whose values the caller sets through
  // Newest. On a full stack the oldest grid leaves it and its place, with the
  // values it held, becomes the newest; else the place holds zeros (or what
  // InOrder's caller put there).
  void Push();
  double& Newest(int row, int column) { return values_[row][column][Level(count_ - 1)]; }
  // The arithmetic mean of the grids held at a cell, oldest first; every
  // value counts, no-data included. NaN on an empty stack.
  double Mean(int row, int column) const;
  // The value of grid k = 0..count()-1 at a cell, oldest first.
  double Held(int k, int row, int column) const { return values_[row][column][Level(k)]; }

  // Puts the grids held oldest first at levels 1..count() of every cell and
  // returns the stack of levels 0..capacity(). Level 0 and the levels above
  // count() hold nothing of the stack's: the caller may fill them (with the
  // count, or no-data) until the next Push.
  Matrix3& InOrder();

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }

 private:
  // The level of grid k = 0..count()-1, oldest first.
  int Level(int k) const { return 1 + (oldest_ + k) % capacity_; }

  Matrix3 values_;  // levels 1..capacity_: the ring; level 0 unused
  int capacity_ = 1;
  int count_ = 0;
  int oldest_ = 0;  // ring position of the oldest grid
  int first_row_ = 1;
  int last_row_ = 0;
  int column_count_ = 0;
};

}  // namespace torva
