/*
 * Turns the rows of the irrigation table section into entries whose irrigation events are spelled
 * out as month, day and amount. ReadIrrigationTable reads the row count and hands the rows one by
 * one to ReadRow, which branches on the method number. A row with schedules passes the rest of its
 * line to ParseIrrigationSchedules, which cuts the text at the "starting from" marks, lets
 * ReadSchedule work out the dates of a piece and then spreads the amounts over them. Event lists
 * carry a filler in element 0, which has to be there before events are appended. Unreadable input
 * ends in a fatal entry instead of a partly filled table.
 */
#include "tables/irrigation_table.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "tables/table_section.h"

namespace torva {

namespace {

constexpr std::string_view kSection = "[irrigation_table]";
constexpr std::string_view kStart = "starting from";

constexpr const char* kRuleHelp =
    "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n1.: "
    "\"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n2.: \"starting from "
    "MM DD with XX mm AA times every ZZ days\"\n where MM and DD are Month and day, XX is the "
    "first irrigation amount \n per irrigation event in mm/day, ZZ is the time step (e.g. every "
    "4 days..),\n YY is the last irrigation amount in mm/day (it is linearly interpolated)\n "
    "and AA is a repeat counter (only in the secound format).\n The model recognises both "
    "formats by the different formats by analysing the\n key-words \"starting from\", \"to\" "
    "and \"times\"\n note: there may be defined multiple irrigation schemes in one row,\n but "
    "they have to be of the same type (1. or 2.) \n and they have to be seperated by a "
    "semicolon (;)\n 3.: irrigation control by demand (1): suction (psi) for start and end of "
    "irrigation must be provided\n 4.: irrigation control by demand (2): ratio between ETR and "
    "ETP for irrigation start must be provided\n";

// Month and day both count from 1. Advance and DaysUntil index the month lengths with the month,
// so it must lie in 1..12 before they are called; ReadDate sees to that.
struct Date {
  int month;
  int day;
};

// One schedule's text, from its "starting from" up to the next one.
class Schedule {
 public:
  // Keeps a view of the text, not a copy, so the rule string must outlive the object.
  Schedule(DiagStream& diag, std::string_view text, int row)
      : diag_(diag), text_(text), row_(row) {}

  [[noreturn]] void RuleError() const { IrrigationRuleError(diag_, row_); }
  [[noreturn]] void NoKeyword() const {
    FatalEntry(diag_, "none of the keywords \"to\" or \"times\" could be found!\n");
    RuleError();
  }

  // Position just behind the first `word` at or after `from`.
  std::size_t Behind(std::string_view word, std::size_t from) const {
    // This is a plain substring search, not a word search, so the caller chooses `from` such that
    // earlier text cannot match. The result can be handed straight to Read, since it points at
    // what follows the word.
    const std::size_t at = text_.find(word, from);
    if (at == std::string_view::npos) RuleError();
    return at + word.size();
  }

  bool Contains(std::string_view word, std::size_t from) const {
    return text_.find(word, from) != std::string_view::npos;
  }

  // The numbers that stand at `from`, after white space, each a whole word;
  // the ";" that separates schedules may end a number ("every 3;").
  template <typename... T>
  void Read(std::size_t from, T&... values) const {
    std::string rest(text_.substr(std::min(from, text_.size())));
    std::replace(rest.begin(), rest.end(), ';', ' ');
    std::istringstream in{rest};
    const std::string context =
        "irrigation description for irrigation type " + std::to_string(row_) + " is wrong";
    // The fold over && fills the values from left to right and stops at the first one that cannot
    // be read, which then ends in the rule error with the help text.
    if (!(ReadWholeField(diag_, in, values, context, "value", kCodeTableEntry) && ...)) RuleError();
  }

  // A date brought into the calendar: month into 1..12, then day into the
  // days of that month.
  Date ReadDate(std::size_t from, const MonthLengths& months) const {
    Date date{};
    Read(from, date.month, date.day);
    // The month is limited first because it indexes the month lengths in the next step. A date of
    // 4 31 becomes 4 30, and 13 5 becomes 12 5.
    date.month = std::clamp(date.month, 1, 12);
    date.day = std::clamp(date.day, 1, months[static_cast<std::size_t>(date.month)]);
    return date;
  }

  void Check(bool sound, const std::string& what) const {
    if (!sound) {
      Fatal(diag_, kCodeTableEntry,
            "irrigation description for irrigation type " + std::to_string(row_) +
                " is wrong: " + what);
    }
  }

 private:
  DiagStream& diag_;
  std::string_view text_;
  int row_;
};

int MonthLength(const MonthLengths& months, int month) {
  return months[static_cast<std::size_t>(month)];
}

// The date `days` days after `date`. The calendar repeats every year, so
// whole years are left out of the walk.
Date Advance(Date date, int days, const MonthLengths& months) {
  // The remainder keeps the sum below small even for a huge interval, so it cannot overflow.
  // `days` must not be negative, as the walk only goes forward; ReadSchedule checks the interval
  // before it calls. Example: 1 28 plus 5 days gives day 33, less the 31 days of January is 2
  // February.
  int year = 0;
  for (int m = 1; m <= 12; ++m) year += MonthLength(months, m);
  date.day += days % year;
  while (date.day > MonthLength(months, date.month)) {
    date.day -= MonthLength(months, date.month);
    date.month = date.month % 12 + 1;
  }
  return date;
}

// Days from `from` forward to `to` (through December into January when
// `to` lies earlier in the year).
int DaysUntil(Date from, Date to, const MonthLengths& months) {
  // From 12 20 to 1 10 the rest of December gives 11 days, the loop adds no whole month, and the
  // result is 21. For a start later in the same month than the end, the loop would run through the
  // other eleven months; ReadSchedule returns before it gets to that case.
  if (from.month == to.month && from.day <= to.day) return to.day - from.day;
  int days = MonthLength(months, from.month) - from.day;
  for (int m = from.month % 12 + 1; m != to.month; m = m % 12 + 1) days += MonthLength(months, m);
  return days + to.day;
}

// The event dates of one schedule, and its first and last amounts.
struct ScheduleEvents {
  std::vector<Date> dates;
  double first = 0.0;
  double last = 0.0;
};

// The keyword behind the first "with" decides the variant, and "to" is tried before "times". The
// start date is the first event in both. The caller turns `first` and `last` into the amounts of
// the single events.
ScheduleEvents ReadSchedule(const Schedule& schedule, const MonthLengths& months) {
  ScheduleEvents events;
  const Date start = schedule.ReadDate(schedule.Behind(kStart, 0), months);
  const std::size_t with = schedule.Behind("with", 0);
  schedule.Read(with, events.first);
  events.dates.push_back(start);
  if (schedule.Contains("to", with)) {
    const Date end = schedule.ReadDate(schedule.Behind("to", with), months);
    const std::size_t with_last = schedule.Behind("with", schedule.Behind("to", with));
    schedule.Read(with_last, events.last);
    int interval = 0;
    schedule.Read(schedule.Behind("every", with_last), interval);
    // This must come before the loop: with an interval of 0 the offset would not move and the loop
    // would not end.
    schedule.Check(interval >= 1,
                   "the interval must be 1 day or more, not " + std::to_string(interval));
    // A start in the end month after the end day is the only event.
    if (start.month == end.month && start.day > end.day) return events;
    const int span = DaysUntil(start, end, months);
    Date date = start;
    // The end date limits the events but need not be one itself. From 5 1 to 5 20 every 5 days the
    // span is 19, so the offsets 5, 10 and 15 give events on 5 1, 5 6, 5 11 and 5 16.
    for (int offset = interval; offset <= span; offset += interval) {
      date = Advance(date, interval, months);
      events.dates.push_back(date);
    }
    return events;
  }
  if (schedule.Contains("times", with)) {
    events.last = events.first;
    // The repeat count stands behind the unit of the amount, as in "with 5 mm 3 times", so the
    // search for "mm" skips the amount already read.
    const std::size_t count_at = schedule.Behind("mm", with);
    int repeats = 0;
    schedule.Read(count_at, repeats);
    int interval = 0;
    schedule.Read(schedule.Behind("every", count_at), interval);
    schedule.Check(repeats >= 1 && repeats <= kMaxScheduleRepeats,
                   "the repeat count must lie between 1 and " +
                       std::to_string(kMaxScheduleRepeats) + ", not " + std::to_string(repeats));
    schedule.Check(interval >= 1,
                   "the interval must be 1 day or more, not " + std::to_string(interval));
    // The start date counts as the first repeat, hence k begins at 1. Three times every 2 days
    // from 1 28 gives 1 28, 1 30 and 2 1.
    for (int k = 1; k < repeats; ++k) {
      events.dates.push_back(Advance(events.dates.back(), interval, months));
    }
    return events;
  }
  // Reached when "to" or "times" stands only in front of the first "with", where the caller's
  // check still finds it. The call does not return, so no value is needed here.
  schedule.NoKeyword();
}

// `what` is joined directly to the row number, so callers begin it with a colon or a space.
[[noreturn]] void RowFailure(DiagStream& diag, int row, const std::string& what) {
  Fatal(diag, kCodeTableEntry, "for irrigation code " + std::to_string(row) + what);
}

// The fields of a row: each a whole number (ReadWholeField).
class RowFields {
 public:
  RowFields(DiagStream& diag, std::istream& in, int row)
      : diag_(diag), in_(in), context_("for irrigation code " + std::to_string(row)) {}
  template <typename T>
  bool Read(T& value, const std::string& field) {
    return ReadWholeField(diag_, in_, value, context_, field, kCodeTableEntry);
  }

 private:
  DiagStream& diag_;
  std::istream& in_;
  std::string context_;
};

void ReadEventTable(DiagStream& diag, std::istream& in, int row, IrrigationEntry& entry) {
  RowFields fields(diag, in, row);
  // A count of 0 is accepted and leaves just the filler element in the lists. Otherwise the loop
  // appends exactly tabcnt events, so the lists end with tabcnt + 1 elements.
  if (!fields.Read(entry.tabcnt, "tabcnt") || entry.tabcnt < 0)
    RowFailure(diag, row, ": tabcnt could not be read correctly\n");
  for (int k = 1; k <= entry.tabcnt; ++k) {
    int month = 0;
    int day = 0;
    double amount = 0.0;
    const std::string n = std::to_string(k);
    if (!(fields.Read(month, "month[" + n + "]") && fields.Read(day, "day[" + n + "]") &&
          fields.Read(amount, "amount[" + n + "]"))) {
      RowFailure(diag, row,
                 " month[" + n + "] or day[" + n + "] or amount[" + n + "] could not be read\n");
    }
    entry.eventMonths.push_back(month);
    entry.eventDays.push_back(day);
    entry.eventAmounts.push_back(amount);
  }
}

}  // namespace

void IrrigationRuleError(DiagStream& diag, int row) {
  Fatal(diag, kCodeTableEntry,
        "irrigation description for irrigation type " + std::to_string(row) + " is wrong " +
            kRuleHelp);
}

void ParseIrrigationSchedules(DiagStream& diag, const std::string& rule, int row,
                              const MonthLengths& months, IrrigationEntry& entry) {
  std::size_t at = rule.find(kStart);
  if (at == std::string::npos) IrrigationRuleError(diag, row);
  while (at != std::string::npos) {
    // Without a further schedule `next` is npos, and the length next - at is then so large that
    // substr takes the rest of the rule. The same npos ends the loop.
    const std::size_t next = rule.find(kStart, at + kStart.size());
    const Schedule schedule(diag, std::string_view(rule).substr(at, next - at), row);
    if (!schedule.Contains("to", 0) && !schedule.Contains("times", 0)) schedule.RuleError();
    const ScheduleEvents events = ReadSchedule(schedule, months);
    const auto count = static_cast<int>(events.dates.size());
    for (int i = 0; i < count; ++i) {
      const Date& date = events.dates[static_cast<std::size_t>(i)];
      entry.eventMonths.push_back(date.month);
      entry.eventDays.push_back(date.day);
      // The last event takes `last` exactly, without rounding, and a lone event takes it too, so
      // the division by count - 1 is not reached with a zero. With 2 mm to 4 mm over four events
      // the amounts are 2, 2.67, 3.33 and 4.
      entry.eventAmounts.push_back(i + 1 == count ? events.last
                                                  : events.first + (events.last - events.first) *
                                                                       i / (count - 1));
    }
    // The count adds up over all schedules of the rule, so their events stand one schedule after
    // the other, in the order written and not sorted by date.
    entry.tabcnt += count;
    at = next;
  }
}

namespace {

// Row `row` of the table, standing on its first word.
void ReadRow(DiagStream& diag, std::istream& in, int row, const MonthLengths& months,
             IrrigationEntry& entry) {
  RowFields fields(diag, in, row);
  if (!(fields.Read(entry.code, "code") && in >> entry.name &&
        fields.Read(entry.method, "method") && fields.Read(entry.origin, "origin")))
    RowFailure(diag, row, ": code, name, method, or origin could not be read correctly\n");
  if (entry.name.size() > kMaxIrrigationNameLength) {
    RowFailure(
        diag, row,
        ": the name is longer than " + std::to_string(kMaxIrrigationNameLength) + " characters\n");
  }
  // Such a row has no suction columns, so fixed suctions are filled in, and the event lists stay
  // empty.
  if (entry.method == kIrrigationByEtRatio) {
    if (!fields.Read(entry.minEtrEtpRatio, "min(ETR/ETP)"))
      RowFailure(diag, row, ": min(ETR/ETP) could not be read correctly\n");
    entry.psi_dry = 20.0;
    entry.psi_wet = 3.45;
    return;
  }
  if (!(fields.Read(entry.psi_dry, "psi_dry") && fields.Read(entry.psi_wet, "psi_wet")))
    RowFailure(diag, row, ": psi_dry or psi_wet could not be read correctly\n");
  if (entry.method != kIrrigationByEvents && entry.method != kIrrigationBySchedules) return;
  // Element 0 must exist before events are added, so that event k stands at index k.
  entry.eventMonths.assign(1, 0);
  entry.eventDays.assign(1, 0);
  entry.eventAmounts.assign(1, 0.0);
  if (entry.method == kIrrigationByEvents) {
    ReadEventTable(diag, in, row, entry);
    return;
  }
  std::string rule;
  if (!ReadTableLine(diag, in, rule, "irrigation type " + std::to_string(row), kCodeTableEntry))
    IrrigationRuleError(diag, row);
  ParseIrrigationSchedules(diag, rule, row, months, entry);
}

}  // namespace

std::vector<IrrigationEntry> ReadIrrigationTable(DiagStream& diag, std::istream& in,
                                                 const MonthLengths& months,
                                                 const std::string& path) {
  const int n = ReadTableCount(diag, in, kSection, "number of irrigation types", kCodeTableEntry);
  // Rows are added as they are read: a count far beyond the section's rows
  // ends at its end, not in an allocation of the whole count.
  std::vector<IrrigationEntry> table(1);
  table[0].code = n;
  for (int i = 1; i <= n; ++i) {
    // The reference holds until the next emplace_back, which comes after this row has been read
    // completely.
    IrrigationEntry& entry = table.emplace_back();
    entry.code = i;
    // Where the row begins, for the entry that names its line.
    in >> std::ws;
    const auto offset = static_cast<long>(in.tellg());
    ParseTableEntry(diag, path, kSection, i, offset, [&] { ReadRow(diag, in, i, months, entry); });
  }
  return table;
}

}  // namespace torva
