/*
 * Answers month-length and day-count questions from one table of common-year months, indexed from
 * 1, with February adjusted where a year is given.
 */
#include "core/calendar.h"

#include <cstddef>

namespace torva::calendar {

bool IsLeapYear(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInCommonMonth(int month) {
  if (month < 1 || month > 12) return 0;
  return kCommonYearMonths[static_cast<std::size_t>(month)];
}

// Month 0 stands for the preceding December, whose length is the same in any year.
int DaysInMonth(int month, long year) {
  if (month == 0) return kCommonYearMonths[12];
  if (month == 2 && IsLeapYear(year)) return 29;
  return DaysInCommonMonth(month);
}

MonthTable MonthsOf(long year) {
  MonthTable months = kCommonYearMonths;
  months[2] = DaysInMonth(2, year);
  return months;
}

// Month 3 of a leap year gives 31 + 29 = 60; a month above 12 gives the whole year.
int DaysBeforeMonth(int month, const MonthTable& months) {
  int days = 0;
  for (int m = 1; m < month && m <= 12; ++m) days += months[static_cast<std::size_t>(m)];
  return days;
}

int DaysBeforeMonth(int month, long year) { return DaysBeforeMonth(month, MonthsOf(year)); }

int DaysBeforeCommonMonth(int month) { return DaysBeforeMonth(month, kCommonYearMonths); }

long DayOfYear(const ModelDate& date) {
  return static_cast<long>(date.day) + DaysBeforeMonth(date.month, date.year);
}

long DayOfCommonYear(const ModelDate& date) {
  return static_cast<long>(date.day) + DaysBeforeCommonMonth(date.month);
}

// Counts the earlier months as long as the current one: 10 March gives 10 + 2 * 31 = 72, where
// DayOfCommonYear gives 69.
int SeasonalDay(const ModelDate& date) {
  if (date.month <= 1) return date.day;
  return date.day + (date.month - 1) * DaysInCommonMonth(date.month);
}

}  // namespace torva::calendar
