// The irrigation table: for every irrigation code how and when its cells are
// irrigated, read from the section "[irrigation_table]" (torvavzo only, and
// only when the first value of "[irrigation]" is not 0). A row holds
//   code name method origin, then
//   method 1: psi_dry psi_wet tabcnt and tabcnt triples month day amount;
//   method 2: psi_dry psi_wet and, on the rest of that line, schedules such as
//     "starting from 5 1 with 2 mm to 5 20 with 4 mm every 5 days" or
//     "starting from 1 28 with 5 mm 3 times every 2 days";
//   method 4: the ratio ETR/ETP below which irrigation starts;
//   other methods (3: demand by suction): psi_dry psi_wet.
// The table is a vector of n + 1 entries: rows 1..n, entry 0 holding n as
// its code.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/error_codes.h"

namespace torva {

class DiagStream;

inline constexpr std::size_t kMaxIrrigationNameLength = 50;
// A schedule repeats at most this many times.
inline constexpr int kMaxScheduleRepeats = 366;

inline constexpr int kIrrigationByEvents = 1;
inline constexpr int kIrrigationBySchedules = 2;
inline constexpr int kIrrigationBySuction = 3;
inline constexpr int kIrrigationByEtRatio = 4;

// Element m (1..12): the days of month m in the model's start year.
using MonthLengths = calendar::MonthTable;

struct IrrigationEntry {
  int code = 0;  // as written in the control file (entry 0: n)
  std::string name;
  int method = 0;               // below 1: the cells are not irrigated
  int origin = 0;               // 1 groundwater, 2 surface water
  double psi_dry = 0.0;         // suction at which irrigation starts
  double psi_wet = 0.0;         // suction at which irrigation ends
  double minEtrEtpRatio = 0.0;  // ETR/ETP below which irrigation starts (method 4)
  int tabcnt = 0;               // number of events (methods 1 and 2)
  // Events 1..tabcnt in the order read (element 0 holds 0); empty lists for
  // methods other than 1 and 2.
  std::vector<int> eventMonths;
  std::vector<int> eventDays;
  std::vector<double> eventAmounts;  // [mm/day]

  bool irrigates() const { return method >= 1; }
};

// Writes the FATAL entry of a wrong irrigation rule in row `row`, with the
// help text on the schedule forms, and throws kCodeTableEntry.
[[noreturn]] void IrrigationRuleError(DiagStream& diag, int row);

// Appends the events of the schedules in `rule` (the rest of the line after
// psi_wet) to the event lists of `entry`, which hold element 0 at least.
// Start and end dates are brought into the calendar of `months`; each
// schedule is read from its "starting from" up to the next one. A schedule
// whose repeat count lies outside 1..kMaxScheduleRepeats or whose interval
// is below 1 day is FATAL kCodeTableEntry; so is every rule error.
void ParseIrrigationSchedules(DiagStream& diag, const std::string& rule, int row,
                              const MonthLengths& months, IrrigationEntry& entry);

// Reads the table from the control file `in`, standing on the line after
// the header "[irrigation_table]"; `months` are the model's month lengths.
// Faults are FATAL: 17 for an unreadable count, kCodeTableEntry for
// every fault of a row; the messages count the rows from 1. Every number is
// a whole word: "46,5" or "12abc" is refused naming the field. With `path`,
// the control file's working copy that `in` reads, an entry naming the line
// where the faulty row begins follows.
std::vector<IrrigationEntry> ReadIrrigationTable(DiagStream& diag, std::istream& in,
                                                 const MonthLengths& months,
                                                 const std::string& path = {});

}  // namespace torva
