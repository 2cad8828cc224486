// The computations of the load balance: weights, quotas, river links, the
// owner grid, the strip table, halo lists and the one-process partition.
#include "control/partition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::kNd;

GridGeometry Geometry(int nrows, int ncols) { return test::WholeGeometry(nrows, ncols); }

Matrix2 Grid(const std::vector<std::vector<double>>& rows) {
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(rows[0].size());
  Matrix2 m(1, nrows, ncols, nrows);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      m[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
  return m;
}

// The owner grid of a hand partition of distribution_fixture.h.
Matrix2 HandOwners(const test::HandPartition& hand) {
  Matrix2 m(1, test::kStripRows, test::kStripCols, test::kStripRows);
  for (int r = 1; r <= test::kStripRows; ++r)
    for (int c = 1; c <= test::kStripCols; ++c) {
      const int o = test::HandOwner(hand, r, c);
      m[r][c] = o < 0 ? kNd : o;
    }
  return m;
}

RiverLink Link(int number, int cells) {
  RiverLink link(number);
  for (int i = 0; i < cells; ++i) link.AddCell(RiverCell{1, i + 1, number, 0, 0, 0.0, 0});
  return link;
}

TEST(PerformanceWeights, FollowTheInverseTimes) {
  const struct {
    std::vector<double> times, weights;
  } cases[] = {
      {{1, 1}, {0.5, 0.5}},         {{2, 1}, {1.0 / 3, 2.0 / 3}},
      {{0, 2}, {2.0 / 3, 1.0 / 3}},  // time 0 counts as u = 1
      {{-1, 4}, {0.8, 0.2}},        {{5}, {1.0}},
      {{1e-320, 1}, {1.0, 0.0}},  // a time too small to invert weighs 1e300
  };
  for (const auto& c : cases) {
    const std::vector<double> w = PerformanceWeights(c.times);
    ASSERT_EQ(w.size(), c.weights.size());
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-15);
  }
}

TEST(SpeedFile, FirstNumberOrZeroOrNothing) {
  test::TempDir dir;
  const struct {
    const char* text;
    double time;
  } cases[] = {{"2.5\n", 2.5}, {"  3 7\n", 3.0}, {"fast\n", 0.0}, {"0\n", 0.0}, {"", 0.0}};
  for (const auto& c : cases) {
    const std::string path = dir.file("MpiSpeedFactor.dat");
    test::WriteFile(path, c.text);
    const std::optional<double> t = ReadSpeedFactor(path);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(*t, c.time) << c.text;
  }
  EXPECT_FALSE(ReadSpeedFactor(dir.file("missing.dat")).has_value());
}

TEST(SpeedBenchmark, FillsTheThreeMatricesFromTheFormulas) {
  Matrix2 a(1, 3, 3, 3), b(1, 3, 3, 3), c(1, 3, 3, 3);
  SpeedBenchmarkLoop(a, b, c);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_DOUBLE_EQ(a[i][j], std::cos(i + j));
      EXPECT_DOUBLE_EQ(b[i][j], std::sin(i + j));
      EXPECT_DOUBLE_EQ(c[i][j], std::atan(std::sin(i + j) * std::cos(i + j)));
    }
}

TEST(Quotas, TwoEqualProcessesShare1001Cells) {
  std::ostringstream screen;
  DiagStream diag(screen);
  std::vector<RiverLink> links;
  const std::vector<double> w = {0.5, 0.5};
  EXPECT_EQ(ComputeQuotas(diag, 1001, w, links), (std::vector<long>{500, 501}));
  EXPECT_EQ(screen.str(),
            "MPI num cells: 500 for instance: 0\nMPI num cells: 501 for instance: 1\n");

  // 11 rows of 91 cells: process 1 takes rows 1..5 (455 cells) and the first
  // 46 cells of row 6, process 0 the rest.
  const GridGeometry g = Geometry(11, 91);
  Matrix2 zone(1, 11, 91, 11);
  zone.Fill(1.0);
  const std::vector<long> quotas = {500, 501};
  const CellAssignment a = AssignCells(diag, g, zone, nullptr, quotas, links);
  EXPECT_EQ(a.first_row, (std::vector<int>{6, 1}));
  EXPECT_EQ(a.last_row, (std::vector<int>{11, 6}));
  EXPECT_EQ(a.owners[5][91], 1.0);
  EXPECT_EQ(a.owners[6][46], 1.0);
  EXPECT_EQ(a.owners[6][47], 0.0);
  EXPECT_EQ(CountCellsPerProcess(g, zone, a.owners, 2), (std::vector<long>{500, 501}));
}

// Rows of unequal cost: the quotas count the rows' weights, so that a
// costly row takes the room of several cheap ones.
TEST(RowCosts, WeighTheCellsOfEachRowByTheirCost) {
  std::ostringstream screen;
  DiagStream diag(screen);
  // Four rows of 4 cells, the first three times as costly per cell as the
  // others; row 4 has no cost and counts 1 before the scaling. Row 2 holds
  // only 2 cells.
  const GridGeometry g = Geometry(4, 4);
  const Matrix2 zone = Grid({{1, 1, 1, 1}, {1, 1, kNd, kNd}, {1, 1, 1, 1}, {1, 1, 1, 1}});
  const std::vector<std::pair<int, double>> costs = {{1, 12.0}, {2, 2.0}, {3, 4.0}};
  const std::vector<double> w = RowCellWeights(g, zone, nullptr, costs);
  // Per cell 3, 1, 1 (mean 18 / 10 cells = 1.8: 1.667, 0.556, 0.556, then 1
  // for row 4), scaled so that the 14 cells weigh 14.
  const double raw[] = {0.0, 3.0 / 1.8, 1.0 / 1.8, 1.0 / 1.8, 1.0};
  const double scale = 14.0 / (4 * raw[1] + 2 * raw[2] + 4 * raw[3] + 4 * raw[4]);
  ASSERT_EQ(w.size(), 5u);
  for (int r = 1; r <= 4; ++r) EXPECT_NEAR(w[r], raw[r] * scale, 1e-12) << r;

  // Two processes of equal speed: the costly top row alone is nearly half
  // the work, so process 1 stops early in row 2 where cells would give it
  // rows 1 and 2 and 1 cell of row 3.
  std::vector<RiverLink> links;
  const std::vector<long> quotas = {7, 7};
  const CellAssignment by_cells = AssignCells(diag, g, zone, nullptr, quotas, links);
  EXPECT_EQ(by_cells.last_row, (std::vector<int>{4, 3}));
  const CellAssignment by_cost = AssignCells(diag, g, zone, nullptr, quotas, links, w);
  EXPECT_EQ(by_cost.first_row, (std::vector<int>{2, 1}));
  EXPECT_EQ(by_cost.last_row, (std::vector<int>{4, 2}));
  EXPECT_EQ(CountCellsPerProcess(g, zone, by_cost.owners, 2), (std::vector<long>{9, 5}));

  // Weights of 1 deal out exactly what the cells do; so do equal costs.
  const std::vector<double> ones(5, 1.0);
  const std::vector<std::pair<int, double>> equal = {{1, 4.0}, {2, 2.0}, {3, 4.0}, {4, 4.0}};
  EXPECT_EQ(RowCellWeights(g, zone, nullptr, equal), ones);
  const CellAssignment by_ones = AssignCells(diag, g, zone, nullptr, quotas, links, ones);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(by_ones.owners[r][c], by_cells.owners[r][c]);
  // A row of cost 0 still weighs a tenth of a row of mean cost (row 2,
  // without a cost, weighs the mean).
  const std::vector<double> free_row =
      RowCellWeights(g, zone, nullptr, std::vector<std::pair<int, double>>{{1, 0.0}, {3, 4.0}});
  EXPECT_NEAR(free_row[1] / free_row[2], 0.1, 1e-12);
}

TEST(RowCosts, FileOfRowsAndCosts) {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const std::string path = dir.file("MpiRowCost.dat");
  EXPECT_TRUE(ReadRowCosts(diag, path, 4).empty());
  test::WriteFile(path, "1 0.5\n\n3 2e-1\r\n4 0\n");
  EXPECT_EQ(ReadRowCosts(diag, path, 4),
            (std::vector<std::pair<int, double>>{{1, 0.5}, {3, 0.2}, {4, 0.0}}));
  for (const char* bad : {"5 1\n", "0 1\n", "2 -1\n", "2 nan\n", "2\n", "2 1 x\n", "two 1\n"}) {
    test::WriteFile(path, std::string("1 1\n") + bad);
    screen.str("");
    EXPECT_EQ(test::FatalCode([&] { ReadRowCosts(diag, path, 4); }), 120) << bad;
    EXPECT_NE(screen.str().find("MpiRowCost.dat, line 2:"), std::string::npos) << screen.str();
  }
}

TEST(Quotas, LinksGoWholeToOneProcessLargestFirst) {
  std::ostringstream screen;
  DiagStream diag(screen);
  // A link larger than the quota goes whole to process 0, whose quota
  // becomes 1; process 1 gets 10 - (1 + 8).
  std::vector<RiverLink> one = {Link(7, 8)};
  EXPECT_EQ(ComputeQuotas(diag, 10, std::vector<double>{0.5, 0.5}, one), (std::vector<long>{1, 1}));
  EXPECT_EQ(one[0].owner, 0);
  EXPECT_EQ(screen.str(),
            "MPI num cells: 1 for instance: 0\n + link cells: 8 for river link 7\n"
            "        total: 9 for instance 0\nMPI num cells: 1 for instance: 1\n");

  // 20 cells, links of 5, 4, 4 and 2 cells. Process 0: quota 10, link 3
  // leaves 5, link 1 leaves 1, link 2 would leave -3. Process 1: 20 - 10 =
  // 10, link 2 leaves 6, link 9 leaves 4.
  std::vector<RiverLink> links = {Link(3, 5), Link(1, 4), Link(2, 4), Link(9, 2)};
  EXPECT_EQ(ComputeQuotas(diag, 20, std::vector<double>{0.5, 0.5}, links),
            (std::vector<long>{1, 4}));
  const int owners[] = {0, 0, 1, 1};
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i].owner, owners[i]) << "link " << links[i].number;
    for (const RiverCell& cell : links[i].GetCells()) EXPECT_EQ(cell.link_owner, owners[i]);
  }
}

TEST(RiverLinks, CellsByFallingElevationLinksByFallingSize) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(3, 4);
  const Matrix2 zone = Grid({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, kNd}});
  const Matrix2 rivers = Grid({{0, 2, 2, 0}, {1, 0, 2, 1}, {0, 1, 0, 3}});
  const Matrix2 elevation = Grid({{9, 5, 7, 9}, {9, 9, 7, 3}, {9, 4, 9, 9}});
  const CellClasses classes = ClassifyCells(g, zone, elevation, &rivers);
  EXPECT_EQ(classes.regular, 5);  // (3,4) lies outside the domain
  const std::vector<RiverLink> links = BuildRiverLinks(diag, classes);
  ASSERT_EQ(links.size(), 2u);
  // Link 1: (2,1) at 9, (3,2) at 4, (2,4) at 3. Link 2: (1,3) and (2,3) both
  // at 7 in row-major order, then (1,2) at 5.
  const int expected[2][3][2] = {{{2, 1}, {3, 2}, {2, 4}}, {{1, 3}, {2, 3}, {1, 2}}};
  for (int l = 0; l < 2; ++l) {
    EXPECT_EQ(links[l].number, l + 1);
    ASSERT_EQ(links[l].cell_count, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(links[l].GetCells()[i].row, expected[l][i][0]);
      EXPECT_EQ(links[l].GetCells()[i].col, expected[l][i][1]);
    }
  }
  EXPECT_EQ(screen.str(), "MPI regular cells: 5\nMPI river cells: 6\n");
  EXPECT_EQ(ClassifyCells(g, zone, elevation, nullptr).regular, 11);
}

TEST(StripTable, HandPartitionOfThreeProcesses) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const test::HandPartition hand = test::PartitionFor(3);
  const Matrix2 owners = HandOwners(hand);
  const GridGeometry g = Geometry(test::kStripRows, test::kStripCols);
  for (int rank = 0; rank < 3; ++rank) {
    Matrix2 table(1, test::kStripRows, test::kStripCols, test::kStripRows);
    table.Fill(-5.0);
    FillStripTable(diag, g, owners, rank, 3, hand.first_row[rank], hand.last_row[rank], table);
    for (int r = hand.first_row[rank]; r <= hand.last_row[rank]; ++r) {
      const std::vector<double>& want =
          rank == 0 ? hand.root_table[r - 1]
                    : hand.worker_table[rank][static_cast<std::size_t>(r - hand.first_row[rank])];
      for (int s = 0; s <= test::kStripCols; ++s) {
        const double expected = static_cast<std::size_t>(s) < want.size() ? want[s] : 0.0;
        EXPECT_EQ(table[r][s], expected) << "rank " << rank << " row " << r << " slot " << s;
      }
    }
  }
  // Row 2 of the partition holds no no-data cell and is split between
  // processes 2 and 1: process 0 has slot 0 = 0 and pairs (2, 4), (1, 6).
  EXPECT_EQ(hand.root_table[1], (std::vector<double>{0, 2, 4, 1, 6}));
}

TEST(StripTable, RowsWithMoreRunsThanRoomEndWith120) {
  const GridGeometry g = Geometry(1, 10);
  const struct {
    std::vector<double> row;
    int size;
    const char* message;  // empty: fits
  } cases[] = {
      // Five runs: room for five pairs on one process, four on several.
      {{0, 0, kNd, kNd, 0, 0, kNd, kNd, 0, 0}, 1, ""},
      {{1, 1, kNd, kNd, 0, 0, kNd, kNd, 0, 0},
       2,
       "MPI-Regions: to much strips to be stored in a grid row in row 1 (5 strips, room for 4)"},
      // Seven runs after one leading no-data cell.
      {{kNd, 0, kNd, 0, kNd, 0, kNd, 0, kNd, kNd},
       1,
       "MPI-Regions: to much strips to be stored in a grid row in row 1 (6 strips, room for 5)"},
  };
  for (const auto& c : cases) {
    std::ostringstream screen;
    DiagStream diag(screen);
    const Matrix2 owners = Grid({c.row});
    Matrix2 table(1, 1, 10, 1);
    if (std::string(c.message).empty()) {
      FillStripTable(diag, g, owners, 0, c.size, 1, 1, table);
      EXPECT_EQ(table[1][9], 0.0);
      EXPECT_EQ(table[1][10], 2.0);
      continue;
    }
    EXPECT_EQ(test::FatalCode([&] { FillStripTable(diag, g, owners, 0, c.size, 1, 1, table); }),
              120);
    EXPECT_NE(screen.str().find(c.message), std::string::npos) << screen.str();
  }
}

TEST(Halo, MarksAndReceiveListsOfTheHandPartitions) {
  const GridGeometry g = Geometry(test::kStripRows, test::kStripCols);
  for (int size : {2, 3}) {
    const test::HandPartition hand = test::PartitionFor(size);
    const Matrix2 owners = HandOwners(hand);
    for (int rank = 0; rank < size; ++rank) {
      Matrix2 halo(1, test::kStripRows, test::kStripCols, test::kStripRows);
      halo.Fill(kNd);
      MarkHalo(g, owners, rank, hand.first_row[rank], hand.last_row[rank], halo);
      EXPECT_EQ(BuildReceiveList(g, halo, owners, test::HeldFirst(hand, rank),
                                 test::HeldLast(hand, rank)),
                hand.receive[static_cast<std::size_t>(rank)])
          << size << " processes, rank " << rank;
    }
  }
}

TEST(CellAssignment, MoreProcessesThanCellsIsFatal) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(1, 4);
  const Matrix2 zone = Grid({{kNd, 1, 1, kNd}});
  std::vector<RiverLink> links;
  const std::vector<double> w = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  const std::vector<long> quotas = ComputeQuotas(diag, 2, w, links);  // 1, 1, 0
  EXPECT_EQ(test::FatalCode([&] { AssignCells(diag, g, zone, nullptr, quotas, links); }), 120);
  EXPECT_NE(screen.str().find(
                "MPI-Regions: 2 domain cells cannot be shared by 3 processes: process 0 gets no "
                "cell"),
            std::string::npos)
      << screen.str();
}

TEST(OneProcess, TakesEveryCellHasNoHaloAndKeepsLinksWhole) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(2, 5);
  const Matrix2 zone = Grid({{kNd, 1, 1, 1, 1}, {1, 1, 1, 1, kNd}});
  const Matrix2 rivers = Grid({{0, 4, 0, 0, 0}, {0, 4, 4, 0, 0}});
  const Matrix2 elevation = Grid({{0, 8, 1, 1, 1}, {1, 6, 7, 1, 1}});
  const Partition p = PartitionOneProcess(diag, g, zone, elevation, &rivers);
  EXPECT_EQ(p.first_row, 1);
  EXPECT_EQ(p.last_row, 2);
  EXPECT_TRUE(p.halo_send.empty());
  EXPECT_TRUE(p.halo_receive.empty());
  EXPECT_EQ(p.cells_per_process, (std::vector<long>{8}));
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 5; ++c) {
      EXPECT_EQ(p.halo[r][c], kNd);
      EXPECT_EQ(p.owners[r][c], zone[r][c] == kNd ? kNd : 0.0);
    }
  // Row 1: one leading no-data cell, then four cells of process 0; row 2:
  // four cells, then one no-data cell.
  const double strips[2][6] = {{1, 0, 4, 0, 0, 0}, {0, 0, 4, kNd, 1, 0}};
  for (int r = 1; r <= 2; ++r)
    for (int s = 0; s <= 5; ++s) EXPECT_EQ(p.strips[r][s], strips[r - 1][s]) << r << "," << s;
  // Link 4: (1,2) at 8, (2,3) at 7, (2,2) at 6; the quota is 8 less 3.
  ASSERT_EQ(p.links.size(), 1u);
  const std::vector<RiverCell> cells = {
      {1, 2, 4, 0, 0, 8.0, 0}, {2, 3, 4, 0, 0, 7.0, 1}, {2, 2, 4, 0, 0, 6.0, 2}};
  EXPECT_EQ(p.links[0].GetCells(), cells);
  EXPECT_EQ(p.groups.by_link_owner, (std::vector<std::vector<RiverCell>>{cells}));
  EXPECT_EQ(p.groups.by_data_owner, (std::vector<std::vector<RiverCell>>{cells}));
  EXPECT_EQ(screen.str(),
            "MPI regular cells: 5\nMPI river cells: 3\nMPI num cells: 5 for instance: 0\n"
            " + link cells: 3 for river link 4\n        total: 8 for instance 0\n");
}

TEST(RiverCellBytes, ThirtyTwoBytesPerCellSixIntsThenTheElevation) {
  const std::vector<RiverCell> cells = {{1, 2, 3, 4, 5, 2.5, 6}, {7, 8, 9, 0, 1, -4.0, 2}};
  const std::vector<std::byte> bytes = PackRiverCells(cells);
  ASSERT_EQ(bytes.size(), 64u);
  std::int32_t ints[6];
  double elevation = 0.0;
  std::memcpy(ints, bytes.data() + 32, sizeof ints);
  std::memcpy(&elevation, bytes.data() + 32 + 24, sizeof elevation);
  // row, column, link, data owner, link owner, index
  EXPECT_EQ(std::vector<std::int32_t>(ints, ints + 6),
            (std::vector<std::int32_t>{7, 8, 9, 0, 1, 2}));
  EXPECT_EQ(elevation, -4.0);
  EXPECT_EQ(UnpackRiverCells(bytes), cells);
}

}  // namespace
}  // namespace torva
