// The exchange of soil columns for re-infiltration along the river links
// (switch 2): every river-link chain is computed by one process, in chain
// order, in a ghost row that stands in for the row just above its strip
// while the solver runs. The owners of the chain cells send the cells'
// complete state there before every sub-step and take it back after it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/matrix.h"

namespace torva {

struct ReinfiltrationExchange {
  // The arrays of a cell's exchange record, in record order (each array
  // once): one double per grid, then the levels of each stack (0..L of a
  // soil stack, 0..S of a snow stack).
  std::vector<Matrix2*> grids;
  std::vector<Matrix3*> stacks;
  std::vector<int> stack_levels;
  // Ghost cells of this process: first the cells of the chains it
  // computes (`chains` of them), then the cells it borrows.
  int count = 0;
  int chains = 0;
  // Doubles per cell record, the same on every process.
  long long record = 0;
  // The ghost row of every grid and stack of the record (count cells; a
  // stack's cells lie as in its own rows, stack->stride() doubles apart).
  std::vector<std::unique_ptr<double[]>> grid_rows;
  std::vector<std::unique_ptr<double[]>> stack_blocks;
  // Per process rank: the records of the cells this process computes for
  // that rank (receive side) and of its own cells that rank computes (send
  // side, indexed by the computing rank).
  std::vector<std::vector<double>> receive;
  std::vector<std::vector<double>> send;
  // The rows that the ghost row replaces while it is mapped.
  std::vector<double*> saved_grid_rows;
  std::vector<double*> saved_stack_rows;
  bool mapped = false;
  // 1 for an own cell that the strip's solver loop leaves to a ghost row,
  // (nrows + 1) x (ncols + 1) flags by row; empty while the strip solves
  // every own cell. The cells of the chains are one source of them.
  std::vector<char> solved_in_ghost_row;
};

}  // namespace torva
