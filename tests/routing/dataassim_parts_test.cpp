// The parts of data assimilation that need no model: points in time, the
// snow split of a cell, the list files and the rule texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "routing/dataassim_lists.h"
#include "routing/dataassim_rule_text.h"
#include "routing/dataassim_snow_split.h"
#include "routing/dataassim_time.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Seconds since 1970 of a date in UTC, from the day count of the civil
// calendar (days from 1970-01-01 by Howard Hinnant's formula).
long long UtcSeconds(int year, int month, int day, int hour) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097LL + doe - 719468;
  return days * 86400 + hour * 3600LL;
}

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had_tz_ = false;
  std::string saved_;
};

using AssimilationTimeTest = UtcZone;

TEST_F(AssimilationTimeTest, DatesBecomeCalendarHoursLoweredByTheStepShift) {
  // Hourly steps stamped at their end: lowered by (60 - 60) / 60 = 0 h.
  EXPECT_EQ(AssimilationTime({7, 3, 5, 2020}, 60, 60.0), UtcSeconds(2020, 5, 3, 7));
  // Hourly steps stamped at their start: lowered by 1 h; daily steps by 24 h
  // (and by 23 h when the stamp lies 30 min before the step's end).
  EXPECT_EQ(AssimilationTime({7, 3, 5, 2020}, 60, 0.0), UtcSeconds(2020, 5, 3, 6));
  EXPECT_EQ(AssimilationTime({0, 1, 3, 2020}, 1440, 0.0), UtcSeconds(2020, 2, 29, 0));
  EXPECT_EQ(AssimilationTime({0, 1, 3, 2020}, 1440, 30.0), UtcSeconds(2020, 2, 29, 1));
  // Hour 24 of a day is hour 0 of the next, across the end of a year too.
  EXPECT_EQ(AssimilationTime({24, 31, 12, 2019}, 60, 60.0),
            AssimilationTime({0, 1, 1, 2020}, 60, 60.0));
}

TEST_F(AssimilationTimeTest, DatesOutsideTheCalendarNameNoTime) {
  for (const ModelDate& d :
       {ModelDate{0, 1, 13, 2020}, ModelDate{0, 1, 0, 2020}, ModelDate{0, 0, 5, 2020},
        ModelDate{0, 32, 5, 2020}, ModelDate{25, 1, 5, 2020}, ModelDate{-1, 1, 5, 2020}}) {
    SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                 std::to_string(d.day) + " " + std::to_string(d.hour));
    EXPECT_FALSE(AssimilationTime(d, 60, 60.0).has_value());
  }
}

TEST(SnowSplitTest, SharesTheTotalInTheOldRatioOrByTheDefaultPercentage) {
  struct Case {
    const char* what;
    double total;
    SnowParts current;
    double percentage;
    SnowParts expected;
  };
  const Case cases[] = {
      {"old ratio 1:3", 80.0, {5.0, 15.0}, 40.0, {20.0, 60.0}},
      {"dry snow keeps no liquid", 50.0, {0.0, 12.0}, 40.0, {0.0, 50.0}},
      {"no solid part: default", 50.0, {7.0, 0.0}, 40.0, {20.0, 30.0}},
      {"no snow at all: default", 10.0, {0.0, 0.0}, 25.0, {2.5, 7.5}},
      {"total 0 empties both", 0.0, {3.0, 9.0}, 40.0, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SnowParts s = SplitSnowStorage(c.total, c.current, c.percentage);
    EXPECT_DOUBLE_EQ(s.liquid, c.expected.liquid);
    EXPECT_DOUBLE_EQ(s.solid, c.expected.solid);
    EXPECT_NEAR(s.liquid + s.solid, c.total, 1e-12);
  }
}

TEST(SnowSplitTest, GlacierWeighingKeepsSnowOnOrOffTheGlacierByTheGlacierizedFraction) {
  // Old parts 1:1 off the glacier, 1:4 on it; default 30 % liquid.
  const auto cell = [] {
    SnowCellStorages s;
    s.parts = {10.0, 10.0};
    s.glacier_total = 5.0;
    s.glacier_parts = {1.0, 4.0};
    return s;
  };
  struct Case {
    const char* what;
    bool weighing;
    double g;
    SnowParts parts;
    double glacier_total;
    SnowParts glacier_parts;
  };
  const Case cases[] = {
      {"without weighing the glacier keeps its storages", false, 1.0, {30, 30}, 5.0, {1, 4}},
      {"fully glacierized: snow only on the glacier", true, 1.0, {0, 0}, 60.0, {12, 48}},
      {"more than full counts as full", true, 1.5, {0, 0}, 60.0, {12, 48}},
      {"no glacier: snow only off it", true, 0.0, {30, 30}, 0.0, {0, 0}},
      {"half glacierized: both get the full split", true, 0.5, {30, 30}, 60.0, {12, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnowCellStorages s = cell();
    AssimilateSnowCell(60.0, 30.0, c.weighing, c.g, s);
    EXPECT_DOUBLE_EQ(s.parts.liquid, c.parts.liquid);
    EXPECT_DOUBLE_EQ(s.parts.solid, c.parts.solid);
    EXPECT_DOUBLE_EQ(s.glacier_total, c.glacier_total);
    EXPECT_DOUBLE_EQ(s.glacier_parts.liquid, c.glacier_parts.liquid);
    EXPECT_DOUBLE_EQ(s.glacier_parts.solid, c.glacier_parts.solid);
  }
  // An empty glacier storage takes the default percentage.
  SnowCellStorages s = cell();
  s.glacier_parts = {0.0, 0.0};
  AssimilateSnowCell(60.0, 30.0, true, 0.5, s);
  EXPECT_DOUBLE_EQ(s.glacier_parts.liquid, 18.0);
  EXPECT_DOUBLE_EQ(s.glacier_parts.solid, 42.0);
}

// A list file in a temporary directory, read record by record.
struct ListRig {
  ListRig(const std::string& text, ListLayout layout) : diag(console) {
    test::WriteFile(dir.file("list.txt"), text);
    list = std::make_unique<AssimilationList>(diag, dir.file("list.txt"), layout);
    EXPECT_TRUE(list->Open());
    list->ReadHeader();
  }
  test::TempDir dir;
  std::ostringstream console;
  DiagStream diag;
  std::unique_ptr<AssimilationList> list;
  AssimilationRecord record;
};

const std::string kTorvaHeader =
    "observed snow water equivalent\n"
    "x 1 y 2 3\nx 1 y 2 4\nx 1 y 2 5\nname a b c grids\n";

TEST(AssimilationListTest, GridListRecordsRunOverLineBreaks) {
  ListRig rig(kTorvaHeader + "2020 5 1 6 swe_a.asc\n2020 5\n 2 24\n  /data/swe_b.asc",
              ListLayout::kTorvaGrid);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.grid_file, "swe_a.asc");
  EXPECT_EQ(rig.record.date.hour, 6);
  EXPECT_EQ(rig.record.line, 6);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.grid_file, "/data/swe_b.asc");
  EXPECT_EQ(rig.record.date.day, 2);
  EXPECT_EQ(rig.record.date.hour, 24);
  // A record is where it begins.
  EXPECT_EQ(rig.record.line, 7);
  // The end keeps the last record.
  EXPECT_FALSE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.grid_file, "/data/swe_b.asc");
}

TEST(AssimilationListTest, TorvaLevelsWithSkiprowsPassTheRestOfTheUsedLineFirst) {
  ListRig rig(kTorvaHeader +
                  "2020 5 1 1 431.5 rest of the line\n2020 5 1 2 431.6\n"
                  "2020 5 1 3 -9999\n2020 5 1 4 431.8\n",
              ListLayout::kTorvaLevel);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_DOUBLE_EQ(rig.record.level, 431.5);
  // Skiprows 2: the rest of hour 1's line and hour 2.
  rig.list->SkipLines(2);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.date.hour, 3);
  EXPECT_EQ(rig.record.line, 8);
  EXPECT_DOUBLE_EQ(rig.record.level, -9999.0);
  rig.list->SkipLines(0);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.date.hour, 4);
  EXPECT_FALSE(rig.list->Next(rig.record));
}

// A "fedo" record line: the fields at positions 22, 27, 30, 33 and 39.
std::string Fedo(int year, int month, int day, int hour, const std::string& level) {
  char line[128];
  std::snprintf(line, sizeof line, "%-22s%04d-%02d-%02d %02d:00 %-10s\n", "LAKE42 level obs", year,
                month, day, hour, level.c_str());
  return line;
}

TEST(AssimilationListTest, FedoRecordsStandInFixedColumnsAndSkiprowsCountWholeLines) {
  const std::string text = "station header\nunits\ncolumns\n" + Fedo(2020, 5, 1, 24, "431.25") +
                           Fedo(2020, 5, 2, 1, "999") + Fedo(2020, 5, 2, 2, "999") +
                           Fedo(2020, 5, 2, 3, "-9999");
  ListRig rig(text, ListLayout::kFedo);
  EXPECT_EQ(rig.list->header_text(), "station header");
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.date.year, 2020);
  EXPECT_EQ(rig.record.date.month, 5);
  EXPECT_EQ(rig.record.date.day, 1);
  EXPECT_EQ(rig.record.date.hour, 24);
  EXPECT_DOUBLE_EQ(rig.record.level, 431.25);
  EXPECT_EQ(rig.record.position, 4);
  rig.list->SkipLines(2);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(rig.record.date.hour, 3);
  EXPECT_DOUBLE_EQ(rig.record.level, -9999.0);
  EXPECT_EQ(rig.record.position, 7);
  EXPECT_FALSE(rig.list->Next(rig.record));
}

TEST(AssimilationListTest, UnreadableRecordsAreFatalNamingFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    ListLayout layout;
    std::string where;
  };
  const Case cases[] = {
      {"fedo line too short for the hour", "h\nu\nc\n" + Fedo(2020, 5, 1, 1, "1").substr(0, 30),
       ListLayout::kFedo, "line 4: expected year, month, day and hour"},
      {"fedo date field without digits",
       "h\nu\nc\n" + test::With(Fedo(2020, 5, 1, 1, "1"), "-05-", "-xx-"), ListLayout::kFedo,
       "line 4: expected year, month, day and hour"},
      {"torva level that is no number", kTorvaHeader + "2020 5 1 1 431\n2020 5 1 2 high\n",
       ListLayout::kTorvaLevel,
       "record 2 on line 7: expected year, month, day, hour and a water level"},
      {"grid record cut short", kTorvaHeader + "2020 5 1\n", ListLayout::kTorvaGrid,
       "record 1 on line 6: expected year, month, day, hour and a grid file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListRig rig(c.text, c.layout);
    const int code = test::FatalCode([&] {
      while (rig.list->Next(rig.record)) {
      }
    });
    EXPECT_EQ(code, kCodeAssimilationRule);
    EXPECT_TRUE(
        test::Has(rig.console.str(), "list file " + rig.dir.file("list.txt") + ", " + c.where))
        << rig.console.str();
  }
  // A level field that holds no number is refused when the record is used.
  ListRig rig("h\nu\nc\n" + Fedo(2020, 5, 1, 1, "n/a"), ListLayout::kFedo);
  ASSERT_TRUE(rig.list->Next(rig.record));
  EXPECT_EQ(test::FatalCode([&] { rig.list->RequireLevel(rig.record); }), kCodeAssimilationRule);
  EXPECT_TRUE(test::Has(rig.console.str(), "line 4: expected a water level"));
}

// The rules of a text, read one by one; `closed` tells whether the text
// ended between rules rather than inside one.
std::vector<std::string> Rules(const std::string& text, bool& closed) {
  test::TempDir dir;
  test::WriteFile(dir.file("c.txt"), text);
  std::ostringstream console;
  DiagStream diag(console);
  const std::string owner = "data_assimilation";
  SectionReader reader(diag, owner);
  EXPECT_TRUE(reader.Open(dir.file("c.txt")));
  std::vector<std::string> rules;
  std::string rule;
  while (ReadRuleText(reader, rule)) rules.push_back(rule);
  closed = rule.empty();
  return rules;
}

TEST(RuleTextTest, RulesEndWithTheLineThatClosesTheirLastBrace) {
  bool closed = false;
  const auto rules = Rules(
      "grid {\n grid-ID = swe;\n options {\n split-into-liquid-and-solid = true;\n }\n}\n"
      "reservoir { lake-ID = 4; }\n{ x }\nmore;\n}\n"
      "\nignored = 1;\n}\n",
      closed);
  ASSERT_EQ(rules.size(), 3u);
  // The first line counts as the opening brace.
  EXPECT_EQ(rules[0],
            "grid {\n grid-ID = swe;\n options {\n split-into-liquid-and-solid = true;\n }\n}\n");
  // A rule on one line does not close itself, nor does a line holding both
  // braces: it runs on to the next line that closes a brace.
  EXPECT_EQ(rules[1], "reservoir { lake-ID = 4; }\n{ x }\nmore;\n}\n");
  // A blank line starts a rule of neither kind.
  EXPECT_EQ(rules[2], "\nignored = 1;\n}\n");
  EXPECT_TRUE(closed);
  EXPECT_EQ(KindOfRule(rules[0]), RuleKind::kGrid);
  EXPECT_EQ(KindOfRule(rules[1]), RuleKind::kReservoir);
  EXPECT_EQ(KindOfRule(rules[2]), RuleKind::kOther);
  EXPECT_EQ(KindOfRule(" grid {"), RuleKind::kOther);

  // The usual layout with the brace on a line of its own leaves one level
  // open at the end of the file.
  EXPECT_TRUE(Rules("grid\n{\n grid-ID = swe;\n}\n", closed).empty());
  EXPECT_FALSE(closed);
}

TEST(RuleTextTest, KeysStandBeforeTheOptionsBlockWhichHoldsItsOwn) {
  const std::string rule =
      "grid {\n grid-ID = swe;\n options {\n split-into-liquid-and-solid = true;\n }\n"
      " listfilename = late.txt;\n}\n";
  const auto keys = RuleKeysBlock(rule);
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(test::Has(*keys, "grid-ID = swe;"));
  EXPECT_FALSE(test::Has(*keys, "listfilename"));
  const auto options = RuleOptionsBlock(rule);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(*options, "\n split-into-liquid-and-solid = true;\n }");
  EXPECT_FALSE(RuleOptionsBlock("grid {\n grid-ID = swe;\n}\n").has_value());
  EXPECT_FALSE(RuleKeysBlock("grid\nno braces\n").has_value());
}

}  // namespace
}  // namespace torva
