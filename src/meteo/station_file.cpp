/*
 * Reads station files: header rows with the altitude, x and y of each station, then dated records
 * with one value per station. The header gives the station count, which sets how many values a
 * record must hold and how large the buffer rows are, so ReadStationDescription has to run before
 * SeekStationStart. The seek loads the start record and saves its position and the one after it;
 * NextStationRow then copies buffered rows into the current values, refilling from the file when
 * the buffer is used up. Station values are held from element 1, while buffered rows start at 0.
 */
#include "meteo/station_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr int kLabelWords = 4;  // words above the date columns
// Memory aimed at for one buffer; SeekStationStart divides it by the size of a record to get the
// capacity.
constexpr long kBufferBytes = 2097152;

[[noreturn]] void HeaderFault(DiagStream& diag, const std::string& file_name, long line,
                              const std::string& what) {
  InputFault(diag, "station file", file_name, line, what);
}

std::string Words(std::size_t n) { return std::to_string(n) + (n == 1 ? " word" : " words"); }

}  // namespace

// The altitude row alone decides the station count; the x and y rows must then match it. The first
// line is read but its words are not used.
StationHeader ReadStationDescription(DiagStream& diag, const std::string& name,
                                     const std::string& file_name, int additional_columns) {
  diag << "reading station description for " << name << " from " << file_name << " ..."
       << "[end-entry]";
  InputFile file(file_name);
  if (!file.Open())
    Fatal(diag, kCodeMeteoFileOpen,
          "\nerror opening " + file_name + OpenFailureText(file_name, "[" + name + "]"));

  std::array<std::string, 4> lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (file.ReadLine(lines[i])) continue;
    // An empty file has no station and no record: the search of the start
    // date reports it as a file without that date.
    if (std::all_of(lines.begin(), lines.end(), BlankLine)) {
      file.Close(diag);
      // The rows keep their element 0 even without stations, as in a filled header.
      StationHeader empty;
      empty.altitude.assign(1, 0.0);
      empty.x.assign(1, 0.0);
      empty.y.assign(1, 0.0);
      return empty;
    }
    HeaderFault(diag, file_name, static_cast<long>(i) + 1,
                "the file ends before the altitude, x and y rows");
  }
  file.Close(diag);

  // With 2 additional columns the first station value is word 4 + 2 = 6, counted from 0.
  const std::size_t skipped = static_cast<std::size_t>(kLabelWords + additional_columns);
  const std::vector<std::string_view> altitude_words = SplitWords(lines[1]);
  std::size_t count = 0;
  double number = 0.0;
  // Counting stops at the first word that is not a number; the exact length test below then
  // rejects a row with anything after its numbers.
  while (skipped + count < altitude_words.size() &&
         ParseNumber(altitude_words[skipped + count], number))
    ++count;
  if (count == 0)
    HeaderFault(diag, file_name, 2,
                "no station altitude after " + std::to_string(kLabelWords) + " labels and " +
                    std::to_string(additional_columns) + " additional columns");
  // Keeps the count well inside the range of int for the cast below.
  if (count > static_cast<std::size_t>(INT_MAX / 20))
    HeaderFault(diag, file_name, 2, "too many stations");

  StationHeader header;
  header.count = static_cast<int>(count);
  std::array<std::vector<double>*, 3> rows{&header.altitude, &header.x, &header.y};
  constexpr std::array<const char*, 3> kRowNames{"altitude", "x", "y"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::string_view> words = SplitWords(lines[r + 1]);
    // A header row must fit exactly, unlike a data record, which may carry more words. With 4
    // labels, no additional columns and 3 altitudes, an eighth word is a fault because 4 + 3 = 7.
    if (words.size() != skipped + count)
      HeaderFault(diag, file_name, static_cast<long>(r) + 2,
                  "expected " + std::to_string(kLabelWords) + " labels, " +
                      std::to_string(additional_columns) + " additional columns and " +
                      std::to_string(count) + " station values, found " + Words(words.size()));
    rows[r]->assign(count + 1, 0.0);
    for (std::size_t j = 1; j <= count; ++j) {
      const std::string_view word = words[skipped + j - 1];
      if (!ParseNumber(word, (*rows[r])[j]))
        HeaderFault(diag, file_name, static_cast<long>(r) + 2,
                    "the " + std::string(kRowNames[r]) + " \"" + std::string(word) +
                        "\" of station " + std::to_string(j) + " is not a number");
    }
  }
  diag << " (" << header.count << ") Stationen "
       << "[end-entry]";
  return header;
}

StationFile::StationFile(DiagStream& diag, std::string name, std::string file_name,
                         int additional_columns, double nodata_bound)
    : diag_(&diag),
      name_(std::move(name)),
      file_name_(std::move(file_name)),
      additional_columns_(additional_columns),
      nodata_bound_(nodata_bound) {}

void StationFile::ReadStationDescription() {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  header_ = torva::ReadStationDescription(*diag_, name_, file_name_, additional_columns_);
  values_.assign(static_cast<std::size_t>(header_.count) + 1, missing_mark());
}

// The limits themselves are kept: with a bound of 900, -900 stays and -901 becomes missing. A nan
// fails both comparisons and so becomes missing too.
double StationFile::Checked(double v) const {
  return (v >= -nodata_bound_ && v <= nodata_bound_) ? v : missing_mark();
}

// Writes four date words to `date` and header_.count values to `values`, both from element 0; the
// caller provides the room. The year is stored as read, so the callers add the century.
void StationFile::ParseRecord(std::string_view line, long line_number, long* date,
                              double* values) const {
  const std::vector<std::string_view> words = SplitWords(line);
  const std::size_t n = static_cast<std::size_t>(header_.count);
  const std::size_t skipped = static_cast<std::size_t>(kLabelWords + additional_columns_);
  // Whatever follows the n values (a comment, more columns) is skipped.
  if (words.size() < skipped + n)
    HeaderFault(*diag_, file_name_, line_number,
                "expected the date, " + std::to_string(additional_columns_) +
                    " additional columns and " + std::to_string(n) + " station values, found " +
                    Words(words.size()));
  for (int i = 0; i < kLabelWords; ++i) {
    long v = 0;
    // Half the int range leaves room for the 1900 that the callers may add to the year.
    if (!ParseInteger(words[static_cast<std::size_t>(i)], v) || v < INT_MIN / 2 || v > INT_MAX / 2)
      HeaderFault(*diag_, file_name_, line_number,
                  "the date word \"" + std::string(words[static_cast<std::size_t>(i)]) +
                      "\" is not an integer");
    date[i] = v;
  }
  for (std::size_t j = 0; j < n; ++j) {
    double v = 0.0;
    if (!ParseNumber(words[skipped + j], v))
      HeaderFault(*diag_, file_name_, line_number,
                  "the value \"" + std::string(words[skipped + j]) + "\" of station " +
                      std::to_string(j + 1) + " is not a number");
    values[j] = Checked(v);
  }
}

InputFile StationFile::OpenAt(long offset, long line) const {
  InputFile file(file_name_);
  if (!file.Open() || !file.Seek(offset, line))
    Fatal(*diag_, kCodeMeteoFileOpen,
          "\nerror opening file " + file_name_ + OpenFailureText(file_name_, "[" + name_ + "]"));
  return file;
}

// Makes the start record current and leaves the buffer empty, so the first NextStationRow gives
// the record after it.
void StationFile::SeekStationStart(const ModelDate& start) {
  WriteSeekEntry(*diag_, start, name_, file_name_);
  InputFile file = OpenAt(0, 1);
  const std::size_t n = static_cast<std::size_t>(header_.count);
  values_.assign(n + 1, missing_mark());
  std::vector<double> values(n);
  StartRecord found;
  // Each record parsed overwrites `values`, so the copy after the search takes the last one
  // parsed, which has to be the start record.
  const auto parse = [&](std::string_view line, long line_number) {
    long d[4];
    ParseRecord(line, line_number, d, values.data());
    ModelDate date = DateOf(d);
    // Year 85 becomes 1985 and year 0 becomes 1900; NextStationRow must treat these years alike,
    // or the start date and later dates would not compare.
    if (date.year < 100) date.year += 1900;
    return date;
  };
  if (!FindStartRecord(*diag_, file, start, parse, found))
    MissingStartDate(*diag_, file_name_, start);
  file_date_ = start;
  std::copy(values.begin(), values.end(), values_.begin() + 1);
  start_position_ = found.offset;
  start_line_ = found.line;
  all_equal_ = false;
  read_position_ = found.next_offset;
  read_line_ = found.next_line;
  file_ended_ = false;
  file.Close(*diag_);

  // The buffer grows with the records it is given, up to its capacity: a
  // short file takes the memory of its records only.
  capacity_ = std::max(1L, kBufferBytes / ((static_cast<long>(n) + 1) * 8 + 32));
  buffer_dates_.clear();
  buffer_values_.clear();
  count_ = 0;
  index_ = capacity_ + 1;
}

// There are four date words per record, so size() / 2 is twice the records held: 16 records have
// 64 words and grow to 32. Doubling keeps the number of reallocations small, and the capacity
// limits the result.
void StationFile::GrowStationBuffer(std::size_t records) {
  const auto most = static_cast<std::size_t>(capacity_);
  const std::size_t held =
      std::min(most, std::max({records, buffer_dates_.size() / 2, std::size_t{16}}));
  buffer_dates_.resize(held * 4, 0);
  buffer_values_.resize(held * static_cast<std::size_t>(header_.count), 0.0);
}

bool StationFile::FillStationBuffer() {
  InputFile file = OpenAt(read_position_, read_line_);
  const std::size_t n = static_cast<std::size_t>(header_.count);
  std::string line;
  long count = 0;
  while (count < capacity_) {
    const long line_number = file.line();
    if (!file.ReadLine(line)) break;
    if (BlankLine(line)) continue;
    const std::size_t at = static_cast<std::size_t>(count);
    // Growing may move the storage, so the element addresses for ParseRecord are taken only
    // afterwards.
    if (buffer_dates_.size() < (at + 1) * 4) GrowStationBuffer(at + 1);
    ParseRecord(line, line_number, &buffer_dates_[at * 4], &buffer_values_[at * n]);
    ++count;
  }
  file_ended_ = file.AtEnd();
  read_position_ = file.offset();
  read_line_ = file.line();
  file.Close(*diag_);
  // A refill that finds no record keeps the capacity, so that the data can
  // be read again after a rewind.
  if (count == 0) return false;
  // The buffer then holds the last records of the file; the capacity drops to their number and
  // stays there after a rewind.
  if (file_ended_) capacity_ = count;
  count_ = count;
  index_ = 1;
  return true;
}

// Missing values are left out, so 2.0, missing, 2.0 counts as equal, and so does a row with no
// value at all. The comparison is exact: 2.0 and 2.1 differ.
void StationFile::SetAllEqual() {
  bool any = false;
  double low = 0.0;
  double high = 0.0;
  for (std::size_t j = 1; j < values_.size(); ++j) {
    const double v = values_[j];
    if (v < -nodata_bound_ || v == missing_mark()) continue;
    if (!any) {
      low = high = v;
      any = true;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  all_equal_ = !any || low == high;
}

// Returns true when the data have ended, and the current date and values then stay. The end test
// looks at the record already current, so the row that reaches `end_key` is still delivered and
// the call after it reports the end.
bool StationFile::NextStationRow(long end_key) {
  if (DateKey(file_date_) >= end_key) return true;
  if (index_ > capacity_ || index_ > count_) {
    if (!FillStationBuffer()) return true;
  }
  const std::size_t at = static_cast<std::size_t>(index_ - 1);
  ModelDate date = DateOf(&buffer_dates_[at * 4]);
  if (date.year == 0) {
    // A record of zeros marks the end of the data.
    if (date.month == 0 && date.day == 0) return true;
    // A year 0 with a month or a day is a real date in 1900.
    date.year = 1900;
  } else if (date.year >= 1 && date.year <= 99) {
    date.year += 1900;
  }
  file_date_ = date;
  const std::size_t n = static_cast<std::size_t>(header_.count);
  std::copy_n(&buffer_values_[at * n], n, values_.begin() + 1);
  SetAllEqual();
  // Reached only for a row that was taken, so a record of zeros is met again by the next call and
  // still ends the data.
  ++index_;
  return false;
}

// Unlike after SeekStationStart, the next NextStationRow reads the start record itself. Until then
// the values remain those of the last row, though the date is already `start`.
void StationFile::Rewind(const ModelDate& start) {
  read_position_ = start_position_;
  read_line_ = start_line_;
  index_ = capacity_ + 1;
  count_ = 0;
  file_ended_ = false;
  file_date_ = start;
}

}  // namespace torva
