/*
 * These tests check how zone codes in a grid become consecutive ranks with cell counts, areas and
 * shares, and how the column ranges found on the way limit later loops. RankZones reads the grid,
 * optionally with cell weights, and returns records, a map from code to rank and one column range
 * per row. KeepOwnColumnRanges then narrows such ranges to a block of rows, and LocalGridMaximum
 * searches only inside them. Input that cannot be ranked must end in a fatal code, and mostly the
 * screen text is compared too.
 */
#include "grids/zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/domain_test_grids.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Grid;
using test::Rows;

// Marks cells without a value; LocalGridMaximum also returns it when it finds no valid cell.
constexpr double N = -9999.0;

// Codes 5, 3 and 9 appear in that order; 7.6 counts as code 8; row 3 has
// no valid cell.
const Rows kZones{{N, 5, 5, 3, N}, {9, 3, 7.6, 5, 5}, {N, N, N, N, N}, {N, 9, N, 3, N}};

TEST(RankZones, NumbersTheCodesInAscendingOrder) {
  const GridGeometry g = test::TestGeometry(4, 5, 100.0);
  Matrix2 zone = Grid(kZones);
  std::ostringstream screen;
  DiagStream diag(screen);
  const ZoneData d = RankZones(g, zone, nullptr, "zones.asc", "defaults", diag);
  EXPECT_EQ(screen.str(), "ranking zones from zones.asc for defaults\n");

  ASSERT_EQ(d.count, 4);
  EXPECT_EQ(d.max_code, 9);
  // Indexed by code, so it has max_code + 1 entries. Zero means that no cell has the code: code 5
  // maps to rank 2, code 4 to none.
  const std::vector<int> map{0, 0, 0, 1, 0, 2, 0, 0, 3, 4};
  EXPECT_EQ(d.code_map, map);
  // Cells counted by hand: code 3 three times, 5 four times, 8 once, 9 twice.
  struct Expected {
    double code, cells;
  };
  const Expected zones[] = {{3, 3}, {5, 4}, {8, 1}, {9, 2}};
  // Ranks start at 1, so four zones need five records; slot 0 holds the total area as its share.
  ASSERT_EQ(d.zones.size(), 5u);
  for (int k = 1; k <= 4; ++k) {
    const ZoneRecord& z = d.zones[k];
    EXPECT_EQ(z.code, zones[k - 1].code) << k;
    EXPECT_EQ(z.cells, zones[k - 1].cells) << k;
    // Without weights each cell counts as 1, so area and weight sum equal the cell count.
    EXPECT_EQ(z.area, zones[k - 1].cells) << k;
    EXPECT_EQ(z.weight_sum, zones[k - 1].cells) << k;
    EXPECT_DOUBLE_EQ(z.share, zones[k - 1].cells / 10.0) << k;
  }
  // 10 cells of 100 m x 100 m: 0.1 km².
  EXPECT_DOUBLE_EQ(d.zones[0].share, 0.1);
  EXPECT_EQ(d.zones[0].area, 0.0);
  EXPECT_EQ(d.zones[0].cells, 0.0);
  EXPECT_EQ(d.zones[0].code, 0.0);
  EXPECT_EQ(d.zones[0].weight_sum, 0.0);

  // A range runs from the first to the last valid column and may span gaps: row 4 has values in
  // columns 2 and 4 only, yet gives {2, 4}. Row 3 and the unused row 0 hold {0, -1}, over which a
  // loop from first to last does nothing.
  const int ranges[5][2] = {{0, -1}, {2, 4}, {1, 5}, {0, -1}, {2, 4}};
  ASSERT_EQ(d.columns.size(), 5u);
  for (int r = 0; r <= 4; ++r) {
    EXPECT_EQ(d.columns[r].first, ranges[r][0]) << r;
    EXPECT_EQ(d.columns[r].last, ranges[r][1]) << r;
  }
}

TEST(RankZones, AreasAreSumsOfTheCellWeights) {
  const GridGeometry g = test::TestGeometry(4, 5, 100.0);
  Matrix2 zone = Grid(kZones);
  Matrix2 weights =
      Grid({{N, 0.5, 1.5, 2, N}, {1, 1, 4, 0.25, 0.25}, {N, N, N, N, N}, {N, 3, N, 0.5, N}});
  std::ostringstream screen;
  DiagStream diag(screen);
  const ZoneData d = RankZones(g, zone, &weights, "zones.asc", "defaults", diag);
  // Code 3: 2 + 1 + 0.5; code 5: 0.5 + 1.5 + 0.25 + 0.25; code 8: 4; code 9: 1 + 3.
  const double areas[] = {3.5, 2.5, 4.0, 4.0};
  const double total = 14.0;
  for (int k = 1; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(d.zones[k].area, areas[k - 1]) << k;
    EXPECT_DOUBLE_EQ(d.zones[k].weight_sum, areas[k - 1]) << k;
    EXPECT_DOUBLE_EQ(d.zones[k].share, areas[k - 1] / total) << k;
  }
  // The cell count ignores the weights: code 5 still has four cells although its area is 2.5.
  EXPECT_EQ(d.zones[2].cells, 4.0);
  // The weighted total replaces the cell count here: 14 x 100 x 100 / 1e6 = 0.14 km².
  EXPECT_DOUBLE_EQ(d.zones[0].share, total * 100.0 * 100.0 / 1e6);
}

TEST(RankZones, CodeLimits) {
  struct Case {
    double value;
    int code;  // 0: accepted
  };
  // The limits apply to the rounded code: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768
  // and fails; -0.4 counts as 0, -0.6 as -1. NaN and values far beyond the int range must be
  // refused as well.
  const Case cases[] = {
      {0, 0},     {32767, 0}, {32767.4, 0},
      {-0.4, 0},  {32768, 3}, {32767.5, 3},
      {-1, 3},    {-0.6, 3},  {std::numeric_limits<double>::quiet_NaN(), 3},
      {1e300, 3},
  };
  const GridGeometry g = test::TestGeometry(1, 2, 1.0);
  for (const Case& c : cases) {
    Matrix2 zone = Grid({{1, c.value}});
    std::ostringstream screen;
    DiagStream diag(screen);
    // FatalCode gives -1 when the call returns normally.
    EXPECT_EQ(FatalCode([&] { RankZones(g, zone, nullptr, "z.asc", "defaults", diag); }),
              c.code == 0 ? -1 : c.code)
        << c.value;
    if (c.code == 3) {
      EXPECT_NE(screen.str().find("invalid zone code in z.asc!\n (codes has to be between 0 "
                                  "and 32767)!\n"),
                std::string::npos)
          << screen.str();
    }
  }
}

TEST(RankZones, AtMost16000Zones) {
  for (int n : {16000, 16001}) {
    const GridGeometry g = test::TestGeometry(1, n, 1.0);
    Matrix2 zone(1, 1, n, 1);
    // Codes run downwards from 2(n - 1) to 0, so ranks given in order of appearance would be
    // wrong. With 16001 cells the highest code is 32000, still a legal code, so only the number of
    // zones can cause the failure.
    for (int c = 1; c <= n; ++c) zone[1][c] = 2 * (n - c);
    std::ostringstream screen;
    DiagStream diag(screen);
    if (n == 16000) {
      const ZoneData d = RankZones(g, zone, nullptr, "z.asc", "defaults", diag);
      EXPECT_EQ(d.count, 16000);
      EXPECT_EQ(d.max_code, 31998);
      EXPECT_EQ(d.code_map[31998], 16000);
      // Code 0 is a zone of its own with rank 1, hence code 2 has rank 2; the odd code 3 does not
      // occur.
      EXPECT_EQ(d.code_map[2], 2);
      EXPECT_EQ(d.code_map[3], 0);
    } else {
      EXPECT_EQ(FatalCode([&] { RankZones(g, zone, nullptr, "z.asc", "defaults", diag); }), 4);
      EXPECT_NE(screen.str().find("too much zones in z.asc, (max. 16000)!\n"), std::string::npos);
    }
  }
}

TEST(RankZones, NoZoneCellsOrNoArea) {
  const GridGeometry g = test::TestGeometry(2, 2, 1.0);
  Matrix2 empty = Grid({{N, N}, {N, N}});
  Matrix2 zone = Grid({{1, N}, {2, N}});
  // The zeros lie on the two zone cells and the fives on NODATA cells. Counting weights outside
  // the zones would give an area of 10 and hide the failure.
  Matrix2 zero_weights = Grid({{0, 5}, {0, 5}});
  for (const Matrix2* weights :
       {static_cast<const Matrix2*>(nullptr), static_cast<const Matrix2*>(&zero_weights)}) {
    // Each pass tests one cause: no zone cells at all without weights, or valid zones whose
    // weights add up to zero. Both end in code 7 with the same message.
    const Matrix2& z = weights ? zone : empty;
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] { RankZones(g, z, weights, "z.asc", "defaults", diag); }), 7);
    EXPECT_NE(screen.str().find("all cells in the zone grid z.asc are NODATA!\n"),
              std::string::npos);
  }
}

TEST(KeepOwnColumnRanges, ClearsEveryOtherRow) {
  std::vector<ColumnRange> columns{{0, -1}, {1, 3}, {2, 3}, {1, 1}, {2, 2}, {1, 3}};
  // Both ends of the row range are kept: rows 2 and 4 survive, rows 1 and 5 become empty. The
  // vector keeps its size, so it can still be indexed by row number.
  KeepOwnColumnRanges(columns, {2, 4});
  const int expected[6][2] = {{0, -1}, {0, -1}, {2, 3}, {1, 1}, {2, 2}, {0, -1}};
  for (int r = 0; r <= 5; ++r) {
    EXPECT_EQ(columns[r].first, expected[r][0]) << r;
    EXPECT_EQ(columns[r].last, expected[r][1]) << r;
  }
}

TEST(LocalGridMaximum, OwnRowsWithinTheRanges) {
  const GridGeometry g = test::TestGeometry(3, 3, 1.0);
  Matrix2 grid = Grid({{50, 4, 3}, {N, 7, 60}, {9, 8, N}});
  const std::vector<ColumnRange> columns{{0, -1}, {2, 3}, {1, 2}, {1, 2}};
  struct Case {
    RowRange own;
    double expected;
  };
  // (1, 1) and (2, 3) lie outside the ranges.
  const Case cases[] = {{{1, 3}, 9}, {{1, 1}, 4}, {{2, 2}, 7}, {{3, 3}, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(LocalGridMaximum(g, c.own, columns, grid), c.expected) << c.own.first;

  Matrix2 all_nodata = Grid({{N, N, N}, {N, N, N}, {N, N, N}});
  EXPECT_EQ(LocalGridMaximum(g, {1, 3}, columns, all_nodata), N);
  // A row without valid cells contributes nothing.
  const std::vector<ColumnRange> none{{0, -1}, {0, -1}, {0, -1}, {0, -1}};
  EXPECT_EQ(LocalGridMaximum(g, {1, 3}, none, grid), N);
}

}  // namespace
}  // namespace torva
