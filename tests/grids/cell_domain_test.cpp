// The own-cell view on a hand-made 4 x 5 grid: a zone grid with holes (and
// one value below no-data), an owner grid for three processes, the valid
// columns of every row and the master cells of spin-up.
#include "grids/cell_domain.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "grids/master_cells.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

constexpr double X = kNoData;
constexpr double kBelow = -20000.0;  // a zone value below no-data

using Values = std::vector<std::vector<double>>;

// A matrix of the given rows from row `first` on, columns 1..n.
Matrix2 Grid(const Values& rows, int first = 1, int nrows = 4) {
  const int last = first + static_cast<int>(rows.size()) - 1;
  Matrix2 m(first, last, static_cast<int>(rows[0].size()), nrows);
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= static_cast<int>(rows[0].size()); ++c)
      m[r][c] = rows[static_cast<std::size_t>(r - first)][static_cast<std::size_t>(c - 1)];
  return m;
}

GridGeometry Geometry(int first_row = 1, int last_row = 4) {
  GridGeometry g;
  g.nrows = 4;
  g.ncols = 5;
  g.cellsize = 1.0;
  g.first_row = first_row;
  g.last_row = last_row;
  return g;
}

struct Fixture {
  // Row 1: zone 1 in columns 2..4; row 2: zone 2 but for column 3; row 3:
  // zone 3 in columns 3..4 and a value below no-data in column 2; row 4:
  // no domain cell.
  Matrix2 zone = Grid({{X, 1, 1, 1, X}, {2, 2, X, 2, 2}, {X, kBelow, 3, 3, X}, {X, X, X, X, X}});
  // The partition's owners: no-data outside the domain (zone above no-data).
  Matrix2 owners = Grid({{X, 2, 2, 2, X}, {2, 1, X, 1, 1}, {X, X, 1, 0, X}, {X, X, X, X, X}});
  std::vector<ColumnRange> columns{{0, -1}, {2, 4}, {1, 5}, {2, 4}, {0, -1}};
  // Master cells of the response units in spin-up.
  Matrix2 master = Grid({{X, 5, X, X, X}, {6, X, X, X, 7}, {X, X, 8, X, X}, {X, X, X, X, X}});

  CellGrids All() { return {&zone, &owners, &columns, &master}; }
};

// Row by row: ' ' a column the row does not visit, 'o' an own cell, '-' a
// visited cell that is not own.
std::vector<std::string> OwnMap(const CellDomain& cells) {
  std::vector<std::string> map;
  for (int r = 1; r <= 4; ++r) {
    const CellDomain::Row row = cells.row(r);
    std::string text(5, ' ');
    for (int c = row.first; c <= row.last; ++c)
      text[static_cast<std::size_t>(c - 1)] = row.Own(c) ? 'o' : '-';
    map.push_back(text);
  }
  return map;
}

TEST(CellDomain, EachProcessOwnsItsCellsWithinTheValidColumns) {
  Fixture f;
  const std::vector<std::vector<std::string>> expected = {
      {" --- ", "-----", " --o ", "     "},
      {" --- ", "-o-oo", " -o- ", "     "},
      {" ooo ", "o----", " --- ", "     "},
  };
  for (int rank = 0; rank < 3; ++rank)
    EXPECT_EQ(OwnMap(CellDomain(Geometry(), rank, f.All())), expected[rank]) << "rank " << rank;
}

TEST(CellDomain, EveryDomainCellHasExactlyOneOwner) {
  Fixture f;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c) {
      int owners = 0;
      for (int rank = 0; rank < 3; ++rank)
        owners += CellDomain(Geometry(), rank, f.All()).Own(r, c);
      EXPECT_EQ(owners, f.zone[r][c] > X ? 1 : 0) << r << "," << c;
    }
}

// The rules in which the callers differ, cell by cell.
TEST(CellDomain, RulesDecideTheCasesWhereCallersDiffer) {
  Fixture f;
  // Only rows 2..3 of the owner grid, as a worker holds them.
  Matrix2 strip = Grid({{2, 1, X, 1, 1}, {X, X, 1, 0, X}}, 2);
  // A zone grid that holds row 4 only.
  Matrix2 row4 = Grid({{1, 1, 1, 1, 1}}, 4);
  // A grid whose no-data is 0: process 0's owner value equals no-data.
  Matrix2 zero_owner = Grid({{0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  CellRules above;
  above.zone = CellRules::Zone::kAboveNoData;
  CellRules no_zone_all;
  no_zone_all.domain_without_zone_grid = true;
  CellRules lacking_own;
  lacking_own.own_where_owner_grid_lacks_row = true;
  CellRules owner_above;
  owner_above.owner = CellRules::Owner::kAboveNoDataEqualsRank;
  owner_above.domain_without_zone_grid = true;
  CellRules zero_only;
  zero_only.without_owner_grid = CellRules::WithoutOwnerGrid::kProcessZero;
  GridGeometry zero_nodata = Geometry();
  zero_nodata.nodata = 0.0;

  struct Case {
    const char* name;
    CellGrids grids;
    CellRules rules;
    GridGeometry geometry;
    int rank;
    int r;
    int c;
    bool own;
  };
  const Case cases[] = {
      {"zone below no-data counts", {&f.zone}, {}, Geometry(), 0, 3, 2, true},
      {"zone below no-data, above rule", {&f.zone}, above, Geometry(), 0, 3, 2, false},
      {"zone hole", {&f.zone}, {}, Geometry(), 0, 2, 3, false},
      {"no zone grid: no cell", {}, {}, Geometry(), 0, 2, 3, false},
      {"no zone grid: every cell", {}, no_zone_all, Geometry(), 0, 2, 3, true},
      {"zone row not held", {&row4}, no_zone_all, Geometry(), 0, 2, 3, false},
      {"owner of another process", {&f.zone, &f.owners}, {}, Geometry(), 0, 2, 2, false},
      {"owner is this process", {&f.zone, &f.owners}, {}, Geometry(), 1, 2, 2, true},
      {"owner row not held", {&f.zone, &strip}, {}, Geometry(), 2, 1, 2, false},
      {"owner row not held, own", {&f.zone, &strip}, lacking_own, Geometry(), 2, 1, 2, true},
      {"held owner row decides", {&f.zone, &strip}, lacking_own, Geometry(), 2, 2, 2, false},
      {"no owner grid, rank 1", {&f.zone}, {}, Geometry(), 1, 1, 2, true},
      {"no owner grid, rank 1, zero only", {&f.zone}, zero_only, Geometry(), 1, 1, 2, false},
      {"no owner grid, rank 0, zero only", {&f.zone}, zero_only, Geometry(), 0, 1, 2, true},
      {"owner equal to no-data", {nullptr, &zero_owner}, no_zone_all, zero_nodata, 0, 1, 1, true},
      {"owner no-data, above", {nullptr, &zero_owner}, owner_above, zero_nodata, 0, 1, 1, false},
      {"owner above no-data", {nullptr, &zero_owner}, owner_above, zero_nodata, 1, 1, 2, true},
  };
  for (const Case& k : cases) {
    const CellDomain cells(k.geometry, k.rank, k.grids, k.rules);
    EXPECT_EQ(cells.Own(k.r, k.c), k.own) << k.name;
    EXPECT_EQ(cells.row(k.r).Own(k.c), k.own) << k.name << " (row form)";
  }
}

TEST(CellDomain, ColumnsAreTheValidRangeWithinTheGrid) {
  const std::vector<ColumnRange> ranges{{0, -1}, {2, 4}, {0, 7}, {0, -1}};
  const std::vector<ColumnRange> none;
  // first > last: no column.
  struct Case {
    const char* name;
    const std::vector<ColumnRange>* columns;
    int r;
    int first;
    int last;
  };
  const Case cases[] = {
      {"no ranges: every column", nullptr, 2, 1, 5},
      {"empty ranges: every column", &none, 2, 1, 5},
      {"the row's range", &ranges, 1, 2, 4},
      {"clipped to 1..ncols", &ranges, 2, 1, 5},
      {"a row without valid column", &ranges, 3, 1, 0},
      {"a row beyond the ranges", &ranges, 4, 1, 0},
  };
  for (const Case& k : cases) {
    CellGrids grids;
    grids.columns = k.columns;
    const CellDomain cells(Geometry(), 0, grids);
    const ColumnRange got = cells.Columns(k.r);
    const CellDomain::Row row = cells.row(k.r);
    if (k.first > k.last) {
      EXPECT_LT(got.last, got.first) << k.name;
      EXPECT_LT(row.last, row.first) << k.name;
      continue;
    }
    EXPECT_EQ(got.first, k.first) << k.name;
    EXPECT_EQ(got.last, k.last) << k.name;
    EXPECT_EQ(row.first, k.first) << k.name;
    EXPECT_EQ(row.last, k.last) << k.name;
  }
}

TEST(CellDomain, ColumnsOutsideTheOwnerGridCountAsRowsItLacks) {
  Matrix2 narrow = Grid({{1, 1}, {1, 1}, {1, 1}, {1, 1}});
  CellGrids grids;
  grids.owners = &narrow;
  CellRules rules;
  EXPECT_TRUE(CellDomain(Geometry(), 1, grids, rules).Owned(2, 2));
  EXPECT_FALSE(CellDomain(Geometry(), 1, grids, rules).Owned(2, 3));
  rules.own_where_owner_grid_lacks_row = true;
  EXPECT_TRUE(CellDomain(Geometry(), 1, grids, rules).Owned(2, 3));
}

TEST(CellDomain, SpinUpComputesOnlyTheOwnMasterCells) {
  Fixture f;
  const CellDomain cells(Geometry(), 2, f.All());
  // Own cells of process 2: (1, 2..4) and (2, 1); masters among them: (1, 2), (2, 1).
  std::vector<std::pair<int, int>> computed;
  for (int r = 1; r <= 4; ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = 1; c <= 5; ++c)
      if (row.Computed(c)) computed.emplace_back(r, c);
  }
  EXPECT_EQ(computed, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}));
  // Outside spin-up every own cell is computed.
  CellGrids grids = f.All();
  grids.master_units = nullptr;
  EXPECT_TRUE(CellDomain(Geometry(), 2, grids).row(1).Computed(3));
  EXPECT_FALSE(cells.row(1).Computed(3));
}

TEST(CellDomain, RulesCanBeChangedOnTheSameGrids) {
  Fixture f;
  const CellDomain cells(Geometry(), 0, {&f.zone});
  CellRules above;
  above.zone = CellRules::Zone::kAboveNoData;
  EXPECT_TRUE(cells.InZone(3, 2));
  EXPECT_FALSE(cells.WithRules(above).InZone(3, 2));
  EXPECT_EQ(cells.WithRules(above).grids().zone, &f.zone);
}

TEST(CellDomain, OwnRowsAndCellsFollowTheGeometry) {
  Fixture f;
  const CellDomain cells(Geometry(2, 3), 1, f.All());
  std::vector<std::pair<int, int>> own;
  ForEachOwnCell(cells, [&](int r, int c) { own.emplace_back(r, c); });
  EXPECT_EQ(own, (std::vector<std::pair<int, int>>{{2, 2}, {2, 4}, {2, 5}, {3, 3}}));

  const int threads = omp_get_max_threads();
  omp_set_num_threads(3);
  std::vector<std::atomic<int>> visits(5);
  ForEachOwnRow(cells, [&](int r) { ++visits[static_cast<std::size_t>(r)]; });
  omp_set_num_threads(threads);
  EXPECT_EQ(visits[1], 0);
  EXPECT_EQ(visits[2], 1);
  EXPECT_EQ(visits[3], 1);
  EXPECT_EQ(visits[4], 0);
}

// Spin-up: the own cells of process 1 (row 2, columns 2, 4 and 5; row 3,
// column 3) take the values of the master cell of their unit, which the
// master grid marks at (2, 5) for unit 7 and (3, 3) for unit 8; a unit
// without a master cell among the own cells ends the run, naming the cell.
TEST(CellDomain, CopyFromMasterCellsGivesEveryCellOfAUnitItsMastersValue) {
  Fixture f;
  const CellDomain cells(Geometry(), 1, f.All());
  Matrix2 units = Grid({{X, X, X, X, X}, {X, 7, X, 8, 7}, {X, X, 8, X, X}, {X, X, X, X, X}});
  Matrix2 a = Grid({{0, 0, 0, 0, 0}, {0, -1, 0, -1, 1.5}, {0, 0, 2.5, 0, 0}, {0, 0, 0, 0, 0}});
  Matrix2 b = Grid({{0, 0, 0, 0, 0}, {0, -1, 0, -1, 1.5}, {0, 0, 2.5, 0, 0}, {0, 0, 0, 0, 0}});
  std::vector<Matrix2*> grids{&a, &b};
  std::ostringstream console;
  DiagStream diag(console);
  CopyFromMasterCells(diag, "model", cells, units, f.master, kCodeHruGridMissing, grids);
  for (const Matrix2* g : grids) {
    EXPECT_EQ((*g)[2][2], 1.5);
    EXPECT_EQ((*g)[2][4], 2.5);
    EXPECT_EQ((*g)[2][5], 1.5);
    EXPECT_EQ((*g)[3][3], 2.5);
    EXPECT_EQ((*g)[1][2], 0.0);  // a cell of another process
  }
  units[2][4] = 9.0;
  EXPECT_EQ(test::FatalCode([&] {
              CopyFromMasterCells(diag, "model", cells, units, f.master, kCodeHruGridMissing,
                                  grids);
            }),
            kCodeHruGridMissing);
  EXPECT_NE(
      console.str().find("model: cell (row 2, column 4) belongs to the hydrologic response unit 9"),
      std::string::npos)
      << console.str();
}

}  // namespace
}  // namespace torva
