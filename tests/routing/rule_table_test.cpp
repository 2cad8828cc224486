// The abstraction-rule tables of reservoirs and abstractions: the section
// layout with its keyword lines and HydraulicConnection block, the day of
// the year and the blend of columns, the week day of the hour before, and
// the Manning flow over a connection.
#include "routing/rule_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ConsoleRun;

using test::TextLines;

// Result of one read: the code and screen text of the console run, with the table beside them.
// After a fatal end the assignment in ReadRules has not happened, so the table is still as
// constructed; tests check for code -1 before they look at it.
struct Read : ConsoleRun {
  RuleTable table;
};

// The text starts at the first line after the section header. An owner of 3 reads the table for
// reservoir 3, while 0 reads it for an abstraction, which has to have rows and cannot do with a
// HydraulicConnection block.
Read ReadRules(const std::string& text, int owner = 3) {
  Read r;
  r.Capture([&](DiagStream& diag) {
    r.table = ReadRuleTable(diag, TextLines(text), "[abstraction_rule_reservoir_3]", owner);
  });
  return r;
}

TEST(RuleTable, ReadsRowsKeywordsAndSlopes) {
  // The first line gives 3 rows and then one start day per column, 60 and 200, so each row holds
  // an index and two values. The line "some note" has no keyword and must pass without a fault.
  const Read r = ReadRules(
      "3 60 200\n0 0 0\n10000 1 2\n20000 3 6\nTargetCap = 2.5 -1\nWeekDays = 12345 67\n"
      "start_hour = 6 0\nstop_hour = 18 23\nsome note\n\n[next_section]\n");
  ASSERT_EQ(r.code, -1) << r.screen;
  const RuleTable& t = r.table;
  ASSERT_EQ(t.rows, 3);
  // Rows and columns count from 1, so x[3] is the last of three rows and columns[2] the last of
  // two columns.
  ASSERT_EQ(t.column_count(), 2);
  EXPECT_EQ(t.index_kind, 0);
  EXPECT_EQ(t.x[3], 20000.0);
  EXPECT_EQ(t.columns[1].start_day, 60);
  EXPECT_EQ(t.columns[2].start_day, 200);
  EXPECT_EQ(t.columns[1].target_cap, 2.5);
  EXPECT_EQ(t.columns[2].target_cap, -1.0);
  // The digits stay together as one decimal number: 12345 is Monday to Friday, 67 the weekend.
  EXPECT_EQ(t.columns[1].week_days, 12345);
  EXPECT_EQ(t.columns[2].week_days, 67);
  EXPECT_EQ(t.columns[1].start_hour, 6);
  EXPECT_EQ(t.columns[2].stop_hour, 23);
  // (1 - 0) / 10000 and (3 - 1) / 10000; the last row has none.
  EXPECT_DOUBLE_EQ(t.columns[1].s[1], 1e-4);
  EXPECT_DOUBLE_EQ(t.columns[1].s[2], 2e-4);
  EXPECT_EQ(t.columns[1].s[3], 0.0);
  // Each column has its own slopes over the shared index: (6 - 2) / 10000 = 4e-4.
  EXPECT_DOUBLE_EQ(t.columns[2].s[2], 4e-4);
}

TEST(RuleTable, FirstLineWithFewerThanThreeNumbersIsOneColumnFromDayOne) {
  // In "2 150" the 150 does not become a start day: with fewer than three numbers the column
  // starts on day 1. Limits without a keyword line stay at -1.
  for (const std::string first : {"2\n", "2 150\n"}) {
    const Read r = ReadRules(first + "0 0\n100 5\n");
    ASSERT_EQ(r.code, -1) << r.screen;
    ASSERT_EQ(r.table.column_count(), 1);
    EXPECT_EQ(r.table.columns[1].start_day, 1);
    EXPECT_EQ(r.table.columns[1].week_days, -1);
    EXPECT_EQ(r.table.columns[1].target_cap, -1.0);
  }
}

TEST(RuleTable, TableIndexFlowTakesTheSlopesAlongTheColumns) {
  // With this keyword the slope is index per column value, the inverse of the default: (2 - 0) /
  // (10000 - 0) = 2e-4 and (3 - 2) / (20000 - 10000) = 1e-4.
  const Read r = ReadRules("3\n0 0\n2 10000\n3 20000\nTableIndex = Flow\n");
  ASSERT_EQ(r.code, -1) << r.screen;
  EXPECT_EQ(r.table.index_kind, 1);
  EXPECT_DOUBLE_EQ(r.table.columns[1].s[1], 2e-4);
  EXPECT_DOUBLE_EQ(r.table.columns[1].s[2], 1e-4);
}

TEST(RuleTable, HydraulicConnectionBlock) {
  // A row count of 0 is accepted here because the block follows. Its entries may be parted by a
  // semicolon or by a line end alone, and the closing brace may stand on the line of the last
  // entry.
  const Read r = ReadRules(
      "0\nHydraulicConnection {\n TargetReservoir = 7; ChannelWidth = 10.5;\n"
      " ChannelBottom = 100\n ChannelLength = 1000; RoughnessCoeff = 30 }\n");
  ASSERT_EQ(r.code, -1) << r.screen;
  const HydraulicConnection& c = r.table.connection;
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.target, 7);
  EXPECT_EQ(c.width, 10.5);
  EXPECT_EQ(c.bottom, 100.0);
  EXPECT_EQ(c.length, 1000.0);
  EXPECT_EQ(c.roughness, 30.0);
}

TEST(RuleTable, FaultsNameTheSectionAndTheLine) {
  // One faulty section text with the message expected for it. The screen text is kept without its
  // final newline, which the comparison below adds.
  struct Case {
    const char* what;
    std::string text;
    int owner;
    std::string screen;
  };
  const std::string where = "in section [abstraction_rule_reservoir_3] of the control file, ";
  const Case cases[] = {
      {"comment after the numbers", "2 60 # rows\n", 3,
       where + "line 1 after the header (\"2 60 # rows\") holds \"#\", which is not a number"},
      {"short row", "2\n0 0\n100\n", 3,
       where + "line 3 after the header (\"100\") holds 1 numbers; expected 2 (the index and one "
               "value per column)"},
      {"file ends in the rows", "3\n0 0\n100 5\n", 3,
       where + "line 3 after the header (\"100 5\") ends the file before row 3 of the table"},
      {"no rows, no connection", "0\n\n", 3,
       where +
           "line 2 after the header (\"\") follows a table of no rows; expected a rule table or "
           "a HydraulicConnection block"},
      {"no rows for an abstraction", "0\nHydraulicConnection { }\n", 0,
       where + "line 2 after the header (\"HydraulicConnection { }\") follows a table of no rows; "
               "expected at least one rule-table row"},
      {"row count beyond an int", "5e121\n0 0\n", 3,
       where + "line 1 after the header (\"5e121\") gives 5e+121 as the number of table rows; "
               "expected a whole number below 2^31 in magnitude"},
      {"start day beyond an int", "1 1 -3e9\n0 0 0\n", 3,
       where + "line 1 after the header (\"1 1 -3e9\") gives -3e+09 as a start day; expected a "
               "whole number below 2^31 in magnitude"},
      {"more rows than lines", "2000000000\n0 0\n", 3,
       where + "line 2 after the header (\"0 0\") ends the file before row 2 of the table"},
      {"start hour beyond an int", "1\n0 1\nstart_hour = 3e9\n", 3,
       where + "line 3 after the header (\"start_hour = 3e9\") gives 3e+09 as a start hour; "
               "expected a whole number below 2^31 in magnitude"},
      {"target reservoir beyond an int",
       "0\nHydraulicConnection { TargetReservoir = 1e11; ChannelWidth = 1; ChannelBottom = 3; "
       "ChannelLength = 4; RoughnessCoeff = 30 }\n",
       3,
       where + "line 2 after the header (\"HydraulicConnection { TargetReservoir = 1e11; "
               "ChannelWidth = 1; ChannelBottom = 3; ChannelLength = 4; RoughnessCoeff = 30 }\") "
               "gives 1e+11 as the target reservoir; expected a whole number below 2^31 in "
               "magnitude"},
      {"week day 8", "1\n0 1\nWeekDays = 18\n", 3,
       where + "line 3 after the header (\"WeekDays = 18\") holds the week days \"18\"; expected "
               "digits 1 (Monday) to 7"},
      {"connection without roughness",
       "0\nHydraulicConnection { TargetReservoir = 2; ChannelWidth = 1; ChannelBottom = 3;\n"
       "ChannelLength = 4; }\n",
       3,
       "reading HydraulicConnection parameters for SP 3: some values could not be read\n"
       "HydraulicConnection { TargetReservoir = 2; ChannelWidth = 1; ChannelBottom = 3;\n"
       "ChannelLength = 4; }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadRules(c.text, c.owner);
    EXPECT_EQ(r.code, 29);
    // The whole output is compared, so a second message or a changed word fails the case too.
    EXPECT_EQ(r.screen, c.screen + "\n");
  }
}

TEST(RuleTable, MissingSectionIs34) {
  test::TempDir dir;
  const std::string path = dir.file("rules.ctl");
  test::WriteFile(path, "[abstraction_rule_reservoir_1]\n1\n0 0\n");
  ConsoleRun run;
  run.Capture([&](DiagStream& diag) {
    SectionReader control(diag, "routing_model");
    // A failed ASSERT leaves just this lambda; the checks of code and screen after it still run.
    ASSERT_TRUE(control.Open(path));
    // The section that exists comes first: finding it must neither stop the run nor print, since
    // the expected screen holds the message for the second one alone.
    FindRuleSection(diag, control, "[abstraction_rule_reservoir_1]");
    FindRuleSection(diag, control, "[abstraction_rule_reservoir_2]");
  });
  EXPECT_EQ(run.code, 34);
  EXPECT_EQ(run.screen, "section [abstraction_rule_reservoir_2] not found in control file\n");
}

TEST(RuleTable, DayOfTheYearCountsFebruaryAt28Days) {
  // Day 0 of month 0 must give 0 rather than read a month before January. The others are sums of
  // month lengths, such as 31 + 28 + 31 + 30 + 30 = 150 for 30 May.
  EXPECT_EQ(RuleDayOfYear(ModelDate{0, 0, 0, 2001}), 0);
  EXPECT_EQ(RuleDayOfYear(ModelDate{0, 31, 1, 2001}), 31);
  EXPECT_EQ(RuleDayOfYear(ModelDate{0, 1, 3, 2004}), 60);  // also in a leap year
  EXPECT_EQ(RuleDayOfYear(ModelDate{0, 30, 5, 2001}), 150);
  EXPECT_EQ(RuleDayOfYear(ModelDate{0, 31, 12, 2001}), 365);
}

TEST(RuleTable, ColumnsBlendBetweenStartDaysAndExtrapolatePastTheLast) {
  RuleTable t;
  // Three columns need four entries, as entry 0 is not a column.
  t.columns.resize(4);
  t.columns[1].start_day = 100;
  t.columns[2].start_day = 200;
  t.columns[3].start_day = 300;
  struct Case {
    int day;
    int column;
    double weight;
    bool blended;
  };
  // The weight is the share of the chosen column, the rest belongs to the one before it. Day 275
  // lies between 200 and 300, so column 3 gets (275 - 200) / 100 = 0.75; day 350 goes on along the
  // same line to 1.5. Up to the first start day column 1 stands alone, with no blend from the end
  // of the year before.
  const Case cases[] = {{50, 1, 1.0, false}, {100, 1, 1.0, false}, {150, 2, 0.5, true},
                        {200, 2, 1.0, true}, {275, 3, 0.75, true}, {350, 3, 1.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const RuleColumnChoice choice = ChooseRuleColumn(t, c.day);
    EXPECT_EQ(choice.column, c.column);
    EXPECT_DOUBLE_EQ(choice.weight, c.weight);
    EXPECT_EQ(choice.blended, c.blended);
  }
}

// The week day (1 Monday .. 7 Sunday) that date(1) gives for a UTC time.
int DateWeekDay(const std::string& when) {
  const std::string command = "TZ=UTC date -d '" + when + "' +%u";
  std::FILE* p = popen(command.c_str(), "r");
  int day = 0;
  if (p != nullptr) {
    // Output that is not a number gives 0, which is no week day, so the caller's check for at
    // least 1 stops the test.
    if (std::fscanf(p, "%d", &day) != 1) day = 0;
    pclose(p);
  }
  return day;
}

TEST(RuleTable, WeekDayIsThatOfTheHourBefore) {
  const char* previous = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether TZ was set.
  const std::string saved = previous != nullptr ? previous : "";
  // The expected days are asked for in UTC, so this process has to run in the same zone; tzset
  // makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    ModelDate date;
    std::string hour_before;
  };
  // Hour 0 belongs to the day before, also across the turn of the year, while hour 1 already
  // belongs to its own date.
  const Case cases[] = {{{10, 4, 5, 2020}, "2020-05-04 09:00"},
                        {{0, 4, 5, 2020}, "2020-05-03 23:00"},
                        {{1, 1, 1, 2021}, "2021-01-01 00:00"},
                        {{0, 1, 1, 2021}, "2020-12-31 23:00"},
                        {{12, 29, 2, 2020}, "2020-02-29 11:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour_before);
    const int expected = DateWeekDay(c.hour_before);
    ASSERT_GE(expected, 1);
    EXPECT_EQ(RuleWeekDay(c.date), expected);
  }
  RuleTable t;
  t.columns.resize(2);
  t.columns[1].week_days = 7;  // Sundays
  t.columns[1].start_hour = 0;
  t.columns[1].stop_hour = 23;
  EXPECT_TRUE(RuleColumnActive(t, 1, {0, 4, 5, 2020}));  // Monday 0h is Sunday's last hour
  EXPECT_FALSE(RuleColumnActive(t, 1, {1, 4, 5, 2020}));
  EXPECT_FALSE(RuleColumnActive(t, 1, {0, 0, 0, 0}));  // never in an initial routing
  t.columns[1].week_days = 12345;
  t.columns[1].start_hour = 6;
  t.columns[1].stop_hour = 18;
  // Both hour limits are inclusive: 6 and 18 are active, 19 is not.
  EXPECT_TRUE(RuleColumnActive(t, 1, {6, 4, 5, 2020}));
  EXPECT_TRUE(RuleColumnActive(t, 1, {18, 8, 5, 2020}));   // Friday
  EXPECT_FALSE(RuleColumnActive(t, 1, {19, 8, 5, 2020}));  // after stop_hour
  EXPECT_FALSE(RuleColumnActive(t, 1, {10, 9, 5, 2020}));  // Saturday
  t.columns[1].start_hour = -1;                            // week days without hours: never
  t.columns[1].stop_hour = -1;
  EXPECT_FALSE(RuleColumnActive(t, 1, {10, 4, 5, 2020}));
  // A TZ that was not set is removed again, since an empty value is not the same as none.
  if (previous != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(RuleTable, ConnectionFlowByManningStrickler) {
  // In order: present, target, width, bottom, length and roughness. A level difference of 1 m over
  // 1000 m gives the slope 0.001 used below.
  const HydraulicConnection c{true, 2, 10.0, 100.0, 1000.0, 30.0};
  // Depth 2 m on 10 m: A = 20 m2, R = 20 / 14 m; depth 1 m: A = 10, R = 10 / 12.
  const double deep = 30.0 * 20.0 * std::pow(20.0 / 14.0, 2.0 / 3.0) * std::sqrt(0.001);
  const double shallow = 30.0 * 10.0 * std::pow(10.0 / 12.0, 2.0 / 3.0) * std::sqrt(0.001);
  struct Case {
    double h1, h2, q;
  };
  // Flow is positive from the first level to the second, and the depth is that of the higher level
  // over the bottom at 100 m. A lower level beneath the bottom counts as the bottom: 101 against
  // 99 gives the slope (101 - 100) / 1000, not 2 / 1000. Without water above the bottom, or with
  // equal levels, nothing flows.
  const Case cases[] = {{102.0, 101.0, deep},    {101.0, 102.0, -deep}, {101.0, 99.0, shallow},
                        {99.0, 101.0, -shallow}, {100.0, 99.5, 0.0},    {101.0, 101.0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.h1) + " " + std::to_string(k.h2));
    EXPECT_NEAR(ConnectionFlow(c, k.h1, k.h2), k.q, 1e-12);
  }
  // A fixed number guards the test's own formula, which the cases above use for their expected
  // values.
  EXPECT_NEAR(deep, 24.0675, 1e-3);
}

}  // namespace
}  // namespace torva
