// Leap years, month lengths and the day numbers of the calendar.
#include "core/calendar.h"

#include <gtest/gtest.h>

namespace torva::calendar {
namespace {

TEST(Calendar, YearsByTheGregorianRule) {
  struct Case {
    long year;
    bool leap;
    int february;
    long last_day;  // day of the year of 31 December
  };
  // 1900 and 2100: divisible by 100, not by 400; 2000: by 400; 2004: by 4 only.
  const Case cases[] = {
      {1900, false, 28, 365}, {2000, true, 29, 366},  {2004, true, 29, 366},
      {2100, false, 28, 365}, {2001, false, 28, 365},
  };
  // Counted from 0, hence m - 1 below, whereas the table from MonthsOf is indexed by the month
  // number itself.
  const int common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    const MonthTable months = MonthsOf(c.year);
    for (int m = 1; m <= 12; ++m) {
      const int expected = m == 2 ? c.february : common[m - 1];
      EXPECT_EQ(DaysInMonth(m, c.year), expected) << c.year << " " << m;
      EXPECT_EQ(months[static_cast<std::size_t>(m)], expected) << c.year << " " << m;
    }
    // The two ends differ: month 0 has the length of a December, month 13 has no days.
    EXPECT_EQ(DaysInMonth(0, c.year), 31) << "the December before, " << c.year;
    EXPECT_EQ(DaysInMonth(13, c.year), 0) << c.year;
    const ModelDate new_year_eve{0, 31, 12, static_cast<int>(c.year)};
    EXPECT_EQ(DayOfYear(new_year_eve), c.last_day) << c.year;
    // The common year leaves out 29 February, so 31 December stays 365 even in 2000, where
    // DayOfYear gives 366.
    EXPECT_EQ(DayOfCommonYear(new_year_eve), 365) << c.year;
    // 1 March: 31 + February + 1.
    EXPECT_EQ(DayOfYear(ModelDate{0, 1, 3, static_cast<int>(c.year)}), 32 + c.february) << c.year;
  }
}

TEST(Calendar, DayNumbers) {
  struct Case {
    ModelDate date;
    long day_of_year;  // 2004, a leap year
    long common_day;   // the 365-day year
    int seasonal;      // day + (month - 1) x the days of the month
  };
  // The seasonal day multiplies by the length of the date's own month, with 28 for February even
  // in a leap year: 29 + 1 * 28 = 57. For month 14 that length is 0, so only the day is left: 1 +
  // 13 * 0 = 1, while DayOfYear gives 366 + 1 = 367.
  const Case cases[] = {
      {{0, 0, 1, 2004}, 0, 0, 0},
      {{0, 1, 1, 2004}, 1, 1, 1},
      {{0, 31, 1, 2004}, 31, 31, 31},
      {{0, 29, 2, 2004}, 60, 60, 29 + 28},
      {{0, 10, 3, 2004}, 31 + 29 + 10, 31 + 28 + 10, 10 + 2 * 31},
      {{0, 31, 12, 2004}, 366, 365, 31 + 11 * 31},
      // Months beyond December count the twelve of the year.
      {{0, 1, 14, 2004}, 367, 366, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfYear(c.date), c.day_of_year) << c.date.day << "." << c.date.month;
    EXPECT_EQ(DayOfCommonYear(c.date), c.common_day) << c.date.day << "." << c.date.month;
    EXPECT_EQ(SeasonalDay(c.date), c.seasonal) << c.date.day << "." << c.date.month;
  }
  EXPECT_EQ(SeasonalDay({0, 10, 3, 2004}), 72);
  EXPECT_EQ(SeasonalDay({0, 31, 12, 2004}), 372);
}

TEST(Calendar, TheCommonYear) {
  int sum = 0;
  for (int m = 1; m <= 12; ++m) {
    // Checked before the month is added, so the sum covers the months before m only.
    EXPECT_EQ(DaysBeforeCommonMonth(m), sum) << m;
    EXPECT_EQ(DaysInCommonMonth(m), kCommonYearMonths[static_cast<std::size_t>(m)]) << m;
    sum += DaysInCommonMonth(m);
  }
  EXPECT_EQ(sum, 365);
  // Month 13 is accepted here and gives the whole year.
  EXPECT_EQ(DaysBeforeCommonMonth(13), 365);
  // Unlike DaysInMonth, month 0 has no days here.
  EXPECT_EQ(DaysInCommonMonth(0), 0);
  EXPECT_EQ(DaysInCommonMonth(13), 0);
  // 31 + 29 in the leap year 2000, 31 + 28 in 1900.
  EXPECT_EQ(DaysBeforeMonth(3, 2000), 60);
  EXPECT_EQ(DaysBeforeMonth(3, 1900), 59);
}

}  // namespace
}  // namespace torva::calendar
