// Output by write code: the digits of a grid-table entry's write code turn
// into files: the grid itself (ones), sums and means over the run, a year, a
// month or a day (tens), the running minimum and maximum (hundreds) and sums
// or means over the vegetation period (thousands). The model object gathers
// what this needs and calls ServeGridWriteCode or StackWriteNames.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_date.h"
#include "grids/grid_geometry.h"

namespace torva {

class Matrix2;
struct ColumnRange;
struct GridTableEntry;

// The moment of a call: the current date, its key, the stop key, the shift
// from the hour stamp to the end of the step.
struct WriteMoment {
  ModelDate date;
  long key = 0;
  long stop_key = 0;
  double shift_hours = 0.0;

  // The key of the date has reached the stop key.
  bool AtOrAfterEnd() const { return key >= stop_key; }
  // The hour plus the whole hours of the shift make 24.
  bool EndOfDay() const;
  // The day is the last of its month (February by the leap-year rule).
  bool LastDayOfMonth() const;
  bool EndOfYear() const { return date.day == 31 && date.month == 12; }
};

// The directory part of a source name (up to and including its last '/')
// and the stem: the base name up to its first '.'.
struct OutputNameParts {
  std::string directory;
  std::string stem;
};
OutputNameParts SplitOutputName(const std::string& source);

// "<stem>_YYYYMMDD.HHH", or with "_NNN" appended when the entry used the same
// date last time (its repeat counter counts up); the stem of a stack is cut
// to four characters. Updates the entry's repeat counter and last date.
std::string DatedOutputName(GridTableEntry& entry, const std::string& source, const ModelDate& date,
                            bool stack);
// Name of the sum or mean of tens digit 1..8 (".sum", "_YY00.mit",
// "_YYYYMM.sum", "_YYMM.DDs" and so on).
std::string PeriodOutputName(const std::string& source, int tens, const ModelDate& date);
// "<stem>.min" or "<stem>.max".
std::string ExtremeOutputName(const std::string& source, bool maximum);
// "<stem>_00YY_vegper.sum", or ".mit" for a mean.
std::string VegetationOutputName(const std::string& source, bool mean, int year);
// Whether `file` (a name without folder) is one that the names above, or
// the ".filled" output, make from `source` at some date: the outputs of a
// write code beside the own name, which set-up cannot list by date.
bool IsWriteCodeOutputName(const std::string& source, bool stack, std::string_view file);

// The names under which the ones digit writes the grid or stack now: none,
// one, or a dated (or ".filled") name and the own name when the stop key is
// reached. Dated names count the entry's repeat counter up.
std::vector<std::string> OnesDigitNames(GridTableEntry& entry, const WriteMoment& moment);
std::vector<std::string> StackWriteNames(GridTableEntry& entry, const WriteMoment& moment);

// The cells a write-code output looks at: the entry's rows, the column range
// of each row, cells where the zone grid holds data and, for own cells only,
// cells that the owner grid gives to this process.
struct WriteCodeScope {
  const GridGeometry* model = nullptr;
  // Per row 0..nrows; empty: every column.
  const std::vector<ColumnRange>* ranges = nullptr;
  const Matrix2* zone = nullptr;
  const Matrix2* owners = nullptr;
  int rank = 0;
  bool own_cells_only = false;
};

// How the outputs reach the files and the grids they need.
struct WriteCodeIo {
  // The grid as held (ones digit).
  std::function<void(const std::string&, const Matrix2&)> write_grid;
  // A sum, mean, minimum, maximum or vegetation matrix (masked by the
  // column ranges when written).
  std::function<void(const std::string&, Matrix2&)> write_matrix;
  // A grid of the table by identifier; missing: fatal (code 33).
  std::function<const Matrix2*(const std::string&)> find_grid;
};

// One call of the write-code output of a grid entry (the entry's data must
// be present): counts the call, accumulates sums, extremes and vegetation
// sums and writes what is due. With `more_calls_follow` only the ones digit
// is written.
void ServeGridWriteCode(GridTableEntry& entry, const WriteMoment& moment,
                        const WriteCodeScope& scope, bool more_calls_follow, const WriteCodeIo& io);

}  // namespace torva
