// [lake_model]: the lake cells of the soil model at the start of a run.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "soil_model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::MethodTwo;
using test::SoilModelFixture;

// Lake cells: row 1 with code 3, (2,1) with code 0; (2,2) holds -1.
void AddLakes(SoilModelFixture& fx) {
  Matrix2& lakes = fx.AddGrid(65, "lake_codes", -9999.0);
  for (int c = 1; c <= 3; ++c) lakes[1][c] = 3.0;
  lakes[2][1] = 0.0;
  lakes[2][2] = -1.0;
}

std::string LakeSection(int method, int init) {
  return "[lake_model]\n" + std::to_string(method) + " lake method\n" + std::to_string(init) +
         " initialization method\n";
}

TEST(UnsatzonLakes, MethodOneSaturatesEveryLakeCell) {
  SoilModelFixture fx;
  AddLakes(fx);
  fx.Write(MethodTwo(), LakeSection(1, 1));
  const auto model = fx.Build();
  EXPECT_EQ(model->lake_method(), 1);
  const Matrix3& theta = model->own_grids().theta;
  for (auto [r, c] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{2, 1}}) {
    for (int l = 1; l <= 10; ++l) EXPECT_EQ(theta[r][c][l], 0.4) << r << c << l;
    EXPECT_EQ(fx.Grid("groundwater_level")[r][c], 1.0);
    EXPECT_EQ(fx.Grid("groundwater_distance")[r][c], 0.0);
  }
  // Code -1 and cells without a lake keep their unsaturated top layer.
  EXPECT_LT(theta[2][2][1], 0.4);
  EXPECT_LT(theta[3][3][1], 0.4);
  EXPECT_EQ(fx.elevation[1][1], 1000.0);
}

TEST(UnsatzonLakes, MethodTwoLowersTheTerrainOfEveryLakeCell) {
  SoilModelFixture fx;
  AddLakes(fx);
  fx.Grid("slope_angle").Fill(10.0);
  fx.Write(MethodTwo(), LakeSection(1, 2));
  const auto model = fx.Build();
  // 0.05 m of ponding capacity, 50 mm once converted.
  EXPECT_NEAR(fx.elevation[1][2], 1000.0 - 0.05, 1e-9);
  EXPECT_NEAR(fx.elevation[2][1], 1000.0 - 0.05, 1e-9);
  EXPECT_EQ(fx.elevation[2][2], 1000.0);
  EXPECT_EQ(fx.Grid("slope_angle")[1][2], 0.0);
  EXPECT_EQ(fx.Grid("slope_angle")[2][2], 10.0);
  EXPECT_EQ(model->own_grids().theta[1][2][1], 0.4);
}

// A start from a groundwater-distance grid: a lake cell with little ponding
// water keeps its column, but its terrain is lowered like every lake cell.
TEST(UnsatzonLakes, MethodTwoLowersTheTerrainAlsoOfAColumnItKeeps) {
  SoilModelFixture fx;
  AddLakes(fx);
  test::UnsatzonBodyOptions o = MethodTwo();
  o.readgrid = 2;
  fx.Write(o, LakeSection(1, 2));
  const std::string header =
      "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
  // Every process reads the files of its own directory.
  test::WriteFile(fx.dir.file("gwstand"), header +
                                              "-0.3 -0.3 -0.3\n-0.3 -0.3 -0.3\n"
                                              "-0.3 -0.3 -0.3\n-0.3 -0.3 -0.3\n");
  // Ponding water: 0.2 at (1,1), 0.5 at (1,2).
  test::WriteFile(fx.dir.file("pond"), header + "0.2 0.5 0\n0 0 0\n0 0 0\n0 0 0\n");
  const auto model = fx.Build();
  const Matrix3& theta = model->own_grids().theta;
  EXPECT_LT(theta[1][1][1], 0.4);
  EXPECT_NE(fx.Grid("groundwater_level")[1][1], 1.0);
  EXPECT_EQ(theta[1][2][1], 0.4);
  EXPECT_EQ(fx.Grid("groundwater_level")[1][2], 1.0);
  for (int c = 1; c <= 3; ++c) EXPECT_NEAR(fx.elevation[1][c], 1000.0 - 0.05, 1e-9) << c;
  EXPECT_EQ(fx.elevation[2][2], 1000.0);
}

// A run that reads the soil state (read control parameter 3) goes on from
// the columns the state holds, also under a lake's water: saturating them
// again would add water that never moved.
TEST(UnsatzonLakes, AReadStateKeepsTheColumnsUnderTheLake) {
  SoilModelFixture fresh;
  fresh.Write(MethodTwo(), "");
  const auto state = fresh.Build();
  const UnsatzonOwnGrids& o = state->own_grids();
  // 5 mm of water on every cell: above the limit of a lake cell in a read
  // state.
  const GridGeometry& g = fresh.settings.geometry;
  Matrix2& pond = fresh.Grid("ponding_storage");
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (pond.HasRow(r) && pond[r][c] != g.nodata) pond[r][c] = 5.0;

  SoilModelFixture fx;
  AddLakes(fx);
  test::UnsatzonBodyOptions stored = MethodTwo();
  stored.readgrid = 3;
  fx.Write(stored, LakeSection(1, 1));
  test::WriteSoilState(fx, o, false);
  const auto model = fx.Build();
  EXPECT_EQ(model->lake_method(), 1);
  const Matrix3& theta = model->own_grids().theta;
  for (auto [r, c] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{2, 1}}) {
    if (!theta.HasRow(r)) continue;
    for (int l = 1; l <= 10; ++l) EXPECT_EQ(theta[r][c][l], o.theta[r][c][l]) << r << c << l;
    EXPECT_LT(theta[r][c][1], 0.4);
    EXPECT_EQ(fx.Grid("groundwater_level")[r][c], o.groundwater_level[r][c]);
    EXPECT_EQ(fx.Grid("groundwater_distance")[r][c], o.groundwater_distance[r][c]);
  }
}

TEST(UnsatzonLakes, Code215WithoutPondingAndForAnotherInitialisationMethod) {
  {
    SoilModelFixture fx;
    AddLakes(fx);
    test::UnsatzonBodyOptions o = MethodTwo();
    o.pond = 0;
    fx.Write(o, LakeSection(1, 1));
    EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeLakeInit);
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(fx.screen.str(), "pond_use must be set in"));
    }
  }
  {
    SoilModelFixture fx;
    AddLakes(fx);
    fx.Write(MethodTwo(), LakeSection(1, 3));
    EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeLakeInit);
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(fx.screen.str(), "Allowed values are 1"));
    }
  }
}

TEST(UnsatzonLakes, OffWithoutLakeGridAndInASpinUp) {
  {
    SoilModelFixture fx;
    fx.Write(MethodTwo(), LakeSection(1, 1));
    const auto model = fx.Build();
    EXPECT_EQ(model->lake_method(), 0);
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(fx.screen.str(), "no LAKE-grid was found in"));
    }
  }
  {
    SoilModelFixture fx;
    AddLakes(fx);
    fx.settings.spin_up = 1;
    fx.Write(MethodTwo(), LakeSection(1, 1));
    const auto model = fx.Build();
    EXPECT_EQ(model->lake_method(), 0);
    EXPECT_LT(model->own_grids().theta[1][1][1], 0.4);
  }
}

}  // namespace
}  // namespace torva
