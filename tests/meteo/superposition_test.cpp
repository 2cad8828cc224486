// The regional superposition: entity texts and their faults, the weighted sum
// of a cell worked by hand, and a whole entity on a small grid of two regions
// with border weights, whose output grid and zone table are checked against
// sums and zone means computed here.
#include "meteo/superposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "control/zones_regions.h"
#include "grids/zones.h"
#include "meteo/superposition_entity.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Consecutive from 1, so a region's code equals its position in the list. The messages checked
// below rely on that, such as "position 1 should have value 1".
const std::vector<int> kCodes = {1, 2, 3};

// What the parser prints goes into a local stream that is dropped on return, so this helper suits
// texts that are expected to parse. The faulty texts below go through a ConsoleRun instead, which
// keeps the code and the screen.
SuperpositionEntity Parse(const std::string& text, const std::vector<int>& codes = kCodes) {
  std::ostringstream screen;
  DiagStream diag(screen);
  return ParseSuperpositionEntity(diag, "RegionalSuperposition", text, codes);
}

TEST(SuperpositionEntity, ReadsNameInputsAndOutputsOverSeveralLines) {
  // The text varies what the parser has to accept: space before the name, the brace directly after
  // it, several keys on one line, and lists split by commas, by spaces or by both, as in "1, 2,3".
  const SuperpositionEntity e = Parse(
      "  \tsnow_share{\n entityinputgrid = precipitation;\n regions = 1, 2,3;\n"
      " weights = 0.5 1 2.5;\n entityinputgrid = temperature; regions = 1 2 3; weights = 1 1 1;\n"
      " outputgrid = share.asc; writecode = 43; outputtable = share.stat; statcode = 2001;\n}");
  EXPECT_EQ(e.name, "snow_share");
  // Stops the test here on a wrong count, because the lines below index the inputs and would read
  // past the end of the vector.
  ASSERT_EQ(e.inputs.size(), 2u);
  EXPECT_EQ(e.inputs[0].grid, "precipitation");
  EXPECT_EQ(e.inputs[0].regions, kCodes);
  EXPECT_EQ(e.inputs[0].weights, (std::vector<double>{0.5, 1, 2.5}));
  EXPECT_EQ(e.inputs[1].grid, "temperature");
  EXPECT_EQ(e.output_grid, "share.asc");
  EXPECT_EQ(e.write_code, 43);
  EXPECT_EQ(e.output_table, "share.stat");
  EXPECT_EQ(e.statcode, 2001);
}

TEST(SuperpositionEntity, FaultsEndWithTheirCodeAndText) {
  // Each case is head, a middle part with the regions and weights, then tail. The head opens the
  // brace and the tail closes it, so a case that leaves out the tail has to write its own output
  // keys and closing brace.
  const std::string tail =
      "outputgrid = o.asc; writecode = 0; outputtable = o.stat; statcode = 0;}";
  const std::string head = "e {entityinputgrid = p; ";
  const std::string where =
      "\nerror reading regions in RegionalSuperposition entity: e, inputgrid p\n";
  // The screen is compared as a whole, so the exact wording, the line breaks and the trailing
  // blank line of each message are part of the check.
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string screen;
  };
  // Code 134 stands for a bad region list, 135 for a wrong number of weights and 133 for a key
  // that cannot be read. The list 3 1 2 has the right length and fails at position 1, while 1 2 7
  // fails at position 3 with another text because 7 is no region code at all. Input p without
  // regions fails although q has them, so a key is not borrowed from the next input. A bare
  // "outputgrid;" fails although the tail holds a complete one.
  const Case cases[] = {
      {"codes out of order", head + "regions = 3 1 2; weights = 1 1 1; " + tail, 134,
       where + "region on position 1 in the region list should have value 1\nbut was read as 3\n"
               "All regions must be listet in ascending order here\n"
               "regardless of their actual weight for this superposition instance\n\n"},
      {"a code without region", head + "regions = 1 2 7; weights = 1 1 1; " + tail, 134,
       where + "region on position 3 was read as 7\n"
               "There is now region with this code in the region grid\n\n"
               "Only the region codes from the region grid must be listet in ascending order here\n"
               "regardless of their actual weight for this superposition instance\n\n"},
      {"too few codes", head + "regions = 1 2; weights = 1 1; " + tail, 134,
       where + "The number of regions here (2) does not equal the number of\n"
               "regions in the regiongrid (3)\n\n"},
      {"one weight fewer", head + "regions = 1 2 3; weights = 1 1; " + tail, 135,
       "\nerror reading weights for regions in RegionalSuperposition entity: e, inputgrid p\n"
       "The number of regions (3) does not equal the number of weights (2)\n\n"},
      {"no statcode",
       head + "regions = 1 2 3; weights = 1 1 1; outputgrid = o.asc; "
              "writecode = 0; outputtable = o.stat;}",
       133,
       "could not read \"statcode = <value>;\" in section [RegionalSuperposition], "
       "entity e\n\n"},
      {"no regions of an input",
       "e {entityinputgrid = p; weights = 1 1 1; entityinputgrid = q; regions = 1 2 3; "
       "weights = 1 1 1; " +
           tail,
       133,
       "could not read \"regions = <value>;\" in section [RegionalSuperposition], "
       "entity e\n\n"},
      {"a key without value", head + "regions = 1 2 3; weights = 1 1 1; outputgrid; " + tail, 133,
       "could not read \"outputgrid = <value>;\" in section [RegionalSuperposition], "
       "entity e\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case, so that the code and screen of one case cannot show up in the next.
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) {
      ParseSuperpositionEntity(diag, "RegionalSuperposition", c.text, kCodes);
    });
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.screen, c.screen);
  }
}

// The map is indexed by region code and gives a rank counted from 1, with 0 for codes that are no
// region. It needs 21 entries so that code 20 is a valid index. An input's weight for a region
// stands at rank - 1, so region 20 takes 3.0 from input a and -1.0 from b.
TEST(SuperposedValue, SumsLayersAndInputsByRank) {
  // Region codes 10 and 20 have ranks 1 and 2.
  std::vector<int> map(21, 0);
  map[10] = 1;
  map[20] = 2;
  const std::vector<SuperpositionInput> inputs = {{"a", {10, 20}, {2.0, 3.0}},
                                                  {"b", {10, 20}, {0.5, -1.0}}};
  // One value per input, in the order of the inputs: 4 belongs to a and 6 to b.
  const std::vector<double> values = {4.0, 6.0};
  struct Case {
    const char* what;
    std::vector<LayerCell> layers;
    double expected;
  };
  // Region 10 alone gives 4 * 2 + 6 * 0.5 = 11 and region 20 alone 4 * 3 - 6 = 6, so the border
  // cell gives 0.7 * 11 + 0.3 * 6 = 9.5. A layer with code 0 adds nothing and the remaining shares
  // are not rescaled. A layer holding the no-data code is skipped too, and a cell left without any
  // region gives 0, not no-data.
  const Case cases[] = {
      {"inside region 10", {{10, 1.0}}, 4 * 2 + 6 * 0.5},
      {"border: 0.7 of 10, 0.3 of 20",
       {{10, 0.7}, {20, 0.3}},
       0.7 * (4 * 2 + 6 * 0.5) + 0.3 * (4 * 3 + 6 * -1.0)},
      {"second layer without region", {{20, 1.0}, {0, 0.4}}, 4 * 3 + 6 * -1.0},
      {"no layer with a region", {{-9999, 1.0}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(SuperposedValue(c.layers, values, inputs, map, -9999), c.expected);
  }
  // One input without data makes the whole cell no-data, even though the other input has a valid
  // value there.
  const std::vector<double> missing = {4.0, -9999};
  EXPECT_EQ(SuperposedValue(std::vector<LayerCell>{{10, 1.0}}, missing, inputs, map, -9999), -9999);
}

// A 2 x 3 grid: zone 1 in column 1, zone 2 in columns 2 and 3, cell (2, 3)
// outside the basin; region 10 west, 20 east, the middle column a border
// where both regions weigh.
class SuperpositionRun : public testing::Test {
 protected:
  // The order matters: the no-data value and the zone grid must be set before RankZones reads
  // them. The grids are registered by pointer, so they are members and not locals of the
  // constructor.
  SuperpositionRun() {
    GridGeometry& g = fx_.settings.geometry;
    g.nodata = -9999;
    fx_.settings.output_directory = fx_.dir.path().string() + "/";
    fx_.settings.report_interval = 0;
    Fill(zones_, {{1, 2, 2}, {1, 2, -9999}});
    Fill(region1_, {{10, 10, 20}, {10, 20, -9999}});
    // The weights of both layers add up to 1 in every basin cell. In the border column the layers
    // change places: cell (1, 2) has region 10 first with 0.75, cell (2, 2) has region 20 first
    // with 0.6. Code 0 with weight 0 marks a cell without a second region.
    Fill(weight1_, {{1, 0.75, 1}, {1, 0.6, -9999}});
    Fill(region2_, {{0, 20, 0}, {0, 10, -9999}});
    Fill(weight2_, {{0, 0.25, 0}, {0, 0.4, -9999}});
    Fill(rain_, {{1, 2, 3}, {4, 5, -9999}});
    Fill(wind_, {{10, 20, 30}, {40, 50, -9999}});
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &zones_,
                                                     .levels = 0,
                                                     .identifier = "zones",
                                                     .rows = RowRange{1, 2}});
    // The remaining grids take the indices 3 to 8 in the order listed. The identifier is also used
    // as the file name, and it is the name an entity gives for its input grid.
    int index = 3;
    for (auto [grid, id] : {std::pair{&region1_, kRegionsId},
                            {&weight1_, kWeights1Id},
                            {&region2_, kRegions2Id},
                            {&weight2_, kWeights2Id},
                            {&rain_, std::string_view("rain")},
                            {&wind_, std::string_view("wind")}})
      registrar_.RegisterGrid(index++, GridSpec{.file = std::string(id),
                                                .data = grid,
                                                .levels = 0,
                                                .identifier = id,
                                                .rows = RowRange{1, 2}});
    zone_data_ = RankZones(g, zones_, nullptr, "zones.asc", "test", fx_.diag);
    fx_.settings.zones = test::Borrow(zone_data_);
    regions_.count = 2;
    regions_.max_code = 20;
    // One entry more than max_code, so that the largest code can be used as an index.
    regions_.code_map.assign(21, 0);
    regions_.code_map[10] = 1;
    regions_.code_map[20] = 2;
    fx_.settings.regions = test::Borrow(regions_);
  }
  // Copies rows counted from 0 into a matrix counted from 1. The size is fixed at 2 x 3, so fewer
  // rows or columns in the argument would be read out of range.
  static void Fill(Matrix2& m, const std::vector<std::vector<double>>& rows) {
    m = Matrix2(1, 2, 3, 0);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) m[r][c] = rows[r - 1][c - 1];
  }
  // Returns 0 when the constructor finishes and the fatal code otherwise. After a fault model_ is
  // not assigned, so a test must check the result before it uses the pointer.
  int Build(const std::string& entities) {
    fx_.WriteControl("[RegionalSuperposition]\n1 method\n60 interval\n" + entities);
    return test::FatalCode(
        [&] { model_ = std::make_unique<RegionalSuperposition>(fx_.settings, statistics_); }, 0);
  }
  // Searches everything printed since the stream was last emptied, so a test with several builds
  // clears it before each one; otherwise an older message could satisfy the check.
  bool Shows(const std::string& text) const {
    return fx_.screen.str().find(text) != std::string::npos;
  }

  // The declaration order matters: registrar_ is built from the settings in fx_, and model_ comes
  // last so that it is destroyed before the grids, zones, regions and statistics it was built
  // with.
  test::SubModelFixture fx_{2, 3};
  test::NamedModelObject registrar_{fx_.settings, "grids"};
  Matrix2 zones_, region1_, weight1_, region2_, weight2_, rain_, wind_;
  ZoneData zone_data_;
  RegionData regions_;
  StatisticsList statistics_;
  std::unique_ptr<RegionalSuperposition> model_;
};

// Wind has weight 0 in region 20, so only rain counts there, while region 10 mixes both inputs.
constexpr char kEntity[] =
    "NumberOfEntities = 1;\n"
    "mix { entityinputgrid = rain; regions = 10 20; weights = 2 4;\n"
    "      entityinputgrid = wind; regions = 10 20; weights = 0.1 0;\n"
    "      outputgrid = mix.asc; writecode = 0; outputtable = mix.stat; statcode = 2001; }\n";

TEST_F(SuperpositionRun, OutputsAreTheWeightedSumsAndTheTableTheirZoneMeans) {
  ASSERT_EQ(Build(kEntity), 0) << fx_.screen.str();
  ASSERT_EQ(model_->entity_count(), 1);
  // The output is found by the entity name, not by its file name.
  EXPECT_NE(registrar_.FindGrid("mix", false), 0);
  EXPECT_EQ(registrar_.FindGrid("mix.asc", false), 0);

  // The expected cells are 3, 6.5 and 12 in the first row and 12 and 18 in the second. Cell (1,
  // 2), for example, is 0.75 * 6 + 0.25 * 8 = 6.5.
  model_->step(ModelDate{0, 1, 5, 2020});
  // Region 10: 2 rain + 0.1 wind; region 20: 4 rain.
  const double expected[2][3] = {
      {2 * 1 + 0.1 * 10, 0.75 * (2 * 2 + 0.1 * 20) + 0.25 * (4 * 2), 4 * 3},
      {2 * 4 + 0.1 * 40, 0.6 * (4 * 5) + 0.4 * (2 * 5 + 0.1 * 50), -9999}};
  const Matrix2& out = model_->entity(1).output();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(out[r][c], expected[r - 1][c - 1], 1e-12) << r << c;

  // The table is read only after the outputs are written and the statistics flushed. DeleteModule
  // also takes the output grid out of the registry, which the next check confirms.
  model_->WriteOutputs();
  model_->FlushStatistics();
  model_->DeleteModule();
  EXPECT_EQ(registrar_.FindGrid("mix", false), 0);
  const std::vector<std::string> lines = test::Lines(test::ReadFile(fx_.dir.file("mix.stat")));
  ASSERT_EQ(lines.size(), 4u) << test::ReadFile(fx_.dir.file("mix.stat"));
  // Three lines come before the only row of values. The row starts with four date fields, followed
  // by one mean per zone and the basin's mean.
  std::istringstream row(lines[3]);
  double yy, mm, dd, hh, zone1, zone2, basin;
  row >> yy >> mm >> dd >> hh >> zone1 >> zone2 >> basin;
  const double z1 = (expected[0][0] + expected[1][0]) / 2;
  const double z2 = (expected[0][1] + expected[0][2] + expected[1][1]) / 3;
  EXPECT_NEAR(zone1, z1, 1e-3);
  EXPECT_NEAR(zone2, z2, 1e-3);
  // The basin's mean weighs the zones by their cells, 2 and 3: (15 + 36.5) / 5 = 10.3. The plain
  // mean of the two zone means, 7.5 and about 12.17, would be about 9.83.
  EXPECT_NEAR(basin, (2 * z1 + 3 * z2) / 5, 1e-3);
}

TEST_F(SuperpositionRun, SectionFaults) {
  struct Case {
    const char* what;
    std::string entities;
    int code;
    std::string text;
  };
  // The first three cases fail while the section's text is read. The last one is a complete entity
  // and fails only because no grid named snow is registered.
  const Case cases[] = {
      {"no count line", "mix { }\n", 133,
       "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]"},
      {"unreadable count", "NumberOfEntities = one;\n", 133, "\"NumberOfEntities\" keyword"},
      {"file ends before the brace", "NumberOfEntities = 1;\nmix { entityinputgrid = rain;\n", 133,
       "ends before the \"}\" of entity 1"},
      {"input grid missing",
       "NumberOfEntities = 1;\nm { entityinputgrid = snow; regions = 10 20; weights = 1 1;\n"
       "outputgrid = m.asc; writecode = 0; outputtable = m.stat; statcode = 0; }\n",
       kCodeGridMissing, "snow not found in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx_.screen.str("");
    EXPECT_EQ(Build(c.entities), c.code);
    EXPECT_TRUE(Shows(c.text)) << fx_.screen.str();
  }
  // No entity at all: every step does nothing.
  ASSERT_EQ(Build("NumberOfEntities = 0;\n"), 0) << fx_.screen.str();
  model_->step(ModelDate{0, 1, 5, 2020});
  EXPECT_EQ(model_->entity_count(), 0);
}

// The regions are put back before the second build, so that the missing weight grid is the only
// fault left. Lacking just the second layer's weights is enough to stop the construction.
TEST_F(SuperpositionRun, RegionsAndLayerGridsAreNeededWhenOn) {
  fx_.settings.regions = nullptr;
  EXPECT_EQ(Build(kEntity), kCodeGridMissing);
  EXPECT_TRUE(Shows("regression_regions")) << fx_.screen.str();
  fx_.settings.regions = test::Borrow(regions_);
  registrar_.ReleaseGrid(registrar_.FindGrid(kWeights2Id, false));
  fx_.screen.str("");
  EXPECT_EQ(Build(kEntity), kCodeGridMissing);
  EXPECT_TRUE(Shows("regression_weights2 not found in memory")) << fx_.screen.str();
}

// With method 0 neither the region data nor a "NumberOfEntities" line is needed. FatalCode is
// called here without the second argument Build passes, so a run without a fault gives -1 instead
// of 0. A step still takes over the date, and the output calls must work without entities.
TEST_F(SuperpositionRun, SwitchedOffReadsOnlyTheHeader) {
  fx_.WriteControl("[RegionalSuperposition]\n0 method\n60 interval\n");
  fx_.settings.regions = nullptr;
  ASSERT_EQ(test::FatalCode([&] {
              model_ = std::make_unique<RegionalSuperposition>(fx_.settings, statistics_);
            }),
            -1);
  model_->step(ModelDate{3, 2, 5, 2020});
  EXPECT_EQ(model_->current_date().day, 2);
  model_->WriteOutputs();
  model_->FlushStatistics();
  model_->DeleteModule();
}

}  // namespace
}  // namespace torva
