/*
 * Checks the rules for general settings: output options read from single lines, the repair of
 * model dates, the calendar behind it, and the order of output codes. An option line changes a
 * settings object passed in, and the returned text is empty or names the fault. The date and order
 * functions are checked by their results alone. Nothing here reads a file, so each case stands in
 * its table with its input and expected result.
 */
#include "control/general_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calendar.h"

namespace torva {
namespace {

// Each case starts from its own settings, because a flag of 0 can only be seen to work if the flag
// was set before. An empty return means that the line was accepted, even when it holds no key.
TEST(OutputOptions, FirstKeyOfTheFixedOrderSetsItsOption) {
  struct Case {
    const char* line;
    OutputOptions before;
    OutputOptions after;
  };
  const OutputOptions none;
  OutputOptions ascii;
  ascii.write_ascii_grids = true;
  OutputOptions dbl;
  dbl.write_double_grids = true;
  OutputOptions netcdf;
  netcdf.write_netcdf_grids = true;
  OutputOptions out;
  out.output_directory = "results/";
  OutputOptions in;
  in.input_directory = "init/";
  OutputOptions ascii_netcdf = ascii;
  ascii_netcdf.write_netcdf_grids = true;

  const std::vector<Case> cases = {
      {"WriteAsciiGrids = 1", none, ascii},
      {"WriteAsciiGrids=1;", none, ascii},
      {"WriteAsciiGrids = 0", ascii, none},
      // Without '=' the whole line is read: no number, so the flag is cleared.
      {"WriteAsciiGrids 1", ascii, none},
      {"WriteDoubleGrids = 1", none, dbl},
      {"WriteNetcdfGrids = 1", ascii, ascii_netcdf},
      // The directory is one word; what follows it is a comment.
      {"DefaultOutputDirectory = results/ where the grids go", none, out},
      {"InitialStateDirectory=init/", none, in},
      // No word after '=': no directory.
      {"DefaultOutputDirectory =", out, none},
      // The key is found anywhere in the line.
      {"the flag WriteDoubleGrids = 1", none, dbl},
      // Keys are tested in their fixed order, not by position: the ASCII key
      // counts, with the value after the first '='.
      {"WriteNetcdfGrids = 1 WriteAsciiGrids = 0", none, ascii},
      // Lines without a key change nothing.
      {"[coordinates]", ascii, ascii},
  };
  for (const Case& c : cases) {
    // A copy of the start state. All five options are compared afterwards, so a line that also
    // changes an option it does not name is noticed: the NetCDF line must leave the ASCII flag
    // set.
    OutputOptions o = c.before;
    EXPECT_EQ(ApplyOutputOption(c.line, o), "") << c.line;
    EXPECT_EQ(o.write_ascii_grids, c.after.write_ascii_grids) << c.line;
    EXPECT_EQ(o.write_double_grids, c.after.write_double_grids) << c.line;
    EXPECT_EQ(o.write_netcdf_grids, c.after.write_netcdf_grids) << c.line;
    EXPECT_EQ(o.input_directory, c.after.input_directory) << c.line;
    EXPECT_EQ(o.output_directory, c.after.output_directory) << c.line;
  }
}

// A line with '=' but none of the keys, or a flag that is not 0 or 1, is
// named instead of passed over: a misspelt output folder would send every
// output into the folder of the inputs.
TEST(OutputOptions, UnknownKeysAndFlagsThatAreNoFlagAreNamed) {
  struct Case {
    const char* line;
    const char* fault;
  };
  // The key named is the last word before the '=', so "the flag OutputFormat = 1" reports
  // OutputFormat. A near miss, also one that differs only in case, gets one suggestion; a key
  // unlike the known ones gets the whole list. A flag value is judged as a whole word, so 1,0 is
  // refused and not read as 1.
  const std::vector<Case> cases = {
      {"DefaultOutputDirectroy = output/",
       "unknown key \"DefaultOutputDirectroy\"; did you mean DefaultOutputDirectory?"},
      {"  WriteAsciiGrid = 1", "unknown key \"WriteAsciiGrid\"; did you mean WriteAsciiGrids?"},
      {"the flag OutputFormat = 1",
       "unknown key \"OutputFormat\"; known keys: WriteAsciiGrids, WriteDoubleGrids, "
       "WriteNetcdfGrids, InitialStateDirectory, DefaultOutputDirectory"},
      {"writeasciigrids = 1", "unknown key \"writeasciigrids\"; did you mean WriteAsciiGrids?"},
      {"WriteAsciiGrids = yes", "WriteAsciiGrids = 0 or 1 expected, read \"yes\""},
      {"WriteDoubleGrids = 1,0", "WriteDoubleGrids = 0 or 1 expected, read \"1,0\""},
  };
  for (const Case& c : cases) {
    OutputOptions o;
    EXPECT_EQ(ApplyOutputOption(c.line, o), c.fault) << c.line;
    EXPECT_FALSE(o.write_ascii_grids || o.write_double_grids) << c.line;
    EXPECT_EQ(o.output_directory, "") << c.line;
  }
}

// The order of the steps matters: first the year, then the month, then the day. Years below 1000
// get 1900 added. Month and day are moved to the nearest valid value, and the day's limit comes
// from the corrected month and year: day 40 of month -4 becomes 31 January. The hour is not
// checked.
TEST(ModelDateRules, YearsMonthsAndDaysAreBroughtIntoRange) {
  struct Case {
    CalendarDate read;
    CalendarDate expected;
    const char* what;
  };
  // A date is written as hour, day, month, year.
  const std::vector<Case> cases = {
      {{0, 15, 6, 19}, {0, 15, 6, 1919}, "two-digit year"},
      {{0, 15, 6, 95}, {0, 15, 6, 1995}, "95 is 1995"},
      {{0, 15, 6, 999}, {0, 15, 6, 2899}, "999 still gets 1900"},
      {{0, 15, 6, 1000}, {0, 15, 6, 1000}, "1000 stays"},
      {{0, 29, 2, 2000}, {0, 29, 2, 2000}, "2000 is a leap year"},
      {{0, 29, 2, 1900}, {0, 28, 2, 1900}, "1900 is not"},
      {{0, 29, 2, 2100}, {0, 28, 2, 2100}, "2100 is not"},
      {{0, 30, 2, 2004}, {0, 29, 2, 2004}, "2004 is"},
      {{0, 29, 2, 96}, {0, 29, 2, 1996}, "the year is completed before February is decided"},
      {{0, 31, 4, 2001}, {0, 30, 4, 2001}, "April has 30 days"},
      {{0, 31, 13, 2001}, {0, 31, 12, 2001}, "month 13"},
      {{0, 31, 0, 2001}, {0, 31, 1, 2001}, "month 0"},
      {{0, 40, -4, 2001}, {0, 31, 1, 2001}, "negative month, then the day"},
      {{0, 0, 3, 2001}, {0, 1, 3, 2001}, "day 0"},
      {{0, -3, 3, 2001}, {0, 1, 3, 2001}, "negative day"},
      {{25, 1, 3, 2001}, {25, 1, 3, 2001}, "the hour stays as read"},
      {{-1, 1, 3, 2001}, {-1, 1, 3, 2001}, "also a negative one"},
  };
  for (const Case& c : cases) {
    const CalendarDate d = NormaliseModelDate(c.read);
    EXPECT_EQ(d.hour, c.expected.hour) << c.what;
    EXPECT_EQ(d.day, c.expected.day) << c.what;
    EXPECT_EQ(d.month, c.expected.month) << c.what;
    EXPECT_EQ(d.year, c.expected.year) << c.what;
  }
}

// The year 2001 stands for common years and 2000 for leap years, which may differ in February
// only. Of the century years just those divisible by 400 are leap years, hence 1600 but not 1700.
TEST(ModelDateRules, MonthLengths) {
  const int common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(calendar::DaysInMonth(m, 2001), common[m - 1]) << m;
    EXPECT_EQ(calendar::DaysInMonth(m, 2000), m == 2 ? 29 : common[m - 1]) << m;
  }
  EXPECT_TRUE(calendar::IsLeapYear(1600));
  EXPECT_FALSE(calendar::IsLeapYear(1700));
  EXPECT_TRUE(calendar::IsLeapYear(1996));
  EXPECT_FALSE(calendar::IsLeapYear(1997));
}

// Each code must be greater than the one before it, so a repeated code fails just as a falling one
// does. A list of no codes or one code has no pair to compare and counts as rising.
TEST(OutputListOrder, CodesMustRiseStrictly) {
  struct Case {
    std::vector<int> codes;
    bool rising;
  };
  const std::vector<Case> cases = {
      {{}, true},      {{7}, true},        {{1, 2, 30}, true}, {{-5, 0, 5}, true},
      {{3, 3}, false}, {{1, 3, 2}, false}, {{5, 4}, false},    {{1, 2, 2, 3}, false},
  };
  for (const Case& c : cases) {
    // A vector has no stream output of its own, so the list is turned into text for the failure
    // message.
    EXPECT_EQ(StrictlyRising(c.codes), c.rising) << ::testing::PrintToString(c.codes);
  }
}

}  // namespace
}  // namespace torva
