// The glacier and permafrost models of the snow model on small grids: the
// set-up of [ice_firn] and [permafrost] with its failures, the initial firn
// stack and the glacier shares, the melt of glacier cells worked by hand,
// the thaw depth with the cap of the root depth, and the linear storages of
// glacier runoff with the runoff array a soil model hands in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "grids/distribution_glacier.h"
#include "lateral/landuse_entry.h"
#include "snow/glacier.h"
#include "snow/ice_firn_section.h"
#include "snow/snowmod_glacier_state.h"
#include "snowmod_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"
#include "tables/landuse_table.h"

namespace torva::test {
namespace {

class SnowGlacierCellTest : public SnowFixture {
 protected:
  void UseLanduse() {
    std::istringstream lu("[landuse_table]\n1\n" + ConstantLanduseEntry(1, "meadow"));
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
    Put("temperature_night", 1.0);
  }
  SnowSection Section(const IceFirn& ice, const std::string& more = "") {
    SnowSection s;
    s.dir = dir();
    s.interval = 1440;
    s.T0 = 0.0;
    s.T0R = 0.5;
    s.CWH = 0.0;
    s.after += ice.Text() + more;
    return s;
  }
  void Fill(const std::string& id, double v) {
    Matrix2& m = *Entry(id)->data;
    const GridGeometry& g = fx_->settings.geometry;
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) m[r][c] = v;
  }
  double At(const std::string& id, int r, int c) const { return (*Entry(id)->data)[r][c]; }
  static void Step(schneemodellklasse& m, const ModelDate& d) {
    m.SnowStep(d);
    m.EndOfStep(d);
  }
  std::vector<LanduseEntry> landuse_;
};

TEST_F(SnowGlacierCellTest, MethodsOutsideTheListEndWithTheMethodEntry) {
  InitSmall();
  Put("ice_firn", 0.0);
  for (int method : {3, 10, 14}) {
    IceFirn ice;
    ice.method = method;
    EXPECT_EQ(BuildCode(Section(ice)), 80) << method;
    EXPECT_NE(Screen().find("Method for glacier melt must be 1(resp 11 for dynamic model; "
                            "t-index)\n or 2 (resp. 12"),
              std::string::npos);
  }
}

TEST_F(SnowGlacierCellTest, MissingGridsEndWith33) {
  InitSmall();
  Put("temperature_night", 1.0);
  Put("GlacierizedCells", 0.0);
  // Static methods need "ice_firn" even when "GlacierizedCells" is there.
  EXPECT_EQ(BuildCode(Section(IceFirn{})), 33);
  Put("ice_firn", 1.0);
  IceFirn radiation;
  radiation.method = 2;
  EXPECT_EQ(BuildCode(Section(radiation)), 33);
  Put("Ieff_max", 100.0);
  EXPECT_EQ(BuildCode(Section(radiation)), -1) << Screen();
  model_->DeleteModule();
}

TEST_F(SnowGlacierCellTest, DynamicGlacierGridsAreChecked) {
  Init(5, 7, std::vector<double>(35, 1.0), std::vector<double>(35, 2500.0));
  Matrix2* fraction = Put("GlacierizedCells", 0.0);
  Matrix2* codes = Put("GlacierCodes", X);
  IceFirn ice;
  ice.method = 11;
  EXPECT_EQ(BuildCode(Section(ice)), 80);
  EXPECT_NE(Screen().find("There are no glacierized cells in GlacierizedCells-grid (all nodata "
                          "or equal to 0)!"),
            std::string::npos);
  (*fraction)[5][7] = 0.4;
  EXPECT_EQ(BuildCode(Section(ice)), 80);
  EXPECT_NE(Screen().find("(must be an integer ID for each separate glacier) at row 5 and col 7"),
            std::string::npos);
  (*codes)[5][7] = 0.0;
  EXPECT_EQ(BuildCode(Section(ice)), 80);
  EXPECT_NE(Screen().find("The GlacierCodes grid (GlacierCodes.asc)contains nodata values only."),
            std::string::npos);
}

TEST_F(SnowGlacierCellTest, PlainLinesOfDynamicGlaciers) {
  Init(2, 2, {1, 1, 1, 1}, {2400, 1900, 2400, 2400});
  Put("GlacierizedCells", {1, 1, 0, 0.5});
  Put("GlacierCodes", {1, 1, X, 1});
  Put("temperature_night", 1.0);
  struct Case {
    std::string IceFirn::*line;
    std::string text;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {&IceFirn::firn_line, "3 2000\n", "Could not read the three parameters firn_levels (int)"},
      {&IceFirn::firn_line, "0 2000 0.5\n", "firn_levels must be at least 1"},
      {&IceFirn::eval_line, "1\n", "Could not read the two parameters GMBEvalDay"},
      {&IceFirn::va_line, "28.5 1.36 1\n", "Could not read the four parameters VAscaling"},
  };
  for (const Case& c : cases) {
    IceFirn ice;
    ice.method = 11;
    ice.*c.line = c.text;
    EXPECT_EQ(BuildCode(Section(ice)), 80) << c.text;
    EXPECT_NE(Screen().find(c.entry), std::string::npos) << c.text;
  }
}

// firn_levels 3, firn_base 2000, deltafirnper100m 0.5: 200 mm per layer at
// 2400 m, none at 1900 m, nodata off the glacier.
TEST_F(SnowGlacierCellTest, InitialFirnStackAndTheOptionalLine) {
  Init(2, 2, {1, 1, 1, 1}, {2400, 1900, 2400, 2400});
  Put("GlacierizedCells", {1, 1, 0, 0.5});
  Put("GlacierCodes", {1, 1, X, 1});
  Put("temperature_night", 1.0);
  IceFirn ice;
  ice.method = 11;
  ice.line53 = "500   only one value\n";
  ASSERT_EQ(BuildCode(Section(ice)), -1);
  EXPECT_NE(Screen().find("Could not read the two optional parameters maxSnowPackToCreateGlacier"),
            std::string::npos);
  const snow::GlacierState& gs = *model_->glacier_state();
  EXPECT_EQ(gs.settings.maxSnowPackToCreateGlacier, 1000.0);
  EXPECT_EQ(gs.settings.relSizeNewGlacier, 0.25);
  const Matrix3& stack = gs.firn_stack;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(stack[1][1][k], 200.0);
    EXPECT_DOUBLE_EQ(stack[2][2][k], 200.0);
    EXPECT_EQ(stack[1][2][k], 0.0);
    EXPECT_EQ(stack[2][1][k], X);
  }
  EXPECT_DOUBLE_EQ(stack[1][1][0], 600.0);
  EXPECT_DOUBLE_EQ(gs.firn[1][1], 600.0);
  EXPECT_EQ(gs.firn[2][1], X);
  ASSERT_NE(Entry("firn_WE_stack"), nullptr);
  EXPECT_EQ(Entry("firn_WE_stack")->levels, 3);
  for (const char* id : {"GlacierMassBalance", "SolidSnowStorage_onGlacier", "GlacierizedCellsOld",
                         "GlacierCodesOld", "SnowMelt_onGlacier", "melt_from_ice"})
    EXPECT_NE(Entry(id), nullptr) << id;
  EXPECT_EQ(model_->glacier_list().size(), 1u);
  model_->DeleteModule();
  EXPECT_EQ(Entry("firn_WE_stack"), nullptr);
  EXPECT_EQ(Entry("melt_from_ice"), nullptr);
}

// Subbasin 2 with glacier values 0.5, 1.5 and -1 and a cell of 0.
TEST_F(SnowGlacierCellTest, GlacierSharesOfTheSubbasins) {
  Init(2, 3, {1, 1, 1, 2, 2, 2}, std::vector<double>(6, 2000.0));
  Put("ice_firn", {0, 0, 0, 0.5, 1.5, -1});
  Put("temperature_night", 1.0);
  ASSERT_EQ(BuildCode(Section(IceFirn{})), -1);
  const par::GlacierShareRecord* one = model_->glacier_share(1);
  const par::GlacierShareRecord* two = model_->glacier_share(2);
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(one->has_glacier);
  EXPECT_DOUBLE_EQ(one->non_glacier, 3.0);
  EXPECT_TRUE(two->has_glacier);
  EXPECT_DOUBLE_EQ(two->glacier, 1.5);
  EXPECT_DOUBLE_EQ(two->non_glacier, 1.5);
  model_->DeleteModule();
}

// Daily steps, DDFice 6, DDFfirn 4, DDFsnow 3, T0 = 0: cell (1,1) is ice,
// (1,2) firn, (1,3) carries code 1.5, (2,*) no glacier.
TEST_F(SnowGlacierCellTest, StaticGlacierCellsMeltByHand) {
  Init(2, 3, {1, 1, 1, 1, 1, 1}, std::vector<double>(6, 2000.0));
  UseLanduse();
  Put("ice_firn", {1, 2, 1.5, 0, 0, 0});
  auto model = Build(Section(IceFirn{}));
  model->SetInterceptionBeforeSnow(false);
  const auto melt = [&](const char* id, int c) { return At(id, 1, c); };

  // Bare ice at 5 degC: 30 mm of ice, 20 mm of firn, nothing at code 1.5.
  Fill("temperature", 5.0);
  Fill("precipitation", 0.0);
  Step(*model, {12, 1, 7, 2020});
  EXPECT_DOUBLE_EQ(melt("melt_from_ice", 1), 30.0);
  EXPECT_DOUBLE_EQ(melt("melt_from_firn", 2), 20.0);
  EXPECT_EQ(melt("melt_from_ice", 3), 0.0);
  EXPECT_EQ(melt("melt_from_firn", 3), 0.0);
  EXPECT_EQ(melt("melt_from_ice", 2), 0.0);

  // 10 mm of fresh snow at -5 degC does not melt; nothing of the glacier.
  Fill("temperature", -5.0);
  Fill("precipitation", 10.0);
  Step(*model, {12, 2, 7, 2020});
  EXPECT_EQ(melt("melt_from_ice", 1), 0.0);
  EXPECT_DOUBLE_EQ(At("snowstorage_solid", 1, 1), 10.0);
  // At 5 degC the snow melts 15 mm potential: all 10 mm go, and the ice
  // melt is reduced by them.
  Fill("temperature", 5.0);
  Fill("precipitation", 0.0);
  Step(*model, {12, 3, 7, 2020});
  EXPECT_DOUBLE_EQ(At("snowcover_outflow", 1, 1), 10.0);
  EXPECT_DOUBLE_EQ(melt("melt_from_ice", 1), 20.0);
  EXPECT_DOUBLE_EQ(melt("melt_from_firn", 2), 10.0);
  // 20 mm of snow on the glacier: 15 mm melt, 5 mm stay, no ice melts.
  Fill("temperature", -5.0);
  Fill("precipitation", 20.0);
  Step(*model, {12, 4, 7, 2020});
  Fill("temperature", 5.0);
  Fill("precipitation", 0.0);
  Step(*model, {12, 5, 7, 2020});
  EXPECT_DOUBLE_EQ(At("snowstorage_solid", 1, 1), 5.0);
  EXPECT_EQ(melt("melt_from_ice", 1), 0.0);
  // At T0 nothing melts.
  Fill("temperature", 0.0);
  Step(*model, {12, 6, 7, 2020});
  EXPECT_EQ(At("snowcover_outflow", 1, 1), 0.0);
  EXPECT_EQ(melt("melt_from_ice", 1), 0.0);
  model->DeleteModule();
}

// Method 11: the glacier part keeps its own snow; firn melt beyond the
// stack is ice melt. 2400 m: three layers of 200 mm.
TEST_F(SnowGlacierCellTest, DynamicCellTakesFirnFromTheStack) {
  Init(1, 2, {1, 1}, {2400, 2400});
  UseLanduse();
  Put("GlacierizedCells", {1, 0});
  Put("GlacierCodes", {1, X});
  IceFirn ice;
  ice.method = 11;
  ice.DDFfirn = 100.0;
  auto model = Build(Section(ice));
  model->SetInterceptionBeforeSnow(false);
  const snow::GlacierState& gs = *model->glacier_state();
  Fill("temperature", 2.0);
  Fill("precipitation", 0.0);
  // 2 * 100 = 200 mm: the lowest layer.
  Step(*model, {12, 1, 7, 2020});
  EXPECT_DOUBLE_EQ(At("melt_from_firn", 1, 1), 200.0);
  EXPECT_EQ(At("melt_from_ice", 1, 1), 0.0);
  EXPECT_EQ(gs.firn_stack[1][1][1], 0.0);
  EXPECT_DOUBLE_EQ(gs.firn[1][1], 400.0);
  // 10 degC: 1000 mm asked, 400 mm there, 600 mm come from the ice and
  // count as ice melt alone.
  Fill("temperature", 10.0);
  Step(*model, {12, 2, 7, 2020});
  EXPECT_DOUBLE_EQ(At("melt_from_firn", 1, 1), 400.0);
  EXPECT_DOUBLE_EQ(At("melt_from_ice", 1, 1), 600.0);
  EXPECT_EQ(gs.firn[1][1], 0.0);
  // Without firn the cell melts ice: 10 * 6 = 60 mm.
  Step(*model, {12, 3, 7, 2020});
  EXPECT_DOUBLE_EQ(At("melt_from_ice", 1, 1), 60.0);
  EXPECT_EQ(At("melt_from_firn", 1, 1), 0.0);
  // Snow of the glacier part: 10 mm at -5 degC, then 10 degC melts 30 mm
  // potential, 10 mm of it leave the glacier part, ice melt 60 - 10.
  Fill("temperature", -5.0);
  Fill("precipitation", 10.0);
  Step(*model, {12, 4, 7, 2020});
  EXPECT_DOUBLE_EQ(At("SolidSnowStorage_onGlacier", 1, 1), 10.0);
  EXPECT_EQ(At("SolidSnowStorage_onGlacier", 1, 2), 0.0);
  Fill("temperature", 10.0);
  Fill("precipitation", 0.0);
  Step(*model, {12, 5, 7, 2020});
  EXPECT_DOUBLE_EQ(At("SnowMelt_onGlacier", 1, 1), 10.0);
  EXPECT_DOUBLE_EQ(At("melt_from_ice", 1, 1), 50.0);
  // The mass balance books every step's water of the glacier part:
  // -200, -1000, -60, +10, -10 - 50.
  EXPECT_DOUBLE_EQ(At("GlacierMassBalance", 1, 1), -200.0 - 1000.0 - 60.0 + 10.0 - 60.0);
  model->DeleteModule();
}

// Spin-up on a glacier basin: the step computes the master cell of the one
// response unit, whose firn stack starts higher up than the others'; the
// end of the step gives every cell of the unit the master's glacier grids,
// its firn layers included.
TEST_F(SnowGlacierCellTest, ResponseUnitsTakeTheGlacierGridsOfTheirMaster) {
  Init(2, 2, {1, 1, 1, 1}, {2800, 2400, 2400, 2400});
  UseLanduse();
  fx_->settings.spin_up = 1;
  Put("HydrologicResponseUnits", 1.0);
  Put("MasterHydrologicResponseUnits", {1, X, X, X});
  Put("GlacierizedCells", 1.0);
  Put("GlacierCodes", 1.0);
  IceFirn ice;
  ice.method = 11;
  auto model = Build(Section(ice));
  model->SetInterceptionBeforeSnow(false);
  const snow::GlacierState& gs = *model->glacier_state();
  ASSERT_NE(gs.firn_stack[1][1][1], gs.firn_stack[2][2][1]);
  const char* grids[] = {"melt_from_firn",
                         "melt_from_ice",
                         "GlacierMassBalance",
                         "OldGlacierMassBalance",
                         "SolidSnowStorage_onGlacier",
                         "LiquidSnowStorage_onGlacier",
                         "TotalSnowStorage_onGlacier",
                         "SnowMelt_onGlacier"};
  // Snow on the glacier, then a warm day that melts it and then firn.
  for (auto [t, p] : {std::pair{-5.0, 10.0}, std::pair{12.0, 0.0}}) {
    Fill("temperature", t);
    Fill("precipitation", p);
    Step(*model, {12, 1, 7, 2020});
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(testing::Message() << t << " degC, cell " << r << "," << c);
        for (const char* g : grids) EXPECT_EQ(At(g, r, c), At(g, 1, 1)) << g;
        for (int l = 0; l <= gs.firn_levels; ++l)
          EXPECT_EQ(gs.firn_stack[r][c][l], gs.firn_stack[1][1][l]) << l;
        EXPECT_EQ(gs.firn[r][c], gs.firn[1][1]);
      }
  }
  EXPECT_GT(At("melt_from_firn", 2, 2), 0.0);
  EXPECT_GT(At("SnowMelt_onGlacier", 2, 2), 0.0);
  model->DeleteModule();
}

// Ten days of snow, rain and melt on a glacier cell of method 12: the
// glacier part's snow, the firn stack and the mass balance close their
// balances, and so does the snow of the cell.
TEST_F(SnowGlacierCellTest, GlacierCellClosesItsWaterBalance) {
  Init(1, 2, {1, 1}, {2300, 2300});
  UseLanduse();
  Put("GlacierizedCells", {0.6, 0});
  Put("GlacierCodes", {1, X});
  Put("global_radiation", 150.0);
  IceFirn ice;
  ice.method = 12;
  ice.firn_line = "3 2280 0.5\n";  // 10 mm per layer: the ice is reached
  SnowSection section = Section(ice);
  section.CWH = 0.1;
  auto model = Build(section);
  model->SetInterceptionBeforeSnow(false);
  const snow::GlacierState& gs = *model->glacier_state();
  const double firn0 = gs.firn[1][1];
  ASSERT_DOUBLE_EQ(firn0, 3 * 10.0);
  const double temperatures[] = {-3, 2, 0.4, 6, -1, 8, 12, 3, 15, 9};
  const double precipitation[] = {12, 5, 8, 0, 20, 0, 3, 0, 0, 1};
  double p_sum = 0.0;
  double out_glacier = 0.0;
  double out_cell = 0.0;
  double firn_melt = 0.0;
  double ice_melt = 0.0;
  for (int d = 0; d < 10; ++d) {
    Fill("temperature", temperatures[d]);
    Fill("precipitation", precipitation[d]);
    Step(*model, {12, d + 1, 7, 2020});
    p_sum += precipitation[d];
    out_glacier += At("SnowMelt_onGlacier", 1, 1);
    out_cell += At("snowcover_outflow", 1, 1);
    firn_melt += At("melt_from_firn", 1, 1);
    ice_melt += At("melt_from_ice", 1, 1);
    EXPECT_DOUBLE_EQ(At("snow_fraction", 1, 1) + At("rain_fraction", 1, 1), precipitation[d]);
  }
  const double storage_glacier =
      At("SolidSnowStorage_onGlacier", 1, 1) + At("LiquidSnowStorage_onGlacier", 1, 1);
  const double storage_cell = At("snowstorage_solid", 1, 1) + At("snowstorage_liquid", 1, 1);
  EXPECT_NEAR(p_sum, storage_glacier + out_glacier, 1e-9);
  EXPECT_NEAR(p_sum, storage_cell + out_cell, 1e-9);
  EXPECT_NEAR(firn0 - gs.firn[1][1], firn_melt, 1e-9);
  EXPECT_GT(firn_melt, 0.0);
  EXPECT_GT(ice_melt, 0.0);
  // The balance: what fell, less what left the snow, the firn and the ice.
  EXPECT_NEAR(At("GlacierMassBalance", 1, 1), p_sum - out_glacier - firn_melt - ice_melt, 1e-9);
  EXPECT_NEAR(At("TotalSnowStorage_onGlacier", 1, 1), storage_glacier, 1e-12);
  model->DeleteModule();
}

// A glacier of 8 full cells in a row of 12 gains 2000 mm of water
// equivalent in its year: on the last step of 30 September it grows to the
// area its new volume allows, V = c A^gamma; the reference balance takes the
// balance, the firn layers move down one level and the shares follow.
TEST_F(SnowGlacierCellTest, YearlyUpdateGrowsTheGlacierToItsVolume) {
  Init(1, 12, std::vector<double>(12, 1.0), std::vector<double>(12, 2400.0));
  UseLanduse();
  Put("GlacierizedCells", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0});
  Put("GlacierCodes", {1, 1, 1, 1, 1, 1, 1, 1, X, X, X, X});
  IceFirn ice;
  ice.method = 11;
  ice.eval_line = "30 9\n";
  auto model = Build(Section(ice));
  model->SetInterceptionBeforeSnow(false);
  Fill("precipitation", 0.0);
  Fill("temperature", -20.0);
  Fill("temperature_night", -20.0);
  Step(*model, {24, 29, 9, 2020});
  const snow::GlacierState& gs = *model->glacier_state();
  EXPECT_DOUBLE_EQ(gs.firn_stack[1][1][0], 600.0);  // three layers of (2400 - 2000) x 0.5

  Matrix2& balance = *Entry("GlacierMassBalance")->data;
  Matrix2& fraction = *Entry("GlacierizedCells")->data;
  const double cell_km2 = 0.01;
  double volume = model->glacier_list()[0].previous_volume;
  for (int c = 1; c <= 8; ++c) {
    balance[1][c] = 2000.0;
    volume += fraction[1][c] * (2000.0 / 0.85) / 1000.0 * cell_km2;
  }
  Step(*model, {24, 30, 9, 2020});
  const double area = std::pow(volume / 28.5, 1.0 / 1.36);
  ASSERT_GT(area, 0.085);  // more than its 8 cells
  double counted = 0.0;
  const Matrix2& codes = *Entry("GlacierCodes")->data;
  for (int c = 1; c <= 12; ++c)
    if (codes[1][c] == 1.0 && fraction[1][c] > 0.0) counted += fraction[1][c] * cell_km2;
  EXPECT_NEAR(counted, area, 1e-5 * cell_km2);
  EXPECT_NEAR(model->glacier_share(1)->glacier * cell_km2, area, 1e-5 * cell_km2);
  EXPECT_TRUE(model->glacier_share(1)->has_glacier);
  for (int c = 1; c <= 12; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(At("OldGlacierMassBalance", 1, c), fraction[1][c] > 0.0 ? balance[1][c] : 0.0);
  }
  EXPECT_DOUBLE_EQ(gs.firn_stack[1][1][1], 0.0);  // no snow on the glacier part
  EXPECT_DOUBLE_EQ(gs.firn_stack[1][1][2], 200.0);
  EXPECT_DOUBLE_EQ(gs.firn_stack[1][1][3], 200.0);
  EXPECT_DOUBLE_EQ(gs.firn_stack[1][1][0], 400.0);
  EXPECT_DOUBLE_EQ(gs.firn[1][1], 400.0);
  // Once a year: the next day changes nothing.
  Step(*model, {24, 1, 10, 2020});
  EXPECT_DOUBLE_EQ(gs.firn[1][1], 400.0);
  model->DeleteModule();
}

// A run of six days split after the third: the second part reads the
// storage outflows the first appended to the storage file and continues as
// the whole run does, to the six decimals of the file.
TEST_F(SnowGlacierCellTest, GlacierStoragesContinueAcrossASplitRun) {
  TempDir keep;  // each part has a fixture directory of its own
  const std::string storage = keep.file("split_storage");
  const auto run = [&](int first_day, int last_day, int mode) {
    Init(1, 2, {1, 1}, {2400, 2400});
    UseLanduse();
    Put("ice_firn", {1, 0.5});
    IceFirn ice;
    ice.Q0 = 0.3;
    auto model = Build(Section(ice));
    model->SetInterceptionBeforeSnow(false);
    Matrix2 runoff(0, 0, 1, 0);
    model->SetQg(&runoff);
    model->ReadStorageContent(storage, StartState::Decode(mode));
    Fill("precipitation", 0.0);
    for (int d = first_day; d <= last_day; ++d) {
      Fill("temperature", 2.0 + d);
      Fill("temperature_night", 2.0 + d);
      Step(*model, {12, d, 7, 2020});
    }
    std::vector<double> q = {model->glacier_outflow(0, 1), model->glacier_outflow(1, 1),
                             model->glacier_outflow(2, 1)};
    model->DeleteModule();
    return q;
  };
  const std::vector<double> whole = run(1, 6, 2);
  std::filesystem::remove(storage);
  run(1, 3, 0);
  ASSERT_TRUE(std::filesystem::exists(storage));
  const std::vector<double> split = run(4, 6, 1);
  EXPECT_GT(whole[0], 0.3);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(split[k], whole[k], 1e-6) << k;
}

TEST_F(SnowGlacierCellTest, ThawDepthAndTheCapOfTheRootDepth) {
  Init(1, 2, {1, 1}, {2000, 2000});
  UseLanduse();
  Put("ThawCoeffPermaFrost", 0.1);
  Put("PermafrostThawDepth", 0.0);
  Put("root_depth1", 0.3);
  const std::string permafrost = "[permafrost]\n1\n3.0\n5.0\n" + dir() + "thaw.stat 0\n1e-7\n";
  SnowSection s;
  s.dir = dir();
  s.interval = 1440;
  s.after += permafrost;
  auto model = Build(s);
  model->SetInterceptionBeforeSnow(false);
  Fill("temperature", 5.0);
  Fill("precipitation", 0.0);
  for (int day = 1; day <= 4; ++day) {
    Step(*model, {12, day, 7, 2020});
    EXPECT_DOUBLE_EQ(At("PermafrostThawDepth", 1, 1), 0.1 * std::sqrt(day)) << day;
  }
  EXPECT_DOUBLE_EQ(At("SnowFreeDaysGrid", 1, 1), 4.0);
  // The root depth follows the thaw depth while it is shallower.
  EXPECT_DOUBLE_EQ(At("root_depth1", 1, 1), 0.1);
  model->DeleteModule();

  s.after = "[interception_model]\n0\n60\n[permafrost]\n2\n3.0\n5.0\nthaw.stat 0\n1e-7\n";
  EXPECT_EQ(BuildCode(s), 80);
  EXPECT_NE(Screen().find("method for permafrost melt must be 1 (alpha*sqrt(time))"),
            std::string::npos);
}

// With read control 1 the two counters are read back from the files the run
// before wrote: a NaN, infinite or negative count ends the set-up with 22
// naming the grid, the cell and the value (it would keep the thaw depth at 0
// all year); a file of another geometry with 24 naming the file (a state is
// not resampled).
TEST_F(SnowGlacierCellTest, ReadgridOneRefusesCountersItCannotStartFrom) {
  const std::string header =
      "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
  const std::string days = "the grid SnowFreeDaysGrid holds ";
  const std::string expected = "; expected a finite number of days, 0 or more";
  const std::string resampled =
      "; a state is not resampled: expected the model's 2 columns, 1 "
      "rows, corner 0 0 and cell size 100";
  struct Case {
    const char* what;
    std::string free_days;  // the file's values, or a whole file
    int code;
    std::string entry;
  };
  const Case cases[] = {
      {"counts of 0 and more", header + "3 0\n", -1, ""},
      {"a NaN count", header + "nan 0\n", kCodeGridRead,
       days + "nan at row 1, column 1" + expected},
      {"a negative count", header + "3 -1\n", kCodeGridRead,
       days + "-1 at row 1, column 2" + expected},
      {"an infinite count", header + "3 inf\n", kCodeGridRead,
       days + "inf at row 1, column 2" + expected},
      {"another cell size",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 200\nnodata_value -9999\n3\n",
       kCodeStackGeometry, "has 1 columns, 1 rows, corner 0 0 and cell size 200" + resampled},
      {"another corner", test::With(header, "xllcorner 0", "xllcorner 100") + "3 0\n",
       kCodeStackGeometry, "has 2 columns, 1 rows, corner 100 0 and cell size 100" + resampled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Init(1, 2, {1, 1}, {2000, 2000});
    UseLanduse();
    Put("ThawCoeffPermaFrost", 0.1);
    Put("PermafrostThawDepth", 0.0);
    Put("root_depth1", 0.3);
    fx_->settings.input_directory = dir();
    for (const char* f :
         {"solid.asc", "liquid.asc", "total.asc", "days.asc", "age.asc", "SnowCoverDaysGrid"})
      test::WriteFile(dir() + f, header + "0 0\n");
    test::WriteFile(dir() + "SnowFreeDaysGrid", c.free_days);
    SnowSection s;
    s.dir = dir();
    s.interval = 1440;
    s.readgrid = 1;
    s.after += "[permafrost]\n1\n3.0\n5.0\n" + dir() + "thaw.stat 0\n1e-7\n";
    EXPECT_EQ(BuildCode(s), c.code) << Screen();
    if (c.code == kCodeStackGeometry)
      EXPECT_TRUE(Has(Screen(), "the state grid " + dir() + "SnowFreeDaysGrid " + c.entry))
          << Screen();
    else if (c.code != -1)
      EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
    else
      EXPECT_EQ(At("SnowFreeDaysGrid", 1, 1), 3.0);
    if (model_) model_->DeleteModule();
    model_.reset();
  }
}

// Two subbasins of three cells; subbasin 1 carries glaciers of fractions
// 1, 0.5 and 0 (codes of ice). The storages are recomputed from the written
// melt grids step by step; the runoff array of subbasin 2 stays untouched.
TEST_F(SnowGlacierCellTest, LinearStoragesFeedTheRunoffArray) {
  Init(2, 3, {1, 1, 1, 2, 2, 2}, std::vector<double>(6, 2000.0));
  UseLanduse();
  const std::vector<double> fraction = {1, 2, 0, 0, 0, 0};
  Put("ice_firn", fraction);
  IceFirn ice;
  ice.k_ice = 4.0;
  ice.k_firn = 2.0;
  ice.Q0 = 1.0;
  auto model = Build(Section(ice));
  model->SetInterceptionBeforeSnow(false);
  Matrix2 runoff(0, 0, 2, 0);
  runoff[0][1] = runoff[0][2] = -1.0;
  model->SetQg(&runoff);

  double q_ice = 1.0;
  double q_firn = 1.0;
  double q_snow = 1.0;
  const double g = 2.0 / 3.0;  // clipped fractions 1, 1, 0 over three cells
  const double temperatures[] = {3.0, -2.0, 6.0, 1.0};
  int day = 1;
  for (double t : temperatures) {
    Fill("temperature", t);
    Fill("precipitation", 0.0);
    Step(*model, {12, day++, 7, 2020});
    double ice_sum = 0.0;
    double firn_sum = 0.0;
    for (int c = 1; c <= 3; ++c) {
      const double f = std::min(1.0, fraction[std::size_t(c - 1)]);
      ice_sum += f * At("melt_from_ice", 1, c);
      firn_sum += f * At("melt_from_firn", 1, c);
    }
    const auto step = [](double q, double k, double in) {
      return q * std::exp(-1.0 / k) + (1.0 - std::exp(-1.0 / k)) * in;
    };
    q_ice = step(q_ice, 4.0, ice_sum / 3.0 / g);
    q_firn = step(q_firn, 2.0, firn_sum / 3.0 / g);
    q_snow = step(q_snow, 3.0, 0.0);
    EXPECT_NEAR(model->glacier_outflow(0, 1), q_ice, 1e-12) << t;
    EXPECT_NEAR(model->glacier_outflow(1, 1), q_firn, 1e-12) << t;
    EXPECT_NEAR(runoff[0][1], g * (q_ice + q_firn + q_snow), 1e-12) << t;
    EXPECT_EQ(runoff[0][2], -1.0);
  }
  // Melt of ice and firn did happen on the warm days.
  EXPECT_GT(q_ice, 1.0);
  model->DeleteModule();
}

// Static glaciers keep no snow of their own: the rain and snow melt that
// leave a glacier cell's snow cover run off through the snow-on-ice storage
// with the ice melt, so the subbasin books every millimetre once: what left
// the cells equals the runoff handed on plus what the storages still hold.
TEST_F(SnowGlacierCellTest, StaticGlacierCellsRunOffTheirSnowWater) {
  Init(2, 3, {1, 1, 1, 2, 2, 2}, std::vector<double>(6, 2000.0));
  UseLanduse();
  Put("ice_firn", {1, 0.5, -9999, -9999, -9999, -9999});
  IceFirn ice;
  ice.k_ice = 2.0;
  ice.k_firn = 3.0;
  ice.k_snow = 4.0;
  auto model = Build(Section(ice));
  model->SetInterceptionBeforeSnow(false);
  Matrix2 runoff(0, 0, 2, 0);
  model->SetQg(&runoff);

  struct Day {
    double t, p;
  };
  // Snow, its melt with rain, then rain on bare ice, then dry days.
  const Day days[] = {{-4.0, 12.0}, {3.0, 8.0}, {5.0, 6.0}, {2.0, 0.0}, {-1.0, 0.0}};
  double melted = 0.0;  // glacier-part water of subbasin 1 [mm over its three cells]
  double handed = 0.0;  // runoff of subbasin 1 [mm]
  double snow_water = 0.0;
  int day = 1;
  for (const Day& d : days) {
    Fill("temperature", d.t);
    Fill("precipitation", d.p);
    Step(*model, {12, day++, 7, 2020});
    for (int c = 1; c <= 2; ++c) {
      const double f = c == 1 ? 1.0 : 0.5;
      const double out = At("snowcover_outflow", 1, c);
      snow_water += f * out / 3.0;
      melted += f * (out + At("melt_from_ice", 1, c) + At("melt_from_firn", 1, c)) / 3.0;
    }
    handed += runoff[0][1];
  }
  // Rain on the ice cell left its snow cover and reached the runoff.
  EXPECT_GT(snow_water, 5.0);
  // What the three linear storages hold: Q e / (1 - e) each, per glacier
  // area; the runoff array carries the glacier share g = 1.5 / 3 of it.
  const double g = 1.5 / 3.0;
  double stored = 0.0;
  for (auto [which, k] : {std::pair{0, 2.0}, std::pair{1, 3.0}, std::pair{2, 4.0}}) {
    const double e = std::exp(-1.0 / k);
    stored += g * model->glacier_outflow(which, 1) * e / (1.0 - e);
  }
  EXPECT_NEAR(melted, handed + stored, 1e-9);
  model->DeleteModule();
}

}  // namespace
}  // namespace torva::test
