/*
 * These tests pin down the output file names derived from a grid's own name, a model date and a
 * write code digit, and the moments at which such names fall due. The name makers are checked
 * first against literal names. Their results are then fed to IsWriteCodeOutputName, so a new name
 * form has to be added to both the makers and the recogniser. The last tests set up a WriteMoment
 * and follow it through the end-of-day and end-of-month rules to the list OnesDigitNames returns.
 */
#include "grids/write_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grids/grid_table.h"

namespace torva {
namespace {

TEST(WriteCodeNames, PatternsOfTheDigits) {
  const ModelDate d{14, 5, 7, 2019};  // 5 July 2019, hour 14
  GridTableEntry e;
  // Equal arguments give a new name at each call, so the order of these calls matters: the first
  // is plain, repeats get _001 and _002, and hour 15 starts again without a suffix.
  EXPECT_EQ(DatedOutputName(e, "out/tempr.grd", d, false), "out/tempr_20190705.014");
  EXPECT_EQ(DatedOutputName(e, "out/tempr.grd", d, false), "out/tempr_20190705.014_001");
  EXPECT_EQ(DatedOutputName(e, "out/tempr.grd", d, false), "out/tempr_20190705.014_002");
  EXPECT_EQ(DatedOutputName(e, "out/tempr.grd", ModelDate{15, 5, 7, 2019}, false),
            "out/tempr_20190705.015");
  GridTableEntry s;
  // With the last argument true, "snowstack" shrinks to "snow", while "abc" below stays whole. The
  // dot in the directory "a.b" must not be taken for the start of an extension.
  EXPECT_EQ(DatedOutputName(s, "a.b/snowstack.stk", d, true), "a.b/snow_20190705.014");
  GridTableEntry t;
  EXPECT_EQ(DatedOutputName(t, "abc", d, true), "abc_20190705.014");
  GridTableEntry u;
  // This is the very name e gave out first, again without a suffix, so repeats are counted per
  // entry. It also shows that a path without an extension is accepted.
  EXPECT_EQ(DatedOutputName(u, "out/tempr", d, false), "out/tempr_20190705.014");

  struct Case {
    int tens;
    const char* name;
  };
  // Tens digits 1 to 4 end in a sum form and 5 to 8 repeat the same four periods in the "mit" or
  // "m" form. Digit 9 yields an empty name.
  const Case cases[] = {
      {1, "out/tempr.sum"},      {5, "out/tempr.mit"},        {2, "out/tempr_1900.sum"},
      {6, "out/tempr_1900.mit"}, {3, "out/tempr_201907.sum"}, {7, "out/tempr_201907.mit"},
      {4, "out/tempr_1907.05s"}, {8, "out/tempr_1907.05m"},   {9, ""}};
  for (const Case& c : cases) EXPECT_EQ(PeriodOutputName("out/tempr.grd", c.tens, d), c.name);
  // The year is cut to two digits and keeps its leading zero: 2005 becomes 05, followed by 00.
  EXPECT_EQ(PeriodOutputName("t.grd", 2, ModelDate{24, 31, 12, 2005}), "t_0500.sum");
  EXPECT_EQ(ExtremeOutputName("out/tempr.grd", false), "out/tempr.min");
  EXPECT_EQ(ExtremeOutputName("out/tempr.grd", true), "out/tempr.max");
  // Here the two-digit year is padded to four places, so 2019 gives 0019, unlike the 1900 of the
  // period names.
  EXPECT_EQ(VegetationOutputName("out/tempr.grd", false, 2019), "out/tempr_0019_vegper.sum");
  EXPECT_EQ(VegetationOutputName("etr_Layer_2.grd", true, 2019), "etr_Layer_2_0019_vegper.mit");
}

// Every name the makers give beside the own name is known by its form, and
// names that only begin like it are not.
TEST(WriteCodeNames, OutputsBesideTheOwnNameAreKnownByTheirForm) {
  const ModelDate d{14, 5, 7, 2019};
  // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is
  // kept.
  const auto file = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  GridTableEntry e;
  std::vector<std::string> made = {file(DatedOutputName(e, "out/tempr.grd", d, false)),
                                   file(DatedOutputName(e, "out/tempr.grd", d, false)),
                                   file(ExtremeOutputName("out/tempr.grd", false)),
                                   file(ExtremeOutputName("out/tempr.grd", true)),
                                   file(VegetationOutputName("out/tempr.grd", false, 2019)),
                                   file(VegetationOutputName("out/tempr.grd", true, 2019)),
                                   "tempr.grd.filled"};
  // Digit 9 is left out because it makes an empty name.
  for (int tens = 1; tens <= 8; ++tens)
    made.push_back(file(PeriodOutputName("out/tempr.grd", tens, d)));
  for (const std::string& name : made)
    EXPECT_TRUE(IsWriteCodeOutputName("out/tempr.grd", false, name)) << name;
  GridTableEntry s;
  EXPECT_TRUE(
      IsWriteCodeOutputName("snowstack.stk", true, DatedOutputName(s, "snowstack.stk", d, true)));
  EXPECT_TRUE(IsWriteCodeOutputName("snowstack.stk", true, "snowstack.sum"));
  for (const char* name : {"tempr.grd", "tempr", "tempr.asc", "tempr_table.txt", "temprx.sum",
                           "temp.sum", "tempr_2019.txt", "tempr_20190705", "snow_20190705.014"})
    EXPECT_FALSE(IsWriteCodeOutputName("out/tempr.grd", false, name)) << name;
  // The short "snow" stem counts only with the flag set; the same form is accepted above with
  // true.
  EXPECT_FALSE(IsWriteCodeOutputName("snowstack.stk", false, "snow_20190705.014"));
}

TEST(WriteCodeMoments, DaysAndEnds) {
  struct Case {
    ModelDate date;
    double shift;
    bool end_of_day;
    bool last_of_month;
  };
  // The shift is added to the hour before the test for 24: 23 + 1.9 ends the day, 23 + 0.9 does
  // not. The last day of the month depends on the date alone, with 2000 a leap year and 1900 not.
  const Case cases[] = {
      {{24, 28, 2, 2019}, 0, true, true},   {{24, 28, 2, 2020}, 0, true, false},
      {{24, 29, 2, 2000}, 0, true, true},   {{24, 28, 2, 1900}, 0, true, true},
      {{23, 30, 6, 2019}, 1.9, true, true}, {{23, 30, 6, 2019}, 0.9, false, true},
      {{23, 31, 12, 2019}, 1, true, true},  {{22, 30, 12, 2019}, 2, true, false},
  };
  for (const Case& c : cases) {
    WriteMoment m;
    m.date = c.date;
    m.shift_hours = c.shift;
    EXPECT_EQ(m.EndOfDay(), c.end_of_day) << c.date.day << "." << c.date.month;
    EXPECT_EQ(m.LastDayOfMonth(), c.last_of_month) << c.date.day << "." << c.date.month;
  }
}

// Ones digit 5 writes nothing at an end that is no end of a day; with the
// dated write at the end comes the own name.
TEST(WriteCodeMoments, OwnNameOnlyWithADatedWriteAtTheEnd) {
  GridTableEntry e;
  e.ones = 5;
  e.output_name = "q.grd";
  WriteMoment m;
  m.date = ModelDate{12, 1, 1, 2019};
  // Equal keys mark the end of the run. At hour 12 this alone yields no name for ones digit 5.
  m.key = m.stop_key = 100;
  EXPECT_TRUE(OnesDigitNames(e, m).empty());
  m.date.hour = 24;
  EXPECT_EQ(OnesDigitNames(e, m), (std::vector<std::string>{"q_20190101.024", "q.grd"}));
  e.ones = 8;
  EXPECT_EQ(OnesDigitNames(e, m), (std::vector<std::string>{"q.grd.filled", "q.grd"}));
  // With the stop key past the current key the own name drops out and only the filled grid is
  // left.
  m.stop_key = 101;
  EXPECT_EQ(OnesDigitNames(e, m), (std::vector<std::string>{"q.grd.filled"}));
}

}  // namespace
}  // namespace torva
