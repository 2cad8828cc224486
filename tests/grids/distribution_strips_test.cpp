// The strip walk of the exchanges (which strips a process sends or receives)
// and the serial behaviour of the distribution operations.
#include "grids/distribution_strips.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "distribution_fixture.h"
#include "grids/distribution_cells.h"
#include "grids/distribution_records.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

using test::kNd;

// A layout over a strip table of one row of ten columns (slots 0..10).
struct OneRow {
  Matrix2 table{1, 1, 10, 1};
  std::vector<ColumnRange> columns{{0, -1}, {1, 10}};
  StripLayout layout;
  explicit OneRow(const std::vector<double>& slots, int first_valid = 1) {
    for (std::size_t s = 0; s < slots.size(); ++s) table[1][static_cast<int>(s)] = slots[s];
    columns[1].first = first_valid;
    layout.nrows = 1;
    layout.ncols = 10;
    layout.first_row = 1;
    layout.last_row = 1;
    layout.strips = &table;
    layout.columns = &columns;
  }
};

struct PlanCase {
  const char* name;
  std::vector<double> slots;
  int rank;
  int first_valid;
  std::vector<HaloItem> expected;
};

TEST(PlanStrips, RowsOfUpToFourPairsGiveTheirStripsInColumnOrder) {
  const PlanCase cases[] = {
      // Process 0: owners 2, no-data, 1, 0 from column 2 on; only 2 and 1 move.
      {"root four pairs", {1, 2, 3, kNd, 1, 1, 4, 0, 1}, 0, 2, {{1, 2, 3, 2}, {1, 6, 4, 1}}},
      // A row whose cells all belong to process 0 gives no message.
      {"root own row", {0, 0, 10}, 0, 1, {}},
      // The length 0 ends the row before the later pair.
      {"root ended", {0, 1, 3, 2, 0, 1, 5}, 0, 1, {{1, 1, 3, 1}}},
      // A row without valid column has no strips whatever the table holds.
      {"root no valid column", {0, 1, 3}, 0, 0, {}},
      // Workers: (first column, length) pairs until a first column below 1.
      {"worker two runs", {0, 1, 2, 4, 3, 0, 9}, 1, 1, {{1, 1, 2, 0}, {1, 4, 3, 0}}},
      {"worker four runs",
       {0, 1, 1, 3, 1, 5, 1, 7, 1},
       2,
       1,
       {{1, 1, 1, 0}, {1, 3, 1, 0}, {1, 5, 1, 0}, {1, 7, 1, 0}}},
      // Values are read by truncation.
      {"truncated", {0, 1.9, 2.7}, 0, 4, {{1, 4, 2, 1}}},
  };
  for (const PlanCase& c : cases) {
    std::ostringstream screen;
    DiagStream diag(screen);
    OneRow row(c.slots, c.first_valid);
    EXPECT_EQ(PlanStrips(diag, row.layout, c.rank, 3, StripReport::kGrid), c.expected) << c.name;
  }
}

struct FatalCase {
  const char* name;
  std::vector<double> slots;
  int rank;
  StripReport report;
  const char* message;
};

TEST(PlanStrips, DamagedRowsEndWith120) {
  const FatalCase cases[] = {
      // Five pairs reach column 10; the following pair would lie beyond it.
      {"root five pairs",
       {0, 1, 1, 0, 1, 1, 1, 0, 1, 2, 6},
       0,
       StripReport::kGrid,
       "MPI-Regions: to much strips to be stored in a grid row in row 1"},
      {"stack gather five pairs",
       {0, 1, 1, 0, 1, 1, 1, 0, 1, 2, 6},
       0,
       StripReport::kStackGather,
       "MPI-Regions: to much strips to be stored in a grid row (in row 1)"},
      {"worker five pairs",
       {0, 1, 1, 3, 1, 5, 1, 7, 1, 9, 1},
       1,
       StripReport::kGrid,
       "MPI-Regions: to much strips to be stored in a grid row in row 1"},
      // Runs longer than the row would reach past its last column.
      {"root past the row",
       {0, 1, 6, 2, 5},
       0,
       StripReport::kGrid,
       "MPI-Regions: strip of 5 cells from column 7 in row 1 lies outside columns 1 to "
       "10"},
      {"worker past the row",
       {0, 8, 4},
       1,
       StripReport::kGrid,
       "MPI-Regions: strip of 4 cells from column 8 in row 1 lies outside columns 1 to "
       "10"},
      {"worker empty run",
       {0, 3, 0},
       1,
       StripReport::kGrid,
       "MPI-Regions: strip of 0 cells from column 3 in row 1 lies outside columns 1 to "
       "10"},
      // An owner that is not one of the three processes.
      {"unknown owner",
       {0, 3, 2},
       0,
       StripReport::kGrid,
       "MPI-Regions: owner 3 in row 1, column 1 is not one of the 3 processes"},
  };
  for (const FatalCase& c : cases) {
    OneRow row(c.slots);
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) { PlanStrips(diag, row.layout, c.rank, 3, c.report); });
    EXPECT_EQ(run.code, 120) << c.name;
    EXPECT_NE(run.screen.find(c.message), std::string::npos) << c.name << ": " << run.screen;
  }
}

TEST(PlanStrips, HandPartitionOfThreeProcessesGivesTheWrittenRuns) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const std::vector<HaloItem> expected[3] = {
      {{1, 3, 7, 2}, {2, 1, 4, 2}, {2, 5, 6, 1}, {3, 1, 2, 1}, {3, 4, 3, 1}},
      {{2, 5, 6, 0}, {3, 1, 2, 0}, {3, 4, 3, 0}},
      {{1, 3, 7, 0}, {2, 1, 4, 0}},
  };
  for (int rank = 0; rank < 3; ++rank) {
    test::ProcessPartition part(rank, 3);
    EXPECT_EQ(PlanStrips(diag, part.layout, rank, 3, StripReport::kGrid),
              expected[static_cast<std::size_t>(rank)])
        << "rank " << rank;
  }
}

// In the serial build (and with one process) the exchanges leave every grid
// as it is, the copies are empty, and only the masked gather with a target
// copies values.
TEST(SerialDistribution, ExchangesDoNothingAndCopiesAreEmpty) {
  std::ostringstream screen;
  DiagStream diag(screen);
  test::ProcessPartition part(0, 1);
  Matrix2 grid(1, 4, 10, 4);
  grid.Fill(5.0);
  Matrix3 stack(1, 4, 10, 1, 4);
  stack.Fill(6.0);
  par::ScatterGrid(diag, part.layout, grid);
  par::GatherGrid(diag, part.layout, grid);
  par::ExchangeHaloGrid(diag, part.layout, grid);
  par::ScatterStack(diag, part.layout, stack);
  par::GatherStack(diag, part.layout, stack);
  par::ExchangeHaloStack(diag, part.layout, stack);
  EXPECT_TRUE(par::GatherGridCopy(diag, part.layout, grid).empty());
  EXPECT_TRUE(par::GatherStackCopy(diag, part.layout, stack).empty());
  for (int r = 1; r <= 4; ++r)
    for (int c = 0; c <= 10; ++c) {
      EXPECT_EQ(grid[r][c], 5.0);
      EXPECT_EQ(stack[r][c][0], 6.0);
      EXPECT_EQ(stack[r][c][1], 6.0);
    }
  double records[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  par::ReduceRecords(diag, records, 1, true);
  par::BroadcastRecords(diag, records, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(records[i], i + 1.0);
  EXPECT_EQ(screen.str(), "");
}

TEST(SerialDistribution, MaskedGatherCopiesOnlyMaskedCellsAndOnlyIntoATarget) {
  std::ostringstream screen;
  DiagStream diag(screen);
  test::ProcessPartition part(0, 1);
  // Mask: (1,4) and (3,2) hold data; (1,1) lies outside row 1's valid
  // columns 3..9, (2,5) holds exactly no-data, (4,9) lies beyond row 4's
  // last valid column 8.
  Matrix2 mask(1, 4, 10, 4);
  mask.Fill(kNd);
  mask[1][4] = 0.0;
  mask[3][2] = 2.5;
  mask[1][1] = 1.0;
  mask[2][5] = kNd;
  mask[4][9] = 1.0;
  Matrix2 values(1, 4, 10, 4);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 10; ++c) values[r][c] = 10.0 * r + c;
  Matrix2 target(1, 4, 10, 4);
  target.Fill(-1.0);
  const std::vector<long> counts = {2};
  par::GatherMaskedCells(diag, part.layout, values, mask, counts, nullptr);
  par::ScatterMaskedCells(diag, part.layout, values, mask, counts);
  par::GatherMaskedCells(diag, part.layout, values, mask, counts, &target);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 10; ++c) {
      const bool copied = (r == 1 && c == 4) || (r == 3 && c == 2);
      EXPECT_EQ(target[r][c], copied ? 10.0 * r + c : -1.0) << r << "," << c;
      EXPECT_EQ(values[r][c], 10.0 * r + c);
    }
}

}  // namespace
}  // namespace torva
