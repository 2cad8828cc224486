// The model's calendar: Gregorian leap years, the lengths of the months and
// the day numbers the sub-models count in. Besides the day of the year there
// are two conventions of their own: the 365-day year (February always 28
// days) of the routing rules and of the sub-models' month tables, and the
// seasonal day of the snow model's sinusoids.
#pragma once

#include <array>

#include "core/model_date.h"

namespace torva::calendar {

// Days of months 1..12; entry 0 is unused and 0.
using MonthTable = std::array<int, 13>;

// The months of the 365-day year.
inline constexpr MonthTable kCommonYearMonths{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Divisible by 4 and either not by 100 or by 400.
bool IsLeapYear(long year);

// Days of `month` in the 365-day year; 0 outside 1..12.
int DaysInCommonMonth(int month);
// Days of `month` in `year`, February by the leap rule; month 0 stands for
// the December before January (31); 0 outside 0..12.
int DaysInMonth(int month, long year);
// The months of `year`.
MonthTable MonthsOf(long year);

// Days of the months before `month` (at most the twelve of the year): in the
// table, in `year` by the leap rule, in the 365-day year. 0 for month 1 and
// below.
int DaysBeforeMonth(int month, const MonthTable& months);
int DaysBeforeMonth(int month, long year);
int DaysBeforeCommonMonth(int month);

// The day plus the days of the months before its month, by the leap rule of
// its year; in the 365-day year. Day 0 of January gives 0. Long: a day far
// outside its month cannot overflow.
long DayOfYear(const ModelDate& date);
long DayOfCommonYear(const ModelDate& date);

// The day number of the snow model's seasonal sinusoids: the day for January
// (and month 0), else day + (month - 1) x the days of that month in the
// 365-day year, 0 days beyond December. 10 March gives 72, 31 December 372.
int SeasonalDay(const ModelDate& date);

}  // namespace torva::calendar
