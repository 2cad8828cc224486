// Land-use parameters by day: the value of one parameter of a land-use entry
// for one day, one cell and one vegetation layer. The fix-point days of an
// entry are shifted with the altitude of the cell, the dynamically found start
// of the growing season replaces one of them, and values are interpolated
// linearly between fix points, over the turn of the year. Old-format entries
// take their three resistances from monthly values instead; the dynamic
// methods with fix-point days of their own per cell read them from the
// linked phenology state.
//
// The sub-models call these functions from their worker threads, many cells
// at a time, on one shared entry: an evaluation reads the entry and keeps its
// working values (the corrected fix-point days, the month lengths of the
// year) in storage of its own thread. Nothing is written into the entry.
#pragma once

#include <span>

#include "core/error_codes.h"
#include "core/model_date.h"
#include "tables/landuse_table.h"
#include "tables/phenology.h"

namespace torva {

class DiagStream;

// Throws FatalError{kCodeDayOfYear} without writing an entry.
[[noreturn]] void ThrowDayOfYearError();

// The calendar's day of the year; a result outside 0..366 throws
// kCodeDayOfYear. Day 0 of January gives 0.
int DayOfYear(const ModelDate& date);

// The straight line through (x0, y0) and (x1, y1) at x; y0 when x1 == x0.
double InterpolateLinear(double x0, double y0, double x1, double y1, double x);

// The fix-point days c[0..n] of `entry` shifted by AltDep x (altitude - 400)
// truncated toward zero; for the methods with a dynamic start, the start day
// `start` (-1: not found yet) replaces the dynamic fix point and the one after
// it follows at its distance. c[0] is the last uncorrected fix point of the
// previous year. A day c[1..n] outside -1..366 is FATAL kCodeFixPointDay,
// naming the first such fix point. `corrected` holds at least n + 1 places.
void CorrectFixPointDays(DiagStream& diag, const LanduseEntry& entry, int start, double altitude,
                         std::span<int> corrected);
// The same, then the first fix point on or after `day` or not set (negative),
// 1..n; n + 1 when every fix point lies before the day.
int CorrectFixPoints(DiagStream& diag, const LanduseEntry& entry, int day, int start,
                     double altitude, std::span<int> corrected);

// The start of the dynamic methods at the first day of a run (methods 3, 4
// and 6; others unchanged): the forcing rule is switched on, and a run that
// begins after the latest start day assumes a start that long before. A
// day of year above 366 counts as day 150.
void PrepareDynamicStart(LanduseEntry& entry, const ModelDate& date);

// Parameters with a list of values at the fix points.
enum class LanduseParameter {
  kRsc,
  kRsInterception,
  kRsEvaporation,
  kAlbedo,
  kLAI,
  kZ0,
  kVCF,
  kRootDepth,
  kStemDiameter,
  kResidCovrg,
};

// Where an evaluation takes place: the vegetation layer (from 1), the cell
// (row and column from 1) and its elevation [m].
struct LanduseCell {
  int layer = 1;
  int row = 1;
  int col = 1;
  double altitude = 400.0;  // [m]
};

// Value of `parameter` on day of year `day_of_year`. Old-format resistances
// turn the day back into a date of `year` (modulo 365, 0 counts as 1; a day outside
// its month throws kCodeOldFormatDay) and use the monthly rule. Dynamic
// methods 5 and 6 with linked fix-point days use the cell's own days. The root
// depth adds the cell report to a failure of the fix-point correction.
double ValueAtDayOfYear(DiagStream& diag, const LanduseEntry& entry, LanduseParameter parameter,
                        int day_of_year, const LanduseCell& cell, int year);
// Value of `parameter` on a date: old-format resistances by the monthly rule
// of that date, everything else by its day of year.
double ValueAtDay(DiagStream& diag, const LanduseEntry& entry, LanduseParameter parameter,
                  const ModelDate& date, const LanduseCell& cell);
// Monthly rule of old-format resistances: the 14 monthly values stand for the
// 15th of their month. A month outside 1..12 throws kCodeOldFormatMonth.
double MonthlyValue(std::span<const double> monthly, const ModelDate& date);

// Vegetation-period markers: the day (as a double) when `day` is the first
// day of the vegetation period, or its last, by StartVegetationPeriod and
// StopVegetationPeriod of the entry; -1.0 otherwise; 0.0 when the entry
// defines no such fix point.
double VegetationStartAtDayOfYear(DiagStream& diag, const LanduseEntry& entry, int day,
                                  const LanduseCell& cell);
double VegetationStopAtDayOfYear(DiagStream& diag, const LanduseEntry& entry, int day,
                                 const LanduseCell& cell);
double VegetationStartAtDay(DiagStream& diag, const LanduseEntry& entry, const ModelDate& date,
                            const LanduseCell& cell);
double VegetationStopAtDay(DiagStream& diag, const LanduseEntry& entry, const ModelDate& date,
                           const LanduseCell& cell);

// The n-factor on the fix-point days as read: no altitude, no dynamic start.
double NFactorAtDayOfYear(const LanduseEntry& entry, int day);
double NFactorAtDay(const LanduseEntry& entry, const ModelDate& date);

// The named members of the family. The by-day-of-year forms of the three
// resistances take the year, which an old-format entry needs for February.
double RscAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day_of_year,
                      const LanduseCell& cell, int year);
double RsInterceptionAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day_of_year,
                                 const LanduseCell& cell, int year);
double RsEvaporationAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day_of_year,
                                const LanduseCell& cell, int year);
double AlbedoAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day, const LanduseCell& cell);
double LAIAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day, const LanduseCell& cell);
double Z0AtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day, const LanduseCell& cell);
double VCFAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day, const LanduseCell& cell);
double RootDepthAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,
                            const LanduseCell& cell);
double StemDiameterAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,
                               const LanduseCell& cell);
double ResidCovrgAtDayOfYear(DiagStream& diag, const LanduseEntry& e, int day,
                             const LanduseCell& cell);

double RscAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                const LanduseCell& cell);
double RsInterceptionAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                           const LanduseCell& cell);
double RsEvaporationAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                          const LanduseCell& cell);
double AlbedoAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                   const LanduseCell& cell);
double LAIAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                const LanduseCell& cell);
double Z0AtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
               const LanduseCell& cell);
double VCFAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                const LanduseCell& cell);
double RootDepthAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                      const LanduseCell& cell);
double StemDiameterAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                         const LanduseCell& cell);
double ResidCovrgAtDay(DiagStream& diag, const LanduseEntry& e, const ModelDate& date,
                       const LanduseCell& cell);

// The phenology parameters of an entry for the daily phenology step; the
// lists view the entry's storage.
PhenologyParams PhenologyParamsOf(const LanduseEntry& entry);

}  // namespace torva
