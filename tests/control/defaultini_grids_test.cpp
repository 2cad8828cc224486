// Standard and variable grids of the set-up: the old and keyed forms of a
// [standard_grids] line, filled grids, variable grids, periodic re-reading
// from dated files with and without persistence, and the zone statistics of
// a standard grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "core/fatal.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::FatalCode;
using test::SmallRun;
using test::TestSetUp;
using test::WriteFile;

constexpr double N = -9999.0;

TEST(StandardGrids, OldAndKeyedLines) {
  SmallRun run(
      "4\n"
      "values.asc old 2\n"
      "values.asc keyed fillcode = 1 readcode=0 defaultValue=3.5 writecode = 0 outname = o.asc "
      "statcode = 2001\n"
      "values.asc plain 0 a note that mentions statfile = note.stat on the way\n"
      "   \n"
      "values.asc lastline fillcode=0\n");
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  const GridTable& t = run.fx.grids;
  EXPECT_EQ(t.zone_entry().identifier, "[zone_grid]");
  EXPECT_EQ(t.elevation_entry().identifier, "[elevation_model]");

  struct Expected {
    int index;
    const char* identifier;
    const char* file;
    int fill_code;
    int read_code;
    const char* statfile;
  };
  const Expected cases[] = {{3, "old", "values.asc", 2, 1, ""},
                            {4, "keyed", "keyed", 1, 0, ""},
                            {5, "plain", "values.asc", 0, 1, "note.stat"},
                            {6, "lastline", "values.asc", 0, 1, ""}};
  for (const Expected& e : cases) {
    const GridTableEntry& g = t[e.index];
    EXPECT_EQ(g.identifier, e.identifier) << e.index;
    EXPECT_EQ(g.file_name, e.file) << e.index;
    EXPECT_EQ(g.fill_code, e.fill_code) << e.index;
    EXPECT_EQ(g.read_code, e.read_code) << e.index;
    EXPECT_EQ(g.statistics_file_name, e.statfile) << e.index;
    ASSERT_NE(g.data, nullptr) << e.index;
  }
  EXPECT_EQ(t[4].output_name, "o.asc");
  EXPECT_EQ(t[4].statistics_code, 2001);
  EXPECT_EQ(t[4].default_value, 3.5);
  // Read grids hold the file's values; the filled one the default value
  // inside the zone grid and nodata outside.
  EXPECT_EQ((*t[3].data)[4][3], 13.0);
  EXPECT_EQ((*t[3].data)[1][3], 7.0);
  EXPECT_EQ((*t[4].data)[2][2], 3.5);
  EXPECT_EQ((*t[4].data)[1][3], N);
  EXPECT_EQ((*t[4].data)[3][1], N);
}

TEST(StandardGrids, LinesThatCannotBeRead) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"values.asc id readcode=0\n",
       "error in control file, \nerror reading the fillcode for standard grid 1 (found neither "
       "in old nor in new style standard grid definition) in\n; defaultsnot found!"},
      {"values.asc\n",
       "error in control file, \nerror reading a grid name or identifier 1 in\n; "
       "defaultsnot found!"},
  };
  for (const Case& c : cases) {
    SmallRun run(std::string("1\n") + c.line);
    EXPECT_EQ(FatalCode([&] { run.setup->RunAll(); }), kCodeControlFile) << c.line;
    EXPECT_NE(run.fx.screen.str().find(c.message), std::string::npos) << run.fx.screen.str();
  }
}

TEST(VariableGrids, ReadAndFilled) {
  SmallRun run("1\nvalues.asc old 0\n",
               "[variable_grids]\n2\n"
               "values.asc read 0 99 comment\n0\n1\n"
               "nothing.asc soil_storage 0 7.5\n0\n2\n");
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;
  EXPECT_EQ(s.variable_grid_count(), 2);
  const Matrix2* read = s.Grid("read");
  const Matrix2* filled = s.Grid("soil_storage");
  ASSERT_TRUE(read && filled);
  EXPECT_EQ((*read)[2][3], 5.0);
  EXPECT_EQ((*filled)[2][3], 7.5);
  EXPECT_EQ((*filled)[1][3], N);
  EXPECT_EQ(s.soil_storage(), filled);
  // Both count among the grids of the set-up.
  const int last = s.GetSettings().grid_count + 2;
  EXPECT_GE(last, run.fx.grids.Search("soil_storage"));
}

// Hourly steps from 1 May 2020 hour 0 to 2 May hour 5. A: re-read daily;
// B: the same, restored 3 steps after each re-read; C: re-read at the fifth
// hour of every day (hour 4); D: period count 0, never re-read.
TEST(PeriodicGrids, ReReadFromDatedFilesAndRestored) {
  SmallRun run(
      "4\n"
      "per.asc A 0 periodicity = 1 D 1\n"
      "per.asc B 0 periodicity = 1 D 1 persistent = 0 3\n"
      "per2.asc C 0 periodicity = 1 H 5\n"
      "per.asc D 0 periodicity = 0 D 1\n");
  const auto constant = [](double v) {
    return AsciiGrid({{v, v, v}, {v, v, v}, {v, v, v}, {v, v, v}});
  };
  WriteFile(run.file("per.asc"), constant(1));
  WriteFile(run.file("per2.asc"), constant(1));
  WriteFile(run.file("per.asc_2020050100"), constant(10));
  WriteFile(run.file("per.asc_2020050200"), constant(20));
  WriteFile(run.file("per2.asc_2020050104"), constant(4));
  WriteFile(run.file("per2.asc_2020050204"), constant(8));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;

  struct Step {
    int day, hour;
    double a, b, c, d;
  };
  std::vector<Step> expected;
  for (int day = 1; day <= 2; ++day)
    for (int hour = 0; hour < (day == 1 ? 24 : 6); ++hour) {
      const double fresh = day == 1 ? 10 : 20;
      const double b = hour < 3 ? fresh : 1;
      const double c = hour >= 4 ? (day == 1 ? 4 : 8) : (day == 1 ? 1 : 4);
      expected.push_back({day, hour, fresh, b, c, 1});
    }
  for (const Step& e : expected) {
    ASSERT_EQ(FatalCode([&] {
                s.UpdatePeriodicGrids({.hour = e.hour, .day = e.day, .month = 5, .year = 2020});
              }),
              -1)
        << run.fx.screen.str();
    const std::string at = std::to_string(e.day) + "/" + std::to_string(e.hour);
    EXPECT_EQ((*s.Grid("A"))[2][2], e.a) << at;
    EXPECT_EQ((*s.Grid("B"))[2][2], e.b) << at;
    EXPECT_EQ((*s.Grid("C"))[2][2], e.c) << at;
    EXPECT_EQ((*s.Grid("D"))[2][2], e.d) << at;
  }
  // A missing dated file ends the run.
  EXPECT_NE(
      FatalCode([&] { s.UpdatePeriodicGrids({.hour = 0, .day = 3, .month = 5, .year = 2020}); }),
      -1);
}

// Zones 3, 5 and 9 hold the values 4 5 6, 1 2 3 and 10 11 12 13: means 5, 2
// and 11.5; weighted by the zones' shares of 3, 3 and 4 cells out of 10 the
// total is 6.7.
TEST(StandardGridStatistics, ZoneMeansOfAStep) {
  SmallRun run("1\nvalues.asc values 0 statfile = values.stat statcode = 2001\n");
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;
  ASSERT_EQ(FatalCode([&] { s.CreateStatistics(); }), -1) << run.fx.screen.str();
  s.ResetStatistics();
  s.CollectStatistics();
  s.ReduceStatistics({.hour = 0, .day = 1, .month = 5, .year = 2020});
  s.FlushStatistics();
  const std::string table = test::ReadFile(run.file("values.stat"));
  EXPECT_NE(table.find("\"3\"\t\"5\"\t\"9\"\ttot_average"), std::string::npos) << table;
  const std::string last = table.substr(table.rfind("2020"));
  std::istringstream in(last);
  double year, month, day, hour, z3, z5, z9, total;
  ASSERT_TRUE(in >> year >> month >> day >> hour >> z3 >> z5 >> z9 >> total) << table;
  EXPECT_EQ(month, 5);
  EXPECT_EQ(day, 1);
  EXPECT_NEAR(z3, 5.0, 1e-9);
  EXPECT_NEAR(z5, 2.0, 1e-9);
  EXPECT_NEAR(z9, 11.5, 1e-9);
  EXPECT_NEAR(total, 6.7, 1e-9);
  // The table registered itself under the grid's identifier.
  ASSERT_FALSE(run.statistics[0].free());
  EXPECT_EQ(run.statistics[0].arrays->name.rfind("values", 0), 0u);
  s.DeleteModule();
}

}  // namespace
}  // namespace torva
