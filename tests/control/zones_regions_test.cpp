#include "control/zones_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

constexpr double N = -9999.0;

TEST(RankRegions, RanksCodesAndAveragesTheirCells) {
  const GridGeometry g = test::TestGeometry(3, 4, 1.0);
  Matrix2 zone = Grid({{1, 1, 1, N}, {1, 1, 1, 1}, {1, 1, 1, 1}});
  // The 0 outside the domain is not looked at; 2.4 is code 2.
  Matrix2 region = Grid({{7, 7, 2, 0}, {7, 2, 2, 2}, {7, 7, 2, 2.4}});
  std::ostringstream screen;
  DiagStream diag(screen);
  const RegionData d = RankRegions(g, zone, region, "regions.asc", "defaults", diag);
  EXPECT_EQ(screen.str(), "ranking regions from regions.asc for defaults\n");
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(d.max_code, 7);
  EXPECT_EQ(d.code_map, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 2}));
  ASSERT_EQ(d.regions.size(), 3u);
  EXPECT_EQ(d.regions[0].cells, 0.0);
  EXPECT_EQ(d.regions[0].mean_row, 0.0);
  // Code 2: rows 1+2+2+2+3+3, columns 3+2+3+4+3+4 over 6 cells.
  EXPECT_EQ(d.regions[1].cells, 6.0);
  EXPECT_DOUBLE_EQ(d.regions[1].mean_row, 13.0 / 6);
  EXPECT_DOUBLE_EQ(d.regions[1].mean_column, 19.0 / 6);
  EXPECT_EQ(d.regions[1].row, 2);
  EXPECT_EQ(d.regions[1].column, 3);
  // Code 7: rows 1+1+2+3+3, columns 1+2+1+1+2 over 5 cells.
  EXPECT_EQ(d.regions[2].cells, 5.0);
  EXPECT_DOUBLE_EQ(d.regions[2].mean_row, 2.0);
  EXPECT_DOUBLE_EQ(d.regions[2].mean_column, 1.4);
  EXPECT_EQ(d.regions[2].row, 2);
  EXPECT_EQ(d.regions[2].column, 1);
}

TEST(RankRegions, RefusesBadCodesAndTooManyRegions) {
  struct Case {
    const char* what;
    int ncols;
    double last;  // value of the last cell; the others hold 1, 2, 3, ...
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"nodata in the domain", 3, N, 3,
       "invalid region code in r.asc!\n (codes has to be between 1 and 32767)!\n"},
      {"code 0", 3, 0, 3,
       "invalid region code in r.asc!\n (codes has to be between 1 and 32767)!\n"},
      {"code 32768", 3, 32768, 3,
       "invalid region code in r.asc!\n (codes has to be between 1 and 32767)!\n"},
      {"30 regions", 30, 30, -1, ""},
      {"31 regions", 31, 31, 4, "too much zones in r.asc, (max. 30)!\n"},
  };
  for (const Case& c : cases) {
    const GridGeometry g = test::TestGeometry(1, c.ncols, 1.0);
    Matrix2 zone = test::EmptyGrid(g);
    Matrix2 region = test::EmptyGrid(g);
    for (int k = 1; k <= c.ncols; ++k) {
      zone[1][k] = 1;
      region[1][k] = k;
    }
    region[1][c.ncols] = c.last;
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] { RankRegions(g, zone, region, "r.asc", "defaults", diag); }), c.code)
        << c.what;
    EXPECT_NE(screen.str().find(c.message), std::string::npos) << c.what << ": " << screen.str();
  }
}

TEST(RegionGrid, SingleRegionAndTransitionDistance) {
  const GridGeometry g = test::TestGeometry(2, 2, 1.0);
  Matrix2 zone = Grid({{3, N}, {0, 5}});
  Matrix2 region = test::EmptyGrid(g);
  FillSingleRegionGrid(g, {1, 2}, zone, region);
  EXPECT_EQ(region[1][1], 1.0);
  EXPECT_EQ(region[1][2], N);
  EXPECT_EQ(region[2][1], 1.0);
  EXPECT_EQ(region[2][2], 1.0);

  EXPECT_EQ(UsableTransitionDistance(0.0), 0.01);
  EXPECT_EQ(UsableTransitionDistance(-5.0), 0.01);
  EXPECT_EQ(UsableTransitionDistance(250.0), 250.0);
}

std::vector<ColumnRange> Columns(const Matrix2& zone, const GridGeometry& g) {
  std::ostringstream screen;
  DiagStream diag(screen);
  return RankZones(g, zone, nullptr, "z", "t", diag).columns;
}

TEST(GenerateRegionWeights, OneRegionWeighsOne) {
  const GridGeometry g = test::TestGeometry(2, 3, 1.0);
  Matrix2 zone = Grid({{N, 1, 1}, {1, N, 1}});
  Matrix2 region = Grid({{1, 1, 1}, {1, 1, 1}});
  Matrix2 w1 = test::EmptyGrid(g);
  RegionWeightGrids out{&w1};
  std::ostringstream screen;
  DiagStream diag(screen);
  GenerateRegionWeights(g, zone, region, Columns(zone, g), 1, 5.0, out, diag);
  EXPECT_EQ(screen.str(), "generating region weight grids\n..\n");
  const Rows expected{{N, 1, 1}, {1, N, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(w1[r][c], expected[r - 1][c - 1]) << r << ", " << c;
      EXPECT_EQ(region[r][c], expected[r - 1][c - 1]) << r << ", " << c;
    }
}

// Codes 4 (columns 1 to 12) and 7 (columns 13 to 25), cell size 10 and a
// transition distance of 100, that is 10 cells. A cell d cells from the
// other region (d <= 10) weighs its own region 0.5 + d / 20; farther on it
// weighs it 1 and knows no second region.
TEST(GenerateRegionWeights, TwoRegionsBlendLinearlyOverTheDistance) {
  const GridGeometry g = test::TestGeometry(3, 25, 10.0);
  Matrix2 zone = test::EmptyGrid(g);
  Matrix2 region = test::EmptyGrid(g);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 25; ++c) {
      zone[r][c] = 1;
      region[r][c] = c <= 12 ? 4 : 7;
    }
  zone[1][25] = N;
  Matrix2 w1 = test::EmptyGrid(g), r2 = test::EmptyGrid(g), w2 = test::EmptyGrid(g);
  RegionWeightGrids out{&w1, &r2, &w2};
  std::ostringstream screen;
  DiagStream diag(screen);
  GenerateRegionWeights(g, zone, region, Columns(zone, g), 2, 100.0, out, diag);

  EXPECT_EQ(w1[1][25], N);
  EXPECT_EQ(r2[1][25], N);
  EXPECT_EQ(w2[1][25], N);
  EXPECT_EQ(region[1][25], N);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 25; ++c) {
      if (r == 1 && c == 25) continue;
      const int d = c <= 12 ? 13 - c : c - 12;
      const double own = d <= 10 ? 0.5 + d / 20.0 : 1.0;
      const double other = d <= 10 ? (c <= 12 ? 7 : 4) : 0;
      EXPECT_NEAR(w1[r][c], own, 1e-12) << r << ", " << c;
      EXPECT_NEAR(w2[r][c], 1.0 - own, 1e-12) << r << ", " << c;
      EXPECT_NEAR(w1[r][c] + w2[r][c], 1.0, 1e-12) << r << ", " << c;
      EXPECT_EQ(r2[r][c], other) << r << ", " << c;
    }
  }
  // The cells next to the border.
  EXPECT_NEAR(w1[2][12], 0.55, 1e-12);
  EXPECT_NEAR(w2[2][12], 0.45, 1e-12);
  EXPECT_NEAR(w1[2][2], 1.0, 1e-12);
}

// The blend of three regions, worked out by hand for one row of regions
// 1 1 2 3 3 with a transition distance of 2 cells.
TEST(GenerateRegionWeights, ThreeRegionsBlendTheTwoNearest) {
  const GridGeometry g = test::TestGeometry(1, 5, 1.0);
  Matrix2 zone = Grid({{1, 1, 1, 1, 1}});
  Matrix2 region = Grid({{1, 1, 2, 3, 3}});
  Matrix2 w1 = test::EmptyGrid(g), r2 = test::EmptyGrid(g), w2 = test::EmptyGrid(g),
          r3 = test::EmptyGrid(g), w3 = test::EmptyGrid(g);
  RegionWeightGrids out{&w1, &r2, &w2, &r3, &w3};
  std::ostringstream screen;
  DiagStream diag(screen);
  GenerateRegionWeights(g, zone, region, Columns(zone, g), 3, 2.0, out, diag);

  const double o = 2.0;
  const double gm = (0.9 - 0.5 * std::cos(1.0 / o * 1.5707963)) / (2 * o);  // smallest term 1
  auto blend = [&](double a, double c2, double c3) {
    const double b1 = 1 / a - gm, b2 = 1 / c2 - gm, b3 = 1 / c3 - gm;
    const double s = b1 + b2 + b3;
    return std::vector<double>{b1 / s, b2 / s, b3 / s};
  };
  // (1, 1): region 2 two cells away, region 3 out of reach: x = 2/4 + 0.5 = 1.
  EXPECT_DOUBLE_EQ(w1[1][1], 1.0);
  EXPECT_EQ(r2[1][1], 2.0);
  EXPECT_DOUBLE_EQ(w2[1][1], 0.0);
  EXPECT_EQ(r3[1][1], 0.0);
  EXPECT_DOUBLE_EQ(w3[1][1], 0.0);
  // (1, 2): region 2 at 1 cell, region 3 at 2: A = 2 - 1, C2 = 1 + 2, C3 = 2 + 2.
  const auto b12 = blend(1, 3, 4);
  EXPECT_NEAR(w1[1][2], b12[0], 1e-12);
  EXPECT_NEAR(w2[1][2], b12[1], 1e-12);
  EXPECT_NEAR(w3[1][2], b12[2], 1e-12);
  EXPECT_EQ(r2[1][2], 2.0);
  EXPECT_EQ(r3[1][2], 3.0);
  // (1, 3): region 1 and region 3 both at 1 cell: A = 1, C2 = C3 = 3.
  const auto b13 = blend(1, 3, 3);
  EXPECT_NEAR(w1[1][3], b13[0], 1e-12);
  EXPECT_NEAR(w2[1][3], b13[1], 1e-12);
  EXPECT_NEAR(w3[1][3], b13[2], 1e-12);
  EXPECT_EQ(r2[1][3], 1.0);
  EXPECT_EQ(r3[1][3], 3.0);
  for (int c = 1; c <= 5; ++c) EXPECT_NEAR(w1[1][c] + w2[1][c] + w3[1][c], 1.0, 1e-12) << c;
}

// With four regions a cell keeps the two nearest other regions met in the
// scan from west to east: a further region replaces the second region, or
// the third when that one is farther. One row, transition distance 3 cells,
// the cell (1, 4) of region 1.
TEST(GenerateRegionWeights, FurtherRegionsReplaceTheFarther) {
  struct Case {
    const char* what;
    Rows regions;
    int r2, r3;
    double d2, d3;  // distances to the cells that decide the blend
  };
  const Case cases[] = {
      // 2 at 3 cells, 3 at 2, then 4 at 1 replaces the second region.
      {"second replaced", {{2, 3, 4, 1, 1, 1, 1}}, 4, 3, 1, 2},
      // 2 at 3 cells, 3 at 2, 2 again at 1; then 4 at 1 replaces the third.
      {"third replaced", {{2, 3, 2, 1, 4, 4, 1}}, 2, 4, 1, 1},
  };
  const GridGeometry g = test::TestGeometry(1, 7, 1.0);
  const double o = 3.0;
  for (const Case& c : cases) {
    Matrix2 zone = Grid({{1, 1, 1, 1, 1, 1, 1}});
    Matrix2 region = Grid(c.regions);
    Matrix2 w1 = test::EmptyGrid(g), r2 = test::EmptyGrid(g), w2 = test::EmptyGrid(g);
    Matrix2 r3 = test::EmptyGrid(g), w3 = test::EmptyGrid(g);
    RegionWeightGrids out{&w1, &r2, &w2, &r3, &w3};
    std::ostringstream screen;
    DiagStream diag(screen);
    GenerateRegionWeights(g, zone, region, Columns(zone, g), 4, 3.0, out, diag);
    const double a = o - std::min(c.d2, c.d3), c2 = c.d2 + o, c3 = c.d3 + o;
    const double gm = (0.9 - 0.5 * std::cos(std::min({a, c2, c3}) / o * 1.5707963)) / (2 * o);
    const double b1 = 1 / a - gm, b2 = 1 / c2 - gm, b3 = 1 / c3 - gm;
    EXPECT_EQ(r2[1][4], c.r2) << c.what;
    EXPECT_EQ(r3[1][4], c.r3) << c.what;
    EXPECT_NEAR(w1[1][4], b1 / (b1 + b2 + b3), 1e-12) << c.what;
    EXPECT_NEAR(w2[1][4], b2 / (b1 + b2 + b3), 1e-12) << c.what;
    EXPECT_NEAR(w3[1][4], b3 / (b1 + b2 + b3), 1e-12) << c.what;
  }
}

}  // namespace
}  // namespace torva
