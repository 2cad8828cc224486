// Row-strip exchanges on 1, 2 and 3 processes over the hand-made partitions
// of distribution_fixture.h. Expectations follow from the owner strings.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "distribution_fixture.h"
#include "grids/distribution.h"
#include "grids/distribution_cells.h"
#include "grids/distribution_strips.h"
#include "grids/grid_writer.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

using test::HandOwner;
using test::kNd;
using test::kStripCols;
using test::kStripRows;
using test::ProcessPartition;

// Columns stay below 100, so every cell has its own value and a misplaced one can be traced: 207
// belongs to row 2, column 7.
double Value(int r, int c) { return 100.0 * r + c; }
// The level adds quarters, which a double holds exactly, so the tests can compare with EXPECT_EQ.
double StackValue(int r, int c, int l) { return 100.0 * r + c + 0.25 * l; }

// A grid of the rows this process holds, every cell `fill`, and this
// process's own cells set by `own(r, c)`.
template <typename Own>
Matrix2 HeldGrid(const ProcessPartition& part, int rank, double fill, Own own) {
  // A worker's grid includes the neighbouring halo rows. Their cells belong to other processes and
  // keep the filler, as do cells outside the domain, so a stray write into them can be noticed.
  Matrix2 m(test::HeldFirst(part.hand, rank), test::HeldLast(part.hand, rank), kStripCols,
            kStripRows);
  m.Fill(fill);
  for (int r = m.first_row(); r <= m.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      if (HandOwner(part.hand, r, c) == rank) m[r][c] = own(r, c);
  return m;
}

// Members are initialised in the order they are declared: rank and size must come before part, and
// screen before diag. The layout in part points into part itself, so part has to live as long as
// any exchange that uses the layout.
class StripExchange : public ::testing::Test {
 protected:
  int rank = par::Rank();
  int size = par::Size();
  std::ostringstream screen;
  DiagStream diag{screen};
  ProcessPartition part{rank, size};
};

TEST_F(StripExchange, ScatterThenGatherReturnsEveryStripToItsPlace) {
  // Process 0 holds Value everywhere; workers start with -1.
  Matrix2 grid = HeldGrid(part, rank, rank == 0 ? 0.0 : -1.0, Value);
  if (rank == 0)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) grid[r][c] = Value(r, c);
  par::ScatterGrid(diag, part.layout, grid);
  for (int r = grid.first_row(); r <= grid.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      // In a worker's halo rows the cells of its neighbours must still hold -1: a scatter delivers
      // to the owner only.
      const double expected = rank == 0 || HandOwner(part.hand, r, c) == rank ? Value(r, c) : -1;
      EXPECT_EQ(grid[r][c], expected) << "rank " << rank << " cell " << r << "," << c;
    }
  // Workers mark what they send back; process 0 forgets the workers' cells.
  for (int r = grid.first_row(); r <= grid.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      // Cell values stay below 1000, so the added thousands name the sender: on two processes cell
      // (1,3) comes back from process 1 as 1103.
      if (rank != 0 && owner == rank) grid[r][c] += 1000.0 * rank;
      // Cells outside the domain have owner -1 and are wiped here too. They must still hold -1
      // after the gather, which shows that only strips are written.
      if (rank == 0 && owner != 0) grid[r][c] = -1;
    }
  par::GatherGrid(diag, part.layout, grid);
  if (rank != 0) return;
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      const double expected = owner < 0 ? -1 : Value(r, c) + 1000.0 * owner;
      EXPECT_EQ(grid[r][c], expected) << "cell " << r << "," << c;
    }
}

TEST_F(StripExchange, GatherCopyHoldsOwnCellsStripsAndNoDataElsewhere) {
  Matrix2 grid =
      HeldGrid(part, rank, -3.0, [&](int r, int c) { return Value(r, c) + 1000.0 * rank; });
  const Matrix2 copy = par::GatherGridCopy(diag, part.layout, grid);
  // Only process 0 of a run with several processes gets a copy; on a single process the result is
  // empty as well, so callers have to test for that.
  if (rank != 0 || size == 1) {
    EXPECT_TRUE(copy.empty());
    return;
  }
  ASSERT_FALSE(copy.empty());
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      // Process 0's own grid holds -3 outside the domain, so finding no-data there shows that the
      // copy was not simply started from the source grid.
      EXPECT_EQ(copy[r][c], owner < 0 ? kNd : Value(r, c) + 1000.0 * owner) << r << "," << c;
    }
  EXPECT_EQ(grid[1][1], -3.0);  // the source stays as it was
}

TEST_F(StripExchange, StacksTravelWithAllLevels) {
  const int levels = 2;
  Matrix3 stack(test::HeldFirst(part.hand, rank), test::HeldLast(part.hand, rank), kStripCols,
                levels, kStripRows);
  stack.Fill(-1.0);
  if (rank == 0) {
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c)
        for (int l = 0; l <= levels; ++l) stack[r][c][l] = StackValue(r, c, l);
  }
  par::ScatterStack(diag, part.layout, stack);
  // Every cell of a worker started at -1 on all levels, so its own cells can only have got their
  // values from the scatter.
  for (int r = stack.first_row(); r <= stack.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      for (int l = 0; l <= levels; ++l) {
        const bool mine = rank == 0 || HandOwner(part.hand, r, c) == rank;
        EXPECT_EQ(stack[r][c][l], mine ? StackValue(r, c, l) : -1.0) << r << "," << c << "," << l;
      }
  for (int r = stack.first_row(); r <= stack.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      if (rank != 0 && HandOwner(part.hand, r, c) == rank)
        for (int l = 0; l <= levels; ++l) stack[r][c][l] += 1000.0 * rank;

  // The copy is taken before the gather in place. At this point process 0 still holds the workers'
  // cells without the added thousands, so marked values in the copy must have come by message.
  // Both calls exchange data, so all processes make them in the same order before the workers
  // return.
  const Matrix3 copy = par::GatherStackCopy(diag, part.layout, stack);
  par::GatherStack(diag, part.layout, stack);
  if (rank != 0) return;
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      for (int l = 0; l <= levels; ++l) {
        // Owner -1 is raised to 0 so that cells outside the domain do not get 1000 subtracted;
        // both checks below handle those cells separately.
        const double strip = StackValue(r, c, l) + 1000.0 * std::max(owner, 0);
        // The gather in place leaves cells outside the domain as process 0 had them, whereas the
        // copy holds no-data there.
        EXPECT_EQ(stack[r][c][l], owner < 0 ? StackValue(r, c, l) : strip) << r << "," << c;
        if (size > 1) {
          EXPECT_EQ(copy[r][c][l], owner < 0 ? kNd : strip) << r << "," << c;
        }
      }
    }
  EXPECT_EQ(copy.empty(), size == 1);
}

// Cells of the receive list take their owner's value; a run that spans
// cells outside the domain carries the sender's filler there.
TEST_F(StripExchange, HaloCellsTakeTheirOwnersValues) {
  Matrix2 grid = HeldGrid(part, rank, -1.0, Value);
  const int levels = 1;
  Matrix3 stack(grid.first_row(), grid.last_row(), kStripCols, levels, kStripRows);
  stack.Fill(-1.0);
  for (int r = grid.first_row(); r <= grid.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      if (HandOwner(part.hand, r, c) == rank)
        for (int l = 0; l <= levels; ++l) stack[r][c][l] = StackValue(r, c, l);
  par::ExchangeHaloGrid(diag, part.layout, grid);
  par::ExchangeHaloStack(diag, part.layout, stack);

  // Maps each cell, counted from 1 in both directions, to the process it is received from, or -1
  // if it is in no receive run.
  std::vector<std::vector<int>> from(kStripRows + 1, std::vector<int>(kStripCols + 1, -1));
  for (const HaloItem& h : part.hand.receive[static_cast<std::size_t>(rank)])
    for (int c = h.first_col; c < h.first_col + h.count; ++c)
      from[static_cast<std::size_t>(h.row)][static_cast<std::size_t>(c)] = h.partner;
  int halo_cells = 0;
  for (int r = grid.first_row(); r <= grid.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      const int partner = from[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      // A run may cross cells outside the domain, where owner and partner differ. On two processes
      // worker 1 receives row 3, columns 1 to 7, and column 3 has no owner; the sender's filler
      // there is also -1, so -1 is expected.
      const bool owned = owner == rank || (partner >= 0 && owner == partner);
      halo_cells += owned && owner != rank;
      EXPECT_EQ(grid[r][c], owned ? Value(r, c) : -1.0) << "rank " << rank << " " << r << "," << c;
      for (int l = 0; l <= levels; ++l)
        EXPECT_EQ(stack[r][c][l], owned ? StackValue(r, c, l) : -1.0) << r << "," << c << "," << l;
    }
  // Halo cells per rank, counted from the owner strings.
  const int expected[3][3] = {{0, 0, 0}, {10, 10, 0}, {10, 19, 10}};
  EXPECT_EQ(halo_cells, expected[size - 1][rank]);
}

// Before the owner grid and strip table exist nothing moves, on any number
// of processes, and the copies are empty.
TEST_F(StripExchange, WithoutOwnerGridOrStripTableNothingMoves) {
  for (int missing = 0; missing < 2; ++missing) {
    // A fresh copy per round, so that just one of the two pointers is null each time and the
    // fixture's layout stays whole.
    StripLayout layout = part.layout;
    (missing == 0 ? layout.owners : layout.strips) = nullptr;
    Matrix2 grid = HeldGrid(part, rank, 4.0, [&](int, int) { return 4.0; });
    Matrix3 stack(grid.first_row(), grid.last_row(), kStripCols, 1, kStripRows);
    stack.Fill(4.0);
    par::ScatterGrid(diag, layout, grid);
    par::GatherGrid(diag, layout, grid);
    par::ScatterStack(diag, layout, stack);
    par::GatherStack(diag, layout, stack);
    EXPECT_TRUE(par::GatherGridCopy(diag, layout, grid).empty());
    EXPECT_TRUE(par::GatherStackCopy(diag, layout, stack).empty());
    // Column 0 is checked along with the real columns, since it is part of the storage too.
    for (int r = grid.first_row(); r <= grid.last_row(); ++r)
      for (int c = 0; c <= kStripCols; ++c) {
        EXPECT_EQ(grid[r][c], 4.0);
        EXPECT_EQ(stack[r][c][1], 4.0);
      }
  }
}

TEST_F(StripExchange, OverfullRowOnProcessZeroEndsWith120BeforeAnyMessage) {
  if (size == 1) GTEST_SKIP() << "nothing is exchanged on one process";
  // Row 4 of process 0 gets five pairs of its own and no-data runs; the
  // workers' tables hold nothing, so no process waits on a message.
  Matrix2 table(1, kStripRows, kStripCols, kStripRows);
  if (rank == 0) {
    // After slot 0 come five pairs of code and length, which take up slots 1 to 10, the whole row.
    // The lengths 2 + 2 + 2 + 1 + 1 add up to the 8 valid columns of row 4, so the number of pairs
    // is what makes the row overfull.
    const double row4[] = {0, 0, 2, kNd, 2, 0, 2, kNd, 1, 0, 1};
    for (int s = 0; s <= kStripCols; ++s) table[4][s] = row4[s];
  }
  // The layout now points to a local table, which must outlive the calls below. Each test gets its
  // own fixture object, so other tests do not see the change.
  part.layout.strips = &table;
  Matrix2 grid = HeldGrid(part, rank, 0.0, Value);
  if (rank != 0) {
    par::ScatterGrid(diag, part.layout, grid);
    return;
  }
  EXPECT_EQ(test::FatalCode([&] { par::ScatterGrid(diag, part.layout, grid); }), 120);
  // The text is compared literally, so a change to the wording of the message has to be made here
  // as well.
  EXPECT_NE(screen.str().find("MPI-Regions: to much strips to be stored in a grid row in row 4"),
            std::string::npos)
      << screen.str();
}

// Masked cells: (1,4) (2,2) (2,9) (3,4) (3,8) (4,1) (4,6) hold 1; (1,1)
// lies outside row 1's valid columns and (2,5) holds no-data.
Matrix2 Mask(const ProcessPartition& part, int rank) {
  Matrix2 mask(test::HeldFirst(part.hand, rank), test::HeldLast(part.hand, rank), kStripCols,
               kStripRows);
  mask.Fill(kNd);
  const int cells[][2] = {{1, 4}, {2, 2}, {2, 9}, {3, 4}, {3, 8}, {4, 1}, {4, 6}, {1, 1}};
  for (const auto& cell : cells)
    if (mask.HasRow(cell[0])) mask[cell[0]][cell[1]] = 1.0;
  return mask;
}

// Leaves out (1,1), which the mask sets but the exchanges must pass over because row 1 starts at
// column 3.
bool Masked(int r, int c) {
  return (r == 1 && c == 4) || (r == 2 && (c == 2 || c == 9)) || (r == 3 && (c == 4 || c == 8)) ||
         (r == 4 && (c == 1 || c == 6));
}

// Masked cells per process, counted by hand from the owner strings.
std::vector<long> MaskedCounts(int size) {
  // The counts add up to 7 for any number of processes. On three, process 0 owns (3,8), (4,1) and
  // (4,6), process 1 owns (2,9) and (3,4), and process 2 owns (1,4) and (2,2).
  if (size == 1) return {7};
  if (size == 2) return {5, 2};
  return {3, 2, 2};
}

TEST_F(StripExchange, MaskedGatherFillsValueGridOrTarget) {
  const Matrix2 mask = Mask(part, rank);
  const std::vector<long> counts = MaskedCounts(size);
  auto own = [&](int r, int c) { return Value(r, c) + 1000.0 * rank; };

  // Without target the workers' masked values land in process 0's value grid.
  Matrix2 values = HeldGrid(part, rank, -2.0, own);
  par::GatherMaskedCells(diag, part.layout, values, mask, counts, nullptr);
  if (rank == 0)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        const int owner = HandOwner(part.hand, r, c);
        // Process 0 keeps all its own cells, masked or not, while of the workers' cells only the
        // masked ones arrive. On two processes (1,4) becomes 1104 and (1,5) stays -2.
        const double expected =
            owner == 0 || (owner > 0 && Masked(r, c)) ? Value(r, c) + 1000.0 * owner : -2.0;
        EXPECT_EQ(values[r][c], expected) << r << "," << c;
      }

  // With a target process 0's own masked cells are copied as well, and the
  // value grid stays as it was.
  Matrix2 fresh = HeldGrid(part, rank, -2.0, own);
  Matrix2 target = HeldGrid(part, rank, -7.0, [](int, int) { return -7.0; });
  par::GatherMaskedCells(diag, part.layout, fresh, mask, counts, &target);
  for (int r = target.first_row(); r <= target.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int owner = HandOwner(part.hand, r, c);
      // Workers pass a target too, but theirs must stay at -7 throughout.
      const double expected =
          rank == 0 && owner >= 0 && Masked(r, c) ? Value(r, c) + 1000.0 * owner : -7.0;
      EXPECT_EQ(target[r][c], expected) << "rank " << rank << " " << r << "," << c;
      EXPECT_EQ(fresh[r][c], owner == rank ? own(r, c) : -2.0);
    }
}

TEST_F(StripExchange, MaskedScatterReachesOnlyTheWorkersMaskedCells) {
  const Matrix2 mask = Mask(part, rank);
  Matrix2 values = HeldGrid(part, rank, -2.0, [](int, int) { return -2.0; });
  if (rank == 0)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) values[r][c] = Value(r, c);
  par::ScatterMaskedCells(diag, part.layout, values, mask, MaskedCounts(size));
  for (int r = values.first_row(); r <= values.last_row(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      // On two processes worker 1 receives 104 and 202 and nothing else; its unmasked cells stay
      // at -2, and process 0's grid is left as it was.
      const bool reached = rank == 0 || (HandOwner(part.hand, r, c) == rank && Masked(r, c));
      EXPECT_EQ(values[r][c], reached ? Value(r, c) : -2.0)
          << "rank " << rank << " " << r << "," << c;
    }
}

TEST_F(StripExchange, MaskedCountThatDoesNotMatchTheCellsIsFatal) {
  if (size == 1) GTEST_SKIP() << "nothing is exchanged on one process";
  // Every worker claims one cell more than it owns: it fails before it
  // sends, and process 0 does not take part, so nobody waits.
  const Matrix2 mask = Mask(part, rank);
  std::vector<long> counts = MaskedCounts(size);
  Matrix2 values = HeldGrid(part, rank, -2.0, Value);
  if (rank != 0) {
    std::vector<long> wrong = counts;
    // Each worker raises only its own entry. On two processes worker 1 claims 3 cells but finds 2,
    // which ends with code 18.
    wrong[static_cast<std::size_t>(rank)] += 1;
    EXPECT_EQ(test::FatalCode(
                  [&] { par::GatherMaskedCells(diag, part.layout, values, mask, wrong, nullptr); }),
              18);
  }
  // Process 0 skipped the gather, so the barrier brings it back in step with the workers before
  // the next test exchanges messages.
  par::Barrier();
}

}  // namespace
}  // namespace torva
