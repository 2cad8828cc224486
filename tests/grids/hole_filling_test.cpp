#include "grids/hole_filling.h"

#include <gtest/gtest.h>

#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ExpectFatal;
using test::Geometry;
using test::MakeGrid;
using test::Rows;

constexpr double nd = -9999;

// A 9 x 9 grid of no-data with the given valid cells; the hole is (5, 5).
Matrix2 Holes(const std::vector<std::tuple<int, int, double>>& valid) {
  Matrix2 m(1, 9, 9, 0);
  m.Fill(nd);
  for (auto [r, c, v] : valid) m[r][c] = v;
  return m;
}

TEST(FindNeighbourValue, SearchOrder) {
  const GridGeometry g = Geometry(9, 9, 0, 0, 1);
  const struct {
    const char* name;
    std::vector<std::tuple<int, int, double>> valid;
    bool found;
    double expected;
  } cases[] = {
      // Distance 1 visits (4, 5), then (5, 4..6), then (6, 3..7).
      {"left before below", {{6, 5, 1}, {5, 4, 2}}, true, 2},
      {"above first", {{5, 4, 2}, {4, 5, 3}}, true, 3},
      {"row i-1 covers only column j", {{4, 6, 4}, {6, 3, 5}}, true, 5},
      {"wedge reaches two columns left below", {{6, 3, 7}}, true, 7},
      // (i-2, j-1) is covered at distance 3 (row i-2 is then the second row);
      // (i+2, j+2) at distance 2, so it wins.
      {"i-2, j-1 found late", {{3, 4, 8}, {7, 7, 9}}, true, 9},
      {"i-2, j-1 alone", {{3, 4, 8}}, true, 8},
      {"none", {}, false, 0},
  };
  for (const auto& c : cases) {
    const Matrix2 grid = Holes(c.valid);
    double value = 0;
    EXPECT_EQ(FindNeighbourValue(g, grid, 5, 5, value), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(value, c.expected) << c.name;
    }
  }
}

TEST(FindNeighbourValue, DistanceTen) {
  // 23 x 1: the hole in column 1; column 11 is at distance 10 in the middle
  // row of the window (t = 10), column 12 beyond it.
  const GridGeometry g = Geometry(23, 1, 0, 0, 1);
  for (const auto& [col, found] : {std::pair{11, true}, std::pair{12, false}}) {
    Matrix2 grid(1, 1, 23, 0);
    grid.Fill(nd);
    grid[1][col] = 3;
    double value = 0;
    EXPECT_EQ(FindNeighbourValue(g, grid, 1, 1, value), found) << col;
  }
}

struct FillRun : test::ConsoleRun {
  FillRun() : ConsoleRun(0) {}
  Matrix2 grid;
  std::string log;
};

FillRun Fill(const std::vector<std::vector<double>>& rows,
             const std::vector<std::vector<double>>& zone, double file_nodata, HoleFill fill,
             bool report) {
  test::TempDir dir;
  const GridGeometry g =
      Geometry(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 0, 0, 1);
  FillRun run;
  run.grid = MakeGrid(rows);
  const Matrix2 zone_grid = MakeGrid(zone);
  HoleFillOptions o;
  o.fill = fill;
  o.default_value = 42;
  o.report = report;
  o.log_file = dir.file("modell_0.log");
  run.Capture([&](DiagStream& diag) {
    FillNoDataHoles(diag, g, "g.asc", run.grid, file_nodata, zone_grid, o);
  });
  run.log = test::ReadFile(o.log_file);
  return run;
}

TEST(FillNoDataHoles, NeighbourValueWinsAndIsReported) {
  // Zone: column 3 of row 1 lies outside the domain.
  const FillRun run =
      Fill({{5, -9999, 8}, {6, 7, -9999}}, {{1, 1, nd}, {1, 1, 1}}, nd, HoleFill::kNeighbour, true);
  EXPECT_EQ(run.code, 0);
  // Hole (1, 2): (1, 1..3) at distance 1 holds 5 first. Hole (2, 3): row 1
  // column 3 is outside the domain but still a source: 8.
  EXPECT_EQ(Rows(run.grid, 2, 3), (std::vector<std::vector<double>>{{5, 5, nd}, {6, 7, 8}}));
  EXPECT_NE(run.screen.find("y: 1 x: 2 in g.asc: -9999 replaced by 5\n"), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("In g.asc: 2 nodata values replaced!\n"), std::string::npos);
  EXPECT_EQ(run.log,
            "y: 1 x: 2  in g.asc -9999.000000 replaced by 5.000000!\n"
            "y: 2 x: 3  in g.asc -9999.000000 replaced by 8.000000!\n"
            "in g.asc: 2 nodata values replaced!\n\n");
}

TEST(FillNoDataHoles, Cases) {
  const struct {
    const char* name;
    std::vector<std::vector<double>> rows, zone;
    double file_nodata;
    HoleFill fill;
    bool report;
    std::vector<std::vector<double>> expected;
    std::string log;
    // clang-format off
  } cases[] = {
      // Without the report flag the found value still wins over the default.
      {"neighbour, quiet", {{5, nd}}, {{1, 1}}, nd, HoleFill::kNeighbour, false, {{5, 5}},
       "in g.asc: 1 nodata values replaced!\n\n"},
      {"default", {{5, nd}, {nd, 7}}, {{1, 1}, {1, 1}}, nd, HoleFill::kDefault, true,
       {{5, 42}, {42, 7}}, "in g.asc: 2 nodata values replaced!\n\n"},
      // The file's own no-data value becomes the model's; outside the domain
      // every cell then becomes no-data.
      {"file no-data", {{-99999, 3}, {4, 9}}, {{1, 1}, {1, nd}}, -99999, HoleFill::kDefault, false,
       {{42, 3}, {4, nd}}, "in g.asc: 1 nodata values replaced!\n\n"},
      {"no hole keeps outside values", {{1, 3}, {4, 9}}, {{1, 1}, {1, nd}}, nd,
       HoleFill::kNeighbour, true, {{1, 3}, {4, 9}}, ""},
      {"no data nearby, quiet", {{nd, nd}}, {{1, 1}}, nd, HoleFill::kNeighbour, false, {{42, 42}},
       "in g.asc: 2 nodata values replaced!\n\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FillRun run = Fill(c.rows, c.zone, c.file_nodata, c.fill, c.report);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Rows(run.grid, static_cast<int>(c.rows.size()), static_cast<int>(c.rows[0].size())),
              c.expected);
    EXPECT_EQ(run.log, c.log);
  }
}

TEST(FillNoDataHoles, TooBigHoleWithReportIsFatal) {
  // 12 x 12 of no-data: the first hole (1, 1) has nothing within distance 10.
  std::vector<std::vector<double>> empty(12, std::vector<double>(12, nd));
  const FillRun big = Fill(empty, std::vector<std::vector<double>>(12, std::vector<double>(12, 1)),
                           nd, HoleFill::kNeighbour, true);
  EXPECT_EQ(big.code, kCodeHoleTooBig);
  EXPECT_NE(big.screen.find("In g.asc is a too big hole at x/y = 1/1!\n"), std::string::npos)
      << big.screen;
  EXPECT_EQ(big.log, "In g.asc is a too big hole at x/y = 1/1\n!\n");
}

TEST(FillNoDataHoles, LogFileMustOpen) {
  const GridGeometry g = Geometry(1, 1, 0, 0, 1);
  HoleFillOptions o;
  o.fill = HoleFill::kDefault;
  o.log_file = "/nonexistent/modell_0.log";
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix2 grid = MakeGrid({{1}});
        FillNoDataHoles(d, g, "g.asc", grid, nd, grid, o);
      },
      kCodeLogFileOpen, "error opening log file /nonexistent/modell_0.log");
}

}  // namespace
}  // namespace torva
