// The soil model's grids, statistics and initial soil state after its
// construction on 1, 2 and 3 processes (without a partition every process
// holds the whole grid and computes every cell).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tables/van_genuchten.h"
#include "core/memory_handling.h"
#include "grids/distribution_records.h"
#include "grids/stack_file.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"
#include "tables/irrigation_table.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::MethodTwo;
using test::SoilModelFixture;

// The tests build the soil model from a control file and a small set of input grids and look at
// what its construction leaves behind: the registered grids, the statistics tables and the initial
// water contents. Each test changes the fixture's grids or settings first, then writes the control
// file and builds, because the constructor reads them all. Expected water contents come from the
// closed van Genuchten form, while the model takes them from a table, so they are compared within
// kTableResolution. Files and messages that process 0 alone writes are checked on that process
// only.
constexpr double kTableResolution = 2e-3;

// Counts every place where the part begins. The search goes on one character after each hit, so
// overlapping hits would count separately.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(UnsatzonGrids, EveryOwnGridAndStackUnderItsNameOnItsRows) {
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  // Drainage needs its depth and distance grids in the grid table before the build. It is switched
  // on here so that drainage_flow and drainage_level are covered with the others.
  o.drainage = 1;
  fx.AddGrid(60, "drainage_depth", 0.35);
  fx.AddGrid(61, "drainage_distance", 10.0);
  fx.Write(o);
  const auto model = fx.Build();
  struct Expected {
    const char* id;
    bool stack;
    int first;
    int last;
  };
  // The order of the rows matters, as the loop below checks it. A grid newly registered by the
  // model belongs at the place where the model registers it, and a stack is marked with true.
  const Expected expected[] = {
      {"groundwater_distance", false, 1, 4},
      {"ponding_storage", false, 1, 4},
      {"geodetic_heads", true, 1, 4},
      {"theta", true, 1, 4},
      {"hydraulic_heads", true, 1, 4},
      {"baseflow", false, 1, 4},
      {"groundwater_level", false, 1, 4},
      {"Theta_in_GWLEVEL", false, 1, 4},
      {"q_down", true, 1, 4},
      {"q_downext", false, 1, 4},
      {"SB_1_grid", false, 1, 4},
      {"MeanThetaInRootZone", false, 1, 4},
      {"GWTableExtern", false, 1, 4},
      {"Balance", false, 1, 4},
      {"tangens_beta", false, 1, 4},
      {"SB_2_grid", false, 1, 4},
      {"macropore_infiltration", false, 1, 4},
      {"ROOTgrid", false, 1, 4},
      {"groundwater_recharge", false, 1, 4},
      {"Capillar_Uprise", false, 1, 4},
      {"Percolation", false, 1, 4},
      {"directflow", false, 1, 4},
      {"interflow", false, 1, 4},
      {"infiltration_excess", false, 1, 4},
      {"total_infiltration", false, 1, 4},
      {"infiltration_saturation", false, 1, 4},
      {"drainage_flow", false, 1, 4},
      {"drainage_level", false, 1, 4},
  };
  int previous = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const int index = fx.grids.Search(e.id);
    // Search gives 0 for an unknown name, so the test must stop here before the index is used on
    // the table.
    ASSERT_NE(index, 0);
    // Registered one after another in this order.
    EXPECT_GT(index, previous);
    previous = index;
    const GridTableEntry& entry = fx.grids[index];
    // A stack's entry has both the stack, with one level per soil layer, and a plain grid in data.
    // The row range is therefore checked through data for both kinds.
    EXPECT_EQ(entry.stack != nullptr, e.stack);
    if (e.stack) {
      EXPECT_EQ(entry.levels, 10);
    }
    const Matrix2* data = entry.data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->first_row(), e.first);
    EXPECT_EQ(data->last_row(), e.last);
  }
  EXPECT_EQ(fx.grids[fx.grids.Search("theta")].file_name, "theta");
  // Level 0 of the fluxes over every row on process 0: a single process that
  // holds every row has it in the companion grid of "q_down", not in a copy.
  EXPECT_EQ(fx.grids[fx.grids.Search("q_downext")].data == fx.grids[fx.grids.Search("q_down")].data,
            par::Size() == 1);
  // Without an irrigation table, method 3 or heat transfer.
  for (const char* absent : {"ETR2ETP", "irrigation_amounts", "SBLOW_grid", "number_of_substeps",
                             "Soil_Temperature_Stack", "ThawDepthTMod"})
    EXPECT_EQ(fx.grids.Search(absent), 0) << absent;
  // A drain at 0.35 m lies in layer 4 (bottom at 0.4 m >= 0.34 m).
  EXPECT_EQ(fx.Grid("drainage_level")[2][2], 4.0);
}

TEST(UnsatzonGrids, OwnGridsTakeTheFirstFreeEntryEachTime) {
  SoilModelFixture fx;
  // Entries 3 and 5 free, 4 taken.
  fx.AddGrid(4, "something_else", 0.0);
  fx.Write(MethodTwo());
  const auto model = fx.Build();
  // These are the first two grids the model registers, as the table in the test above shows.
  // Together they prove that a taken entry is passed over and the search goes on behind it.
  EXPECT_EQ(fx.grids.Search("groundwater_distance"), 3);
  EXPECT_EQ(fx.grids.Search("ponding_storage"), 5);
}

// Method 2 with its statistics tables written (statcode 2001).
std::unique_ptr<unsatzonmodellklasse> BuildWithTables(SoilModelFixture& fx) {
  test::UnsatzonBodyOptions o = MethodTwo();
  o.statistics_code_base = 2001;
  fx.Write(o);
  return fx.Build();
}

TEST(UnsatzonGrids, StatisticsWithTheirTitlesAndTheFlowTimesInfoOnce) {
  SoilModelFixture fx;
  const auto model = BuildWithTables(fx);
  // Every process writes the entry once into its own log.
  EXPECT_EQ(Count(fx.screen.str(), "There was no flow travel time grid"), 1);
  // 13 always (the runoff concentration's stores beside QD), POND with ponding.
  EXPECT_EQ(model->zone_statistics().size(), 14u);
  // The table files are read on process 0 only; the count of statistics above holds on every
  // process.
  if (par::Rank() != 0) return;
  struct Title {
    const char* file;
    const char* title;
  };
  for (const Title& t :
       {Title{"gwstand.stat", "groundwater level [m below surface] (GWSTAND)"},
        Title{"sb1.stat", "rel. soil moisture 0..root depth per zone "},
        Title{"qg.stat", "total runoff [mm per zone] (sum of QB, QI und QD)"},
        Title{"qd_stores.stat", "runoff concentration stores of QD and QI [mm per zone]"},
        Title{"pond.stat", "ponding water storage content [mm per zone]  "}}) {
    const std::vector<std::string> lines = test::Lines(test::ReadFile(fx.dir.file(t.file)));
    ASSERT_GE(lines.size(), 2u) << t.file;
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average") << t.file;
    EXPECT_EQ(lines[1], std::string(t.title) + "_submodel:unsatzon_model") << t.file;
  }
  // Drainage is not switched on in this control file, so its table must not be created.
  EXPECT_FALSE(fx.Exists("qdrain.stat"));
}

TEST(UnsatzonGrids, TheWaterGivenToTheGroundwaterModelIsTabledWithThatModelOnly) {
  SoilModelFixture fx;
  const auto model = BuildWithTables(fx);
  // Switching the groundwater model off must neither add a statistic nor create a file, so the
  // count stays at 14.
  model->SetGroundwaterActive(false);
  EXPECT_EQ(model->groundwater_flag, 0);
  EXPECT_EQ(model->zone_statistics().size(), 14u);
  EXPECT_FALSE(fx.Exists("qb_groundwater.stat"));
  // Beside the QB table, with its statcode; a second call adds no other.
  model->SetGroundwaterActive(true);
  model->SetGroundwaterActive(true);
  EXPECT_EQ(model->groundwater_flag, 1);
  // One more than the 14 before; 16 would mean that the second call had registered the table
  // again.
  EXPECT_EQ(model->zone_statistics().size(), 15u);
  if (par::Rank() != 0) return;
  const std::vector<std::string> lines =
      test::Lines(test::ReadFile(fx.dir.file("qb_groundwater.stat")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
  EXPECT_EQ(lines[1],
            "water given to the groundwater model (negative: taken from it) [mm per "
            "zone]_submodel:unsatzon_model");
}

TEST(UnsatzonGrids, PondingCapacityInMillimetresAndSlopeAsTangent) {
  SoilModelFixture fx;
  // Marks one cell as having no zone, to show which conversions skip such cells.
  fx.zones[2][2] = -9999.0;
  fx.Grid("slope_angle").Fill(45.0);
  fx.Write(MethodTwo());
  const auto model = fx.Build();
  const Matrix2& capacity = fx.Grid("max_ponding_storage");
  // The capacity is given in metres and converted to mm for cells with a zone: 0.05 becomes 50.
  // The cell without a zone keeps its 0.05.
  EXPECT_NEAR(capacity[1][1], 50.0, 1e-12);
  EXPECT_NEAR(capacity[4][3], 50.0, 1e-12);
  EXPECT_EQ(capacity[2][2], 0.05);
  const Matrix2& tangent = fx.Grid("tangens_beta");
  // The grid is expected to hold 45 * pi / 180, about 0.785, for a slope of 45 degrees. The
  // comparison is exact, so the model has to use the same shortened pi; more digits of it would
  // fail here.
  EXPECT_EQ(tangent[1][1], 45.0 * 3.141592653 / 180.0);
  EXPECT_EQ(tangent[2][2], -9999.0);
  // Without a multilayer table layer 1 and transpiration grids 0 and 1.
  const UnsatzonLinks& links = model->links();
  // The vectors are addressed by layer number. With a single layer they have two places, and land
  // use is expected at place 1.
  ASSERT_EQ(links.landuse.size(), 2u);
  EXPECT_NE(links.landuse[1], nullptr);
  ASSERT_EQ(links.pot_transpiration.size(), 2u);
  EXPECT_NE(links.pot_transpiration[0], nullptr);
  EXPECT_NE(links.real_transpiration[1], nullptr);
}

TEST(UnsatzonGrids, AMissingLinkedGridIsFatal33) {
  SoilModelFixture fx;
  // Takes away a grid that the fixture provides by default, so the model's search for it during
  // construction fails.
  fx.grids.Release(fx.grids.Search("albedo"));
  fx.Write(MethodTwo());
  EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeGridMissing);
}

TEST(UnsatzonState, HydrostaticStartFromIniGwLevel) {
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  // The start level is a layer index and is written as text into the control file. A value of 3
  // leaves layers 5 to 10 saturated and layers 1 to 4 above the water.
  o.ini_gw_level = "3";
  fx.Write(o);
  const auto model = fx.Build();
  const Matrix3& theta = model->own_grids().theta;
  const Matrix3& hgeo = model->own_grids().geodetic_heads;
  const SoilLayerParams vg =
      test::Layer(test::kAlpha, test::kParN, test::kThetaRes, test::kThetaSat);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(hgeo[r][c][0], 1000.0);
      // Level 0 is the surface at 1000 m, and ten layers of 0.1 m bring level 10 down to 999 m.
      EXPECT_NEAR(hgeo[r][c][10], 999.0, 1e-9);
      // The suction grows by one layer thickness per layer upwards: 0.1 m in layer 4, 0.4 m in
      // layer 1. These contents come from the table, hence the tolerance, while the saturated ones
      // below are exact.
      for (int l = 1; l <= 4; ++l)
        EXPECT_NEAR(theta[r][c][l], test::VgWater(vg, (5 - l) * 0.1), kTableResolution) << l;
      for (int l = 5; l <= 10; ++l) EXPECT_EQ(theta[r][c][l], 0.4) << l;
    }
  // Layers 5..10 saturated: the groundwater surface in layer 4, as the
  // column step places it, by the share of its content (at 0.1 m suction)
  // between the content at 3.45 m suction and saturation above its bottom.
  const double fc = test::VgWater(vg, 3.45);
  const double w4 = test::VgWater(vg, 0.1);
  EXPECT_EQ(fx.Grid("groundwater_level")[1][1], 4.0);
  // Depths count negative from the surface. The content of layer 4 lies between fc and 0.4, so the
  // share is between 0 and 1 and the surface between -0.4 m, the layer's bottom, and -0.3 m, its
  // top.
  EXPECT_NEAR(fx.Grid("groundwater_distance")[1][1], -0.4 + 0.1 * (w4 - fc) / (0.4 - fc), 1e-3);
  EXPECT_EQ(fx.Grid("Theta_in_GWLEVEL")[1][1], theta[1][1][4]);
}

TEST(UnsatzonState, AComputedStartNeedsIniGwLevelAboveOne) {
  // Both values must be refused, 1 being the largest one that is. Each needs a fixture of its own
  // because a failed build ends the use of the first.
  for (const char* value : {"0", "1"}) {
    SoilModelFixture fx;
    test::UnsatzonBodyOptions o = MethodTwo();
    o.ini_gw_level = value;
    fx.Write(o);
    EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeControlFile) << value;
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(fx.screen.str(), "ini_gw_level is " + std::string(value)));
    }
  }
}

TEST(UnsatzonState, AStoredStackOfAnotherLevelCountIsFatal13) {
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  // Makes the model read its stored state instead of computing it, so the file has to be written
  // before the build.
  o.readgrid = 1;
  fx.Write(o);
  // Every process reads the files of its own directory.
  Matrix3 stack = memory_handling(fx.diag).matrix_3d(1, 4, 1, 3, 8, 4);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int l = 1; l <= 8; ++l) stack[r][c][l] = 0.3;
  // The stack has 8 levels against the 10 layers of the profile. It goes to the name theta, the
  // file name under which the model registers that stack.
  WriteStack(fx.diag, fx.settings.geometry, fx.dir.file("theta"), stack, 8,
             OutputFormat{.dbl = true});
  EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeStackLevels);
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(fx.screen.str(),
                    "wrong number of levels in stack theta (there are 8 level, it must be 10"));
  }
}

TEST(UnsatzonState, AShallowDrainGivesNoDrain) {
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  o.drainage = 1;
  Matrix2& depth = fx.AddGrid(60, "drainage_depth", 0.005);
  // Two kinds of drain give level 0 here: eleven cells with a drain at 0.005 m, too close to the
  // surface, and this one.
  depth[3][3] = 20.0;  // below the profile of 1 m
  fx.AddGrid(61, "drainage_distance", 10.0);
  fx.Write(o);
  const auto model = fx.Build();
  EXPECT_EQ(fx.Grid("drainage_level")[1][1], 0.0);
  EXPECT_EQ(fx.Grid("drainage_level")[3][3], 0.0);
  if (par::Rank() == 0) {
    // Only the cell with the drain below the profile is counted in the message; the eleven shallow
    // ones get level 0 without being counted.
    EXPECT_TRUE(Has(fx.screen.str(), "the drainage depth of 1 cells"));
  }
}

TEST(UnsatzonState, StartOfRunSumsFromTheWrittenStack) {
  SoilModelFixture fx;
  fx.Write(MethodTwo());
  const auto model = fx.Build();
  const Matrix3& theta = model->own_grids().theta;
  double water = 0.0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int l = 1; l <= 10; ++l) water += theta[r][c][l] * 0.1;
  // Every process computes every cell here: process 0 holds all their sums.
  const double processes = par::Rank() == 0 ? par::Size() : 1.0;
  const StartWaterContents& s = model->start_water();
  EXPECT_NEAR(s.water_free, water * processes, 1e-9);
  // Each cell counts as 1, so a process has 12. On three processes, process 0 holds 36 and the
  // other two 12 each.
  EXPECT_EQ(s.area_free, 12.0 * processes);
  // Without ice the glacier part has the same area sum as the free part, but no water.
  EXPECT_EQ(s.area_glacier, 12.0 * processes);
  EXPECT_EQ(s.water_glacier, 0.0);
}

TEST(UnsatzonState, GlacierRecordsAreTheSameOnEveryProcess) {
  SoilModelFixture fx;
  Matrix2& ice = fx.AddGrid(62, "ice_firn", 0.0);
  // Process 0's grid decides.
  if (par::Rank() == 0) {
    // The other processes keep a grid of zeros. If each used its own, they would find no glacier
    // and the checks below would fail there.
    ice[1][1] = 0.5;
    ice[4][2] = 1.0;
  }
  fx.Write(MethodTwo());
  const auto model = fx.Build();
  const std::vector<GlacierRecord>& g = model->glacier_records();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(g[1].glaciated);
  // Zone 1 has nine cells, one of them half covered: 0.5 of ice and 8.5 free. Zone 2 has three
  // cells, one fully covered: 1 of ice and 2 free. Record 0 belongs to no zone and stays without a
  // glacier.
  EXPECT_EQ(g[1].glacier_sum, 0.5);
  EXPECT_EQ(g[1].free_sum, 8.5);
  EXPECT_TRUE(g[2].glaciated);
  EXPECT_EQ(g[2].glacier_sum, 1.0);
  EXPECT_EQ(g[2].free_sum, 2.0);
  EXPECT_FALSE(g[0].glaciated);
}

TEST(UnsatzonState, DefaultLowerBoundaryTemperaturePerProcess) {
  SoilModelFixture fx;
  fx.zones[1][1] = -9999.0;
  fx.Write(MethodTwo(), test::HeatSection(1));
  const auto model = fx.Build();
  const Matrix2& lower = fx.Grid("T_Lower_Boundary_Condition");
  // The default falls by 0.007 degrees per metre of height from 12 degrees, which gives 5 degrees
  // at 1000 m. The cell without a zone gets -9999 instead.
  EXPECT_NEAR(lower[2][2], 12.0 - 0.007 * 1000.0, 1e-12);
  EXPECT_EQ(lower[1][1], -9999.0);
  EXPECT_EQ(model->temperatures_to_initialise(), 1);
  // The rank is part of the file name, padded to three digits, so processes do not write over each
  // other's file. Only the beginning of the name is compared, as more may follow it.
  char name[64];
  std::snprintf(name, sizeof name, "T_Lower_Boundary_Condition_%03d", par::Rank());
  bool found = false;
  for (const auto& f : std::filesystem::directory_iterator(fx.dir.path()))
    found = found || f.path().filename().string().rfind(name, 0) == 0;
  EXPECT_TRUE(found) << name;
  EXPECT_NE(fx.grids.Search("Soil_Temperature_Stack"), 0);
  EXPECT_NE(fx.grids.Search("ThawDepthTMod"), 0);
}

TEST(UnsatzonGrids, IrrigationGridsFromTheClosedVanGenuchtenForm) {
  SoilModelFixture fx;
  // The entry at index 0 is only a placeholder; the irrigation code 1 of the grid is found at
  // index 1.
  std::vector<IrrigationEntry> irrigation(2);
  irrigation[1].code = 1;
  irrigation[1].method = 1;
  irrigation[1].psi_dry = 3.0;
  irrigation[1].psi_wet = 0.5;
  fx.settings.irrigation_table = test::Borrow(irrigation);
  fx.AddGrid(64, "irrigation_codes", 1.0);
  // The root zone ends in the middle of layer 3, so that the weighting of a partly rooted layer is
  // tested as well.
  fx.Grid("root_depth1").Fill(0.25);
  fx.Grid("irrigation_codes")[2][2] = -9999.0;
  test::UnsatzonBodyOptions o = MethodTwo();
  o.ini_gw_level = "3";
  fx.Write(o);
  const auto model = fx.Build();
  const SoilLayerParams vg =
      test::Layer(test::kAlpha, test::kParN, test::kThetaRes, test::kThetaSat);
  // With the hydrostatic start, layers 1 to 3 have suctions of 0.4, 0.3 and 0.2 m. They count with
  // the thickness inside the root zone, 0.1, 0.1 and 0.05 m, which add up to the divisor 0.25.
  const double mean = (test::VgWater(vg, 0.4) * 0.1 + test::VgWater(vg, 0.3) * 0.1 +
                       test::VgWater(vg, 0.2) * 0.05) /
                      0.25;
  EXPECT_NEAR(fx.Grid("SB_1_grid")[1][1], mean, kTableResolution);
  // The closed form gives the mean content back at that suction.
  EXPECT_NEAR(test::VgWater(vg, fx.Grid("MeanThetaInRootZone")[1][1]), mean, kTableResolution);
  // The lower bound is the water content at psi_dry, the upper one at psi_wet. The larger suction
  // of 3 m gives the smaller content.
  EXPECT_NEAR(fx.Grid("SBLOW_grid")[1][1], test::VgWater(vg, 3.0), kTableResolution);
  // The table is coarser near saturation.
  EXPECT_NEAR(fx.Grid("SBHIGH_grid")[1][1], test::VgWater(vg, 0.5), 2.5 * kTableResolution);
  // A cell without an irrigation code gets no bounds, although it has a zone and soil like the
  // rest.
  EXPECT_EQ(fx.Grid("SBLOW_grid")[2][2], -9999.0);
  EXPECT_EQ(fx.Grid("ETR2ETP")[1][1], 1.0);
  EXPECT_NE(fx.grids.Search("irrigation_amounts"), 0);
}

}  // namespace
}  // namespace torva
