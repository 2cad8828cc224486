// Shared pieces of the meteorological input readers: a file read line by
// line that knows its byte offset and line number, so that a reader can
// close it, reopen it later at the same place and name the line of a fault;
// the splitting of a line into blank- or tab-separated words; and the strict
// conversion of words to numbers.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_settings.h"
#include "core/error_codes.h"

namespace torva {

class DiagStream;

// A text or binary file read from a known offset. Closed when the object goes.
class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }
  // Opens the file for binary reading at offset 0, line 1; false on failure.
  bool Open();
  // Goes to `offset`, which lies at the start of line `line`.
  bool Seek(long offset, long line);
  // Closes the file; a failing close is FATAL with code 50.
  void Close(DiagStream& diag);

  // The next line without its line break; false at the end of the file when
  // nothing is left.
  bool ReadLine(std::string& line);
  // Up to `count` bytes; returns the number read.
  std::size_t ReadBytes(unsigned char* bytes, std::size_t count);
  // True when no byte is left.
  bool AtEnd();

  // Offset of the next byte and number of the line it lies in.
  long offset() const { return offset_; }
  long line() const { return line_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  long offset_ = 0;
  long line_ = 1;
};

// The words of a line: runs of characters other than blank, tab, carriage
// return and line feed.
std::vector<std::string_view> SplitWords(std::string_view line);
// True when the line holds no word.
bool BlankLine(std::string_view line);
// The whole word as a decimal number (as "%lf" reads it).
bool ParseNumber(std::string_view word, double& value);
// The whole word as an integer (as "%ld" reads it).
bool ParseInteger(std::string_view word, long& value);

// A date from year, month, day and hour as read (no year correction).
ModelDate DateOf(const long* year_month_day_hour);
// The entry that opens the search of the start date in a file.
void WriteSeekEntry(DiagStream& diag, const ModelDate& start, const std::string& name,
                    const std::string& file_name);
// The progress mark of the search: a "." for every record of day 1 with
// hour 0 or above 23.
void ProgressDot(DiagStream& diag, const ModelDate& date);
// Where the start record of a text file lies: its own offset and line, and
// those of the line after it.
struct StartRecord {
  long offset = 0;
  long line = 0;
  long next_offset = 0;
  long next_line = 0;
};
// Reads a station file or grid list from line 6 on (lines 1 to 5 are the
// header) and hands every record line to `parse`, which returns the date of
// the record with its year corrected; stops at the first record of `start`.
// Writes the progress marks and closes their entry. False when no record
// has that date.
bool FindStartRecord(DiagStream& diag, InputFile& file, const ModelDate& start,
                     const std::function<ModelDate(std::string_view, long)>& parse,
                     StartRecord& found);
// FATAL 51: the start date is not in a station file or grid list.
[[noreturn]] void MissingStartDate(DiagStream& diag, const std::string& file_name,
                                   const ModelDate& start);
// FATAL (code 55) "error in <kind> <file>, line <line>: <what>"; without
// the line when `line` is 0.
[[noreturn]] void InputFault(DiagStream& diag, std::string_view kind, const std::string& file_name,
                             long line, const std::string& what);

// The time key of a date (93000 year + 7750 month + 250 day + hour).
long DateKey(const ModelDate& date);
bool SameDate(const ModelDate& a, const ModelDate& b);
// "D.M.Y" of a date.
std::string DayMonthYear(const ModelDate& date);

}  // namespace torva
