// The grids the set-up derives, as the steps make them from loaded grids:
// cell sizes and coordinates, slope and aspect next to a loaded slope, and
// the regression regions with their weights.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "control/domain.h"
#include "core/fatal.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::ExpectGrid;
using test::FatalCode;
using test::GridRows;
using test::SmallRun;
using test::TestSetUp;
using test::WriteFile;

constexpr double N = -9999.0;

GridRows Constant(double v) { return {{v, v, v}, {v, v, v}, {v, v, v}, {v, v, v}}; }

// Checks the domain cells of the small zone grid against `inside` and the
// two cells outside it against nodata.
void ExpectDomain(const Matrix2& grid, double inside, const std::string& what) {
  const GridRows& zones = test::kSmallZones;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      EXPECT_NEAR(grid[r][c], zones[r - 1][c - 1] == N ? N : inside, 1e-9)
          << what << " " << r << " " << c;
}

TEST(DerivedGrids, CellSizesFromTheLoadedGrids) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> loaded;  // identifier, constant value
    double x, y, area;
    int code;
  };
  const std::vector<Case> cases = {
      {"none", {}, 100, 100, 1, -1},
      // One cell size alone: the other is the header cell size.
      {"x only", {{"CellSizeX", 50}}, 50, 100, 0.5, -1},
      {"y only", {{"CellSizeY", 40}}, 100, 40, 0.4, -1},
      {"area 4", {{"RelCellArea", 4}}, 200, 200, 4, -1},
      {"x with area", {{"CellSizeX", 50}, {"RelCellArea", 2}}, 50, 400, 2, -1},
      {"agreeing",
       {{"CellSizeX", 50}, {"CellSizeY", 200}, {"RelCellArea", 1.000009}},
       50,
       200,
       1.000009,
       -1},
      {"disagreeing",
       {{"CellSizeX", 50}, {"CellSizeY", 200}, {"RelCellArea", 1.00002}},
       0,
       0,
       0,
       kCodeCellSize},
      {"zero x", {{"CellSizeX", 0}}, 0, 0, 0, kCodeCellSize},
  };
  for (const Case& c : cases) {
    std::string lines = std::to_string(c.loaded.size()) + "\n";
    for (const auto& [id, value] : c.loaded) lines += id + ".asc " + id + " 0\n";
    SmallRun run(lines);
    for (const auto& [id, value] : c.loaded)
      WriteFile(run.file(id + ".asc"), AsciiGrid(Constant(value)));
    const int code = FatalCode([&] { run.setup->RunAll(); });
    ASSERT_EQ(code, c.code) << c.name << run.fx.screen.str();
    if (code != -1) continue;
    const TestSetUp& s = *run.setup;
    ExpectDomain(*s.Grid("CellSizeX"), c.x, std::string(c.name) + " x");
    ExpectDomain(*s.Grid("CellSizeY"), c.y, std::string(c.name) + " y");
    ExpectDomain(*s.Grid("RelCellArea"), c.area, std::string(c.name) + " area");
    EXPECT_EQ(s.cell_weights(), s.Grid("RelCellArea")) << c.name;
    const bool one_alone = c.loaded.size() == 1 && c.loaded[0].first != "RelCellArea";
    EXPECT_EQ(run.fx.screen.str().find("the cell size 100 of the zone grid") != std::string::npos,
              one_alone)
        << c.name << run.fx.screen.str();
    // Only the grids the set-up made are written.
    for (const char* id : {"CellSizeX", "CellSizeY", "RelCellArea"}) {
      bool loaded = false;
      for (const auto& l : c.loaded) loaded = loaded || l.first == id;
      const std::string suffix = id == std::string("CellSizeX")   ? "csx"
                                 : id == std::string("CellSizeY") ? "csy"
                                                                  : "rca";
      EXPECT_EQ(std::filesystem::exists(run.file("zones.intern." + suffix)), !loaded)
          << c.name << " " << id;
    }
  }
}

// With a relative cell area of 4 every domain cell is 200 m wide: x sums the
// widths from the western edge, y the heights from the southern edge; cells
// outside the domain count with the header cell size of 100 m.
TEST(DerivedGrids, CoordinatesSumTheCellSizes) {
  SmallRun run("1\nrca.asc RelCellArea 0\n");
  WriteFile(run.file("rca.asc"), AsciiGrid(Constant(4)));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  const Matrix2& x = *run.setup->Grid("CoordX");
  const Matrix2& y = *run.setup->Grid("CoordY");
  ExpectGrid(x, {{1000, 1200, N}, {1000, 1200, 1400}, {N, 1100, 1300}, {1000, 1200, 1400}},
             "CoordX");
  ExpectGrid(y, {{2300, 2600, N}, {2200, 2400, 2400}, {N, 2200, 2200}, {2000, 2000, 2000}},
             "CoordY");
}

// The small elevation grid rises by 10 m per cell to the east and to the
// north: it falls to the south-west (225 degrees) at atan(sqrt(0.1^2 +
// 0.1^2)) = 8.0494 degrees, in the inner cells and, by the fill passes, in
// every other cell.
TEST(DerivedGrids, SlopeAndAspectNextToALoadedSlope) {
  const double slope = std::atan(std::sqrt(0.02)) * 180.0 / M_PI;
  for (bool slope_loaded : {false, true}) {
    SmallRun run(slope_loaded ? "1\nvalues.asc slope_angle 0\n" : "0\n");
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
    const Matrix2& aspect = *run.setup->Grid("slope_aspect");
    const Matrix2& angle = *run.setup->Grid("slope_angle");
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) {
        EXPECT_NEAR(aspect[r][c], 225.0, 1e-9) << r << " " << c;
        const double expected = slope_loaded ? test::kSmallValues[r - 1][c - 1] : slope;
        EXPECT_NEAR(angle[r][c], expected, 1e-9) << slope_loaded << " " << r << " " << c;
      }
    EXPECT_TRUE(std::filesystem::exists(run.file("elevation.intern.ex")));
    EXPECT_EQ(std::filesystem::exists(run.file("elevation.intern.sl")), !slope_loaded);
  }
}

// Two regions and a transition distance of 10 cells: a cell 1 cell (by the
// whole part of its distance) from the other region keeps 0.55 of its own,
// a cell 2 cells away 0.6.
TEST(DerivedGrids, RegionWeightsOfTwoRegions) {
  SmallRun run("1\nregions.asc regression_regions 0\n", "[region_transition_distance]\n1000\n");
  WriteFile(run.file("regions.asc"), AsciiGrid({{1, 1, N}, {1, 2, 2}, {N, 2, 2}, {2, 2, 2}}));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  const TestSetUp& s = *run.setup;
  EXPECT_EQ(s.regions().count, 2);
  EXPECT_EQ(s.transition_distance(), 1000.0);
  const Matrix2& w1 = *s.Grid("regression_weights1");
  const Matrix2& r2 = *s.Grid("regression_regions2");
  const Matrix2& w2 = *s.Grid("regression_weights2");
  EXPECT_EQ(s.Grid("regression_regions3"), nullptr);
  const GridRows weights = {{.55, .55, N}, {.55, .55, .55}, {N, .55, .6}, {.6, .6, .6}};
  const GridRows others = {{2, 2, N}, {2, 1, 1}, {N, 1, 1}, {1, 1, 1}};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_NEAR(w1[r][c], weights[r - 1][c - 1], 1e-9) << r << " " << c;
      EXPECT_EQ(r2[r][c], others[r - 1][c - 1]) << r << " " << c;
      if (weights[r - 1][c - 1] != N) {
        EXPECT_NEAR(w2[r][c], 1.0 - w1[r][c], 1e-9);
      }
    }
  EXPECT_TRUE(std::filesystem::exists(run.file("regions.intern.w2")));
}

}  // namespace
}  // namespace torva
