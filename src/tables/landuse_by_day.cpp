/*
 * Gives the value of a land-use parameter in a cell on a given day, and tells whether the
 * vegetation period starts or stops there. Evaluate chooses between three sources: monthly values
 * of old-format resistances, fix-point days kept for the cell itself, and the entry's fix points
 * corrected for altitude and start day. The latter two find the segment the day lies in and draw a
 * straight line between its ends. The corrected days live in a buffer of the calling thread, so
 * evaluations do not share it across threads. PrepareDynamicStart is the one function here that
 * changes an entry.
 */
#include "tables/landuse_by_day.h"

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"

namespace torva {
namespace {

constexpr int kCommonYearDays = 365;
// Serves both as the largest day accepted and as the distance subtracted at the turn of the year,
// in common years as well.
constexpr int kYearDays = 366;
constexpr double kReferenceAltitude = 400.0;  // [m] fix points hold here
constexpr int kDayOfMonthAnchor = 15;         // monthly values stand for the 15th

// For these methods one fix point is no calendar day but the start day found for the cell, which
// CorrectFixPointDays puts in its place. Phenology 4 also stands in HasOwnFixDays: it uses the
// cell's own days where they are linked and falls back to the start day otherwise.
bool HasDynamicStart(int method) {
  return method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
         method == kLanduseDynamicPhenology4;
}

bool HasOwnFixDays(int method) {
  return method == kLanduseDynamicPhenology3 || method == kLanduseDynamicPhenology4;
}

// The corrected fix-point days of one evaluation: storage of the calling
// thread, grown once to the largest entry it meets.
std::span<int> Scratch(int n) {
  // The next call on the same thread hands out the same storage and may move it when it grows, so
  // a span must not be kept beyond one evaluation. Old contents stay in place; CorrectFixPointDays
  // overwrites elements 0..n before they are read.
  thread_local std::vector<int> days;
  const auto size = static_cast<std::size_t>(n < 0 ? 0 : n) + 1;
  if (days.size() < size) days.resize(size);
  return std::span<int>(days).first(size);
}

const std::vector<double>& ListOf(const LanduseEntry& e, LanduseParameter p) {
  switch (p) {
    case LanduseParameter::kRsc:
      return e.GetRscList();
    case LanduseParameter::kRsInterception:
      return e.GetRsInterceptionList();
    case LanduseParameter::kRsEvaporation:
      return e.GetRsEvaporationList();
    case LanduseParameter::kAlbedo:
      return e.GetAlbedoList();
    case LanduseParameter::kLAI:
      return e.GetLAIList();
    case LanduseParameter::kZ0:
      return e.GetZ0List();
    case LanduseParameter::kVCF:
      return e.GetVCFList();
    case LanduseParameter::kRootDepth:
      return e.GetRootDepthList();
    case LanduseParameter::kStemDiameter:
      return e.GetStemDiameterList();
    case LanduseParameter::kResidCovrg:
      // Leaves the switch for the return below it, so that the function ends in a return for
      // whatever value comes in.
      break;
  }
  return e.GetResidCovrgList();
}

// The three resistances of old-format entries are lists by month, not by fix point, so they must
// not reach the fix-point search.
bool IsMonthly(const LanduseEntry& e, LanduseParameter p) {
  return e.GetMethod() == kLanduseOldFormat &&
         (p == LanduseParameter::kRsc || p == LanduseParameter::kRsInterception ||
          p == LanduseParameter::kRsEvaporation);
}

// v[i], 0.0 beyond a short list.
double At(const std::vector<double>& v, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
}

// The straight line through (d0, v0) and (d1, v1) at d. Equal values give
// that value on every day: the weighted sum of two equal values need not
// round back to it, and a root depth that moves by a last digit rescales
// the soil's root zone.
double Between(double d0, double v0, double d1, double v1, double d) {
  // Two points on the same day give the first value, which also keeps the divisions below from a
  // width of zero.
  if (d1 == d0 || v1 == v0) return v0;
  return v0 * (d1 - d) / (d1 - d0) + v1 * (d - d0) / (d1 - d0);
}

// A per-layer grid value of the cell, when the grid is linked and holds the row.
const double* CellOf(const LayerGrids* links, const LanduseCell& c) {
  // Layers count from 1. A null result means that there is no value for the cell, and the callers
  // choose what follows: StartOf takes -1, OwnValue a forcing sum of 0.
  if (links == nullptr || c.layer < 1 || static_cast<std::size_t>(c.layer) >= links->size())
    return nullptr;
  const Matrix2* grid = (*links)[static_cast<std::size_t>(c.layer)];
  if (grid == nullptr || !grid->HasRow(c.row) || c.col < 0 || c.col > grid->last_col())
    return nullptr;
  return &(*grid)[c.row][c.col];
}

// The cell's own fix-point days e[0..n] (methods 5 and 6 with linked state).
std::span<const double> OwnFixDays(const LanduseEntry& e, const LanduseCell& c) {
  // An empty span sends the caller to the corrected fix points of the entry. The level check is
  // needed because the span reaches up to element n.
  const LayerStacks* links = e.GetMultipleStartTimes();
  if (!HasOwnFixDays(e.GetMethod()) || links == nullptr || c.layer < 1 ||
      static_cast<std::size_t>(c.layer) >= links->size())
    return {};
  const Matrix3* stack = (*links)[static_cast<std::size_t>(c.layer)];
  const int n = e.GetFixPointCount();
  if (stack == nullptr || !stack->HasRow(c.row) || c.col < 0 || c.col > stack->last_col() ||
      stack->levels() < n)
    return {};
  return {(*stack)[c.row][c.col], static_cast<std::size_t>(n) + 1};
}

// The start day of the season in the cell; -1 while none is found.
int StartOf(const LanduseEntry& e, const LanduseCell& c) {
  // The result -1 passes the range check in CorrectFixPointDays and, being negative, stops the
  // search in CorrectFixPoints at the dynamic fix point. The value before the start therefore
  // holds while no start is known.
  if (!HasDynamicStart(e.GetMethod())) return -1;
  const double* start = CellOf(e.GetPhenoStart(), c);
  return start != nullptr ? static_cast<int>(*start) : -1;
}

// The segment of the cell's own days that `day` lies in: the first i with
// day < e[i] or e[i] not passed (1 when that is the first), n when none.
int OwnSegment(std::span<const double> e, int n, int day) {
  // A day equal to a fix point already belongs to the segment that begins there, unlike in
  // CorrectFixPoints. With own days 100, 130 and 0, day 110 lies in segment 2, and day 130 in
  // segment 3, whose end has not been reached.
  if (n <= 1 || day < e[1] || e[1] <= 0.0) return 1;
  for (int i = 2; i <= n; ++i) {
    if (day < e[static_cast<std::size_t>(i)] || e[static_cast<std::size_t>(i)] <= 0.0) return i;
  }
  return n;
}

double OwnValue(const LanduseEntry& e, const std::vector<double>& v, std::span<const double> own,
                int day, const LanduseCell& c) {
  const int n = e.GetFixPointCount();
  const int t = OwnSegment(own, n, day);
  const double threshold = e.GetForcingThreshold(t);
  // Within such a segment the forcing sum takes the place of the day: own[0] is the sum at which
  // the segment's first value holds, the threshold the sum at which the second holds. With own[0]
  // = 50, a threshold of 150, values 1 and 3 and a sum of 100, the result is 2.
  if (e.GetMethod() == kLanduseDynamicPhenology3 && t <= n && threshold > 0.0) {
    const double* forcing = CellOf(e.GetForcingSumState(), c);
    const double f = forcing != nullptr ? *forcing : 0.0;
    return Between(own[0], At(v, t - 1), threshold, At(v, t), f);
  }
  return Between(own[static_cast<std::size_t>(t - 1)], At(v, t - 1),
                 own[static_cast<std::size_t>(t)], At(v, t), day);
}

// Standard rule: the corrected fix points of the cell, with the wrap-around
// over the turn of the year.
double StandardValue(DiagStream& diag, const LanduseEntry& e, const std::vector<double>& v, int day,
                     const LanduseCell& c) {
  const int n = e.GetFixPointCount();
  std::span<int> days = Scratch(n);
  int t = CorrectFixPoints(diag, e, day, StartOf(e, c), c.altitude, days);
  int d = day;
  // Behind the last fix point the day is moved back a year into segment 1, whose left end c[0]
  // lies in the year before. With the last fix point on day 300, c[0] is -66 and day 340 becomes
  // -26, 40 days into the segment. Element 0 of the value list is thus the value that holds at
  // c[0].
  if (t > n) {
    d = day - kYearDays;
    t = 1;
  }
  // Until the start day (included) the value before the start holds.
  if (HasDynamicStart(e.GetMethod()) && t == e.GetDynamicFixPoint()) return At(v, t - 1);
  return Between(days[static_cast<std::size_t>(t - 1)], At(v, t - 1),
                 days[static_cast<std::size_t>(t)], At(v, t), d);
}

// Month and day of a day of year of an old-format entry.
void OldFormatDate(int day_of_year, int year, int& day, int& month) {
  // Days up to 365 stay as they are and larger ones start again, so 366 becomes 1. The loop then
  // takes off whole months: day 45 less the 31 days of January is 14 February. A negative day
  // passes the loop unchanged and is refused at the end.
  day = day_of_year > kCommonYearDays ? day_of_year % kCommonYearDays : day_of_year;
  if (day == 0) day = 1;
  month = 1;
  while (month <= 12 && day > calendar::DaysInMonth(month, year)) {
    day -= calendar::DaysInMonth(month, year);
    ++month;
  }
  if (month > 12 || day < 1) throw FatalError{kCodeOldFormatDay};
}

double Evaluate(DiagStream& diag, const LanduseEntry& e, LanduseParameter p, int day,
                const LanduseCell& c, int year) {
  // The order matters: monthly lists are indexed by month and must be dealt with before any
  // fix-point rule, and the cell's own days take precedence over the corrected ones.
  if (IsMonthly(e, p)) {
    int d = 0;
    int m = 0;
    OldFormatDate(day, year, d, m);
    return MonthlyValue(ListOf(e, p), ModelDate{0, d, m, year});
  }
  const std::vector<double>& v = ListOf(e, p);
  const std::span<const double> own = OwnFixDays(e, c);
  if (!own.empty()) return OwnValue(e, v, own, day, c);
  return StandardValue(diag, e, v, day, c);
}

}  // namespace

void ThrowDayOfYearError() { throw FatalError{kCodeDayOfYear}; }

int DayOfYear(const ModelDate& date) {
  const long result = calendar::DayOfYear(date);
  if (result > kYearDays || result < 0) ThrowDayOfYearError();
  return static_cast<int>(result);
}

// The line is not cut off at its ends, so an x outside x0..x1 continues it. Equal x values give y0
// instead of a division by zero.
double InterpolateLinear(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

void CorrectFixPointDays(DiagStream& diag, const LanduseEntry& e, int start, double altitude,
                         std::span<int> c) {
  const int n = e.GetFixPointCount();
  for (int i = 1; i <= n; ++i) {
    // A shift beyond a year (or not a number) is refused below without an
    // undefined conversion.
    const double shift = e.GetAltDep(i) * (altitude - kReferenceAltitude);
    // The negated comparison also catches a value that is not a number, for which a plain "greater
    // than" would be false. The conversion after it drops the fraction: 0.03 days per metre at 650
    // m gives 7.5 and shifts the day by 7.
    if (!(std::fabs(shift) <= 10.0 * kYearDays))
      Fatal(diag, kCodeFixPointDay,
            "\n---ERROR--\naltitude correction of " + Format("%g", shift) +
                " days at an altitude of " + Format("%g", altitude) + " m for fix point " +
                std::to_string(i) + " (JD should be between 1 and 366)");
    c[static_cast<std::size_t>(i)] = e.GetJulDay(i) + static_cast<int>(shift);
  }
  const int k = e.GetDynamicFixPoint();
  // This follows the altitude shift and overwrites it for both fix points. The day stored for fix
  // point k + 1 is a length counted from the start: start 110 and a stored 20 give day 130. The
  // limit k < n is needed because element k + 1 is written.
  if (HasDynamicStart(e.GetMethod()) && k >= 1 && k < n) {
    c[static_cast<std::size_t>(k)] = start;
    c[static_cast<std::size_t>(k) + 1] = start + e.GetJulDay(k + 1);
  }
  // The check comes after the start day has been put in, so that it covers those days too. A day
  // of -1 must pass, since it marks a start not yet found.
  for (int i = 1; i <= n; ++i) {
    const int d = c[static_cast<std::size_t>(i)];
    if (d < -1 || d > kYearDays) {
      // Fatal writes its entry in one piece also from a worker thread.
      Fatal(diag, kCodeFixPointDay,
            "\n---ERROR--\naltitude correction resulted in a Julian day of " + std::to_string(d) +
                " for fix point " + std::to_string(i) + " (JD should be between 1 and 366)");
    }
  }
  // Set after the range check, because this day is meant to lie in the year before. It comes from
  // the stored day of the last fix point, without its altitude shift.
  c[0] = e.GetJulDay(n) - kYearDays;
}

// Returns the t with c[t-1] < day <= c[t], 1 up to the first fix point and n + 1 behind the last.
// With days 100, 200 and 300, day 200 gives 2, day 201 gives 3 and day 301 gives 4. A negative day
// ends the search, as that fix point has no date yet. `c` needs room for n + 1 elements.
int CorrectFixPoints(DiagStream& diag, const LanduseEntry& e, int day, int start, double altitude,
                     std::span<int> c) {
  CorrectFixPointDays(diag, e, start, altitude, c);
  const int n = e.GetFixPointCount();
  if (n < 1 || c[1] >= day || c[1] < 0) return 1;
  for (int i = 2; i <= n; ++i) {
    const int d = c[static_cast<std::size_t>(i)];
    if (d >= day || d < 0) return i;
  }
  return n + 1;
}

void PrepareDynamicStart(LanduseEntry& e, const ModelDate& date) {
  if (!HasDynamicStart(e.GetMethod())) return;
  e.SetForcingActive(true);
  int d = 0;
  try {
    d = DayOfYear(date);
  } catch (const FatalError&) {
    // A date without a valid day of the year is treated as day 150 instead of ending the run.
    d = 150;
  }
  // When the date already lies behind the latest start day, the start is set so that start plus
  // the length to the next fix point falls on that latest day. With a latest day of 140 and a
  // length of 20, the start becomes 120.
  if (d > e.GetMaxStartJDforDP1())
    e.SetTStart(e.GetMaxStartJDforDP1() - e.GetJulDay(e.GetDynamicFixPoint() + 1));
}

double MonthlyValue(std::span<const double> v, const ModelDate& date) {
  const int day = date.day;
  const int month = date.month;
  const int year = date.year;
  if (month < 1 || month > 12) throw FatalError{kCodeOldFormatMonth};
  int j = month;
  int x = day;
  // Before the 15th the value lies between the previous month and this one, with x counted on from
  // the previous month's first day. For 5 May, j is 4 and x is 35, so April weighs 10/30 and May
  // 20/30. Early January reads element 0 and late December element 13, so the list needs a value
  // at both ends beyond the twelve months.
  if (day < kDayOfMonthAnchor) {
    j = month - 1;
    x = day + calendar::DaysInMonth(month - 1, year);
  }
  const int length = calendar::DaysInMonth(j, year);
  const auto at = [&](int i) {
    return static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
  };
  // A month length of 0 returns here before it can be a divisor, and equal neighbours are returned
  // without rounding.
  if (length == 0 || at(j + 1) == at(j)) return at(j);
  return at(j) * (length + kDayOfMonthAnchor - x) / length +
         at(j + 1) * (x - kDayOfMonthAnchor) / length;
}

double ValueAtDayOfYear(DiagStream& diag, const LanduseEntry& e, LanduseParameter p, int day,
                        const LanduseCell& c, int year) {
  // Failures for the other parameters pass through unchanged. For the root depth the cell, day and
  // entry are written as a further entry, and the failure goes on with the same code.
  if (p != LanduseParameter::kRootDepth) return Evaluate(diag, e, p, day, c, year);
  try {
    return Evaluate(diag, e, p, day, c, year);
  } catch (const FatalError& failure) {
    std::ostringstream text;
    text << "Coordinates: i=" << c.row << ", j=" << c.col << "\nLayer=" << c.layer
         << "\nAltitude=" << c.altitude << "m\nJulday=" << day << "\nLanduse Code=" << e.GetCode()
         << "\nTStart=" << e.GetTStart();
    Fatal(diag, failure.code, text.str());
  }
}

double ValueAtDay(DiagStream& diag, const LanduseEntry& e, LanduseParameter p,
                  const ModelDate& date, const LanduseCell& c) {
  // Monthly values take the date as it is, without the way through a day of the year and back in
  // OldFormatDate.
  if (IsMonthly(e, p)) return MonthlyValue(ListOf(e, p), date);
  return ValueAtDayOfYear(diag, e, p, DayOfYear(date), c, date.year);
}

double VegetationStartAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,
                                  const LanduseCell& c) {
  const int s = e.GetStartVegetationPeriod();
  const int stop = e.GetStopVegetationPeriod();
  // The result 0.0 means that the entry has no vegetation period, while -1.0 means that it has one
  // but this day does not count.
  if (s == 0) return 0.0;
  const int n = e.GetFixPointCount();
  const std::span<const double> own = OwnFixDays(e, c);
  if (!own.empty()) {
    // The last fix point passed: the segment's first fix point.
    const int k = (n <= 1 || day < own[1] || own[1] <= 0.0) ? 0 : OwnSegment(own, n, day) - 1;
    // Where the stop comes before the start in the list, the period runs over the turn of the year
    // and the upper limit falls away. With s = 4 and stop = 2, fix point 4 and those behind it
    // count as open.
    const bool open = k >= s && (k < stop || stop < s);
    return open && day >= own[static_cast<std::size_t>(k)] ? day : -1.0;
  }
  std::span<int> days = Scratch(n);
  int t = CorrectFixPoints(diag, e, day, StartOf(e, c), c.altitude, days);
  int d = day;
  if (t > n) {
    t = 1;
    d = day - kYearDays;
  }
  const int ct = days[static_cast<std::size_t>(t)];
  const bool open = t >= s && (t < stop || stop < s);
  return open && ct <= d && ct > 0 ? d : -1.0;
}

double VegetationStopAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,
                                 const LanduseCell& c) {
  const int stop = e.GetStopVegetationPeriod();
  if (stop == 0) return 0.0;
  const int n = e.GetFixPointCount();
  const std::span<const double> own = OwnFixDays(e, c);
  if (!own.empty()) {
    if (n <= 1 || day < own[1] || own[1] <= 0.0) return -1.0;
    // k becomes the last fix point passed, between 1 and n - 1. With own days 100, 130 and 170 and
    // stop 2, days 130 to 169 give k = 2, but only day 130 equals the stop's own day and is
    // returned.
    int k = n - 1;
    for (int i = 1; i <= n - 1; ++i) {
      const double next = own[static_cast<std::size_t>(i) + 1];
      if (day < next || next <= 0.0) {
        k = i;
        break;
      }
    }
    const bool marks =
        k == stop && stop >= 0 && stop <= n && day == own[static_cast<std::size_t>(stop)];
    return marks ? day : -1.0;
  }
  std::span<int> days = Scratch(n);
  int t = CorrectFixPoints(diag, e, day, StartOf(e, c), c.altitude, days);
  int d = day;
  if (t > n) {
    t = 1;
    d = day - kYearDays;
  }
  // CorrectFixPoints counts a fix point's day to the segment that ends there, so on the day of the
  // stop t equals `stop` and the two days agree.
  return t == stop && days[static_cast<std::size_t>(t)] == d ? d : -1.0;
}

double VegetationStartAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                            const LanduseCell& c) {
  return VegetationStartAtDayOfYear(diag, e, DayOfYear(date), c);
}

double VegetationStopAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                           const LanduseCell& c) {
  return VegetationStopAtDayOfYear(diag, e, DayOfYear(date), c);
}

double NFactorAtDayOfYear(const LanduseEntry& e, int day) {
  const int n = e.GetFixPointCount();
  const std::vector<double>& v = e.GetNFactorList();
  int t = 1;
  int d = day;
  const int first = e.GetJulDay(1);
  // The same search as in CorrectFixPoints, but on the days as stored: no altitude, start day or
  // cell enters here, so the buffer is not needed.
  if (!(day <= first || first < 0)) {
    t = n + 1;
    for (int i = 2; i <= n; ++i) {
      if (e.GetJulDay(i) >= day || e.GetJulDay(i) < 0) {
        t = i;
        break;
      }
    }
    if (t > n) {
      t = 1;
      d = day - kYearDays;
    }
  }
  // For segment 1 the left end is element 0 of the stored days, where the corrected path works it
  // out from the last fix point.
  return Between(e.GetJulDay(t - 1), At(v, t - 1), e.GetJulDay(t), At(v, t), d);
}

double NFactorAtDay(const LanduseEntry& e, const ModelDate& date) {
  return NFactorAtDayOfYear(e, DayOfYear(date));
}

// The fixed year 1 has no effect on the result, because the year is used just for the monthly
// lists and the parameters defined with this macro have none.
#define TORVA_BY_DAY_OF_YEAR(Name, parameter)                                    \
  double Name##AtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,     \
                           const LanduseCell& cell) {                            \
    return ValueAtDayOfYear(diag, e, LanduseParameter::parameter, day, cell, 1); \
  }
// The resistances need the real year, since the month lengths of old-format entries depend on it.
#define TORVA_RESISTANCE_BY_DAY_OF_YEAR(Name, parameter)                            \
  double Name##AtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,        \
                           const LanduseCell& cell, int year) {                     \
    return ValueAtDayOfYear(diag, e, LanduseParameter::parameter, day, cell, year); \
  }
#define TORVA_BY_DATE(Name, parameter)                                               \
  double Name##AtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date, \
                     const LanduseCell& cell) {                                      \
    return ValueAtDay(diag, e, LanduseParameter::parameter, date, cell);             \
  }

// A further parameter needs a line in both groups, one by day of the year and one by date, and a
// case in ListOf; without that case it would read the list of kResidCovrg.
TORVA_RESISTANCE_BY_DAY_OF_YEAR(Rsc, kRsc)
TORVA_RESISTANCE_BY_DAY_OF_YEAR(RsInterception, kRsInterception)
TORVA_RESISTANCE_BY_DAY_OF_YEAR(RsEvaporation, kRsEvaporation)
TORVA_BY_DAY_OF_YEAR(Albedo, kAlbedo)
TORVA_BY_DAY_OF_YEAR(LAI, kLAI)
TORVA_BY_DAY_OF_YEAR(Z0, kZ0)
TORVA_BY_DAY_OF_YEAR(VCF, kVCF)
TORVA_BY_DAY_OF_YEAR(RootDepth, kRootDepth)
TORVA_BY_DAY_OF_YEAR(StemDiameter, kStemDiameter)
TORVA_BY_DAY_OF_YEAR(ResidCovrg, kResidCovrg)
TORVA_BY_DATE(Rsc, kRsc)
TORVA_BY_DATE(RsInterception, kRsInterception)
TORVA_BY_DATE(RsEvaporation, kRsEvaporation)
TORVA_BY_DATE(Albedo, kAlbedo)
TORVA_BY_DATE(LAI, kLAI)
TORVA_BY_DATE(Z0, kZ0)
TORVA_BY_DATE(VCF, kVCF)
TORVA_BY_DATE(RootDepth, kRootDepth)
TORVA_BY_DATE(StemDiameter, kStemDiameter)
TORVA_BY_DATE(ResidCovrg, kResidCovrg)

#undef TORVA_BY_DAY_OF_YEAR
#undef TORVA_RESISTANCE_BY_DAY_OF_YEAR
#undef TORVA_BY_DATE

PhenologyParams PhenologyParamsOf(const LanduseEntry& e) {
  PhenologyParams p;
  p.method = PhenologyMethodFromNumber(e.GetMethod());
  p.fix_point_count = e.GetFixPointCount();
  p.jul_days = e.GetJulDaysList();
  p.forcing_thresholds = e.GetForcingThresholds();
  p.reset_day = e.GetJDReset_TStart();
  p.stress_factor = e.GetStressFactorDynPhen();
  p.h_redu_dry = e.GetHReduDry();
  // PrepareDynamicStart sets this flag on the entry, so the parameters should be gathered after it
  // has run.
  p.forcing_active = e.GetForcingActive();
  p.dp1_first_forcing_day = e.GetDP1_t1_dorm();
  p.dp1_base_temperature = e.GetDP1_T_Bf();
  p.f_star = e.GetFStar();
  p.dp2_dormancy_start = e.GetDP2_t0_dorm();
  p.dp2_dormancy_end = e.GetDP2_t1_dorm();
  p.dp2_base_temperature = e.GetDP2_T_Bf();
  p.dp2_chill_optimum = e.GetDP2_T_Bc();
  p.dp2_chill_lower = e.GetDP2_Offset_1();
  p.dp2_chill_upper = e.GetDP2_Offset_2();
  p.dp2_par_a = e.GetDP2_Par_a();
  p.dp2_par_b = e.GetDP2_Par_b();
  p.dp4_dormancy_start = e.GetDP4_t0_dorm();
  p.dp4_dormancy_end = e.GetDP4_t1_dorm();
  p.dp4_chill_temperature = e.GetDP4_T0();
  p.dp4_base_temperature = e.GetDP4_T1();
  p.dp4_par_a = e.GetDP4_Par_a();
  p.dp4_par_b = e.GetDP4_Par_b();
  p.dp4_xylem_stop = e.GetDP4_T_xylstop();
  p.dp4_leaf_fall_day = e.GetDP4_t_xs1();
  p.dp4_leaf_fall_fix_point = e.GetDP4_SPSLF();
  return p;
}

}  // namespace torva
