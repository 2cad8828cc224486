// Construction of the snow model: [snow_model] with its bounds and codes,
// the grids it binds, creates, reads or takes over, its statistics tables,
// the redistribution grids of the first process and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "snow/snowmod_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::SnowSection;
using test::X;

// Builds a snow model from a generated control section on a small set-up of 4 rows and 3 columns,
// then checks what construction and teardown leave behind. A SnowSection holds the values of one
// section; a test changes a few and hands it to Build, or to BuildCode where the ending code
// matters, with -1 for a construction that goes through. Screen gives the messages and Entry looks
// a grid up by identifier in the shared grid table. Put and Remove have to run before the build,
// since the constructor does the look-ups. InitSmall, run before each fixture test, is called
// again wherever a test needs a fresh set-up.
class SnowModelTest : public test::SnowFixture {
 protected:
  void SetUp() override { InitSmall(); }
};

TEST_F(SnowModelTest, SwitchedOffBuildsNothing) {
  SnowSection s;
  s.active = 0;
  // The first free index stands in for the fill of the grid table: the same value after the build
  // and after DeleteModule shows that neither step registered or released a grid.
  const int before = fx_->grids.FirstFreeIndex();
  auto model = Build(s);
  EXPECT_EQ(model->GetSnowMethod(), 0);
  EXPECT_EQ(model->GetSolidSnowStorage(), nullptr);
  EXPECT_EQ(fx_->grids.FirstFreeIndex(), before);
  for (std::size_t t = 0; t < kSnowTableCount; ++t)
    EXPECT_EQ(model->table(static_cast<SnowTable>(t)), nullptr);
  // Links that need an active model do nothing; the step does nothing.
  model->SetInterceptionBeforeSnow(false);
  // The call above had no effect: the precipitation input is still unbound.
  EXPECT_EQ(model->inputs().precipitation, nullptr);
  model->InitTracers(0, {}, statistics_);
  model->FreeTracers();
  model->DeleteModule();
  EXPECT_EQ(fx_->grids.FirstFreeIndex(), before);
}

// Which grids and tables each method has, and where.
TEST_F(SnowModelTest, MethodsCreateTheirGridsAndTables) {
  struct Case {
    int method;
    bool energy_balance;
    bool redistribution;
    int tables;
  };
  // The table counts add up from a base of 8: the energy balance brings 2 more and redistribution
  // 3, so method 5 has 8 + 2 = 10, method 8 has 8 + 3 = 11 and method 6, with both, has 13.
  for (const Case c : {Case{1, false, false, 8}, Case{5, true, false, 10}, Case{8, false, true, 11},
                       Case{6, true, true, 13}}) {
    SCOPED_TRACE(c.method);
    InitSmall();
    SnowSection s;
    s.method = c.method;
    auto model = Build(s);
    EXPECT_EQ(model->GetSnowMethod(), c.method);
    EXPECT_EQ(model->GetSolidSnowStorage(), model->grid(SnowGrid::kSolid));
    int tables = 0;
    for (std::size_t t = 0; t < kSnowTableCount; ++t)
      tables += model->table(static_cast<SnowTable>(t)) != nullptr;
    EXPECT_EQ(tables, c.tables);
    for (const char* id :
         {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age",
          "snow_fraction", "rain_fraction", "snowcover_outflow", "melt_from_snowcover"})
      EXPECT_NE(Entry(id), nullptr) << id;
    // Comparing presence with the flag tests both directions: the grids must exist for methods 5
    // and 6 and must be absent for methods 1 and 8. The redistribution grids below are tested the
    // same way.
    for (const char* id : {"snowtemp", "surftemp", "EnergyBalance"})
      EXPECT_EQ(Entry(id) != nullptr, c.energy_balance) << id;
    for (const char* id : {"max_deposition", "elev_order_row", "elev_order_col", "input_mass",
                           "mobile_mass", "deposition"})
      EXPECT_EQ(Entry(id) != nullptr, c.redistribution) << id;
    // Zone cells start at 0, other cells hold no-data.
    const Matrix2& solid = *model->grid(SnowGrid::kSolid);
    EXPECT_EQ(solid[1][1], 0.0);
    EXPECT_EQ(solid[1][3], X);
    EXPECT_EQ(Entry("snowstorage_solid")->file_name, "solid.asc");
    EXPECT_EQ(model->whole_grid(), c.redistribution);
    if (c.energy_balance) {
      // These two grids start differently from the storages: snow temperature is no-data even
      // inside a zone, and the energy balance is 0 even in cell (1,3), which lies outside the
      // zones.
      EXPECT_EQ((*model->grid(SnowGrid::kSnowTemp))[1][1], X);
      EXPECT_EQ((*model->grid(SnowGrid::kEnergyBalance))[1][3], 0.0);
      EXPECT_EQ(Entry("EnergyBalance")->file_name, "EnergyBalance");
    }
    // The scaling is read for methods above 4, not just for those with an energy balance: method 8
    // has none and still gets 1.25, while method 1 keeps the default of 1.
    EXPECT_DOUBLE_EQ(model->snow_settings().EnBalScaling, c.method > 4 ? 1.25 : 1.0);
    model->DeleteModule();
  }
}

// The line after the section could not be parsed as further parameters, so a successful build
// shows that it was not consumed. The settings then hold their defaults: slope 55, correction 1
// and no snow temperature file.
TEST_F(SnowModelTest, MethodsUpToFourLeaveTheNextLineUnread) {
  SnowSection s;
  s.after = "not a section line\n";
  auto model = Build(s);
  EXPECT_DOUBLE_EQ(model->snow_settings().maxDepositionSlope, 55.0);
  EXPECT_DOUBLE_EQ(model->snow_settings().LWINcorr, 1.0);
  EXPECT_EQ(model->snow_settings().grid(SnowGrid::kSnowTemp).file, "");
}

// The codes of the section and the entries they write.
TEST_F(SnowModelTest, SectionFaultsEndWithTheirCodes) {
  struct Case {
    const char* what;
    SnowSection section;
    int code;
    std::string entry;
  };
  // Each case starts from a section with method 5, because the additional parameters are read only
  // above method 4, and then changes one value, so that this value alone can cause the code.
  const auto with = [](auto change) {
    SnowSection s;
    s.method = 5;
    change(s);
    return s;
  };
  // Code 408 covers the slide mass fraction and both long wave corrections, so the code alone does
  // not tell which value failed; the expected message does.
  const std::vector<Case> cases = {
      {"short line 42", with([](SnowSection& s) { s.snowtemp_line = "a\n"; }), 404,
       "cannot read additional parameters for snow model methods 5 to 11 from "},
      {"empty line 42", with([](SnowSection& s) { s.snowtemp_line = "\n"; }), 404,
       "cannot read additional parameters for snow model methods 5 to 11 from "},
      {"slope below 0", with([](SnowSection& s) { s.max_deposition_slope = "-1"; }), 405,
       "maxDepositionSlope not within parameter bounds of [0...90] Here: -1"},
      {"slope above 90", with([](SnowSection& s) { s.max_deposition_slope = "90.5"; }), 405,
       "maxDepositionSlope not within parameter bounds of [0...90] Here: 90.5"},
      {"factor 0", with([](SnowSection& s) { s.max_deposition_factor = "0"; }), 406,
       "maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
      {"slide slope 0", with([](SnowSection& s) { s.min_slide_slope = "0"; }), 407,
       "minSlideSlope not within parameter bounds of [0...90]. Here: 0"},
      {"slide slope 91", with([](SnowSection& s) { s.min_slide_slope = "91"; }), 407,
       "minSlideSlope not within parameter bounds of [0...90]. Here: 91"},
      {"mass fraction 0", with([](SnowSection& s) { s.slide_mass_fraction = "0"; }), 408,
       "slideMassFrac not within parameter bounds of (0...1.0]. Here: 0"},
      {"mass fraction 1.5", with([](SnowSection& s) { s.slide_mass_fraction = "1.5"; }), 408,
       "slideMassFrac not within parameter bounds of (0...1.0]. Here: 1.5"},
      {"LWINcorr above 3", with([](SnowSection& s) { s.lw_in = "3.0000001"; }), 408,
       "incoming long wave radiation correction factor LWINcorr not within parameter "
       "bounds of (0...3.0]. Here: 3"},
      {"LWOUTcorr 0", with([](SnowSection& s) { s.lw_out = "0"; }), 408,
       "outgoing long wave radiation correction factor LWOUTcorr not within parameter "
       "bounds of (0...3.0]. Here: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitSmall();
    EXPECT_EQ(BuildCode(c.section), c.code);
    if (!c.entry.empty()) {
      EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
    }
    // A bad bound ends the reading before the next value.
    if (c.code >= 405) {
      // The fatal code interrupts the constructor, so no finished model may remain in the fixture.
      EXPECT_EQ(model_, nullptr);
    }
  }
}

// Values exactly on a closed end of their range must pass: 0 and then 90 for the deposition slope,
// 90 for the slide slope, 1 for the mass fraction and 3 for both long wave corrections.
TEST_F(SnowModelTest, BoundsAcceptTheirLimits) {
  SnowSection s;
  s.method = 5;
  s.max_deposition_slope = "0";
  s.min_slide_slope = "90";
  s.slide_mass_fraction = "1";
  s.lw_in = "3.0";
  s.lw_out = "3";
  EXPECT_EQ(BuildCode(s), -1) << Screen();
  InitSmall();
  // Only the slope changes for the second build; the other limits stay in the section, which is
  // why LWINcorr can still be checked as 3 below.
  s.max_deposition_slope = "90";
  EXPECT_EQ(BuildCode(s), -1) << Screen();
  EXPECT_DOUBLE_EQ(model_->snow_settings().maxDepositionSlope, 90.0);
  EXPECT_DOUBLE_EQ(model_->snow_settings().LWINcorr, 3.0);
}

TEST_F(SnowModelTest, UnreadableValueIsAControlFileError) {
  SnowSection s;
  s.after = "";
  Write(s);
  // Cut the section after the rain statistics line.
  std::string text = s.Text();
  // The text now ends just before the name of the snow grid file, and nothing follows because the
  // after part is empty. The next read therefore meets the end of the text.
  text = text.substr(0, text.find("snow.asc"));
  fx_->WriteControl(text);
  // The model is constructed directly because the control text was cut by hand; going through a
  // SnowSection would write the complete section again.
  EXPECT_EQ(FatalCode([&] { schneemodellklasse m(fx_->settings, statistics_); }), kCodeControlFile);
  EXPECT_TRUE(Has(Screen(),
                  "error in control file, Name of the snow grid for ; "
                  "snow_modelnot found!"))
      << Screen();
}

TEST_F(SnowModelTest, MissingEnBalScalingWarnsAndKeepsOne) {
  SnowSection s;
  s.method = 5;
  // The line starts with a word where a number is expected. This parameter is optional, so the
  // failed read gives a warning and the value 1 instead of ending the run.
  s.en_bal_line = "none   EnBalScaling not given\n";
  auto model = Build(s);
  EXPECT_DOUBLE_EQ(model->snow_settings().EnBalScaling, 1.0);
  EXPECT_TRUE(Has(Screen(),
                  "\n------------- warning: -------------\n"
                  "Could not read the optional parameter EnBalScaling (double),\n"
                  "for snow melt methods with energy baöance that will be used for scaling the "
                  "energy balance (i.e. affect melt rates)\n"
                  "Setting default values of 1.0"))
      << Screen();
}

TEST_F(SnowModelTest, ContradictingThresholdsRaiseT0R) {
  SnowSection s;
  s.T0 = 1.0;
  s.T0R = 0.5;
  auto model = Build(s);
  // With T0 = 1.0 and T0R = 0.5 the rain/snow threshold lies below the melt threshold; T0R is
  // lifted to T0, giving 1.0, and a message is written.
  EXPECT_DOUBLE_EQ(model->T0R(), 1.0);
  EXPECT_TRUE(Has(Screen(),
                  "\n-------------------------------------------------------"
                  "----------------\n   T0R (threshold temperature rain/snow) < T0 "
                  "(threshold temperature snow melt)  \n"))
      << Screen();
  // The first model is destroyed before InitSmall renews the set-up it was built on. The check for
  // a missing message further down also depends on the screen starting afresh here.
  model.reset();
  InitSmall();
  s.T0 = 0.5;
  s.T0R = 1.0;
  auto other = Build(s);
  EXPECT_DOUBLE_EQ(other->T0R(), 1.0);
  EXPECT_FALSE(Has(Screen(), "T0R (threshold"));
}

TEST_F(SnowModelTest, StatisticsFilesCarryThreeHeaderLines) {
  SnowSection s;
  s.dir = dir();
  s.statcode = 2001;
  auto model = Build(s);
  // The file is read while the model still exists, so the header has to be on disk by the end of
  // construction. Exactly three lines also means that no data row is written before the first
  // step.
  const std::vector<std::string> lines = test::Lines(test::ReadFile(dir() + "storage.stat"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
  EXPECT_EQ(lines[1], "snow_storage_in_mm____submodel:snow_model");
  // Five cells of zone 1 and five of zone 2.
  EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.5000000\t0.5000000\t1.0000");
  EXPECT_EQ(test::Lines(test::ReadFile(dir() + "outflow.stat"))[1],
            "snow_melt_(effective_outflow_from_snow_cover)____submodel:snow_model");
}

TEST_F(SnowModelTest, RequiredGridsEndWithCode33) {
  for (const char* id : {"albedo", "landuse1", "zonegrid_soilmodel", "cloudiness"}) {
    SCOPED_TRACE(id);
    InitSmall();
    // One grid is taken from a fresh set-up in each round, so the identifier in the message must
    // be that of the removed grid.
    Remove(id);
    SnowSection s;
    s.method = 5;
    EXPECT_EQ(BuildCode(s), kCodeGridMissing);
    EXPECT_TRUE(Has(Screen(), std::string(id) + " not found in memory")) << Screen();
  }
  // The night temperature only above 720 minutes.
  InitSmall();
  SnowSection daily;
  std::string text = daily.Text();
  // Replaces the two characters of 60 and leaves the rest of the line, which raises the interval
  // to 1440 minutes, above the limit of 720. If the searched text were not in the section, replace
  // would throw.
  text.replace(text.find("60   interval"), 2, "1440");
  fx_->WriteControl(text);
  EXPECT_EQ(FatalCode([&] { schneemodellklasse m(fx_->settings, statistics_); }), kCodeGridMissing);
  EXPECT_TRUE(Has(Screen(), "temperature_night not found in memory"));
}

// Glacier grids switch the glacier model on, which needs its section;
// permafrost needs both of its grids and then the first root depth.
TEST_F(SnowModelTest, GlacierAndPermafrostGridsSwitchTheirModelsOn) {
  Put("ice_firn", 1.0);
  EXPECT_EQ(BuildCode(SnowSection{}), kCodeControlFile);
  EXPECT_TRUE(Has(Screen(), "[ice_firn]")) << Screen();
  InitSmall();
  // One permafrost grid alone leaves the permafrost model off, so construction succeeds without
  // any root depth grid. Only the second build, with both grids, gets as far as asking for
  // root_depth1.
  Put("ThawCoeffPermaFrost", 1.0);
  EXPECT_EQ(BuildCode(SnowSection{}), -1);
  InitSmall();
  Put("ThawCoeffPermaFrost", 1.0);
  Put("PermafrostThawDepth", 1.0);
  EXPECT_EQ(BuildCode(SnowSection{}), kCodeGridMissing);
  EXPECT_TRUE(Has(Screen(), "root_depth1")) << Screen();
}

TEST_F(SnowModelTest, FullGridTableIsCode12) {
  std::vector<std::unique_ptr<Matrix2>> filler;
  Matrix2 one(1, 4, 3, 4);
  // Each registration moves the first free index on, which ends the loop at the full mark. The
  // fillers share one matrix, and the index in the identifier keeps their names distinct.
  while (fx_->grids.FirstFreeIndex() < kGridTableFullIndex)
    registrar_->RegisterGrid(
        fx_->grids.FirstFreeIndex(),
        GridSpec{.data = &one,
                 .identifier = "filler" + std::to_string(fx_->grids.FirstFreeIndex()),
                 .rows = RowRange{1, 4}});
  EXPECT_EQ(BuildCode(SnowSection{}), kCodeGridTableFull);
  EXPECT_TRUE(Has(Screen(),
                  "no free grid left. Please contact the author to set the number of "
                  "available grids to a larger number 1000"))
      << Screen();
}

// Each grid takes a free entry of its own: entries after a hole stay.
TEST_F(SnowModelTest, GridsFillHolesWithoutOverwriting) {
  Put("before_hole", 1.0);
  Matrix2* hole = Put("hole", 2.0);
  Put("after_hole", 3.0);
  // The index has to be noted before Remove, as the identifier can no longer be found afterwards.
  const int hole_index = fx_->grids.Search("hole");
  const int after_index = fx_->grids.Search("after_hole");
  (void)hole;
  Remove("hole");
  auto model = Build(SnowSection{});
  EXPECT_EQ(fx_->grids[after_index].identifier, "after_hole");
  EXPECT_EQ((*fx_->grids[after_index].data)[1][1], 3.0);
  // The first grid the model creates takes the freed entry. The next one has to skip the occupied
  // entry after it and lands at after_index + 1.
  EXPECT_EQ(fx_->grids[hole_index].identifier, "snowstorage_solid");
  EXPECT_EQ(fx_->grids.Search("snowstorage_liquid"), after_index + 1);
}

TEST_F(SnowModelTest, TeardownReleasesOnlyWhatTheModelMade) {
  Matrix2* adopted = Put("snowstorage_liquid", 7.0);
  SnowSection s;
  s.method = 6;
  // Counted after Put, so the adopted grid is part of the expected fill and must still be there
  // when the model has gone.
  const int before = fx_->grids.FirstFreeIndex();
  auto model = Build(s);
  EXPECT_EQ(model->grid(SnowGrid::kLiquid), adopted);
  EXPECT_TRUE(model->adopted(SnowGrid::kLiquid));
  EXPECT_FALSE(model->adopted(SnowGrid::kSolid));
  model->InitTracers(0, {}, statistics_);
  model->FreeTracers();
  model->DeleteModule();
  for (const char* id : {"snowstorage_solid", "snow_fraction", "EnergyBalance", "max_deposition",
                         "elev_order_row", "deposition"})
    EXPECT_EQ(Entry(id), nullptr) << id;
  ASSERT_NE(Entry("snowstorage_liquid"), nullptr);
  EXPECT_EQ(Entry("snowstorage_liquid")->data, adopted);
  EXPECT_EQ((*adopted)[2][2], 7.0);
  EXPECT_EQ(fx_->grids.FirstFreeIndex(), before);
  // Destroying the model after DeleteModule must not touch the adopted entry either.
  model.reset();
  EXPECT_EQ(Entry("snowstorage_liquid")->data, adopted);
}

TEST_F(SnowModelTest, MaxDepositionAndElevationOrderOnProcessZero) {
  const std::vector<double> slope = {0,  27.5, 10,  //
                                     55, 60,   11,  //
                                     3,  0,    5,   //
                                     40, 54.9, 1};
  // The set-up already has a slope grid, so it is removed first to leave a single entry with this
  // identifier.
  Remove("slope_angle");
  Put("slope_angle", slope);
  SnowSection s;
  s.method = 8;
  auto model = Build(s);
  const Matrix2& dep = *model->grid(SnowGrid::kMaxDeposition);
  const Matrix2& zones = *grids_[0];
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      const double sl = slope[static_cast<std::size_t>((r - 1) * 3 + c - 1)];
      // Below 55 degrees the limit falls linearly from the factor 1.5 to 0. A slope of 27.5 gives
      // 1.5 * (1 - 0.5) = 0.75, and 55 or steeper gives 0. Cells outside the zones stay no-data.
      const double expected = zones[r][c] == X ? X : sl >= 55 ? 0.0 : 1.5 * (1.0 - sl / 55.0);
      EXPECT_DOUBLE_EQ(dep[r][c], expected) << r << "," << c;
    }
  // Highest first; the four cells of 500 m from the last in row-major order.
  const std::vector<std::pair<int, int>> order = {{1, 2}, {2, 1}, {4, 2}, {3, 3}, {2, 2},
                                                  {1, 1}, {2, 3}, {3, 2}, {4, 3}, {4, 1}};
  const Matrix2& rows = *model->grid(SnowGrid::kElevOrderRow);
  const Matrix2& cols = *model->grid(SnowGrid::kElevOrderCol);
  // Counts zone cells only. The two order grids are a list laid out over the zone cells in
  // row-major order: the third zone cell, (2,1), holds row 4 and column 2, the third highest cell,
  // and not its own rank.
  std::size_t k = 0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      if (zones[r][c] == X) {
        EXPECT_EQ(rows[r][c], X);
        EXPECT_EQ(cols[r][c], X);
        continue;
      }
      EXPECT_EQ(rows[r][c], order[k].first) << r << "," << c;
      EXPECT_EQ(cols[r][c], order[k].second) << r << "," << c;
      ++k;
    }
}

TEST_F(SnowModelTest, ReadgridOneReadsTheStateGrids) {
  const std::string header =
      "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
  // One hole (row 2, column 2) in a zone cell; the snow temperature file
  // leaves it too.
  const std::string values = "1 2 -9999\n3 -9999 4\n-9999 5 6\n7 8 9\n";
  for (const char* f : {"solid", "liquid", "total", "days", "age", "snowtemp", "surftemp"})
    test::WriteFile(dir() + f + ".asc", header + values);
  SnowSection s;
  s.method = 5;
  s.readgrid = 1;
  s.dir = dir();
  s.snowtemp_line = dir() + "snowtemp.asc\n";
  auto model = Build(s);
  const Matrix2& solid = *model->grid(SnowGrid::kSolid);
  EXPECT_EQ(solid[1][1], 1.0);
  EXPECT_EQ(solid[4][3], 9.0);
  // Filled from a neighbour within 10 cells.
  EXPECT_NE(solid[2][2], X);
  EXPECT_EQ((*model->grid(SnowGrid::kSnowAge))[3][3], 6.0);
  // The same hole is not filled from neighbours in the snow temperature grid; it gets the fixed
  // value 273.16.
  EXPECT_EQ((*model->grid(SnowGrid::kSnowTemp))[2][2], 273.16);
  EXPECT_EQ((*model->grid(SnowGrid::kSurfTemp))[1][2], 2.0);
  EXPECT_EQ(model->start_state().code(), 1);
}

TEST_F(SnowModelTest, ReadgridOneTakesARegisteredGridUnread) {
  // All five state grids are registered here, because any one left out would be read from a file,
  // and the directory has none. The 4.0 found after the build shows that the registered values
  // were kept.
  Matrix2* registered = Put("snowstorage_solid", 4.0);
  Put("snowstorage_liquid", 0.0);
  Put("snow_storage_total", 0.0);
  Put("days_snow", 0.0);
  Put("snow_age", 0.0);
  SnowSection s;
  s.readgrid = 1;
  s.dir = dir();  // no file there
  auto model = Build(s);
  EXPECT_EQ(model->grid(SnowGrid::kSolid), registered);
  EXPECT_EQ((*registered)[1][1], 4.0);
}

TEST(SnowModelHoleTest, HoleBeyondTenCellsIsCode25) {
  // A local type is needed because the fixture is a gtest test with a pure virtual TestBody. gtest
  // does not call SetUp on an object made by hand, so Init is called directly with a grid of its
  // own shape.
  struct Wide : test::SnowFixture {
    void TestBody() override {}
  } fx;
  std::vector<double> zones(12, 1.0);
  fx.Init(1, 12, zones, std::vector<double>(12, 100.0));
  const std::string header =
      "ncols 12\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
  // Only column 1 has a value. Column 12 lies 11 cells away from it, one more than the 10 cells a
  // hole may be filled across.
  std::string row = "5";
  for (int c = 2; c <= 12; ++c) row += " -9999";
  for (const char* f : {"solid", "liquid", "total", "days", "age"})
    test::WriteFile(fx.dir() + f + ".asc", header + row + "\n");
  SnowSection s;
  s.readgrid = 1;
  s.dir = fx.dir();
  EXPECT_EQ(fx.BuildCode(s), kCodeHoleTooBig);
  EXPECT_TRUE(Has(fx.Screen(), "is a too big hole at")) << fx.Screen();
}

}  // namespace
}  // namespace torva
