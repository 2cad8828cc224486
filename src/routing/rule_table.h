// Abstraction-rule tables of reservoirs ("[abstraction_rule_reservoir_%d]")
// and abstraction elements ("[abstraction_rule_abstraction_%d]"): an index
// column and value columns that apply from given days of the year, limited
// to week days and hours, or (reservoirs only) a HydraulicConnection block
// that links a reservoir to another one by a channel. The reader works on
// the lines after the section header; the lookups are pure.
#pragma once

#include <string>
#include <vector>

#include "core/model_date.h"
#include "routing/routing_description.h"

namespace torva {

class DiagStream;
class SectionReader;

// Bytes of the buffered rows of a reservoir or abstraction table.
inline constexpr long kTableBufferBytes = 2097152;

// Appends rows 1..rows of `buffer` to the table `file`: four date columns,
// then the values; Ctrl-C waits while it writes. A file that cannot be
// opened is FATAL 65.
void AppendTableRows(DiagStream& diag, const std::string& file,
                     const std::vector<std::vector<double>>& buffer, int rows);

// One value column of a rule table.
struct RuleColumn {
  int start_day = 1;         // day of the year from which the column applies
  long week_days = -1;       // decimal digits 1 (Monday) .. 7 (Sunday); -1 not given
  int start_hour = -1;       // -1 not given
  int stop_hour = -1;        // -1 not given
  double target_cap = -1.0;  // [m3/s]; -1 not given
  std::vector<double> y;     // values of rows 1..n
  std::vector<double> s;     // slopes of rows 1..n (s[n] = 0)
};

// The channel that links a reservoir with another one.
struct HydraulicConnection {
  bool present = false;
  int target = 0;          // SP number of the connected reservoir
  double width = 0.0;      // W [m]
  double bottom = 0.0;     // z_b [m a.s.l.]
  double length = 0.0;     // L_c [m]
  double roughness = 0.0;  // k, Strickler-type [m^(1/3)/s]
};

struct RuleTable {
  int rows = 0;                     // n
  std::vector<double> x;            // index column, rows 1..n
  std::vector<RuleColumn> columns;  // 1..L (entry 0 unused)
  // 1: the index column holds the flow and the columns the volume or flow
  // that index it ("TableIndex = Flow"); 0: the index column holds the
  // volume (or flow) and the columns the amounts.
  int index_kind = 0;
  HydraulicConnection connection;

  int column_count() const { return static_cast<int>(columns.size()) - 1; }
};

// Positions `control` after the line "[...]" of `section`; FATAL 34
// "section <name> not found in control file" when there is none.
void FindRuleSection(DiagStream& diag, SectionReader& control, const std::string& section);

// Reads a rule section from the line after its header. `next` gives the
// lines as a buffer of 2400 bytes takes them (line break included).
// `connection_owner` > 0 allows a HydraulicConnection block (the SP number
// for its message). Faults are FATAL 29 naming the section and the line: a
// line with a word that is no number, a row with too few numbers, a section
// without rows and without HydraulicConnection, and the block's missing
// keys.
RuleTable ReadRuleTable(DiagStream& diag, const LineSource& next, const std::string& section,
                        int connection_owner);

// The calendar's day of the 365-day year (February at 28 days in every
// year); the day itself for month 1 and month 0 (an initial routing).
int RuleDayOfYear(const ModelDate& date);

// The rule column of a day and the weight of the blend with the column
// before it: i = 1, w = 1 without blend up to the first start day; past
// the last start day w exceeds 1 (the blend extrapolates).
struct RuleColumnChoice {
  int column = 1;
  double weight = 1.0;
  bool blended = false;
};
RuleColumnChoice ChooseRuleColumn(const RuleTable& table, int day_of_year);

// w * value of column i + (1 - w) * value of column i - 1 at row k; the
// value of column i alone without blend.
double BlendedValue(const RuleTable& table, const RuleColumnChoice& c, int k);
double BlendedSlope(const RuleTable& table, const RuleColumnChoice& c, int k);

// Week day (1 Monday .. 7 Sunday) of the local time of `date` at its hour
// minus one (hour 0 falls on the day before).
int RuleWeekDay(const ModelDate& date);
// Column `column` applies at `date`: never in an initial routing (month
// 0); always without WeekDays; else on its week days between start_hour
// and stop_hour.
bool RuleColumnActive(const RuleTable& table, int column, const ModelDate& date);

// The table inside its index range at `q` (row k the largest in n-1 .. 1
// below q; 0 when there is none): kind 0: y(q) along the row's slope; kind
// 1: the flow x at which the column reaches q.
double LookupRule(const RuleTable& table, const RuleColumnChoice& c, double q);

// The flow over a hydraulic connection [m3/s], positive from the reservoir
// at level h1 to the one at h2 [m a.s.l.], by Manning-Strickler on a
// rectangular channel.
double ConnectionFlow(const HydraulicConnection& c, double h1, double h2);

}  // namespace torva
