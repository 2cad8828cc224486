/*
 * Tests how irrigation rules, and the table that holds them, turn into lists of dated amounts.
 * Schedule texts go alone through ParseIrrigationSchedules into a prepared entry, while whole
 * sections go through ReadIrrigationTable, which also handles event lists, suction limits and the
 * ETR/ETP ratio. Both paths end in the same event layout, checked by ExpectEvents: slot 0 is a
 * filler and events count from 1. The fault tests compare the fatal code and the screen text,
 * which names the row at fault.
 */
#include "tables/irrigation_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Indexed by month number: element 0 stands before January, so element 2 is February with 28 days.
constexpr MonthLengths kCommonYear = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Differs from the common year only in element 2, so a rule that crosses the end of February shows
// which lengths the parser used.
constexpr MonthLengths kLeapYear = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// An expected event. Lists of these count from 0, while the lists in an entry count from 1.
struct Event {
  int month;
  int day;
  double amount;
};

// code 0: read without a fault.
struct Outcome : test::ConsoleRun {
  Outcome() : ConsoleRun(0) {}
  IrrigationEntry entry;
};

// An entry ready for schedules: the method is set and the three lists hold only the filler in slot
// 0, so that the first event lands in slot 1.
IrrigationEntry FreshScheduleEntry() {
  IrrigationEntry entry;
  entry.method = kIrrigationBySchedules;
  entry.eventMonths.assign(1, 0);
  entry.eventDays.assign(1, 0);
  entry.eventAmounts.assign(1, 0.0);
  return entry;
}

// Parses one rule as row 3, the number that the fault texts repeat. The entry is prepared before
// the capture and belongs to the outcome, so its events can be examined when the run is over.
Outcome Schedules(const std::string& rule, const MonthLengths& months = kCommonYear) {
  Outcome outcome;
  outcome.entry = FreshScheduleEntry();
  outcome.Capture(
      [&](DiagStream& diag) { ParseIrrigationSchedules(diag, rule, 3, months, outcome.entry); });
  return outcome;
}

void ExpectEvents(const IrrigationEntry& entry, const std::vector<Event>& events) {
  // tabcnt leaves out the filler, so each list is one longer: four events mean tabcnt 4 and lists
  // of five. The ASSERT lines leave this function before the loop could index past a short list,
  // but they do not stop the calling test.
  ASSERT_EQ(entry.tabcnt, static_cast<int>(events.size()));
  ASSERT_EQ(entry.eventMonths.size(), events.size() + 1);
  ASSERT_EQ(entry.eventDays.size(), events.size() + 1);
  ASSERT_EQ(entry.eventAmounts.size(), events.size() + 1);
  EXPECT_EQ(entry.eventMonths[0], 0);
  EXPECT_EQ(entry.eventDays[0], 0);
  EXPECT_EQ(entry.eventAmounts[0], 0.0);
  // Slot k of the entry matches element k - 1 of the expected list.
  for (std::size_t k = 1; k <= events.size(); ++k) {
    SCOPED_TRACE("event " + std::to_string(k));
    EXPECT_EQ(entry.eventMonths[k], events[k - 1].month);
    EXPECT_EQ(entry.eventDays[k], events[k - 1].day);
    EXPECT_DOUBLE_EQ(entry.eventAmounts[k], events[k - 1].amount);
  }
}

// Covers both schedule forms. In the "to" form the amounts are spread evenly over the events that
// fit, not over the calendar days: from 5 1 with 2 mm to 5 20 with 4 mm every 5 days gives four
// events, the last on 5 16, with steps of 2 / 3 mm up to the full 4 mm there. If only one event
// fits, it gets the end amount. In the "times" form the amount stays constant.
TEST(IrrigationSchedules, Events) {
  const struct {
    // Month and day are limited separately: 14 40 becomes month 12 and day 31, and 2 30 becomes
    // day 28 or 29 by the month lengths. A schedule may run over the turn of the year: 11 1 plus
    // 30 days is 12 1, then 12 31, then 1 30, and the next step would pass the end 2 28. An end
    // earlier in the start month, as in 5 20 to 5 10, leaves only the start.
    const char* rule;
    // The lengths also set the length of the year, so whole years drop out of an interval. In a
    // common year 366 days move the date by one day. 2147483647 leaves 307 after division by 365;
    // 3 1 is day 60, and 60 + 307 = 367 is day 2 of the next year, hence 1 2.
    MonthLengths months;
    std::vector<Event> events;
  } cases[] = {
      {" starting from 5 1 with 2 mm to 5 20 with 4 mm every 5 days",
       kCommonYear,
       {{5, 1, 2.0}, {5, 6, 2.0 + 2.0 / 3.0}, {5, 11, 2.0 + 4.0 / 3.0}, {5, 16, 4.0}}},
      {" starting from 5 25 with 1 mm to 6 15 with 3 mm every 10 days",
       kCommonYear,
       {{5, 25, 1.0}, {6, 4, 2.0}, {6, 14, 3.0}}},
      // The second event would lie after the end: the start alone, with YY.
      {" starting from 5 25 with 1 mm to 6 3 with 3 mm every 10 days", kCommonYear, {{5, 25, 3.0}}},
      {" starting from 5 20 with 1 mm to 5 10 with 3 mm every 5 days", kCommonYear, {{5, 20, 3.0}}},
      // From November through December and January to the end of February.
      {" starting from 11 1 with 0 mm to 2 28 with 6 mm every 30 days",
       kCommonYear,
       {{11, 1, 0.0}, {12, 1, 2.0}, {12, 31, 4.0}, {1, 30, 6.0}}},
      {" starting from 1 28 with 5 mm 3 times every 2 days",
       kCommonYear,
       {{1, 28, 5.0}, {1, 30, 5.0}, {2, 1, 5.0}}},
      {" starting from 2 27 with 5 mm 2 times every 2 days",
       kCommonYear,
       {{2, 27, 5.0}, {3, 1, 5.0}}},
      {" starting from 2 27 with 5 mm 2 times every 2 days",
       kLeapYear,
       {{2, 27, 5.0}, {2, 29, 5.0}}},
      // The ";" between schedules may follow a number directly.
      {" starting from 5 1 with 2 mm 2 times every 3; starting from 6 1 with 1 mm 1 times every 1;",
       kCommonYear,
       {{5, 1, 2.0}, {5, 4, 2.0}, {6, 1, 1.0}}},
      // Start dates are brought into the calendar.
      {" starting from 2 30 with 1 mm 1 times every 1 days", kCommonYear, {{2, 28, 1.0}}},
      {" starting from 2 30 with 1 mm 1 times every 1 days", kLeapYear, {{2, 29, 1.0}}},
      {" starting from 0 5 with 1 mm 1 times every 1 days", kCommonYear, {{1, 5, 1.0}}},
      {" starting from 14 40 with 1 mm 1 times every 1 days", kCommonYear, {{12, 31, 1.0}}},
      {" starting from 3 -2 with 1 mm 1 times every 1 days", kCommonYear, {{3, 1, 1.0}}},
      // An end date of 31 April is 30 April.
      {" starting from 4 20 with 1 mm to 4 31 with 2 mm every 10 days",
       kCommonYear,
       {{4, 20, 1.0}, {4, 30, 2.0}}},
      // An interval longer than a month steps over whole months.
      {" starting from 1 10 with 1 mm 3 times every 70 days",
       kCommonYear,
       {{1, 10, 1.0}, {3, 21, 1.0}, {5, 30, 1.0}}},
      // A step of a whole year and a day.
      {" starting from 3 1 with 1 mm 2 times every 366 days",
       kCommonYear,
       {{3, 1, 1.0}, {3, 2, 1.0}}},
      {" starting from 3 1 with 1 mm 2 times every 2147483647 days",
       kCommonYear,
       {{3, 1, 1.0}, {1, 2, 1.0}}},
      {" starting from 1 10 with 1 mm to 2 20 with 2 mm every 70 days",
       kCommonYear,
       {{1, 10, 2.0}}},
      // Two schedules: each interpolates among its own events.
      {"starting from 5 1 with 2 mm to 5 11 with 4 mm every 5 days; "
       "starting from 6 1 with 10 mm to 6 3 with 20 mm every 1 day;",
       kCommonYear,
       {{5, 1, 2.0}, {5, 6, 3.0}, {5, 11, 4.0}, {6, 1, 10.0}, {6, 2, 15.0}, {6, 3, 20.0}}},
      // Each schedule takes its form from its own text.
      {"starting from 5 1 with 2 mm 2 times every 3 days; "
       "starting from 6 1 with 1 mm to 6 2 with 3 mm every 1 day",
       kCommonYear,
       {{5, 1, 2.0}, {5, 4, 2.0}, {6, 1, 1.0}, {6, 2, 3.0}}},
  };
  for (const auto& c : cases) {
    // Names the rule in each failure, also in those raised inside ExpectEvents.
    SCOPED_TRACE(c.rule);
    const Outcome read = Schedules(c.rule, c.months);
    // Ends the test at a failed read, before the events are compared.
    ASSERT_EQ(read.code, 0) << read.screen;
    // Dates moved into the calendar and schedules cut down to one event raise no message.
    EXPECT_EQ(read.screen, "");
    ExpectEvents(read.entry, c.events);
  }
}

// The help that a malformed rule prints after its first words. The fault tests compare the whole
// screen, so each space and line end in it counts.
const std::string kRuleHelp =
    "there are 4 possible ways to define "
    "irrigation rules:\ntwo schedule variants:\n1.: \"starting from MM DD with XX mm to MM DD "
    "with YY mm every ZZ day\"\n2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n "
    "where MM and DD are Month and day, XX is the first irrigation amount \n per irrigation "
    "event in mm/day, ZZ is the time step (e.g. every 4 days..),\n YY is the last irrigation "
    "amount in mm/day (it is linearly interpolated)\n and AA is a repeat counter (only in the "
    "secound format).\n The model recognises both formats by the different formats by "
    "analysing the\n key-words \"starting from\", \"to\" and \"times\"\n note: there may be "
    "defined multiple irrigation schemes in one row,\n but they have to be of the same type (1. "
    "or 2.) \n and they have to be seperated by a semicolon (;)\n 3.: irrigation control by "
    "demand (1): suction (psi) for start and end of irrigation must be provided\n 4.: "
    "irrigation control by demand (2): ratio between ETR and ETP for irrigation start must be "
    "provided\n";

// The screen of a rule error in row `row`.
std::string RuleError(int row) {
  // Here a space and the help follow "wrong"; the faults of a single value use "wrong: " and a
  // sentence of their own.
  return "irrigation description for irrigation type " + std::to_string(row) + " is wrong " +
         kRuleHelp + "\n";
}

TEST(IrrigationSchedules, Faults) {
  // Begins the message for a rule that could be read but holds a number out of range; the help is
  // not printed then.
  const std::string wrong = "irrigation description for irrigation type 3 is wrong: ";
  const std::string kRuleError = RuleError(3);
  // A missing or unreadable keyword or number gives the help. The place of a keyword matters:
  // "times" before "with" is not taken as the form and adds a line before the help. One broken
  // schedule fails the whole rule, even after a good one. Numbers that can be read must also lie
  // in range: repeats of 0 and 367 are just outside 1 to 366, and an interval of 0 or -5 would
  // never move the date towards the end.
  const struct {
    const char* what;
    const char* rule;
    std::string screen;
  } cases[] = {
      {"no schedule", " ", kRuleError},
      {"no form keyword", "starting from 5 1 with 2 mm every 3 days", kRuleError},
      {"form keyword before with", "starting from 5 1 times with 2 mm every 3 days",
       "none of the keywords \"to\" or \"times\" could be found!\n\n" + kRuleError},
      {"start unreadable", "starting from May 1 with 2 mm 3 times every 2 days", kRuleError},
      {"amount unreadable", "starting from 5 1 with much 3 times every 2 days", kRuleError},
      {"no every", "starting from 5 1 with 2 mm to 5 20 with 4 mm", kRuleError},
      {"no second with", "starting from 5 1 with 2 mm to 5 20 every 5 days", kRuleError},
      {"end unreadable", "starting from 5 1 with 2 mm to June with 4 mm every 5 days", kRuleError},
      {"second schedule wrong",
       "starting from 5 1 with 2 mm 2 times every 3 days; starting from 6 1 with 2 mm", kRuleError},
      {"no repeats", "starting from 5 1 with 2 mm 0 times every 2 days",
       wrong + "the repeat count must lie between 1 and 366, not 0\n"},
      {"too many repeats", "starting from 5 1 with 2 mm 367 times every 2 days",
       wrong + "the repeat count must lie between 1 and 366, not 367\n"},
      {"interval 0, second form", "starting from 5 1 with 2 mm 2 times every 0 days",
       wrong + "the interval must be 1 day or more, not 0\n"},
      {"interval negative, first form",
       "starting from 5 1 with 2 mm to 5 20 with 4 mm every -5 days",
       wrong + "the interval must be 1 day or more, not -5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome read = Schedules(c.rule);
    // Both kinds of fault end with the same code; only the screen tells them apart.
    EXPECT_EQ(read.code, kCodeTableEntry);
    EXPECT_EQ(read.screen, c.screen);
  }
}

// code 0: read without a fault.
using TableOutcome = test::TableRead<std::vector<IrrigationEntry>>;

// The section text starts with the row count, without the header line. Dates follow the common
// year, and the last argument is the code of a read without a fault.
TableOutcome ReadTable(const std::string& section) {
  return test::ReadSection(
      section,
      [](DiagStream& diag, std::istream& in) { return ReadIrrigationTable(diag, in, kCommonYear); },
      0);
}

// Fields are separated by blanks or line ends, so a row may go on in the next line (the second
// event of row 1) and two rows may share a line (codes 15 and 16). A schedule rule is the
// exception: it has to stand on the line of its row.
TEST(IrrigationTable, Rows) {
  const TableOutcome read = ReadTable(
      "6\n"
      "11 fixed 1 1 20 3.45 2 5 1 10.5\n"
      "   6 15 12\n"
      "12 planned 2 2 25 4 starting from 7 1 with 3 mm 2 times every 10 days\n"
      "13 suction 3 1 30 5\n"
      "14 ratio 4 2 0.7\n"
      "15 nothing 1 1 20 3 0 16 other 7 1 15 2.5\n");
  ASSERT_EQ(read.code, 0) << read.screen;
  EXPECT_EQ(read.screen, "");
  // Six rows give seven elements, as rows count from 1. This must hold before the references below
  // are taken.
  ASSERT_EQ(read.table.size(), 7u);
  // Element 0 is no row: its code holds the row count.
  EXPECT_EQ(read.table[0].code, 6);

  const IrrigationEntry& fixed = read.table[1];
  EXPECT_EQ(fixed.code, 11);
  EXPECT_EQ(fixed.name, "fixed");
  // Method 1: after the two psi values come the event count 2 and then month, day and amount of
  // each event.
  EXPECT_EQ(fixed.method, kIrrigationByEvents);
  EXPECT_EQ(fixed.origin, 1);
  EXPECT_DOUBLE_EQ(fixed.psi_dry, 20.0);
  EXPECT_DOUBLE_EQ(fixed.psi_wet, 3.45);
  ExpectEvents(fixed, {{5, 1, 10.5}, {6, 15, 12.0}});

  const IrrigationEntry& planned = read.table[2];
  EXPECT_EQ(planned.code, 12);
  EXPECT_EQ(planned.method, kIrrigationBySchedules);
  EXPECT_EQ(planned.origin, 2);
  EXPECT_DOUBLE_EQ(planned.psi_dry, 25.0);
  EXPECT_DOUBLE_EQ(planned.psi_wet, 4.0);
  // 10 days after 7 1 is 7 11, with the same 3 mm.
  ExpectEvents(planned, {{7, 1, 3.0}, {7, 11, 3.0}});

  const IrrigationEntry& suction = read.table[3];
  EXPECT_EQ(suction.method, kIrrigationBySuction);
  EXPECT_DOUBLE_EQ(suction.psi_dry, 30.0);
  EXPECT_DOUBLE_EQ(suction.psi_wet, 5.0);
  // A row without events leaves the lists fully empty, without even the filler in slot 0.
  EXPECT_EQ(suction.tabcnt, 0);
  EXPECT_TRUE(suction.eventMonths.empty());

  const IrrigationEntry& ratio = read.table[4];
  EXPECT_EQ(ratio.method, kIrrigationByEtRatio);
  // A ratio row has one number after the origin. The psi fields then show 20 and 3.45, not the 30
  // and 5 of the row before.
  EXPECT_DOUBLE_EQ(ratio.minEtrEtpRatio, 0.7);
  EXPECT_DOUBLE_EQ(ratio.psi_dry, 20.0);
  EXPECT_DOUBLE_EQ(ratio.psi_wet, 3.45);
  EXPECT_TRUE(ratio.eventAmounts.empty());

  // A method-1 row without events, and the next row on the same line.
  const IrrigationEntry& nothing = read.table[5];
  EXPECT_EQ(nothing.code, 15);
  // An event count of 0 still creates the lists with their filler, unlike the suction row above.
  ExpectEvents(nothing, {});
  const IrrigationEntry& other = read.table[6];
  EXPECT_EQ(other.code, 16);
  // Method 7 is accepted without a message and read with the two psi values, like a suction row.
  EXPECT_EQ(other.method, 7);
  EXPECT_DOUBLE_EQ(other.psi_dry, 15.0);
  EXPECT_DOUBLE_EQ(other.psi_wet, 2.5);
  EXPECT_EQ(other.tabcnt, 0);
}

TEST(IrrigationTable, Faults) {
  // The 2 is the row number, not the code in the row: it also appears when there is no second row
  // to read a code from.
  const std::string head = "for irrigation code 2";
  // The count is 2 and row 1 is valid, so the reader gets as far as row 2, where the cases place
  // their fault.
  const std::string first = "2\n1 a 3 1 20 3\n";
  // Rows are read one after the other, so a count of 2000000000 fails at the absent row 2 just as
  // a count of 2 does. A name of 51 characters is one over the limit. Events count from 1: in 5 1
  // 10 6 x 12 the x belongs to event 2. A rule on the next line is not joined to its row, so the
  // row has no schedule. An unreadable row count ends with 17 instead of 29.
  const test::FaultCase cases[] = {
      {"origin unreadable", first + "2 b 3 gw 20 3\n", 29,
       head + ": code, name, method, or origin could not be read correctly\n\n"},
      {"row missing", first, 29,
       head + ": code, name, method, or origin could not be read correctly\n\n"},
      {"count far beyond the rows", "2000000000\n1 a 3 1 20 3\n", 29,
       head + ": code, name, method, or origin could not be read correctly\n\n"},
      {"name too long", first + "2 " + std::string(51, 'n') + " 3 1 20 3\n", 29,
       head + ": the name is longer than 50 characters\n\n"},
      {"ratio unreadable", first + "2 b 4 1 low\n", 29,
       head + ": min(ETR/ETP) could not be read correctly\n\n"},
      {"suction unreadable", first + "2 b 3 1 20\n", 29,
       head + ": psi_dry or psi_wet could not be read correctly\n\n"},
      {"tabcnt unreadable", first + "2 b 1 1 20 3 many\n", 29,
       head + ": tabcnt could not be read correctly\n\n"},
      {"tabcnt negative", first + "2 b 1 1 20 3 -1\n", 29,
       head + ": tabcnt could not be read correctly\n\n"},
      {"event unreadable", first + "2 b 1 1 20 3 2 5 1 10 6 x 12\n", 29,
       head + " month[2] or day[2] or amount[2] could not be read\n\n"},
      {"schedules on the next line",
       first + "2 b 2 1 20 3\nstarting from 5 1 with 2 mm 2 times every 3 days\n", 29,
       RuleError(2)},
      {"count unreadable", "x\n", 17,
       "error in control file, number of irrigation types; [irrigation_table]not found!\n"},
  };
  test::ExpectFaults(cases, ReadTable);
}

// A number field that holds more than a number is refused, never read as
// the number it begins with: the entry names the row, the field and the
// word, and the line where the row begins in the control file.
TEST(IrrigationTable, NumbersAreWhole) {
  // Row 2 begins on line 4.
  const std::string head = "[irrigation_table]\n2\n1 a 3 1 20 3\n";
  // The numbers at the front would be plausible on their own: 46,5 would pass as 46 and method 3.5
  // as 3, and nobody would notice. The schedule case goes through the rule parser, whose message
  // has its own opening and says "value" instead of a field name.
  const struct {
    const char* what;
    std::string row;
    std::string entry;
  } cases[] = {
      {"a decimal comma", "2 b 3 1 46,5 3\n",
       "for irrigation code 2: the psi_dry is \"46,5\", not a number"},
      {"letters after a code", "12abc b 3 1 20 3\n",
       "for irrigation code 2: the code is \"12abc\", not an integer"},
      {"a method with decimals", "2 b 3.5 1 20 3\n",
       "for irrigation code 2: the method is \"3.5\", not an integer"},
      {"a unit after an event amount on the next line", "2 b 1 1 20 3 1 5\n  1 10mm\n",
       "for irrigation code 2: the amount[1] is \"10mm\", not a number"},
      {"a decimal comma in the ratio", "2 b 4 1 0,7\n",
       "for irrigation code 2: the min(ETR/ETP) is \"0,7\", not a number"},
      {"a decimal comma in a schedule",
       "2 b 2 1 20 3 starting from 5 1 with 2,5 mm 3 times every 2 days\n",
       "irrigation description for irrigation type 2 is wrong: the value is \"2,5\", not a "
       "number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.file("run.ctl");
    test::WriteFile(path, head + c.row);
    std::ifstream in(path);
    std::string header;
    // Takes the header off, so the reader starts at the row count. The line number in the message
    // still counts the header.
    std::getline(in, header);
    test::ConsoleRun read(0);
    // The returned table is dropped, as only code and screen matter here. The path goes in so that
    // the message can name the file.
    read.Capture([&](DiagStream& diag) { ReadIrrigationTable(diag, in, kCommonYear, path); });
    EXPECT_EQ(read.code, kCodeTableEntry);
    EXPECT_TRUE(test::Has(read.screen, c.entry)) << read.screen;
    EXPECT_TRUE(test::Has(read.screen, "entry 2 of [irrigation_table] begins on line 4 of " + path))
        << read.screen;
  }
}

}  // namespace
}  // namespace torva
