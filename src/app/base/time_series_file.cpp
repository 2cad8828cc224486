/*
 * Steps through a dated table while holding only one block of records in memory. Open skips the
 * head lines, takes the column count from the first record, sizes the buffer and calls Fill for
 * the first block. Fill reopens the file at the saved position, parses lines into two flat arrays
 * and saves where the next block starts. Next moves the index through the buffer and calls Fill
 * again when it is used up, while the getters read at the index. A fault in a record sets the
 * error state before the fatal entry is raised.
 */
#include "app/base/time_series_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr double kNoData = -9999.0;
constexpr long kDateFields = 4;

// The words are views into the line, so they are valid only while that line exists unchanged.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// std::from_chars accepts no leading plus sign, so it is removed here; a lone "+" stays and fails
// to parse.
std::string_view WithoutPlus(std::string_view word) {
  if (word.size() > 1 && word.front() == '+') word.remove_prefix(1);
  return word;
}

// A whole word as an integer or as a finite number; no locale involved.
bool ParseInteger(std::string_view word, long& value) {
  word = WithoutPlus(word);
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Parsing must reach the end of the word, so "3.5" or "12a" is not taken as an integer.
  return error == std::errc() && end == word.data() + word.size();
}

bool ParseNumber(std::string_view word, double& value) {
  word = WithoutPlus(word);
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // std::from_chars also reads "inf" and "nan", which the finiteness test turns away.
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// Checks the date of a record line; returns what is wrong, or "".
std::string ParseDate(const std::vector<std::string_view>& words, long* date) {
  static const char* const kNames[kDateFields] = {"year", "month", "day", "hour"};
  for (long i = 0; i < kDateFields; ++i) {
    if (static_cast<std::size_t>(i) >= words.size())
      return std::string("expected year, month, day and hour as integers, the ") + kNames[i] +
             " is missing";
    // The int limits matter because GetDate later narrows these values to int.
    if (!ParseInteger(words[i], date[i]) || date[i] < std::numeric_limits<int>::min() ||
        date[i] > std::numeric_limits<int>::max())
      return std::string("expected the ") + kNames[i] + " as an integer, found " + Quoted(words[i]);
  }
  return {};
}

// Reads one record line of `columns` values; returns what is wrong, or "".
// A word that is not a number may follow the values, as on the first record.
std::string ParseRecord(std::string_view line, long columns, long* date, double* values) {
  const std::vector<std::string_view> words = Words(line);
  std::string fault = ParseDate(words, date);
  if (!fault.empty()) return fault;
  const std::string expected =
      "expected " + std::to_string(columns) + " values after the date (as on the first record)";
  for (long j = 0; j < columns; ++j) {
    const std::size_t at = static_cast<std::size_t>(kDateFields + j);
    if (at >= words.size()) return expected + ", found " + std::to_string(j);
    if (!ParseNumber(words[at], values[j]))
      return expected + ", value " + std::to_string(j + 1) +
             " is not a number: " + Quoted(words[at]);
  }
  const std::size_t after = static_cast<std::size_t>(kDateFields + columns);
  double extra = 0.0;
  // Only the word right after the values is tested. With two columns, "2001 1 1 24 0.5 1.2 x"
  // passes, while a number in place of x is a fault.
  if (after < words.size() && ParseNumber(words[after], extra))
    return expected + ", found a further value " + Quoted(words[after]);
  return {};
}

bool Blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

TimeSeriesFile::TimeSeriesFile(DiagStream& diag) : diag_(&diag) {}

TimeSeriesFile::TimeSeriesFile(DiagStream& diag, const std::string& file_name, int unused,
                               long buffer_bytes)
    : diag_(&diag) {
  Open(file_name, unused, buffer_bytes);
}

int TimeSeriesFile::Open(const std::string& file_name, int /*unused*/, long buffer_bytes) {
  // Any earlier attempt blocks a new one, even a failed one, until Close resets the state.
  if (state_ != kNotOpened) return 0;
  file_name_ = file_name;
  buffer_bytes_ = buffer_bytes;
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) {
    state_ = kOpenFailed;
    return kOpenFailed;
  }
  NoteInputFile(file_name_, UseNamedIn("time series", file_name_));
  int head_lines = 0;
  for (;;) {
    // Only the first character of a line is looked at, so a blank line or one starting with a
    // space before the first record counts as a head line.
    const int c = in.peek();
    if (c == std::char_traits<char>::eof()) {
      state_ = kReadError;
      return kReadError;
    }
    if (c >= '0' && c <= '9') break;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    ++head_lines;
  }
  const long first_position = static_cast<long>(in.tellg());
  if (first_position < 0) {
    state_ = kReadError;
    Fatal(*diag_, kCodeTimeSeriesPosition,
          "cannot take the position of the first record in time-series file " + file_name_);
  }
  std::string line;
  // This line is read here only to check its date and count its columns; Fill reads it again as
  // the first record.
  std::getline(in, line);
  const std::vector<std::string_view> words = Words(line);
  long date[kDateFields];
  const std::string fault = ParseDate(words, date);
  if (!fault.empty()) RecordFault(head_lines + 1, fault);
  double value = 0.0;
  columns_ = 0;
  // Counting stops at the first word that is not a number, so a trailing remark adds no column. N
  // may be 0 when only a date is given.
  while (static_cast<std::size_t>(kDateFields + columns_) < words.size() &&
         ParseNumber(words[static_cast<std::size_t>(kDateFields + columns_)], value))
    ++columns_;

  // If the first record is also the last line, reading it may have set the end-of-file flag, which
  // is cleared before seeking.
  in.clear();
  in.seekg(0, std::ios::end);
  end_position_ = static_cast<long>(in.tellg());
  in.close();

  // At least one record fits, however small the buffer. With 3 columns the divisor is 40, so 1000
  // bytes give 25 records.
  capacity_ = std::max(1L, buffer_bytes_ / (8 * columns_ + 16));
  dates_.assign(static_cast<std::size_t>(capacity_ * kDateFields), 0);
  values_.assign(static_cast<std::size_t>(capacity_ * columns_), 0.0);
  next_position_ = first_position;
  next_line_ = head_lines + 1;
  state_ = kMoreData;
  // Fill relies on the sizes, position and line number set above, and replaces the state with
  // kLastBlock if the data ends within this block.
  Fill();
  return head_lines;
}

// Replaces the whole buffer and puts the index on its first record; records of the previous block
// are gone afterwards.
void TimeSeriesFile::Fill() {
  index_ = 0;
  count_ = 0;
  std::ifstream in(file_name_, std::ios::binary);
  if (in) in.seekg(next_position_);
  if (!in) {
    state_ = kReadError;
    Fatal(*diag_, kCodeTimeSeriesPosition,
          "cannot reopen time-series file " + file_name_ + " at line " +
              std::to_string(next_line_) + " to read its next records");
  }
  // The position is counted from the bytes read (the file is read in
  // binary mode), so no line costs a seek of its own.
  long position = next_position_;
  std::string line;
  bool full = false;
  for (;;) {
    // Tested before a line is read, so no line is consumed without room for it. If the data ends
    // just as the buffer fills, the state stays kMoreData and the next Fill finds no records.
    if (count_ == capacity_) {
      full = true;
      break;
    }
    if (position >= end_position_ || !std::getline(in, line)) break;
    // getline drops the newline, so one byte is added back unless the line ended at the end of the
    // file. A carriage return stays in the line and is counted with it.
    position += static_cast<long>(line.size()) + (in.eof() ? 0 : 1);
    const long line_number = next_line_++;
    if (Blank(line)) continue;
    // The record is parsed straight into its slot, and count_ grows only once it has passed. With
    // no columns values_ is empty, so its address comes from data() and not from indexing an
    // element.
    const std::string fault =
        ParseRecord(line, columns_, &dates_[static_cast<std::size_t>(count_ * kDateFields)],
                    values_.data() + count_ * columns_);
    if (!fault.empty()) RecordFault(line_number, fault);
    ++count_;
  }
  next_position_ = position;
  state_ = full ? kMoreData : kLastBlock;
}

void TimeSeriesFile::RecordFault(long line, const std::string& what) {
  // Set first, because Fatal does not return.
  state_ = kReadError;
  Fatal(*diag_, kCodeTimeSeriesRecord,
        "error in time-series file " + file_name_ + ", line " + std::to_string(line) + ": " + what);
}

void TimeSeriesFile::Next() {
  if (state_ == kNotOpened) return;
  if (index_ < count_ - 1) {
    ++index_;
  } else if (state_ == kMoreData) {
    Fill();
    // Happens when the previous block filled the buffer exactly, or only blank lines were left.
    if (count_ == 0) state_ = kNoRecord;
  } else {
    // The index stays on the last record, so callers recognise the end by the state.
    state_ = kNoRecord;
  }
}

void TimeSeriesFile::Seek(long i) {
  // Reaches only records in the buffer. Both ends allow one step outside it: from -1, Next lands
  // on the first record.
  if (i >= -1 && i <= count_) index_ = i;
}

ModelDate TimeSeriesFile::GetDate() const {
  constexpr int kNone = static_cast<int>(kNoData);
  if (!HasRecord()) return ModelDate{kNone, kNone, kNone, kNone};
  const long* date = &dates_[static_cast<std::size_t>(index_ * kDateFields)];
  ModelDate d;
  d.year = static_cast<int>(date[0]);
  d.month = static_cast<int>(date[1]);
  d.day = static_cast<int>(date[2]);
  d.hour = static_cast<int>(date[3]);
  return d;
}

double TimeSeriesFile::GetValue(long column) const {
  if (!HasRecord() || column < 0 || column >= columns_) return kNoData;
  // Values lie record by record: with 3 columns, column 1 of record 2 is at 2 * 3 + 1 = 7.
  return values_[static_cast<std::size_t>(index_ * columns_ + column)];
}

void TimeSeriesFile::Close() {
  dates_ = {};
  values_ = {};
  capacity_ = count_ = index_ = columns_ = 0;
  // This state is what lets Open run again; it sets the file positions anew.
  state_ = kNotOpened;
}

}  // namespace torva
