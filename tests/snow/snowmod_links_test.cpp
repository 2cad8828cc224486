// The links of the snow model: input-grid selection, lakes, layered snow,
// seasonal functions, tracers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "core/calendar.h"
#include "snow/snowmod_fixture.h"
#include "support/test_support.h"
#include "tables/layered_snow_table.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::SnowSection;
using test::X;

// These tests check how a snow model ties itself to its surroundings: which grids it picks as
// input, when lakes and layered snow are switched on, and which fatal code follows when a grid or
// section is missing. Each test puts grids into the fixture's registry, builds a model from a
// control section, and then makes the link call that searches the registry by identifier. Choices
// are checked by comparing pointers, so a grid with equal values but another identity would fail.
// The layered-snow tests add their own stacks and also follow the water and temperature that
// updates write into them.
class SnowLinksTest : public test::SnowFixture {
 protected:
  void SetUp() override { InitSmall(); }
  std::unique_ptr<schneemodellklasse> BuildMethod(int method, const std::string& after = "") {
    SnowSection s;
    s.method = method;
    // An empty argument leaves the section's own default text in place; assigning it anyway would
    // wipe that default.
    if (!after.empty()) s.after = after;
    return Build(s);
  }
};

// The choice depends on the interception flag, on the grids present and on the method. The same
// call is therefore made on three models, over a registry with few grids, with many grids, and
// with the canopy temperature removed.
TEST_F(SnowLinksTest, InputGridPrecedence) {
  // Interception first without throughfall: precipitation.
  {
    auto model = BuildMethod(1);
    model->SetInterceptionBeforeSnow(true);
    EXPECT_TRUE(model->interception_before_snow());
    EXPECT_EQ(model->inputs().precipitation, fx_->grids[fx_->grids.Search("precipitation")].data);
    EXPECT_EQ(model->inputs().temperature, fx_->grids[fx_->grids.Search("temperature")].data);
    // Method 1 reads no wind.
    EXPECT_EQ(model->inputs().wind, nullptr);
    EXPECT_EQ(model->inputs().canopy_unload, nullptr);
    // The time step of 60 minutes takes the day temperature at night.
    EXPECT_EQ(model->night_temperature(), model->inputs().temperature);
  }
  // Throughfall of the first layer and the canopy grids take precedence.
  InitSmall();
  // Each grid from here on competes with or adds to the plain ones. The returned pointers are kept
  // because the checks below ask for the very same matrix.
  const Matrix2* throughfall = Put("throughfall0", 2.0);
  const Matrix2* canopy_t = Put("Snow_canopy_temperature", -1.0);
  const Matrix2* corr_t = Put("corr_temperature", 0.0);
  const Matrix2* unload = Put("Snow_canopy_unload_solid", 0.1);
  const Matrix2* wind = Put("wind_speed", 3.0);
  const Matrix2* humidity = Put("air_humidity", 80.0);
  const Matrix2* canopy_rad = Put("Snow_canopy_rad", 100.0);
  // A second radiation candidate, there only to lose: with interception first, the canopy
  // radiation must be chosen over it.
  Put("AspectCorrectedGlobalRadiation", 200.0);
  {
    auto model = BuildMethod(5);
    model->SetInterceptionBeforeSnow(true);
    EXPECT_EQ(model->inputs().precipitation, throughfall);
    EXPECT_EQ(model->inputs().temperature, canopy_t);
    EXPECT_EQ(model->inputs().canopy_unload, unload);
    EXPECT_EQ(model->inputs().wind, wind);
    EXPECT_EQ(model->inputs().humidity, humidity);
    EXPECT_EQ(model->inputs().radiation, canopy_rad);
    // A later call stores the flag only.
    model->SetInterceptionBeforeSnow(false);
    EXPECT_FALSE(model->interception_before_snow());
    EXPECT_EQ(model->inputs().precipitation, throughfall);
  }
  // Without interception first: precipitation; the corrected temperature
  // before the plain one.
  Remove("Snow_canopy_temperature");
  {
    auto model = BuildMethod(2);
    model->SetInterceptionBeforeSnow(false);
    // The throughfall grid is still registered here, so this shows that the flag, and not just the
    // grid's presence, decides between throughfall and precipitation.
    EXPECT_EQ(model->inputs().precipitation, fx_->grids[fx_->grids.Search("precipitation")].data);
    EXPECT_EQ(model->inputs().temperature, corr_t);
  }
}

TEST_F(SnowLinksTest, MissingInputGridsAreCode33) {
  // Method 2 needs wind.
  {
    auto model = BuildMethod(2);
    EXPECT_EQ(FatalCode([&] { model->SetInterceptionBeforeSnow(false); }), kCodeGridMissing);
  }
  InitSmall();
  Remove("temperature");
  {
    auto model = BuildMethod(1);
    EXPECT_EQ(FatalCode([&] { model->SetInterceptionBeforeSnow(false); }), kCodeGridMissing);
    // With the plain temperature gone no candidate is left, and the message lists the accepted
    // identifiers in their order of search, canopy first.
    EXPECT_TRUE(Has(Screen(),
                    "Snow_canopy_temperature, corr_temperature, temperature or "
                    "temperature_14"))
        << Screen();
  }
}

// The lake grid decides first: without it a missing section does no harm, with it both a ponding
// grid and the section are required. The two failures carry different codes, kCodeControlOpen for
// the ponding grid and kCodeControlFile for the section.
TEST_F(SnowLinksTest, LakeSetUp) {
  const std::string lake = "[lake_model]\n1   lakes on\n";
  // No lake grid: INFO, switch off, nothing read.
  {
    auto model = BuildMethod(1);
    model->InitLakeModel("[lake_model]");
    EXPECT_EQ(model->lake_switch(), 0);
    EXPECT_TRUE(Has(Screen(),
                    "no LAKE-grid was found in snow_model\nLake modelling is "
                    "switched off for snow_model."))
        << Screen();
  }
  // Lake grid without a ponding grid.
  InitSmall();
  const Matrix2* codes = Put("lake_codes", 1.0);
  {
    auto model = BuildMethod(1, lake);
    EXPECT_EQ(FatalCode([&] { model->InitLakeModel("[lake_model]"); }), kCodeControlOpen);
    EXPECT_TRUE(Has(Screen(), "LAKE-grid was found, but no POND-Grid.")) << Screen();
  }
  // The upper ponding grid serves when there is no other.
  const Matrix2* top = Put("ponding_storage_top", 0.0);
  {
    auto model = BuildMethod(1, lake);
    model->InitLakeModel("[lake_model]");
    EXPECT_EQ(model->lake_switch(), 1);
    EXPECT_EQ(model->lake_codes(), codes);
    EXPECT_EQ(model->ponding(), top);
  }
  // The lake section is required once a lake grid exists.
  {
    auto model = BuildMethod(1);
    EXPECT_EQ(FatalCode([&] { model->InitLakeModel("[lake_model]"); }), kCodeControlFile);
  }
  // Spin-up switches lakes off whatever the section says.
  fx_->settings.spin_up = 1;
  Put("HydrologicResponseUnits", 1.0);
  Put("MasterHydrologicResponseUnits", 1.0);
  {
    // The section and the lake and ponding grids are the ones that gave switch 1 above, so the 0
    // comes from the spin-up setting.
    auto model = BuildMethod(1, lake);
    model->InitLakeModel("[lake_model]");
    EXPECT_EQ(model->lake_switch(), 0);
  }
}

TEST_F(SnowLinksTest, SeasonalFunctions) {
  SnowSection s;  // RMFMIN 1, RMFMAX 3
  auto model = Build(s);
  struct Case {
    int day;
    int month;
    int number;
  };
  // The expected numbers are (month - 1) times the length of the date's own month, plus the day.
  // 15 February gives 1 * 28 + 15 = 43 and 10 March gives 2 * 31 + 10 = 72, so the count is not a
  // true day of the year and reaches 372 on 31 December.
  for (const Case c : {Case{1, 1, 1}, Case{15, 2, 43}, Case{10, 3, 72}, Case{31, 12, 372}}) {
    SCOPED_TRACE(c.number);
    const ModelDate date{0, c.day, c.month, 2001};
    EXPECT_EQ(calendar::SeasonalDay(date), c.number);
    // The factor swings around the mean of RMFMIN and RMFMAX, (1 + 3) / 2 = 2, with half their
    // difference, (3 - 1) / 2 = 1, as amplitude. The step 0.017214206 is 2 pi / 365, and the sine
    // passes zero at number 80.
    EXPECT_NEAR(model->SeasonalFactor(date), 2.0 + std::sin((c.number - 80) * 0.017214206), 1e-12);
    // Without glaciers the radiation coefficients are 0.
    EXPECT_EQ(model->SeasonalIceRadiationFactor(date), 0.0);
  }
  EXPECT_NEAR(model->SaturationVapourPressureIce(0.0), 6.1078, 1e-12);
  // The divisor 255.5 is 265.5 plus the temperature of -10; at 0 degrees the exponent vanishes and
  // only 6.1078 is left.
  EXPECT_NEAR(model->SaturationVapourPressureIce(-10.0), 6.1078 * std::exp(21.874 * -10.0 / 255.5),
              1e-12);
}

// The soil model's snow stacks as it registers them: levels 0..3, an empty
// snow cover in every zone cell, no-data elsewhere.
class LayeredSnowTest : public SnowLinksTest {
 protected:
  static constexpr int kLayers = 3;
  // Call this before the link call, which finds the stacks by identifier. Passing false for heat
  // leaves out the temperature stack, which a model with heat transfer needs.
  void Register(bool heat) {
    const GridGeometry& g = fx_->settings.geometry;
    const Matrix2& zones = *grids_[0];
    const auto stack = [&](Matrix3& m, const std::string& id, double fill) {
      m = Matrix3(1, g.nrows, g.ncols, kLayers, g.nrows);
      for (int r = 1; r <= g.nrows; ++r)
        for (int c = 1; c <= g.ncols; ++c)
          for (int k = 0; k <= kLayers; ++k) m[r][c][k] = zones[r][c] == X ? X : fill;
      registrar_->RegisterGrid(fx_->grids.FirstFreeIndex(), GridSpec{.file = id,
                                                                     .stack = &m,
                                                                     .levels = kLayers,
                                                                     .identifier = id,
                                                                     .rows = RowRange{1, g.nrows}});
    };
    stack(solid_, "SnowWaterEquivalentSolid", 0.0);
    stack(liquid_, "SnowWaterEquivalentLiquid", 0.0);
    stack(thickness_, "SnowLayerThickness", X);
    stack(density_, "SnowDensity", X);
    if (heat) stack(temperature_, "Temperature_Stack_Snow", X);
    // The index names the topmost layer that holds snow, and layers count downwards from 1 to 3.
    // An empty cover is therefore kLayers + 1 = 4.
    upper_ = Put("upperIndexSnow", 4.0);
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c)
        if (zones[r][c] == X) (*upper_)[r][c] = X;

    SoilEntry type;
    type.layerCount = kLayers;
    // Entry 0 is a filler so that index and layer number agree. A full layer of 0.1 m at 100 kg/m3
    // holds 10 mm of water, the capacity behind the numbers in the tests below.
    type.thickness = {0.1, 0.1, 0.1, 0.1};
    type.DryDensity = {100, 100, 100, 100};
    // The described type sits at index 1, behind an empty entry at 0.
    table_.types = {SoilEntry{}, type};
  }

  // The registry and the model refer to these members by address, so they have to stay in place
  // while a test uses them.
  Matrix3 solid_, liquid_, thickness_, density_, temperature_;
  Matrix2* upper_ = nullptr;
  LayeredSnowTable table_;
};

TEST_F(LayeredSnowTest, SnowFillsTheLayersUpwardsAndLeavesFromTheTop) {
  Register(false);
  auto model = BuildMethod(1);
  model->LinkLayeredSnowModel(true, &table_, -2.0);
  EXPECT_TRUE(model->IsLayeredSnowActive());
  // 15 mm fall on an empty cover: layer 3 at the bottom takes its full 10 mm, and the other 5 mm
  // make layer 2 half as thick, 5 / 100 = 0.05 m. Level 0 carries the sum of the layers, 15.
  model->UpdateLayerStack(2, 2, false, 0, 1.0, 15.0, -5.0);
  EXPECT_DOUBLE_EQ(solid_[2][2][3], 10.0);
  EXPECT_DOUBLE_EQ(thickness_[2][2][3], 0.1);
  EXPECT_DOUBLE_EQ(solid_[2][2][2], 5.0);
  EXPECT_DOUBLE_EQ(thickness_[2][2][2], 0.05);
  // The stack holds density relative to water, so the table's 100 becomes 0.1.
  EXPECT_DOUBLE_EQ(density_[2][2][3], 0.1);
  EXPECT_DOUBLE_EQ(density_[2][2][2], 0.1);
  EXPECT_DOUBLE_EQ(solid_[2][2][0], 15.0);
  EXPECT_EQ((*upper_)[2][2], 2.0);
  EXPECT_EQ(thickness_[2][2][1], X);

  // A negative amount is taken from the top: 5 mm empty layer 2 and the other 7 mm come out of
  // layer 3, leaving 3 mm or 0.03 m. An emptied layer has solid water 0, but no-data as thickness
  // and density.
  model->UpdateLayerStack(2, 2, false, 0, 1.0, -12.0, -5.0);
  EXPECT_EQ(solid_[2][2][2], 0.0);
  EXPECT_EQ(thickness_[2][2][2], X);
  EXPECT_EQ(density_[2][2][2], X);
  EXPECT_DOUBLE_EQ(solid_[2][2][3], 3.0);
  EXPECT_DOUBLE_EQ(thickness_[2][2][3], 0.03);
  EXPECT_DOUBLE_EQ(solid_[2][2][0], 3.0);
  EXPECT_EQ((*upper_)[2][2], 3.0);

  // Skipped updates and cells outside the zones stay as they are.
  model->UpdateLayerStack(2, 2, true, 0, 1.0, 5.0, -5.0);
  EXPECT_DOUBLE_EQ(solid_[2][2][0], 3.0);
  model->UpdateLayerStack(1, 3, false, 0, 1.0, 5.0, -5.0);
  EXPECT_EQ(solid_[1][3][3], X);
  EXPECT_EQ((*upper_)[1][3], X);
}

TEST_F(LayeredSnowTest, FreshSnowMixesTheLayerTemperature) {
  Register(true);
  auto model = BuildMethod(1);
  model->SetHeatTransfer(true);
  model->LinkLayeredSnowModel(true, &table_, -2.0);
  // A half-full bottom layer written by hand, with matching values: 5 mm at relative density 0.1
  // are 0.05 m thick.
  solid_[2][2][3] = 5.0;
  thickness_[2][2][3] = 0.05;
  density_[2][2][3] = 0.1;
  temperature_[2][2][3] = -4.0;
  (*upper_)[2][2] = 3.0;
  model->UpdateLayerStack(2, 2, false, 0, 1.0, 5.0, 1.0);
  // The mean is weighted by water. Fresh snow enters at the given 1.0 plus the linked -2.0, that
  // is -1, so (5 * -4 + 5 * -1) / 10 = -2.5.
  EXPECT_DOUBLE_EQ(temperature_[2][2][3], -2.5);
  EXPECT_DOUBLE_EQ(solid_[2][2][3], 10.0);
  EXPECT_EQ((*upper_)[2][2], 3.0);
}

TEST_F(LayeredSnowTest, LinkNeedsTheStacks) {
  Register(false);
  auto model = BuildMethod(1);
  // The flag has to be set before linking, since it makes the temperature stack a requirement;
  // Register(false) left that stack out.
  model->SetHeatTransfer(true);
  EXPECT_EQ(FatalCode([&] { model->LinkLayeredSnowModel(true, &table_, 0.0); }), kCodeGridMissing);
  EXPECT_TRUE(Has(Screen(), "Temperature_Stack_Snow not found in memory")) << Screen();
  // Off: nothing is bound.
  auto off = BuildMethod(1);
  off->LinkLayeredSnowModel(false, nullptr, 0.0);
  EXPECT_FALSE(off->IsLayeredSnowActive());
  EXPECT_EQ(off->layered_stacks().solid, nullptr);
}

// Lakes and layered snow are linked whether or not the model runs.
TEST_F(LayeredSnowTest, SwitchedOffModelStillLinksLakesAndLayers) {
  Register(false);
  Put("lake_codes", 1.0);
  SnowSection s;
  s.active = 0;
  s.after = "[lake_model]\n1\n";
  auto model = Build(s);
  // The lake grid has no ponding grid beside it, so this failure proves that the inactive model
  // still looked for both.
  EXPECT_EQ(FatalCode([&] { model->InitLakeModel("[lake_model]"); }), kCodeControlOpen);
  model->LinkLayeredSnowModel(true, &table_, 0.0);
  EXPECT_EQ(model->layered_stacks().solid, &solid_);
  EXPECT_EQ(model->layered_stacks().upper_index, upper_);
}

TEST_F(SnowLinksTest, TracerInputGrids) {
  // Tracers count from 1, so the vector has an unused entry 0 in front of the two.
  std::vector<TracerDescription> tracers(3);
  for (int i = 1; i <= 2; ++i) {
    tracers[static_cast<std::size_t>(i)].name = "tr" + std::to_string(i);
    tracers[static_cast<std::size_t>(i)].path = dir();
  }
  const Matrix2* input1 = Put("concflux_tracer_1_input", 1.0);
  const Matrix2* irrigation2 = Put("concflux_tracer_2_irrigation", 2.0);
  Put("concflux_tracer_2_input", 3.0);
  {
    auto model = BuildMethod(1);
    model->InitTracers(2, tracers, statistics_);
    EXPECT_EQ(model->tracer_input(1), input1);
    // Tracer 2 has both grids and takes the irrigation one; tracer 1 falls back to its input grid
    // because it has no other.
    EXPECT_EQ(model->tracer_input(2), irrigation2);
    model->FreeTracers();
    model->DeleteModule();
  }
  Remove("concflux_tracer_1_input");
  auto model = BuildMethod(1);
  EXPECT_EQ(FatalCode([&] { model->InitTracers(2, tracers, statistics_); }), kCodeGridMissing);
  EXPECT_TRUE(Has(Screen(), "concflux_tracer_1_irrigation or concflux_tracer_1_input")) << Screen();
}

TEST_F(SnowLinksTest, LinksOfAnActiveModel) {
  auto model = BuildMethod(1);
  // The model keeps the addresses of these matrices, as the pointer checks below show, so they
  // must exist for as long as it reads or writes them.
  const Matrix2 radiation(1, 4, 3, 4);
  Matrix2 runoff(0, 0, 3, 0);
  model->SetRadiationGrid(&radiation);
  model->SetQg(&runoff);
  model->SetDumpMode({true, false, true, 7});
  EXPECT_EQ(model->radiation(), &radiation);
  EXPECT_EQ(model->runoff(), &runoff);
  EXPECT_EQ(model->dump_options().max_dump_files, 7);
  EXPECT_FALSE(model->IsHeatTransferActive());
  model->SetHeatTransfer(true);
  EXPECT_TRUE(model->IsHeatTransferActive());
}

}  // namespace
}  // namespace torva
