/*
 * Turns one rule section of the control file into a RuleTable and answers questions about it for a
 * date and an index value. ReadRuleTable pulls lines through RuleLines, which counts them so that
 * a fault can name its place, then fills the rows, applies the keyword lines and derives the
 * slopes. For a lookup, ChooseRuleColumn gives the column and blend weight of the day, and
 * LookupRule uses that choice through BlendedValue and BlendedSlope. Rows and columns count from
 * 1, with entry 0 as a placeholder. ConnectionFlow and AppendTableRows work without a rule table.
 */
#include "routing/rule_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "app/base/section_reader.h"
#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/signals.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr int kDaysPerWeek = 7;
// Magnitude from which a number no longer fits an int.
constexpr double kIntBound = 2147483648.0;

// Splits at blanks, tabs and line breaks; runs of them count as one, so no word is ever empty and
// a blank line gives no words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = text.find_first_of(" \t\r\n", at);
    words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    // After the last word this is npos, from which the next search finds nothing and so ends the
    // loop.
    at = end;
  }
  return words;
}

// The whole word must be used up, so "12x" is refused; the finiteness test also refuses "nan",
// "inf" and numbers too large for a double.
bool ParseNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(value);
}

std::string WithoutBreak(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reads the lines of one section and names them in its faults.
class RuleLines {
 public:
  // The line source and the section name are kept as references, so both must outlive this object.
  RuleLines(DiagStream& diag, const LineSource& next, const std::string& section)
      : diag_(diag), next_(next), section_(section) {}

  // The next line with its line break; empty at the end of the file.
  std::string Next() {
    std::string piece = next_();
    // The end of the file is not counted as a line, so a fault raised there names the last line
    // that was read.
    if (piece.empty()) return piece;
    ++line_;
    if (piece.back() != '\n') {
      // The last line of a file may end without line break; a longer line
      // than the buffer takes would be split in two.
      std::string more = next_();
      if (!more.empty())
        Fail("is longer than " + std::to_string(kDescriptionLineBuffer - 1) + " characters");
    }
    // Kept without its break, so that a fault can quote the line inside a one-line message.
    last_ = WithoutBreak(piece);
    return piece;
  }

  // All words of the line as numbers; FATAL 29 for a word that is none.
  std::vector<double> Numbers(const std::string& text) {
    std::vector<double> values;
    for (const std::string& word : Words(text)) {
      double v = 0.0;
      if (!ParseNumber(word, v)) Fail("holds \"" + word + "\", which is not a number");
      values.push_back(v);
    }
    return values;
  }

  // `v` as an int (truncated); a value no int holds fails naming `what`.
  int Whole(double v, const char* what) {
    // Checked before the cast because converting a double that does not fit an int is undefined.
    // Fractions are cut toward zero: 2.9 gives 2.
    if (!(v > -kIntBound && v < kIntBound))
      Fail(Format("gives %g as %s; expected a whole number below 2^31 in magnitude", v, what));
    return static_cast<int>(v);
  }

  // Does not return, so callers go on after a check without handling the bad value.
  [[noreturn]] void Fail(const std::string& what) {
    Fatal(diag_, kCodeTableEntry,
          "in section " + section_ + " of the control file, line " + std::to_string(line_) +
              " after the header (\"" + last_ + "\") " + what);
  }

 private:
  DiagStream& diag_;
  const LineSource& next_;
  const std::string& section_;
  int line_ = 0;
  std::string last_;
};

// The text after the first "=" of a keyword line.
std::string AfterEquals(const std::string& line) {
  // A line without "=" yields an empty text and thus no values, which leaves the columns at their
  // defaults.
  const std::size_t at = line.find('=');
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// The decimal number between the "=" after `key` and the next ";" or line
// break; false when the key or its "=" is missing.
bool ConnectionValue(const std::string& text, const char* key, double& value) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const std::size_t eq = text.find('=', at);
  if (eq == std::string::npos) return false;
  std::size_t end = text.find_first_of(";\n", eq + 1);
  if (end == std::string::npos) end = text.size();
  const std::string piece = text.substr(eq + 1, end - eq - 1);
  char* stop = nullptr;
  value = std::strtod(piece.c_str(), &stop);
  // Only the start of the piece has to be a number: "= 12.5 m;" gives 12.5, while a piece without
  // a leading number counts as missing.
  return stop != piece.c_str() && std::isfinite(value);
}

void ReadConnection(DiagStream& diag, RuleLines& lines, std::string first, RuleTable& table,
                    int number) {
  std::string text = first;
  // The block may stand on one line or run over several. The line breaks stay in the text because
  // ConnectionValue also ends a value at them.
  while (text.find('}') == std::string::npos) {
    const std::string line = lines.Next();
    if (line.empty()) break;
    text += line;
  }
  HydraulicConnection& c = table.connection;
  c.present = true;
  double target = 0.0;
  // The chain stops at the first value that cannot be read; the fields left unset do not matter,
  // as the run then ends.
  const bool read = ConnectionValue(text, "TargetReservoir", target) &&
                    ConnectionValue(text, "ChannelWidth", c.width) &&
                    ConnectionValue(text, "ChannelBottom", c.bottom) &&
                    ConnectionValue(text, "ChannelLength", c.length) &&
                    ConnectionValue(text, "RoughnessCoeff", c.roughness);
  if (!read)
    Fatal(diag, kCodeTableEntry,
          "reading HydraulicConnection parameters for SP " + std::to_string(number) +
              ": some values could not be read\n" + text);
  c.target = lines.Whole(target, "the target reservoir");
}

// Reads the optional lines after the rows, in any order. The first keyword that matches decides
// how a line is taken, and a line with none of them is passed over.
void ReadKeywordLines(RuleLines& lines, RuleTable& table) {
  const int count = table.column_count();
  for (;;) {
    const std::string line = lines.Next();
    // An empty line, the end of the file or a "[" of a next header ends the section. The line that
    // ends it has already been taken from the source.
    if (line.empty() || line == "\n" || line.find('[') != std::string::npos) return;
    const std::string values = AfterEquals(line);
    if (line.find("TargetCap") != std::string::npos) {
      const std::vector<double> caps = lines.Numbers(values);
      // Values go to the columns in order. Surplus values are ignored, and columns without one
      // keep the default -1.
      for (int i = 1; i <= count && i <= int(caps.size()); ++i)
        table.columns[std::size_t(i)].target_cap = caps[std::size_t(i - 1)];
    } else if (line.find("WeekDays") != std::string::npos) {
      const std::vector<std::string> words = Words(values);
      for (int i = 1; i <= count && i <= int(words.size()); ++i) {
        const std::string& w = words[std::size_t(i - 1)];
        if (w.find_first_not_of("1234567") != std::string::npos)
          lines.Fail("holds the week days \"" + w + "\"; expected digits 1 (Monday) to 7");
        // The digits are stored as one decimal number: "135" becomes 135 and means Monday,
        // Wednesday and Friday. RuleColumnActive turns it back into digits.
        table.columns[std::size_t(i)].week_days = std::strtol(w.c_str(), nullptr, 10);
      }
    } else if (line.find("start_hour") != std::string::npos ||
               line.find("stop_hour") != std::string::npos) {
      const bool start = line.find("start_hour") != std::string::npos;
      const std::vector<double> hours = lines.Numbers(values);
      for (int i = 1; i <= count && i <= int(hours.size()); ++i) {
        RuleColumn& c = table.columns[std::size_t(i)];
        (start ? c.start_hour : c.stop_hour) =
            lines.Whole(hours[std::size_t(i - 1)], start ? "a start hour" : "a stop hour");
      }
    } else if (line.find("TableIndex") != std::string::npos) {
      table.index_kind = values.find("Flow") != std::string::npos ? 1 : 0;
    }
  }
}

// Slope j belongs to the stretch from row j to row j + 1. With x going from 10 to 20 and y from 1
// to 3 it is 0.2 for index kind 0 and 5 for kind 1, where the lookup runs from y to x. A stretch
// of zero length gets slope 0 instead of a division by zero.
void ComputeSlopes(RuleTable& table) {
  const int n = table.rows;
  for (int i = 1; i <= table.column_count(); ++i) {
    RuleColumn& c = table.columns[std::size_t(i)];
    c.s.assign(std::size_t(n) + 1, 0.0);
    for (int j = 1; j < n; ++j) {
      const std::size_t a = std::size_t(j);
      const std::size_t b = a + 1;
      const double dx = table.x[b] - table.x[a];
      const double dy = c.y[b] - c.y[a];
      if (table.index_kind == 0)
        c.s[a] = dx != 0.0 ? dy / dx : 0.0;
      else
        c.s[a] = dy != 0.0 ? dx / dy : 0.0;
    }
  }
}

}  // namespace

void FindRuleSection(DiagStream& diag, SectionReader& control, const std::string& section) {
  if (!control.FindSection(section, false))
    Fatal(diag, kCodeRuleSectionMissing, "section " + section + " not found in control file");
}

RuleTable ReadRuleTable(DiagStream& diag, const LineSource& next, const std::string& section,
                        int connection_owner) {
  RuleLines lines(diag, next, section);
  RuleTable table;
  const std::string first = lines.Next();
  // The first number is the row count; with more than one column, the numbers after it are the
  // start days.
  const std::vector<double> head = lines.Numbers(first);
  if (head.empty()) lines.Fail("holds no number of table rows");
  table.rows = lines.Whole(head[0], "the number of table rows");
  // One or two numbers both mean a single column, which keeps start day 1; "5 1 100" means five
  // rows and two columns that start on days 1 and 100.
  const int count = head.size() > 2 ? static_cast<int>(head.size()) - 1 : 1;
  table.columns.assign(std::size_t(count) + 1, RuleColumn{});
  if (count > 1)
    for (int i = 1; i <= count; ++i)
      table.columns[std::size_t(i)].start_day = lines.Whole(head[std::size_t(i)], "a start day");

  if (table.rows < 1) {
    // No table: a reservoir may be linked to another one instead.
    table.rows = 0;
    const std::string line = lines.Next();
    if (connection_owner > 0 && line.find("HydraulicConnection") != std::string::npos) {
      ReadConnection(diag, lines, line, table, connection_owner);
      // The table goes back with no rows, so LookupRule gives 0 on it and only the connection is
      // of use.
      return table;
    }
    lines.Fail(connection_owner > 0
                   ? "follows a table of no rows; expected a rule table or a HydraulicConnection "
                     "block"
                   : "follows a table of no rows; expected at least one rule-table row");
  }

  // The rows grow as they are read: a row count beyond the file's lines ends
  // at the file's end, not in an allocation of that many rows.
  const std::size_t n = std::size_t(table.rows);
  // A placeholder for row 0, so that the values pushed below land at their row number.
  table.x.assign(1, 0.0);
  for (int i = 1; i <= count; ++i) table.columns[std::size_t(i)].y.assign(1, 0.0);
  for (std::size_t j = 1; j <= n; ++j) {
    const std::string line = lines.Next();
    if (line.empty()) lines.Fail("ends the file before row " + std::to_string(j) + " of the table");
    const std::vector<double> row = lines.Numbers(line);
    // Numbers beyond the last column are ignored. A blank line between the rows holds none and
    // fails here.
    if (row.size() < std::size_t(count) + 1)
      lines.Fail("holds " + std::to_string(row.size()) + " numbers; expected " +
                 std::to_string(count + 1) + " (the index and one value per column)");
    table.x.push_back(row[0]);
    for (int i = 1; i <= count; ++i) table.columns[std::size_t(i)].y.push_back(row[std::size_t(i)]);
  }
  // Has to come before the slopes, because TableIndex decides which way they are formed.
  ReadKeywordLines(lines, table);
  ComputeSlopes(table);
  return table;
}

int RuleDayOfYear(const ModelDate& date) {
  return static_cast<int>(calendar::DayOfCommonYear(date));
}

// With start days 1, 100 and 200, day 150 gives column 3 with weight 0.5, and day 250 gives column
// 3 with weight 1.5. On day 100 column 2 has weight 1, so a column counts in full on its own start
// day. The search takes the first start day not yet passed, which relies on the days being in
// ascending order.
RuleColumnChoice ChooseRuleColumn(const RuleTable& table, int day_of_year) {
  RuleColumnChoice c;
  const int count = table.column_count();
  if (count <= 1 || day_of_year <= table.columns[1].start_day) return c;
  int i = count;
  for (int k = 2; k <= count; ++k)
    if (day_of_year <= table.columns[std::size_t(k)].start_day) {
      i = k;
      break;
    }
  const double lower = table.columns[std::size_t(i - 1)].start_day;
  const double upper = table.columns[std::size_t(i)].start_day;
  c.column = i;
  c.blended = true;
  // Two columns from the same day: the later one applies.
  c.weight = upper != lower ? (day_of_year - lower) / (upper - lower) : 1.0;
  return c;
}

double BlendedValue(const RuleTable& table, const RuleColumnChoice& c, int k) {
  const double v = table.columns[std::size_t(c.column)].y[std::size_t(k)];
  if (!c.blended) return v;
  // A blend is only chosen with column 2 or higher, so this never reads the unused entry 0. With
  // weight 1.5 and the values 4 here and 2 before, the result is 5.
  const double before = table.columns[std::size_t(c.column - 1)].y[std::size_t(k)];
  return c.weight * v + (1.0 - c.weight) * before;
}

// For index kind 0 both columns share the x steps, so the blended slope is also the slope between
// the blended values.
double BlendedSlope(const RuleTable& table, const RuleColumnChoice& c, int k) {
  const double v = table.columns[std::size_t(c.column)].s[std::size_t(k)];
  if (!c.blended) return v;
  const double before = table.columns[std::size_t(c.column - 1)].s[std::size_t(k)];
  return c.weight * v + (1.0 - c.weight) * before;
}

int RuleWeekDay(const ModelDate& date) {
  std::tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day;
  t.tm_hour = date.hour - 1;
  t.tm_isdst = -1;
  // Called for its side effect: it brings an hour of -1 back to the day before and fills in
  // tm_wday, with daylight saving left to the library.
  std::mktime(&t);
  // The C library counts Sunday as 0, the rule tables as 7.
  return t.tm_wday == 0 ? kDaysPerWeek : t.tm_wday;
}

bool RuleColumnActive(const RuleTable& table, int column, const ModelDate& date) {
  // Tested first, since month 0 is no calendar month from which a week day could be found.
  if (date.month < 1) return false;
  const RuleColumn& c = table.columns[std::size_t(column)];
  if (c.week_days == -1) return true;
  const char digit = static_cast<char>('0' + RuleWeekDay(date));
  if (std::to_string(c.week_days).find(digit) == std::string::npos) return false;
  // Both hours are included: 8 to 17 still applies at hour 17.
  return c.start_hour <= date.hour && date.hour <= c.stop_hour;
}

double LookupRule(const RuleTable& table, const RuleColumnChoice& c, double q) {
  const int n = table.rows;
  if (table.index_kind == 0) {
    // Starts at row n - 1 because each slope needs a row after it; a q beyond the last row
    // therefore continues the last stretch. With x = 10, 20, 30 and y = 1, 3, 4, q = 25 finds row
    // 2 and gives 5 * 0.1 + 3 = 3.5. A q equal to the first index value finds no row and gives 0.
    for (int k = n - 1; k >= 1; --k)
      if (table.x[std::size_t(k)] < q)
        return (q - table.x[std::size_t(k)]) * BlendedSlope(table, c, k) +
               BlendedValue(table, c, k);
    return 0.0;
  }
  // The same search with the roles swapped: with x = 10, 20 and y = 1, 3, q = 2 finds row 1 and
  // gives 10 + 1 * 5 = 15.
  for (int k = n - 1; k >= 1; --k) {
    const double at = BlendedValue(table, c, k);
    if (at < q) return table.x[std::size_t(k)] + (q - at) * BlendedSlope(table, c, k);
  }
  return 0.0;
}

// The water depth is taken on the higher side, and the sign of the slope carries the direction.
// With levels 3 and 2, bottom 1, width 4, length 100 and roughness 30, the slope is 0.01, the
// depth 2, the area 8 and the radius 1, which gives 30 * 8 * 0.1 = 24 m3/s.
double ConnectionFlow(const HydraulicConnection& c, double h1, double h2) {
  double depth = 0.0;
  double slope = 0.0;
  const double zb = c.bottom;
  if (h1 > zb && h2 > zb) {
    slope = (h1 - h2) / c.length;
    depth = slope > 0.0 ? h1 - zb : h2 - zb;
  } else if (h1 > zb) {
    // The other side lies at or below the channel bottom, so the drop counts only down to the
    // bottom.
    depth = h1 - zb;
    slope = depth / c.length;
  } else if (h2 > zb) {
    depth = h2 - zb;
    slope = (zb - h2) / c.length;
  } else {
    return 0.0;
  }
  if (!(depth > 0.0) || slope == 0.0) return 0.0;
  const double area = c.width * depth;
  // Flow area over wetted perimeter, which is the bottom and both side walls.
  const double radius = area / (c.width + 2.0 * depth);
  const double sign = slope > 0.0 ? 1.0 : -1.0;
  // The root needs the slope's magnitude, so the direction is put back by the sign.
  return sign * c.roughness * area * std::pow(radius, 2.0 / 3.0) * std::sqrt(std::fabs(slope));
}

void AppendTableRows(DiagStream& diag, const std::string& file,
                     const std::vector<std::vector<double>>& buffer, int rows) {
  const CtrlCGuard guard;
  diag << "flushing to disk: " << file << " (" << kTableBufferBytes << " buffersize)"
       << "[end-entry]";
  // Append mode keeps the rows of earlier calls and creates the file when there is none.
  std::FILE* f = std::fopen(file.c_str(), "a+");
  if (f == nullptr)
    Fatal(diag, kCodeSpecialOutputAppend,
          "error opening reservoir file " + file + WriteFailureText(errno));
  // Row 0 of the buffer is not written. Each row needs at least its four date values.
  for (int r = 1; r <= rows; ++r) {
    const std::vector<double>& row = buffer[std::size_t(r)];
    std::fprintf(f, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    for (std::size_t i = 4; i < row.size(); ++i) std::fprintf(f, "\t%lg", row[i]);
    std::fputs("\n", f);
  }
  // Flushed before the error test, so that a failure while emptying the buffer is seen as well.
  const bool failed = std::fflush(f) != 0 || std::ferror(f) != 0;
  // The close stands first in the condition so that the file is closed even when writing has
  // already failed.
  if (std::fclose(f) != 0 || failed)
    Fatal(diag, kCodeWriteError, "the rows could not be written to the reservoir file " + file);
}

}  // namespace torva
