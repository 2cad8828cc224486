// The glacier operations of the snow model: the list it holds on process 0,
// built, recounted and balanced on the glacier grids handed to it, and
// released with the model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error_codes.h"
#include "snow/glacier.h"
#include "snow/glacier_grids.h"
#include "snow/snowmod_fixture.h"
#include "snow/snowmod_glaciers.h"
#include "support/test_support.h"

namespace torva {
namespace {

using snow::GlacierGridSet;
using test::FatalCode;
using test::X;

class SnowGlacierTest : public test::SnowFixture {
 protected:
  // The 4 x 3 grid of InitSmall: subbasin 1 on the left, 2 on the right.
  void SetUp() override {
    InitSmall();
    GlacierGridSet::Set(grids_.zones, {{1, 1, X}, {1, 2, 2}, {X, 2, 2}, {1, 1, 2}});
    GlacierGridSet::Set(grids_.elevation, {{500, 520, X}, {510, 500, 480}, {X, 470, 500}});
    grids_.fraction.Fill(0.0);
    GlacierGridSet::Set(grids_.codes, {{7, 7, -9999}, {7, 3, 3}, {-9999, 3, -9999}});
    GlacierGridSet::Set(grids_.fraction, {{1, 0.5, 0}, {0.5, 1, 1}, {0, 1, 0}});
    for (int c = 1; c <= 3; ++c) {
      for (int r = 1; r <= 2; ++r) {
        grids_.old_mass_balance[r][c] = 100.0;
        grids_.mass_balance[r][c] = grids_.codes[r][c] == 7 ? 1100.0 : 100.0;
      }
    }
    test::SnowSection s;
    s.dir = dir();
    model_ = Build(s);
  }
  snow::GlacierSettings Settings(int method) const {
    snow::GlacierSettings settings = snow::Dynamic();
    settings.method = snow::GlacierMethodOf(method).value();
    settings.cell_size = 30.0;  // the model's own cell size counts
    return settings;
  }

  GlacierGridSet grids_{4, 3};
};

TEST_F(SnowGlacierTest, WithoutGlacierGridsTheOperationsDoNothing) {
  model_->BuildGlacierList();
  model_->SetUpGlaciers();
  model_->CountGlacierCells(-1, true);
  model_->CollectEdgeCells(-1);
  model_->CollectGrowthCells(7);
  model_->RunGlacierBalance();
  model_->GlacierBalance();
  EXPECT_TRUE(model_->glacier_list().empty());
  EXPECT_EQ(Screen().find("Glacierbalance"), std::string::npos);
}

TEST_F(SnowGlacierTest, ListBuiltAndBalancedOnTheGridsHandedOver) {
  model_->AttachGlaciers(grids_.View(), Settings(11));
  model_->BuildGlacierList();
  const snow::GlacierList& list = model_->glacier_list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, 7);
  EXPECT_EQ(list[1].code, 3);
  EXPECT_EQ(list[0].cell_size, 100.0);
  EXPECT_NEAR(list[0].area, 0.02, 1e-15);
  EXPECT_NEAR(list[1].area, 0.03, 1e-15);

  model_->SetUpGlaciers();
  // Both start below the smallest area: their previous state is the floor.
  const double floor_volume = 28.5 * std::pow(snow::kMinGlacierArea, 1.36);
  EXPECT_NEAR(list[0].previous_volume, floor_volume, 1e-12);
  EXPECT_EQ(list[0].banded_cells, 2u);  // the full cell is no edge

  // 1000 mm of water over 2 glacierized cells of 0.01 km2, as ice.
  model_->RunGlacierBalance();
  EXPECT_NE(Screen().find("Glacierbalance"), std::string::npos);
  EXPECT_NEAR(list[0].previous_volume, floor_volume + 2.0 * (1000.0 / 0.85) / 1000.0 * 0.01, 1e-12);
  EXPECT_NEAR(list[1].previous_volume, floor_volume, 1e-12);

  model_->DeleteModule();
  EXPECT_TRUE(model_->glacier_list().empty());
}

TEST_F(SnowGlacierTest, StaticGlaciersHaveNoListAndNoBalance) {
  model_->AttachGlaciers(grids_.View(), Settings(2));
  model_->BuildGlacierList();
  model_->RunGlacierBalance();
  EXPECT_TRUE(model_->glacier_list().empty());
  EXPECT_EQ(Screen().find("Glacierbalance"), std::string::npos);
  EXPECT_EQ(grids_.fraction[1][2], 0.5);
}

TEST_F(SnowGlacierTest, AGlacierInTwoSubbasinsEndsTheBuildWith84) {
  grids_.codes[2][2] = 7;
  model_->AttachGlaciers(grids_.View(), Settings(12));
  EXPECT_EQ(FatalCode([&] { model_->BuildGlacierList(); }), kCodeGlacierSubbasins);
  EXPECT_NE(Screen().find("glacier 7 is located in more than one subbasin"), std::string::npos);
}

}  // namespace
}  // namespace torva
