// This process's side of the soil cells lent between processes: the cells
// it lends (sent before every sub-step, taken back after it) and the cells it
// borrows (solved in its ghost row after the cells of its river-link chains).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "unsatzon/soil_lending.h"
#include "unsatzon/soil_lending_schedule.h"

namespace torva {

struct LentCell {
  int row = 0;
  int col = 0;
};

struct ColumnLending {
  // The fixed schedule of TORVA_SOIL_LEND, read at the first step.
  std::optional<SoilLendingSchedule> schedule;
  bool schedule_read = false;
  int step = 0;  // soil steps begun
  // Whether any process lends in this step (the same on every process).
  bool on = false;
  // Doubles of a cell's record (0: not collected yet).
  long long record = 0;
  // The own cells that the chains take out of the strip, as the set-up
  // marked them; the lent cells are marked beside them.
  std::vector<char> chain_flags;
  // By borrower rank: the own cells this process lends to it, in order.
  std::vector<std::vector<LentCell>> lent;
  // By lender rank: how many cells this process solves for it; the ghost
  // cells follow the chains' in lender order.
  std::vector<int> borrowed;
  int borrowed_total = 0;
  // Per borrowed ghost cell: the lender's row and column (for messages).
  std::vector<LentCell> origin;
  // Message buffers by rank: records of lent cells (send side) and of
  // borrowed cells (receive side), each cell led by its row and column.
  std::vector<std::vector<double>> send;
  std::vector<std::vector<double>> receive;
  // The last note of the cells lent and borrowed (written when it changes).
  std::string note;

  // Without a schedule, with several processes: the plan made from the
  // measured times on process 0, the measurements of the step running
  // (seconds summed over threads and sub-steps), and the planner itself
  // (process 0).
  bool measuring = false;
  std::vector<SoilLoan> plan;
  double loop_seconds = 0.0;
  std::vector<double> row_seconds;    // own rows, from the first own row
  std::vector<double> ghost_seconds;  // borrowed cells
  std::optional<SoilLendingPlanner> planner;
};

}  // namespace torva
