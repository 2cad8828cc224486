// Data assimilation as a sub-model on a grid of three rows and two columns:
// the rules of its section, grid rules replacing a grid at the dates of
// their list, the snow split, reservoir rules setting a lake, and the
// failures of every kind of rule.
#include "routing/dataassim.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "routing/dataassim_rules.h"
#include "routing/reservoir.h"
#include "support/fatal_code.h"
#include "support/grid_bench.h"

namespace torva {
namespace {

// Writes a [data_assimilation] section and its list files for a case, builds the sub-model from
// them, steps it through hours of May 2020 and compares the grids, the lake and the screen text it
// leaves. Rig holds the bench, and LakeRig adds a plain reservoir and a lake. The grids a rule
// names must be put before Build, because the constructor looks them up and ends with a fatal code
// where one is missing. Build returns that code, or -1 when the sub-model stands and can be
// stepped. The constant marks cells without a value, both in the settings and in the grid files.
constexpr double X = -9999.0;

// A lake of level/volume table 430 m: 0, 431 m: 100000 m3, 432 m:
// 300000 m3, straight between the levels; it records what SetVolume gets.
class TableLake : public SP_class {
 public:
  TableLake(DiagStream& diag, int number) {
    Links links;
    links.diag = &diag;
    Configure(links);
    ReadParams(number, "file = lake.txt V0 = 0 C0 = 0 0 0 0 0 0 0 0 0", 0);
  }
  // Follows a flag, so that the same class can also play a reservoir that is no lake.
  bool IsLake() const override { return lake_; }
  // Nothing bounds the level: 430.5 m gives 50000 m3 and 431.5 m gives 100000 + 0.5 * 200000 =
  // 200000 m3, but a level below 430 m gives a negative volume and one above 432 m runs on along
  // the upper segment.
  double LevelToVolume(double level) const override {
    return level <= 431.0 ? (level - 430.0) * 1e5 : 1e5 + (level - 431.0) * 2e5;
  }
  // Leaves storage and water level as they are. A volume that a test finds in storage()[0] was
  // therefore put there by the rule and not by this call.
  int SetVolume(double volume) override {
    set_volumes.push_back(volume);
    return 1;
  }
  // Must be cleared before Build, since a rule for a reservoir that is no lake is refused in the
  // constructor.
  bool lake_ = true;
  // Kept in the order of the calls, so one comparison checks both the volumes and how often the
  // rule set one.
  std::vector<double> set_volumes;
};

// Takes the cells row by row and needs six values, which it doesn't check: {10, 11, 12, 13, 14, X}
// becomes the rows 10 11, 12 13 and 14 -9999. The header's NODATA_value equals X, so a cell
// without a value survives the way through the file.
std::string AsciiGrid(const std::vector<double>& v) {
  std::string text =
      "ncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
  for (int r = 0; r < 3; ++r)
    text += std::to_string(v[std::size_t(2 * r)]) + " " +
            std::to_string(v[std::size_t(2 * r + 1)]) + "\n";
  return text;
}

// Five lines that precede the first record of a list in the torva layout. The fedo lists further
// down have three.
const std::string kListHeader =
    "observations\nx 1 y 2 3\nx 1 y 2 4\nx 1 y 2 5\nname a b c values\n";

// The grid with the cell (3, 2) outside the domain; the run starts at hour 1
// of 1 May 2020 in hourly steps stamped at their end.
struct Rig : test::GridBench {
  Rig() {
    NewBench(3, 2);
    GridGeometry& g = fx_->settings.geometry;
    g.nodata = X;
    // The order is hour, day, month, year, as in Step.
    fx_->settings.start = {1, 1, 5, 2020};
    fx_->settings.min_to_int_end = 60.0;
    // Made after the settings above, because a registrar copies them when it is constructed.
    registrar_ = std::make_unique<test::NamedModelObject>(fx_->settings, "defaultini");
    // The missing zone in the last cell is what puts (3, 2) outside the domain.
    Put(kZoneGridIndex, "zones.asc", "zone_grid", {1, 1, 1, 1, 1, X});
  }
  // Returns the full path, so that a list can name a grid file and a rule can name a list wherever
  // the bench's directory lies.
  std::string File(const std::string& name, const std::string& text) const {
    test::WriteFile(fx_->dir.file(name), text);
    return fx_->dir.file(name);
  }
  // The section with `count` and the rules; the code of its failure.
  int Build(const std::string& rules, const std::string& count = "1") {
    fx_->WriteControl("[data_assimilation]\n1 on\n60 interval\n" + count + " rules\n" + rules);
    // Yields -1 when the constructor returns. After a failure the assignment has not happened and
    // model is still null in a new Rig, so Step must not follow.
    return test::FatalCode([&] {
      model =
          std::make_unique<data_assimilation>(fx_->settings, statistics, reservoirs, nullptr, 1);
    });
  }
  // Takes the day first, while the date it builds begins with the hour. Hour 24 of a day has to be
  // passed as hour 0 of the next.
  void Step(int day, int hour) { model->step({hour, day, 5, 2020}); }

  StatisticsList statistics;
  // Not owned. It stays empty in a plain Rig, which is how a run without routing is set up.
  std::vector<SP_class*> reservoirs;
  // Declared last, so it is destroyed before the list and the vector it was built with.
  std::unique_ptr<data_assimilation> model;
};

// The options go in after listfilename and before the closing brace, because keys are looked for
// in a fixed order. The word grid has to start its line: with a blank before it no rule is built.
std::string GridRule(const std::string& list, const std::string& options = "") {
  return "grid {\n  grid-ID = swe;\n  listfilename = " + list + ";\n" + options + "}\n";
}

TEST(DataAssimilationTest, GridRuleReplacesTheGridAtTheDatesOfItsListOnly) {
  Rig rig;
  Matrix2& swe = *rig.Put("swe", {1, 1, 1, 1, 1, X});
  const std::string a = rig.File("a.asc", AsciiGrid({10, 11, 12, 13, 14, X}));
  const std::string b = rig.File("b.asc", AsciiGrid({20, 21, 22, 23, 24, X}));
  const std::string c = rig.File("c.asc", AsciiGrid({30, 31, 32, 33, 34, X}));
  // Before the start (a file that does not exist: never read), at the start
  // hour, at hour 3, at hour 24 (= hour 0 of 2 May), and between steps.
  const std::string list = rig.File(
      "list.txt", kListHeader + "2020 4 30 12 missing.asc\n2020 5 1 1 " + a + "\n2020 5 1 3 " + b +
                      "\n2020 5 1 24 " + c + "\n2020 5 2 1 " + a + "\n");
  ASSERT_EQ(rig.Build(GridRule(list)), -1) << rig.fx_->screen.str();
  ASSERT_EQ(rig.model->rule_count(), 1);
  EXPECT_EQ(rig.model->rule(0).type(), "grid");

  // Looks at the first row alone. The three files differ in every domain cell, so two values are
  // enough to tell which file was read last.
  const auto expect_row1 = [&](double c1, double c2, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(swe[1][1], c1);
    EXPECT_EQ(swe[1][2], c2);
  };
  rig.Step(1, 1);
  expect_row1(10, 11, "the record at the start time is used at the first step");
  // The last row shows that the whole grid was replaced, and that the cell outside the domain
  // still has no value.
  EXPECT_EQ(swe[3][1], 14);
  EXPECT_EQ(swe[3][2], X);
  swe[1][1] = -5;  // the model changes the grid between records
  rig.Step(1, 2);
  expect_row1(-5, 11, "no record at hour 2: the grid is left alone");
  rig.Step(1, 3);
  expect_row1(20, 21, "hour 3");
  for (int h = 4; h <= 23; ++h) rig.Step(1, h);
  expect_row1(20, 21, "hours 4 to 23");
  rig.Step(2, 0);
  expect_row1(30, 31, "hour 24 of 1 May at hour 0 of 2 May");
  rig.Step(2, 1);
  expect_row1(10, 11, "hour 1 of 2 May");
  // Already true at the step that uses the last record, not one step later.
  EXPECT_TRUE(rig.model->rule(0).list_ended());
  // A value that no file holds: if the ended rule still wrote, it would be lost at the next step.
  swe[1][1] = 7;
  rig.Step(2, 2);
  expect_row1(7, 11, "after the last record");
  rig.model->DeleteModule();
  // The rules are gone although the sub-model object itself still exists.
  EXPECT_EQ(rig.model->rule_count(), 0);
}

TEST(DataAssimilationTest, ARecordBetweenModelStepsStopsTheRuleWithAWarning) {
  Rig rig;
  Matrix2& swe = *rig.Put("swe", {1, 1, 1, 1, 1, X});
  const std::string a = rig.File("a.asc", AsciiGrid({10, 11, 12, 13, 14, X}));
  const std::string list =
      rig.File("list.txt", kListHeader + "2020 5 1 2 " + a + "\n2020 5 1 3 " + a + "\n");
  ASSERT_EQ(rig.Build(GridRule(list)), -1) << rig.fx_->screen.str();
  // Two-hourly steps at odd hours: hour 2 is never a step, hour 3 comes too late.
  for (int h = 1; h <= 7; h += 2) rig.Step(1, h);
  // The start value is still there after the step at hour 3. The rule stopped at the missed
  // record, so the second record is not used although its hour is a model step.
  EXPECT_EQ(swe[1][1], 1);
  const std::string screen = rig.fx_->screen.str();
  // Exactly one warning, although more steps follow the one that noticed the missed record.
  EXPECT_EQ(test::CountOf(screen, "data assimilation: the record of 1.5.2020 2 h in list file " +
                                      list + " falls between model steps and is never used"),
            1u)
      << screen;
}

TEST(DataAssimilationTest, SplitSharesTheGridAmongLiquidAndSolidAndTheGlacierStorages) {
  Rig rig;
  rig.Put("swe", {0, 0, 0, 0, 0, X});
  Matrix2& liquid = *rig.Put("snowstorage_liquid", {1, 0, 2, 0, 5, 3});
  Matrix2& solid = *rig.Put("snowstorage_solid", {3, 0, 6, 4, 5, 3});
  // The total of 9 doesn't fit the 1 + 1 of the two parts below, so a total left over from before
  // can't pass for a computed one.
  Matrix2& total_g = *rig.Put("TotalSnowStorage_onGlacier", {9, 9, 9, 9, 9, 9});
  Matrix2& solid_g = *rig.Put("SolidSnowStorage_onGlacier", {1, 1, 1, 1, 0, 1});
  Matrix2& liquid_g = *rig.Put("LiquidSnowStorage_onGlacier", {1, 1, 1, 1, 0, 1});
  rig.Put("GlacierizedCells", {0, 0, 1, 0.5, 0.5, 0});
  const std::string a = rig.File("a.asc", AsciiGrid({40, 10, 80, 20, 50, X}));
  const std::string list = rig.File("list.txt", kListHeader + "2020 5 1 2 " + a + "\n");
  ASSERT_EQ(rig.Build(GridRule(list,
                               "  options {\n    split-into-liquid-and-solid = true;\n"
                               "    weighing-by-glacierized-fraction = true;\n"
                               "    default-liquid-percentage = 30;\n  }\n")),
            -1)
      << rig.fx_->screen.str();
  rig.Step(1, 1);
  // The record is for hour 2, so the first step must not split anything yet.
  EXPECT_EQ(liquid[1][1], 1);
  rig.Step(1, 2);
  // (1,1) no glacier, old ratio 1:3: 10 + 30; the glacier storages emptied.
  EXPECT_DOUBLE_EQ(liquid[1][1], 10);
  // The old liquid share is 1 / (1 + 3) = 0.25, and 0.25 * 40 = 10 leaves 30 solid.
  EXPECT_DOUBLE_EQ(solid[1][1], 30);
  EXPECT_EQ(total_g[1][1], 0);
  EXPECT_EQ(solid_g[1][1], 0);
  EXPECT_EQ(liquid_g[1][1], 0);
  // (1,2) no old snow: 30 % liquid of 10.
  EXPECT_DOUBLE_EQ(liquid[1][2], 3);
  EXPECT_DOUBLE_EQ(solid[1][2], 7);
  // (2,1) fully glacierized: the snow lies on the glacier, 1:1 there.
  EXPECT_EQ(liquid[2][1], 0);
  EXPECT_EQ(solid[2][1], 0);
  EXPECT_DOUBLE_EQ(total_g[2][1], 80);
  // The glacier's own old ratio counts here, 1 to 1. The 2 to 6 of the stores off the glacier
  // would have given 20 and 60.
  EXPECT_DOUBLE_EQ(liquid_g[2][1], 40);
  EXPECT_DOUBLE_EQ(solid_g[2][1], 40);
  // (2,2) half glacierized, no liquid: both get the full split.
  EXPECT_DOUBLE_EQ(liquid[2][2], 0);
  // The old liquid share is 0 / (0 + 4) = 0, so all 20 are solid. The amount is not scaled by the
  // glacierized fraction of 0.5.
  EXPECT_DOUBLE_EQ(solid[2][2], 20);
  EXPECT_DOUBLE_EQ(total_g[2][2], 20);
  EXPECT_DOUBLE_EQ(liquid_g[2][2], 10);
  EXPECT_DOUBLE_EQ(solid_g[2][2], 10);
  // (3,1) empty glacier storage: the default percentage on the glacier.
  EXPECT_DOUBLE_EQ(liquid[3][1], 25);
  // Off the glacier the old stores hold 5 and 5, so the 50 are halved. The default applies to each
  // pair of stores by itself: 0.3 * 50 = 15 liquid on the glacier.
  EXPECT_DOUBLE_EQ(solid[3][1], 25);
  EXPECT_DOUBLE_EQ(liquid_g[3][1], 15);
  EXPECT_DOUBLE_EQ(solid_g[3][1], 35);
  // (3,2) outside the domain keeps everything.
  EXPECT_EQ(liquid[3][2], 3);
  EXPECT_EQ(solid[3][2], 3);
  EXPECT_EQ(total_g[3][2], 9);
  // Every domain cell holds the grid's total off and on the glacier.
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 2; ++c) {
      if (r == 3 && c == 2) continue;
      // The grid was put as zeros, so this is the total read from the file at hour 2.
      const double t = rig.Grid("swe")[r][c];
      const double g = rig.Grid("GlacierizedCells")[r][c];
      // A fully glacierized cell holds nothing off the glacier and an unglacierized one nothing on
      // it. A cell in between holds the full total in both pairs of stores.
      EXPECT_DOUBLE_EQ(liquid[r][c] + solid[r][c], g >= 1 ? 0 : t);
      EXPECT_DOUBLE_EQ(liquid_g[r][c] + solid_g[r][c], g <= 0 ? 0 : t);
    }
}

TEST(DataAssimilationTest, SectionsWithoutUsableRulesBuildNone) {
  struct Case {
    const char* what;
    std::string count;
    std::string rules;
  };
  // The list never.txt doesn't exist. A rule built from it would end with the list-open code, so a
  // result of -1 also shows that the rule was passed over.
  const Case cases[] = {
      {"count 0", "0", GridRule("never.txt")},
      {"count below 0", "-2", ""},
      {"a blank before grid", "1", " " + GridRule("never.txt")},
      {"a blank line takes the lines up to the next closing brace", "1", "\n  grid-ID = swe;\n}\n"},
      {"a rule of another kind", "1", "snow {\n  grid-ID = swe;\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Put("swe", {1, 1, 1, 1, 1, X});
    ASSERT_EQ(rig.Build(c.rules, c.count), -1) << rig.fx_->screen.str();
    // The section alone makes the sub-model active. Without rules a step has to pass all the same.
    EXPECT_EQ(rig.model->IsActive(), 1);
    EXPECT_EQ(rig.model->rule_count(), 0);
    rig.Step(1, 1);
  }
  // Without the section the sub-model is off.
  Rig rig;
  // Written directly, because Build would put the section in.
  rig.fx_->WriteControl("[model_time]\n");
  rig.model = std::make_unique<data_assimilation>(rig.fx_->settings, rig.statistics, rig.reservoirs,
                                                  nullptr, 1);
  EXPECT_EQ(rig.model->IsActive(), 0);
  rig.Step(1, 1);
}

TEST(DataAssimilationTest, OptionValuesOtherThanTrueLeaveSplittingAndWeighingOff) {
  Rig rig;
  Matrix2& swe = *rig.Put("swe", {1, 1, 1, 1, 1, X});
  const std::string a = rig.File("a.asc", AsciiGrid({4, 4, 4, 4, 4, X}));
  const std::string list = rig.File("list.txt", kListHeader + "2020 5 1 1 " + a + "\n");
  // No snow grids: the split would need them.
  ASSERT_EQ(rig.Build(GridRule(list,
                               "  options {\n    split-into-liquid-and-solid = True;\n"
                               "    weighing-by-glacierized-fraction = yes;\n  }\n")),
            -1)
      << rig.fx_->screen.str();
  // The cast relies on the single rule being of the grid kind, the only kind this control text
  // contains.
  const auto& rule = static_cast<const data_assimilation_grid_entity&>(rig.model->rule(0));
  // The match is exact and respects case, so neither "True" nor "yes" switches an option on.
  EXPECT_FALSE(rule.split());
  EXPECT_FALSE(rule.weighing());
  rig.Step(1, 1);
  EXPECT_EQ(swe[2][2], 4);
}

// A lake with SP number 7 in the routing network, after a reservoir 3.
struct LakeRig : Rig {
  // The base is constructed first, so its bench can already lend its diagnostics to the two
  // reservoirs.
  LakeRig() : reservoir(fx_->diag, 3), lake(fx_->diag, 7) {
    reservoir.lake_ = false;
    // The lake stands second, so a rule has to find it by its number and not by its place. The
    // pointers lead to members of this object, which must therefore not be copied or moved.
    reservoirs = {&reservoir, &lake};
    // Fits the level below: 0.00123 m above 430 m is 123 m3 in the lake's table.
    lake.storage()[0] = 123.0;
    lake.set_water_level(430.00123);
    // A reservoir rule needs both of these grids. The lake covers the single cell (1, 1).
    Put("ponding_storage", {0, 0, 0, 0, 0, X});
    Put("lake_codes", {7, X, X, X, X, X});
  }
  // The options follow the required keys. The text "= 7" occurs once before them, which lets the
  // fault cases exchange the lake's number.
  std::string Rule(const std::string& list, const std::string& options) const {
    return "reservoir {\n  lake-ID = 7;\n  AverageWaterTable = 431;\n  listfilename = " + list +
           ";\n" + options + "}\n";
  }
  // Volume and level of the lake after a step.
  void Expect(double volume, double level, const char* when) const {
    SCOPED_TRACE(when);
    EXPECT_DOUBLE_EQ(lake.storage()[0], volume);
    EXPECT_DOUBLE_EQ(lake.water_level(), level);
  }
  TableLake reservoir;
  TableLake lake;
};

TEST(DataAssimilationTest, ReservoirRuleSetsLevelAndVolumeOfTheLakeFromATorvaList) {
  LakeRig rig;
  // Skiprows 2: the rest of the used record's line and the next line.
  const std::string list =
      rig.File("levels.txt", kListHeader +
                                 "2020 3 31 5 432\n2020 4 30 23 432\n"
                                 "2020 5 1 2 431.5\n2020 5 1 3 999\n2020 5 1 4 -9999\n"
                                 "2020 5 1 5 999\n2020 5 1 24 430.5\n");
  // Skipping starts anew after each used record: hour 2 skips hour 3, and hour 4 skips hour 5
  // although it sets nothing. The levels of 999 would show at once if one of them were taken.
  ASSERT_EQ(rig.Build(rig.Rule(list, "  options {\n    format = torva;\n    skiprows = 2;\n  }\n")),
            -1)
      << rig.fx_->screen.str();
  // Two months passed over at the start: a dot for each, in one entry.
  EXPECT_TRUE(test::Has(rig.fx_->screen.str(), "\n..\n")) << rig.fx_->screen.str();
  rig.Step(1, 1);
  rig.Expect(123.0, 430.00123, "hour 1: no record");
  rig.Step(1, 2);
  // The table gives 100000 + 0.5 * 200000 m3 for 431.5 m.
  rig.Expect(2e5, 431.5, "hour 2");
  rig.Step(1, 3);
  rig.Expect(2e5, 431.5, "hour 3 was skipped");
  // Moves the volume away from the level, so that a rule which wrote the old level again at hour 4
  // would be noticed.
  rig.lake.storage()[0] = 1.0;
  rig.Step(1, 4);
  rig.Expect(1.0, 431.5, "hour 4 has no level");
  rig.Step(1, 5);
  rig.Expect(1.0, 431.5, "hour 5 was skipped");
  rig.Step(2, 0);
  rig.Expect(5e4, 430.5, "hour 24 at hour 0 of the next day");
  // Just the two real levels reach the lake. Neither -9999 nor a skipped record leads to a call.
  EXPECT_EQ(rig.lake.set_volumes, (std::vector<double>{2e5, 5e4}));
  EXPECT_TRUE(rig.reservoir.set_volumes.empty());
  EXPECT_TRUE(rig.model->rule(0).list_ended());
  EXPECT_GT(rig.model->ponding_index(), 0);
  EXPECT_GT(rig.model->lake_index(), 0);
}

// The name is padded to 22 characters, so the date starts at offset 22 and the level at offset 39.
// A longer name would shift both. The level is passed as text so that a record can also hold
// something that is no number.
std::string Fedo(int day, int hour, const std::string& level) {
  char line[128];
  std::snprintf(line, sizeof line, "%-22s2020-05-%02d %02d:00 %-10s\n", "LAKE7 level", day, hour,
                level.c_str());
  return line;
}

TEST(DataAssimilationTest, ReservoirRuleReadsFedoListsWholeLineBySkiprows) {
  LakeRig rig;
  const std::string list =
      rig.File("levels.fedo", "header\nunits\ncolumns\n" + Fedo(1, 2, "431") + Fedo(1, 3, "999") +
                                  Fedo(1, 4, "999") + Fedo(1, 5, "432") + Fedo(1, 6, "999") +
                                  Fedo(1, 7, "999") + Fedo(1, 8, "x"));
  ASSERT_EQ(
      rig.Build(rig.Rule(list, "  options {\n    format = fedo-levels;\n    skiprows = 2;\n  }\n")),
      -1)
      << rig.fx_->screen.str();
  // The skipped records of hours 3 and 4 hold 999, so the level of hour 2 must last until hour 5.
  for (int h = 1; h <= 4; ++h) rig.Step(1, h);
  rig.Expect(1e5, 431, "hours 2 to 4");
  rig.Step(1, 5);
  rig.Expect(3e5, 432, "hour 5");
  // The record of hour 8 is used and holds no level.
  rig.Step(1, 6);
  rig.Step(1, 7);
  EXPECT_EQ(test::FatalCode([&] { rig.Step(1, 8); }), kCodeAssimilationRule);
  EXPECT_TRUE(test::Has(rig.fx_->screen.str(), "levels.fedo, line 10: expected a water level"));
}

TEST(DataAssimilationTest, AFedoRecordTooShortDuringTheRunIsFatal) {
  LakeRig rig;
  // The second record lacks the padded name, so its 20 characters end before the offset where a
  // date is expected.
  const std::string list = rig.File(
      "levels.fedo", "header\nunits\ncolumns\n" + Fedo(1, 2, "431") + "2020-05-01 03:00 431\n");
  ASSERT_EQ(rig.Build(rig.Rule(list, "  options {\n    format = fedo;\n    skiprows = 0;\n  }\n")),
            -1);
  rig.Step(1, 1);
  // The failure comes at hour 2, not hour 3: once the first record is used, the next one is read
  // in the same step.
  EXPECT_EQ(test::FatalCode([&] { rig.Step(1, 2); }), kCodeAssimilationRule);
  EXPECT_TRUE(
      test::Has(rig.fx_->screen.str(), "levels.fedo, line 5: expected year, month, day and hour"));
}

// A rule the constructor refuses: the grids the case adds, the rule, the
// code and a part of its entry.
struct RuleFault {
  const char* what;
  // Put as grids of zeros before the rule is built. Adding them one at a time leads the
  // constructor to the next missing one.
  std::vector<std::string> grids;
  // A function, because the paths in the rule depend on the directory of the rig, which is made
  // anew for each case. It also writes the list file.
  std::function<std::string(const LakeRig&)> rule;
  int code;
  // Needed besides the code, since several cases share a code and differ only in their text.
  std::string entry;
};

TEST(DataAssimilationTest, RulesThatCannotBeBuiltEndTheRunWithTheirCode) {
  const std::string header =
      "\n---------------------- error in data assimilation model ------------------- \n";
  const std::string dashes =
      "\n-----------------------------------------------------------------------\n";
  // Names a grid file that doesn't exist, which does no harm as long as the run never steps to
  // hour 5.
  const auto list = [](const LakeRig& r) {
    return r.File("list.txt", kListHeader + "2020 5 1 5 x.asc\n");
  };
  // With an empty record the list has only its header. The cases that use it so expect a fault
  // found elsewhere in the rule.
  const auto levels = [](const LakeRig& r, const std::string& record) {
    return r.File("levels.txt", kListHeader + record);
  };
  // Weighing is off, so the search reaches the liquid and solid grids without asking for any
  // glacier grid.
  const std::string split =
      "  options {\n    split-into-liquid-and-solid = true;\n"
      "    weighing-by-glacierized-fraction = false;\n"
      "    default-liquid-percentage = 30;\n  }\n";
  // Splitting is off here, which shows that weighing asks for the glacier grids by itself.
  const std::string weigh =
      "  options {\n    split-into-liquid-and-solid = false;\n"
      "    weighing-by-glacierized-fraction = true;\n  }\n";
  const std::string glacier_note =
      " not available as grid in the actual model configuration\nset "
      "\"weighing-by-glacierized-fraction\" to false when glacier model is inactive " +
      dashes;
  // The weighing cases follow the order of the search: total, solid, liquid, then the glacierized
  // cells. The first and the last of them end with the same code, and the entity in the text tells
  // them apart.
  const RuleFault cases[] = {
      {"grid list missing",
       {},
       [](const LakeRig& r) { return GridRule(r.fx_->dir.file("no.txt")); },
       kCodeAssimilationListOpen,
       // The key on line 7 of the control file names it.
       " (No such file or directory) named in [data_assimilation], line 7 of "},
      {"reservoir list missing",
       {},
       [](const LakeRig& r) { return r.Rule(r.fx_->dir.file("no.txt"), ""); },
       kCodeAssimilationListOpen,
       "for reservoir-type data assimilation for reservoir 7" + dashes},
      {"first record without a calendar date",
       {},
       [&](const LakeRig& r) { return r.Rule(levels(r, "2020 13 1 1 431\n"), ""); },
       kCodeAssimilationDate,
       "for reservoir-type data assimilation for reservoir 7" + dashes},
      {"unknown grid",
       {},
       [&](const LakeRig& r) { return test::With(GridRule(list(r)), "= swe", "= snowdepth"); },
       kCodeAssimilationGrid,
       "entity snowdepth not available as grid in the actual model configuration" + dashes},
      {"split without liquid grid",
       {},
       [&](const LakeRig& r) { return GridRule(list(r), split); },
       kCodeAssimilationLiquidGrid,
       "entity snowstorage_liquid not available"},
      {"split without solid grid",
       {"snowstorage_liquid"},
       [&](const LakeRig& r) { return GridRule(list(r), split); },
       kCodeAssimilationSolidGrid,
       "entity snowstorage_solid not available"},
      {"weighing without glacier total",
       {},
       [&](const LakeRig& r) { return GridRule(list(r), weigh); },
       kCodeAssimilationGlacierGrid,
       "entity TotalSnowStorage_onGlacier" + glacier_note},
      {"weighing without glacier solid",
       {"TotalSnowStorage_onGlacier"},
       [&](const LakeRig& r) { return GridRule(list(r), weigh); },
       kCodeAssimilationGlacierSolidGrid,
       "entity SolidSnowStorage_onGlacier" + glacier_note},
      {"weighing without glacier liquid",
       {"TotalSnowStorage_onGlacier", "SolidSnowStorage_onGlacier"},
       [&](const LakeRig& r) { return GridRule(list(r), weigh); },
       kCodeAssimilationGlacierLiquidGrid,
       "entity LiquidSnowStorage_onGlacier" + glacier_note},
      {"weighing without glacierized cells",
       {"TotalSnowStorage_onGlacier", "SolidSnowStorage_onGlacier", "LiquidSnowStorage_onGlacier"},
       [&](const LakeRig& r) { return GridRule(list(r), weigh); },
       kCodeAssimilationGlacierGrid,
       "entity GlacierizedCells" + glacier_note},
      {"no reservoir of that code",
       {},
       [&](const LakeRig& r) { return test::With(r.Rule(levels(r, ""), ""), "= 7", "= 8"); },
       kCodeAssimilationReservoir,
       "reservoir 8 as defined for data assimilation not found in the actual model configuration" +
           dashes},
      {"a reservoir that is no lake",
       {},
       [&](const LakeRig& r) { return test::With(r.Rule(levels(r, ""), ""), "= 7", "= 3"); },
       kCodeAssimilationReservoir,
       "reservoir 3 as defined for data assimilation is no lake"},
      {"unknown list format",
       {},
       [&](const LakeRig& r) {
         return r.Rule(levels(r, ""), "  options {\n    format = csv;\n    skiprows = 0;\n  }\n");
       },
       kCodeAssimilationReservoir,
       "for reservoir 7: format csvnot defined " + dashes},
      {"missing list file key",
       {},
       [](const LakeRig&) { return std::string("grid {\n  grid-ID = swe;\n}\n"); },
       kCodeAssimilationRule,
       "rule 1 (grid): key \"listfilename\" not found where the rule's keys are read; the rule "
       "begins on [data_assimilation], line 5 of "},
      {"key after the options block",
       {},
       [&](const LakeRig& r) {
         // Here skiprows stands behind the closed options block, where it is no longer looked for,
         // so it counts as missing.
         return r.Rule(levels(r, ""), "  options {\n    format = torva;\n  }\n  skiprows = 1;\n");
       },
       kCodeAssimilationRule,
       "rule 1 (reservoir): key \"skiprows\" not found"},
      {"lake-ID that is no number",
       {},
       [&](const LakeRig& r) { return test::With(r.Rule(levels(r, ""), ""), "= 7", "= seven"); },
       kCodeAssimilationRule,
       "rule 1 (reservoir): key \"lake-ID\" is not a number where the rule's keys are read, "
       "[data_assimilation], line 6 of "},
      {"fedo record too short at the start",
       {},
       [&](const LakeRig& r) {
         // The first record is read during construction, so this fault comes from Build, whereas a
         // later short record shows up in a step.
         return r.Rule(r.File("l.fedo", "h\nu\nc\n2020-05-01\n"),
                       "  options {\n    format = fedo;\n    skiprows = 0;\n  }\n");
       },
       kCodeAssimilationRule,
       "l.fedo, line 4: expected year, month, day and hour"},
      {"rule not closed",
       {},
       [](const LakeRig&) { return std::string("grid\n{\n  grid-ID = swe;\n}\n"); },
       kCodeUnexpected,
       "rule 1 of 1 is not closed"},
  };
  for (const RuleFault& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case keeps the screen text and the grids of earlier cases out of the
    // checks.
    LakeRig rig;
    // Present in all cases, so that a grid rule fails for its own fault and not for want of its
    // target.
    rig.Put("swe", {1, 1, 1, 1, 1, X});
    for (const std::string& g : c.grids) rig.Put(g, {0, 0, 0, 0, 0, X});
    EXPECT_EQ(rig.Build(c.rule(rig)), c.code);
    const std::string screen = rig.fx_->screen.str();
    EXPECT_TRUE(test::Has(screen, header)) << screen;
    EXPECT_TRUE(test::Has(screen, c.entry)) << screen;
  }
}

TEST(DataAssimilationTest, SectionFaultsOutsideTheRules) {
  // An unreadable rule count.
  Rig count;
  EXPECT_EQ(count.Build("", "many"), kCodeControlFile);
  EXPECT_TRUE(test::Has(count.fx_->screen.str(), "number of data-assimilation rules"));
  // A reservoir rule needs the lake cells' grids, on every process.
  LakeRig lakes;
  // Takes away one of the two grids that LakeRig has put. The list file named below doesn't exist
  // either, so the code also shows that the grids are checked before the list is opened.
  lakes.fx_->grids.Release(lakes.fx_->grids.Search("lake_codes"));
  EXPECT_EQ(lakes.Build(lakes.Rule("levels.txt", "")), kCodeGridMissing);
  // Without routing no reservoir has the code.
  Rig no_routing;
  // Both grids are put by hand, because otherwise the missing grid would be reported and not the
  // missing reservoir. The list l.txt isn't there, but the search for the reservoir fails first.
  no_routing.Put("ponding_storage", {0, 0, 0, 0, 0, X});
  no_routing.Put("lake_codes", {7, X, X, X, X, X});
  EXPECT_EQ(no_routing.Build("reservoir {\n  lake-ID = 7;\n  AverageWaterTable = 1;\n"
                             "  listfilename = l.txt;\n}\n"),
            kCodeAssimilationReservoir);
}

}  // namespace
}  // namespace torva
