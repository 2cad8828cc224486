// The copy from the master cells of spin-up's response units on 1, 2 and 3
// processes (the hand partitions of the 4 x 10 grid): units that run
// through every strip take their master's values on every process, bit for
// bit, also -0.0, a NaN and an infinity.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "distribution_fixture.h"
#include "grids/distribution.h"
#include "grids/master_cells.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

constexpr double kOther = 99.0;  // what a cell holds before the copy

// Columns 1-3 are unit 1, 4-6 unit 2, 7-9 unit 3, 10 unit 4; cell (4, 8)
// is unit 5, which has no master cell.
double UnitAt(int r, int c) { return r == 4 && c == 8 ? 5.0 : (c - 1) / 3 + 1; }

// The values of the master of each unit in the first grid.
double FirstGridValue(int unit) {
  switch (unit) {
    case 1:
      return -0.0;
    case 2:
      return std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
    case 3:
      return -std::numeric_limits<double>::infinity();
    default:
      return 1.25;
  }
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct UnitGrids {
  GridGeometry g;
  Matrix2 zone, units, masters, a, b;
  Matrix3 stack;
};

TEST(MasterCellCopyMpi, EveryCellOfAUnitTakesItsMastersValuesOnEveryProcessCount) {
  const int rank = par::Rank();
  test::ProcessPartition part(rank, par::Size());
  const auto r0 = static_cast<std::size_t>(rank);
  UnitGrids x;
  x.g = test::WholeGeometry(test::kStripRows, test::kStripCols);
  x.g.nodata = test::kNd;
  x.g.first_row = part.hand.first_row[r0];
  x.g.last_row = part.hand.last_row[r0];
  const int first = part.owners.first_row();
  const int last = part.owners.last_row();
  for (Matrix2* m : {&x.zone, &x.units, &x.masters, &x.a, &x.b}) {
    *m = Matrix2(first, last, test::kStripCols, test::kStripRows);
    m->Fill(test::kNd);
  }
  x.stack = Matrix3(first, last, test::kStripCols, 2, test::kStripRows);

  // The master of each unit: its first domain cell in row order over the
  // whole grid; a process marks and computes those among its own cells.
  std::vector<std::pair<int, int>> master_of(5, {0, 0});
  for (int r = 1; r <= test::kStripRows; ++r)
    for (int c = 1; c <= test::kStripCols; ++c) {
      if (test::HandOwner(part.hand, r, c) < 0 || UnitAt(r, c) == 5.0) continue;
      auto& m = master_of[static_cast<std::size_t>(UnitAt(r, c))];
      if (m.first == 0) m = {r, c};
    }
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= test::kStripCols; ++c) {
      if (test::HandOwner(part.hand, r, c) < 0) continue;
      const double unit = UnitAt(r, c);
      x.zone[r][c] = 1.0;
      x.units[r][c] = unit;
      const bool master =
          unit < 5.0 && master_of[static_cast<std::size_t>(unit)] == std::pair{r, c};
      const bool computed = master && test::HandOwner(part.hand, r, c) == rank;
      if (master) x.masters[r][c] = unit;
      x.a[r][c] = computed ? FirstGridValue(static_cast<int>(unit)) : kOther;
      x.b[r][c] = computed ? 10.5 * unit : kOther;
      for (int l = 0; l <= 2; ++l) x.stack[r][c][l] = computed ? 100.0 * unit + l : kOther;
    }

  const CellDomain cells(x.g, rank, {&x.zone, &part.owners, &part.columns});
  std::ostringstream console;
  DiagStream diag(console);
  MasterCellCopy copy;
  ASSERT_EQ(test::FatalCode([&] { copy.Plan(diag, "model", cells, x.units, x.masters, 0); }), -1)
      << console.str();
  EXPECT_TRUE(copy.HasMaster(1.0));
  EXPECT_TRUE(copy.HasMaster(4.0));
  EXPECT_FALSE(copy.HasMaster(5.0));
  Matrix2* const grids[] = {&x.a, &x.b};
  // Levels 1 and 2 of the stack; level 0 stays.
  const StackLevels stacks[] = {{&x.stack, 1, 2}};
  // Twice: a plan serves every step.
  for (int step = 0; step < 2; ++step)
    ASSERT_EQ(test::FatalCode([&] { copy.Copy(diag, grids, stacks); }), -1) << console.str();

  int copied = 0;
  ForEachOwnCell(cells, [&](int r, int c) {
    const double unit = x.units[r][c];
    const bool master = x.masters[r][c] != test::kNd;
    if (unit == 5.0 || master) {
      if (!master) {
        EXPECT_EQ(x.a[r][c], kOther) << "cell " << r << "," << c << " kept";
      }
      return;
    }
    ++copied;
    const int u = static_cast<int>(unit);
    EXPECT_EQ(Bits(x.a[r][c]), Bits(FirstGridValue(u))) << "cell " << r << "," << c;
    EXPECT_EQ(x.b[r][c], 10.5 * unit) << "cell " << r << "," << c;
    EXPECT_EQ(x.stack[r][c][0], kOther) << "cell " << r << "," << c;
    EXPECT_EQ(x.stack[r][c][1], 100.0 * unit + 1) << "cell " << r << "," << c;
    EXPECT_EQ(x.stack[r][c][2], 100.0 * unit + 2) << "cell " << r << "," << c;
  });
  // The 32 domain cells but the four masters and the cell without one.
  std::vector<double> total = {static_cast<double>(copied), 0, 0, 0, 0};
  par::ReduceStatisticsSums(total.data(), 1);
  if (rank == 0) {
    EXPECT_EQ(total[0], 27.0);
  }

  // With a code, the cell without a master ends the run on every process;
  // the process that holds it names it.
  MasterCellCopy strict;
  EXPECT_EQ(test::FatalCode([&] {
              strict.Plan(diag, "model", cells, x.units, x.masters, kCodeHruUnitUnknown);
            }),
            kCodeHruUnitUnknown);
  if (test::HandOwner(part.hand, 4, 8) == rank) {
    EXPECT_NE(console.str().find("model: cell (row 4, column 8) belongs to the hydrologic "
                                 "response unit 5, whose master cell is not among the cells of "
                                 "any process"),
              std::string::npos)
        << console.str();
  }
}

}  // namespace
}  // namespace torva
