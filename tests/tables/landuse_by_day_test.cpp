/*
 * Tests the evaluation of land-use parameters for a given day: leaf area index, root depth,
 * resistances, n-factor and the markers of the vegetation period. An entry is read from text by
 * ReadLanduseTable, a cell gives layer, position and altitude, and the functions interpolate
 * between the two fix points around the day. The days of the fix points may first be shifted by
 * altitude, completed by a start day or taken from state grids of the cell. Resistances of
 * old-format entries come from monthly values instead.
 */
#include "tables/landuse_by_day.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

// One land-use entry read from its text (a block or an old-format line).
LanduseEntry Entry(const std::string& text) {
  // Messages of the reader go to this local stream and are dropped; the tests examine only what
  // the evaluation writes to their own stream.
  std::ostringstream screen;
  DiagStream diag(screen);
  // The leading 1 is the number of entries, which the reader expects first.
  std::istringstream in("1\n" + text + "\n");
  std::vector<LanduseEntry> table = ReadLanduseTable(diag, in, ProgramVariant::kRichards);
  // Entries count from 1. With at() a missing entry throws instead of reading out of range.
  return table.at(1);
}

// A block with the given method and keys; `lists` gives JulDays, the lists
// and AltDep.
std::string Block(const std::string& method, const std::string& keys) {
  // The code 7 comes back in the failure report as "Landuse Code=7". The closing brace is added
  // here, so the keys come without it.
  return "7 crop { method = " + method + ";\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n" +
         keys + "}";
}

// Two fix points, day 100 (LAI 2) and day 300 (LAI 6).
const std::string kTwoPoints =
    " JulDays = 100, 300; Albedo = 0.1 0.3; rsc = 50 70; LAI = 2 6; Z0 = 0.1 0.3;\n"
    " VCF = 0.4 0.8; RootDepth = 0.2 0.6; AltDep = 0 0; n-factor = 0.5 1.0;\n";

TEST(LanduseByDay, DayOfYearAndLeapYears) {
  struct Case {
    int day, month, year, expected;
  };
  // 1900 and 2100 are no leap years but 2000 is, so 31 December is day 365 or 366 and 1 March day
  // 60 or 61. Day 0 of January gives 0 and is accepted.
  const Case cases[] = {
      {1, 1, 2001, 1},     {31, 12, 2000, 366}, {31, 12, 1900, 365}, {31, 12, 2100, 365},
      {31, 12, 2004, 366}, {1, 3, 2000, 61},    {1, 3, 1900, 60},    {1, 3, 2100, 60},
      {29, 2, 2000, 60},   {0, 1, 2001, 0},     {15, 7, 2001, 196},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfYear(ModelDate{0, c.day, c.month, c.year}), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
  // 32 December 2000 would be day 367, one more than the longest year has.
  EXPECT_EQ(test::FatalCode([] { DayOfYear(ModelDate{0, 32, 12, 2000}); }), kCodeDayOfYear);
  EXPECT_EQ(test::FatalCode([] { DayOfYear(ModelDate{0, -1, 1, 2000}); }), kCodeDayOfYear);
  EXPECT_EQ(test::FatalCode([] { ThrowDayOfYearError(); }), kCodeDayOfYear);
  EXPECT_EQ(calendar::DaysInMonth(0, 2001), 31);  // the December before January
  EXPECT_EQ(calendar::DaysInMonth(2, 2000), 29);
  EXPECT_EQ(calendar::DaysInMonth(2, 1900), 28);
}

TEST(LanduseByDay, InterpolationWrapsAroundTheTurnOfTheYear) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const LanduseEntry e = Entry(Block("VariableDayCount", kTwoPoints));
  // Layer, i, j and altitude. 400 m is the altitude at which fix points keep their days.
  const LanduseCell cell{1, 1, 1, 400.0};
  const double a = 2.0;
  const double b = 6.0;
  struct Case {
    int day;
    double expected;
  };
  // The year counts 366 days here, so the way from day 300 over the turn of the year to day 100 is
  // 366 - 300 + 100 = 166 days. Day 330 lies 30 days after the 6 and 136 before the 2, which gives
  // 6 * 136 / 166 + 2 * 30 / 166. Day 50 lies 116 days after and 50 before.
  const Case cases[] = {
      {330, b * 136 / 166 + a * 30 / 166},
      {50, b * 50 / 166 + a * 116 / 166},
      {300, b},
      {100, a},
      {200, (a + b) / 2},
      {1, b * 99 / 166 + a * 67 / 166},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(LAIAtDayOfYear(diag, e, c.day, cell), c.expected, 1e-12) << c.day;
  }
  // The by-date form takes the day of year of the date: 26 November 2001 is day 330.
  EXPECT_NEAR(LAIAtDay(diag, e, ModelDate{0, 26, 11, 2001}, cell), b * 136 / 166 + a * 30 / 166,
              1e-12);
  // Half-way between 0.2 on day 100 and 0.6 on day 300.
  EXPECT_NEAR(RootDepthAtDay(diag, e, ModelDate{0, 19, 7, 2001}, cell), 0.4, 1e-12);  // day 200
  // Both points lie at 5: the first value comes back and nothing is divided by the zero distance.
  EXPECT_DOUBLE_EQ(InterpolateLinear(5, 1.5, 5, 9, 7), 1.5);
  EXPECT_EQ(screen.str(), "");
}

TEST(LanduseByDay, AltitudeShiftsFixPointsTruncatedTowardZero) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const LanduseEntry e = Entry(
      Block("VariableDayCount",
            " JulDays = 100, 200, 300; Albedo = 1 1 1; rsc = 1 1 1; LAI = 1 2 3; Z0 = 1 1 1;\n"
            " VCF = 1 1 1; RootDepth = 1 1 1; AltDep = 0.02 0.0009 -0.0015;\n"));
  struct Case {
    double altitude;
    std::vector<int> expected;
  };
  // The shift is (altitude - 400) * AltDep days, cut to a whole number. At 1400 m fix point 1
  // moves by 1000 * 0.02 = 20 days to 120, and fix point 3 by -1.5, cut to -1, to 299. Element 0
  // is the last fix point one year earlier, 300 - 366 = -66. It is taken without the correction
  // and so is the same in each case.
  const Case cases[] = {
      {400.0, {-66, 100, 200, 300}},
      {1400.0, {-66, 120, 200, 299}},  // 0.9 and -1.5 days: 0 and -1
      {1000.0, {-66, 112, 200, 300}},  // -0.9 days truncates to 0
      {0.0, {-66, 92, 200, 300}},      // -8 days; +0.6 to 0
  };
  for (const Case& c : cases) {
    // One element more than there are fix points, for the one of the year before in element 0.
    std::vector<int> days(4);
    // The -1 is passed as the start day, as this method has none.
    CorrectFixPointDays(diag, e, -1, c.altitude, days);
    EXPECT_EQ(days, c.expected) << c.altitude;
  }
  // The first fix point on or after the day.
  std::vector<int> days(4);
  EXPECT_EQ(CorrectFixPoints(diag, e, 120, -1, 1400.0, days), 1);
  EXPECT_EQ(CorrectFixPoints(diag, e, 121, -1, 1400.0, days), 2);
  // 4 is one past the last fix point, because day 300 comes after its corrected day 299.
  EXPECT_EQ(CorrectFixPoints(diag, e, 300, -1, 1400.0, days), 4);
  EXPECT_EQ(CorrectFixPoints(diag, e, 299, -1, 1400.0, days), 3);
  // The leaf area index follows: day 120 at 1400 m is fix point 1.
  EXPECT_DOUBLE_EQ(LAIAtDayOfYear(diag, e, 120, {1, 1, 1, 1400.0}), 1.0);
  EXPECT_DOUBLE_EQ(LAIAtDayOfYear(diag, e, 100, {1, 1, 1, 400.0}), 1.0);
}

TEST(LanduseByDay, CorrectedDayOutOfRangeIsFatal) {
  const auto entry = [](const std::string& alt_dep) {
    // Days 5 and 360 lie close to the two ends of the year, so that shifts of a few days leave the
    // range.
    return Entry(Block("VariableDayCount",
                       " JulDays = 5, 360; Albedo = 1 1; rsc = 1 1; LAI = 1 2; Z0 = 1 1;\n"
                       " VCF = 1 1; RootDepth = 1 1; AltDep = " +
                           alt_dep + ";\n"));
  };
  struct Case {
    const char* alt_dep;
    double altitude;
    int code;  // -1: passes
    const char* text;
  };
  // The shifts are 5, 6 and 7 days at 900, 1000 and 1100 m. Corrected days of -1 and 366 still
  // pass; -2 and 367 are fatal. In the third case both fix points are out of range and the message
  // names the first.
  const Case cases[] = {
      {"-0.01 0.01", 900.0, -1, ""},   // 0 and 365
      {"-0.01 0.01", 1000.0, -1, ""},  // -1 and 366
      {"-0.01 0.01", 1100.0, kCodeFixPointDay,
       "\n---ERROR--\naltitude correction resulted in a Julian day of -2 for fix point 1 "
       "(JD should be between 1 and 366)"},
      {"0 0.01", 1100.0, kCodeFixPointDay, "a Julian day of 367 for fix point 2 (JD should"},
  };
  for (const Case& c : cases) {
    std::ostringstream screen;
    DiagStream diag(screen);
    std::vector<int> days(3);
    EXPECT_EQ(
        test::FatalCode([&] { CorrectFixPointDays(diag, entry(c.alt_dep), -1, c.altitude, days); }),
        c.code)
        << c.altitude;
    EXPECT_NE(screen.str().find(c.text), std::string::npos) << screen.str();
  }
  // The root depth adds where the failure happened; other parameters do not.
  const LanduseEntry e = entry("0 0.01");
  std::ostringstream screen;
  DiagStream diag(screen);
  // The fatal error passes through RootDepthAtDayOfYear, which adds the report on the cell and
  // keeps the error code.
  EXPECT_EQ(test::FatalCode([&] {
              RootDepthAtDayOfYear(diag, e, 50, {2, 3, 4, 1100.0});
            }),
            kCodeFixPointDay);
  const std::string text = screen.str();
  const std::size_t first = text.find("a Julian day of 367 for fix point 2");
  const std::size_t report = text.find("Coordinates: i=3, j=4\nLayer=2\nAltitude=1100");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(report, std::string::npos) << text;
  // The correction writes its message first, and the caller adds the cell after it.
  EXPECT_LT(first, report);
  EXPECT_NE(text.find("m\nJulday=50\nLanduse Code=7\nTStart=-1\n"), std::string::npos);
  std::ostringstream other;
  DiagStream other_diag(other);
  EXPECT_EQ(test::FatalCode([&] {
              LAIAtDayOfYear(other_diag, e, 50, {2, 3, 4, 1100.0});
            }),
            kCodeFixPointDay);
  EXPECT_EQ(other.str().find("Coordinates"), std::string::npos);
}

// Old format: rsc January..December = 10, 20, ..., 120.
const std::string kOldFormat =
    "3 field 0.2 10 20 30 40 50 60 70 80 90 100 110 120 120 150 240 300 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.11 0.12 0.13 0.14 1.5 2.5";

TEST(LanduseByDay, OldFormatMonthlyRule) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const LanduseEntry e = Entry(kOldFormat);
  const LanduseCell cell;
  struct Case {
    int day, month, year;
    double expected;
  };
  // A monthly value belongs to the 15th, and the days between run linearly to the next 15th. 14
  // January lies 30 days after 15 December and one day before 15 January, so December's 120 weighs
  // 1 / 31 and January's 10 weighs 30 / 31. The segment from 15 February has 28 or 29 days, so 1
  // March differs between common and leap years.
  const Case cases[] = {
      {15, 1, 2001, 10.0},
      {14, 1, 2001, (120.0 + 30 * 10.0) / 31},
      {1, 3, 2001, 25.0},                          // half-way in a common year
      {1, 3, 2000, (20.0 * 14 + 30.0 * 15) / 29},  // leap year: 29 days in the segment
      {31, 12, 2001, 120.0 * 15 / 31 + 10.0 * 16 / 31},
      {16, 6, 2001, 60.0 * 29 / 30 + 70.0 / 30},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RscAtDay(diag, e, ModelDate{0, c.day, c.month, c.year}, cell), c.expected, 1e-12)
        << c.day << "." << c.month << "." << c.year;
  }
  // The other resistances have the fixed monthly values of the old format.
  EXPECT_DOUBLE_EQ(RsInterceptionAtDay(diag, e, ModelDate{0, 3, 8, 2001}, cell), 20.0);
  EXPECT_DOUBLE_EQ(RsEvaporationAtDay(diag, e, ModelDate{0, 3, 8, 2001}, cell), 200.0);
  // Months 13 and 0 are refused, not wrapped round to January or December.
  EXPECT_EQ(test::FatalCode([&] {
              RscAtDay(diag, e, ModelDate{0, 1, 13, 2001}, cell);
            }),
            kCodeOldFormatMonth);
  EXPECT_EQ(test::FatalCode([&] {
              RscAtDay(diag, e, ModelDate{0, 1, 0, 2001}, cell);
            }),
            kCodeOldFormatMonth);
}

TEST(LanduseByDay, OldFormatByDayOfYearTurnsTheDayIntoADate) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const LanduseEntry e = Entry(kOldFormat);
  const LanduseCell cell;
  // 1 January lies 17 days after 15 December and 14 days before 15 January, out of 31.
  const double first_january = 120.0 * 14 / 31 + 10.0 * 17 / 31;
  struct Case {
    int day, year;
    double expected;
  };
  // The year decides the date: day 60 is 1 March in 2001 but 29 February in 2000. The modulo takes
  // no account of leap years, so day 366 of 2000 gives the value of 1 January and not that of 31
  // December.
  const Case cases[] = {
      {46, 2001, 20.0},                          // 15 February
      {60, 2001, 25.0},                          // 1 March
      {60, 2000, (20.0 * 15 + 30.0 * 14) / 29},  // 29 February
      {1, 2001, first_january},
      {0, 2001, first_january},    // 0 counts as day 1
      {366, 2000, first_january},  // modulo 365
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RscAtDayOfYear(diag, e, c.day, cell, c.year), c.expected, 1e-12)
        << c.day << " " << c.year;
  }
  // 0 is raised to 1, but a negative day is fatal.
  EXPECT_EQ(test::FatalCode([&] { RscAtDayOfYear(diag, e, -5, cell, 2001); }), kCodeOldFormatDay);
  // Lists that are no monthly values keep the fix-point rule: LAI 1..4 on
  // days 120, 150, 240, 300 (altitude 400 m).
  EXPECT_DOUBLE_EQ(LAIAtDayOfYear(diag, e, 135, cell), 1.5);
}

TEST(LanduseByDay, DynamicStartReplacesTheStartFixPoint) {
  std::ostringstream screen;
  DiagStream diag(screen);
  // Fix point 2 is the start; fix point 3 follows 30 days after it.
  LanduseEntry e = Entry(Block(
      "DynamicPhenology_1",
      " JulDays = 60, -1, 30, 300; Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 2 5 3;\n"
      " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
      " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0; JDReset_TStart = 1; maxStartJDforDP1 = 100;\n"));
  // The -1 in JulDays marks the start, here the second fix point. The expected values below rest
  // on this, so the test stops if it fails.
  ASSERT_EQ(e.GetDynamicFixPoint(), 2);
  const LanduseCell cell{1, 1, 1, 400.0};
  // No start known: every day after fix point 1 holds its value.
  EXPECT_DOUBLE_EQ(LAIAtDayOfYear(diag, e, 100, cell), 1.0);
  EXPECT_DOUBLE_EQ(LAIAtDayOfYear(diag, e, 250, cell), 1.0);
  // Before fix point 1 the value still comes from fix point 4 of the year before: from day 300 to
  // day 60 are 126 days, of which 96 have passed on day 30 and 30 remain.
  EXPECT_NEAR(LAIAtDayOfYear(diag, e, 30, cell), (3.0 * 30 + 1.0 * 96) / 126, 1e-12);

  // The start on day 120, linked through the cell's state grid.
  Matrix2 start(1, 1, 1, 1);
  start[1][1] = 120.0;
  // The links are looked up by layer: element 0 is empty and element 1 leads to the grid of layer
  // 1, the layer of the cell.
  const LayerGrids links{nullptr, &start};
  e.SetPhenoStart(&links);
  struct Case {
    int day;
    double expected;
  };
  // With the start on day 120, fix point 3 lies on 120 + 30 = 150. The value of fix point 1 holds
  // up to and including the start day. After that the line runs from 2 on day 120 to 5 on day 150,
  // so day 135 gives 3.5. Day 225 is half-way from 150 to 300, between 5 and 3.
  const Case cases[] = {{100, 1.0}, {120, 1.0}, {135, 3.5}, {150, 5.0}, {225, 4.0}};
  for (const Case& c : cases) EXPECT_NEAR(LAIAtDayOfYear(diag, e, c.day, cell), c.expected, 1e-12);

  // The start of a run after the latest start day assumes one before it.
  LanduseEntry late = e;
  PrepareDynamicStart(late, ModelDate{0, 1, 5, 2001});  // day 121 > 100
  EXPECT_EQ(late.GetTStart(), 100 - 30);
  EXPECT_TRUE(late.GetForcingActive());
  LanduseEntry early = e;
  // 1 February is day 32, not yet past the latest start day 100, so the start stays unknown.
  PrepareDynamicStart(early, ModelDate{0, 1, 2, 2001});
  EXPECT_EQ(early.GetTStart(), -1);
  LanduseEntry fixed = Entry(Block("VariableDayCount", kTwoPoints));
  // A method without a dynamic start is left alone, even on a date after day 100.
  PrepareDynamicStart(fixed, ModelDate{0, 1, 5, 2001});
  EXPECT_FALSE(fixed.GetForcingActive());
}

// Fix points 2 and 3 are reached at the forcing sums 100 and 250, and they also open and close the
// vegetation period.
const std::string kDynamic3 =
    " JulDays = 1, 90, 180, 366; Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 2 4 3;\n"
    " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    " DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
    " ForcingThreshold = 0 100 250 0; StartVegetationPeriodForBalance = 2;\n"
    " StopVegetationPeriodForBalance = 3;\n";

TEST(LanduseByDay, CellFixPointDaysOfTheDynamicMethods) {
  std::ostringstream screen;
  DiagStream diag(screen);
  LanduseEntry e = Entry(Block("DynamicPhenology_3", kDynamic3));
  // Element 0 of the cell's stack holds the threshold passed last, and elements 1 to 4 hold the
  // days of the fix points, -1 while one is not reached.
  Matrix3 days(1, 1, 1, 4, 1);
  Matrix2 forcing(1, 1, 1, 1);
  const LayerStacks stack_links{nullptr, &days};
  const LayerGrids forcing_links{nullptr, &forcing};
  e.SetMultipleStartTimes(&stack_links, 4);
  e.SetForcingSumState(&forcing_links);
  const LanduseCell cell{1, 1, 1, 2000.0};  // no altitude correction on this rule
  double* level = days[1][1];

  // Fix point 2 passed on day 95 at threshold 100, fix point 3 not yet: the
  // value follows the forcing sum towards threshold 250.
  const double waiting[] = {100, 1, 95, -1, 366};
  std::copy(std::begin(waiting), std::end(waiting), level);
  forcing[1][1] = 175.0;
  // 175 is half-way from 100 to 250, so the value is half-way from 2 to 4. The day stays 120 in
  // these three evaluations; the sum alone moves the value.
  EXPECT_NEAR(LAIAtDayOfYear(diag, e, 120, cell), 3.0, 1e-12);
  forcing[1][1] = 100.0;
  EXPECT_NEAR(LAIAtDayOfYear(diag, e, 120, cell), 2.0, 1e-12);
  forcing[1][1] = 250.0;
  EXPECT_NEAR(LAIAtDayOfYear(diag, e, 120, cell), 4.0, 1e-12);
  // The vegetation period opens on the day fix point 2 was passed or later.
  EXPECT_DOUBLE_EQ(VegetationStartAtDayOfYear(diag, e, 95, cell), 95.0);
  EXPECT_DOUBLE_EQ(VegetationStartAtDayOfYear(diag, e, 94, cell), -1.0);
  // Fix point 3 still has no day, so there is no stop to report.
  EXPECT_DOUBLE_EQ(VegetationStopAtDayOfYear(diag, e, 120, cell), -1.0);

  // All passed: day interpolation; fix point 3 reached on day 170.
  const double passed[] = {250, 1, 95, 170, 366};
  std::copy(std::begin(passed), std::end(passed), level);
  // Day 268 is half-way through the 196 days from 170 to 366, which gives (4 + 3) / 2 = 3.5.
  EXPECT_NEAR(LAIAtDayOfYear(diag, e, 268, cell), 4.0 * 98 / 196 + 3.0 * 98 / 196, 1e-12);
  // The stop is reported on its own day; one day later the answer is -1 again.
  EXPECT_DOUBLE_EQ(VegetationStopAtDayOfYear(diag, e, 170, cell), 170.0);
  EXPECT_DOUBLE_EQ(VegetationStopAtDayOfYear(diag, e, 171, cell), -1.0);
  EXPECT_DOUBLE_EQ(VegetationStartAtDayOfYear(diag, e, 200, cell), -1.0);  // after the stop
}

TEST(LanduseByDay, VegetationMarkersOnTheCorrectedFixPointDays) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const std::string lists =
      " JulDays = 100, 200, 300; Albedo = 1 1 1; rsc = 1 1 1; LAI = 1 2 3; Z0 = 1 1 1;\n"
      " VCF = 1 1 1; RootDepth = 1 1 1; AltDep = 0 0.01 0.01;\n";
  const LanduseEntry none = Entry(Block("VariableDayCount", lists));
  const LanduseEntry marked =
      Entry(Block("VariableDayCount", lists + " StartVegetationPeriodForBalance = 2;"
                                              " StopVegetationPeriodForBalance = 3;\n"));
  const LanduseCell low{1, 1, 1, 400.0};
  const LanduseCell high{1, 1, 1, 1400.0};  // fix points 2 and 3 ten days later
  // An entry without markers answers 0. With markers the answer is the day itself on the marked
  // day and -1 on the other days tried below.
  EXPECT_DOUBLE_EQ(VegetationStartAtDayOfYear(diag, none, 200, low), 0.0);
  EXPECT_DOUBLE_EQ(VegetationStopAtDayOfYear(diag, none, 300, low), 0.0);
  struct Case {
    int day;
    const LanduseCell* cell;
    double start, stop;
  };
  // For the high cell day 200 is no longer the start, since the comparison uses the corrected day
  // 210; in the same way the stop moves from 300 to 310.
  const Case cases[] = {
      {200, &low, 200.0, -1.0},  {201, &low, -1.0, -1.0},  {150, &low, -1.0, -1.0},
      {300, &low, -1.0, 300.0},  {299, &low, -1.0, -1.0},  {100, &low, -1.0, -1.0},
      {210, &high, 210.0, -1.0}, {200, &high, -1.0, -1.0}, {310, &high, -1.0, 310.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(VegetationStartAtDayOfYear(diag, marked, c.day, *c.cell), c.start) << c.day;
    EXPECT_DOUBLE_EQ(VegetationStopAtDayOfYear(diag, marked, c.day, *c.cell), c.stop) << c.day;
  }
  EXPECT_DOUBLE_EQ(VegetationStartAtDay(diag, marked, ModelDate{0, 19, 7, 2001}, low), 200.0);
}

TEST(LanduseByDay, NFactorIgnoresAltitudeAndStart) {
  const LanduseEntry flat = Entry(Block("VariableDayCount", kTwoPoints));
  std::string shifted_text = kTwoPoints;
  // 12 is the length of "AltDep = 0 0". If that text were not found, replace would throw and the
  // test would not run on an unshifted entry.
  shifted_text.replace(shifted_text.find("AltDep = 0 0"), 12, "AltDep = 0.05 0.05");
  const LanduseEntry shifted = Entry(Block("VariableDayCount", shifted_text));
  struct Case {
    int day;
    double expected;
  };
  // The n-factor runs from 0.5 on day 100 to 1.0 on day 300 and back over the same 166 days around
  // the turn of the year.
  const Case cases[] = {{200, 0.75},
                        {100, 0.5},
                        {300, 1.0},
                        {330, (1.0 * 136 + 0.5 * 30) / 166},
                        {50, (1.0 * 50 + 0.5 * 116) / 166}};
  for (const Case& c : cases) {
    // The function takes no cell, so no altitude can enter, and both entries must give the same
    // value in spite of their different AltDep.
    EXPECT_NEAR(NFactorAtDayOfYear(flat, c.day), c.expected, 1e-12) << c.day;
    EXPECT_NEAR(NFactorAtDayOfYear(shifted, c.day), c.expected, 1e-12) << c.day;
  }
  EXPECT_NEAR(NFactorAtDay(flat, ModelDate{0, 19, 7, 2001}), 0.75, 1e-12);
}

// Many cells evaluated at once, of leap and common years, on one shared entry:
// every thread keeps its own working values.
TEST(LanduseByDay, ConcurrentEvaluationsKeepTheirOwnWorkingValues) {
  std::ostringstream screen;
  DiagStream diag(screen);
  const LanduseEntry old_format = Entry(kOldFormat);
  const LanduseEntry wrap =
      Entry(Block("VariableDayCount",
                  " JulDays = 100, 300; Albedo = 1 1; rsc = 1 1; LAI = 2 6; Z0 = 1 1; VCF = 1 1;\n"
                  " RootDepth = 1 1; AltDep = 0.01 0;\n"));
  // Even and odd cells differ in the year and every third cell in altitude, so neighbouring cells
  // within a chunk of 7 need different working values. A value left by another thread could then
  // show up as a wrong result.
  constexpr int kCells = 4000;
  // Sized before the parallel loop. Each iteration writes only its own element, so the results
  // need no lock.
  std::vector<double> rsc(kCells);
  std::vector<double> lai(kCells);
#pragma omp parallel for num_threads(4) schedule(dynamic, 7)
  for (int i = 0; i < kCells; ++i) {
    const int year = i % 2 == 0 ? 2000 : 2001;
    rsc[static_cast<std::size_t>(i)] = RscAtDayOfYear(diag, old_format, 60, {}, year);
    // Altitude 400 or 1400 m: fix point 1 on day 100 or 110.
    const LanduseCell cell{1, 1, 1, i % 3 == 0 ? 1400.0 : 400.0};
    lai[static_cast<std::size_t>(i)] = LAIAtDayOfYear(diag, wrap, 110, cell);
  }
  // The comparison has a serial loop of its own because a failing ASSERT returns from the test,
  // which is not allowed from inside a parallel region.
  for (int i = 0; i < kCells; ++i) {
    // Day 60 is 29 February for the even cells, with 14 of 29 days passed, and 1 March for the odd
    // ones, half-way from 20 to 30.
    const double expected_rsc = i % 2 == 0 ? (20.0 * 15 + 30.0 * 14) / 29 : 25.0;
    // With fix point 1 on day 110 the evaluated day hits it and gives 2. With it on day 100, 10 of
    // the 200 days to fix point 2 have passed, which gives 2.2.
    const double expected_lai = i % 3 == 0 ? 2.0 : 2.0 + 4.0 * 10 / 200;
    ASSERT_NEAR(rsc[static_cast<std::size_t>(i)], expected_rsc, 1e-12) << i;
    ASSERT_NEAR(lai[static_cast<std::size_t>(i)], expected_lai, 1e-12) << i;
  }
}

}  // namespace
}  // namespace torva
