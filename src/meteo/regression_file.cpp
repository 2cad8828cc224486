/*
 * Finds the record of a start date in a text or binary parameter file, then hands out records one
 * at a time. The search settles the format and saves two positions: that of the start record, for
 * a rewind, and the one just past it, for reading on. Later reads go through a buffer, and each
 * refill reopens the file at the saved position, reads a block of records and closes it again.
 * SeekRegressionStart must run before NextRegressionRecord or Rewind, which depend on the format,
 * the positions and the buffer it sets up.
 */
#include "meteo/regression_file.h"

#include <bit>
#include <climits>
#include <cstdint>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"

namespace torva {

namespace {

// Works down from the highest byte with shifts, so the result does not depend on the machine's
// byte order: bytes 1, 2 and six zeros give 2 * 256 + 1 = 513.
std::uint64_t LittleEndian64(const unsigned char* b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Year 85 becomes 1985 and year 0 becomes 1900, so a record of zeros has to be recognised from its
// raw date, before this correction.
ModelDate CorrectedDate(const long* d) {
  ModelDate date = DateOf(d);
  if (date.year <= 999) date.year += 1900;
  return date;
}

// Half the int range leaves room for the 1900 that CorrectedDate may add.
bool FitsDate(long v) { return v >= INT_MIN / 2 && v <= INT_MAX / 2; }

}  // namespace

bool IsTextRegressionHeader(const unsigned char* bytes, std::size_t count) {
  return count >= 5 && bytes[0] == 'j' && bytes[1] == 'r' && bytes[3] == 'm' && bytes[4] == 'o';
}

RegressionFile::RegressionFile(DiagStream& diag, std::string name, std::string file_name)
    : diag_(&diag), name_(std::move(name)), file_name_(std::move(file_name)) {}

InputFile RegressionFile::OpenAt(long offset, long line, bool refill) const {
  InputFile file(file_name_);
  if (!file.Open() || !file.Seek(offset, line)) {
    if (refill && !is_text_)
      Fatal(*diag_, kCodeMeteoFileOpen,
            "error opening regression file " + file_name_ + " in binary mode" +
                OpenFailureText(file_name_, "[" + name_ + "]"));
    Fatal(*diag_, kCodeMeteoFileOpen,
          "\nerror opening file " + file_name_ + OpenFailureText(file_name_, "[" + name_ + "]"));
  }
  return file;
}

// A text record needs at least 4 + 11 = 15 words, and further words are ignored; blank lines are
// skipped.
bool RegressionFile::ReadRecord(InputFile& file, Record& record) const {
  if (is_text_) {
    std::string line;
    long line_number = 0;
    do {
      // Taken before the read, so that a fault names the line being parsed and not the one after
      // it.
      line_number = file.line();
      if (!file.ReadLine(line)) return false;
    } while (BlankLine(line));
    const std::vector<std::string_view> words = SplitWords(line);
    const auto fault = [&](const std::string& what) {
      InputFault(*diag_, "regression file", file_name_, line_number, what);
    };
    if (words.size() < 4 + static_cast<std::size_t>(kRegressionParameters))
      fault("expected the date and " + std::to_string(kRegressionParameters) +
            " parameters, found " + std::to_string(words.size()) + " words");
    for (std::size_t i = 0; i < 4; ++i)
      if (!ParseInteger(words[i], record.date[i]) || !FitsDate(record.date[i]))
        fault("the date word \"" + std::string(words[i]) + "\" is not an integer");
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRegressionParameters); ++i)
      if (!ParseNumber(words[4 + i], record.p[i]))
        fault("parameter " + std::to_string(i + 1) + " \"" + std::string(words[4 + i]) +
              "\" is not a number");
    return true;
  }
  unsigned char bytes[kRegressionRecordBytes];
  const long at = file.offset();
  const std::size_t n = file.ReadBytes(bytes, sizeof bytes);
  // No bytes at all is the regular end of the file, while a partial record is a fault.
  if (n == 0) return false;
  if (n != sizeof bytes)
    InputFault(*diag_, "regression file", file_name_, 0,
               "the record at byte " + std::to_string(at) + " holds " + std::to_string(n) + " of " +
                   std::to_string(kRegressionRecordBytes) + " bytes");
  for (std::size_t i = 0; i < 4; ++i) {
    record.date[i] = static_cast<long>(static_cast<std::int64_t>(LittleEndian64(bytes + 8 * i)));
    if (!FitsDate(record.date[i]))
      InputFault(*diag_, "regression file", file_name_, 0,
                 "the record at byte " + std::to_string(at) + " holds no date");
  }
  // The date fills the first 4 * 8 = 32 bytes; the last parameter starts at 32 + 8 * 10 = 112 and
  // ends the record at byte 120.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kRegressionParameters); ++i)
    record.p[i] = std::bit_cast<double>(LittleEndian64(bytes + 32 + 8 * i));
  return true;
}

// The file puts each breakpoint after the line below it, so p[2] and p[5] are the breakpoints and
// the intercepts sit at p[0], p[3] and p[6].
void RegressionFile::TakeRecord(const Record& r) {
  date_ = CorrectedDate(r.date);
  parameters_.a = {0.0, r.p[0], r.p[3], r.p[6]};
  parameters_.b = {0.0, r.p[1], r.p[4], r.p[7]};
  parameters_.z_low = r.p[2];
  parameters_.z_high = r.p[5];
  parameters_.c0 = r.p[8];
  parameters_.cx = r.p[9];
  parameters_.cy = r.p[10];
}

void RegressionFile::SeekRegressionStart(const ModelDate& start) {
  WriteSeekEntry(*diag_, start, name_, file_name_);
  is_text_ = false;
  InputFile file = OpenAt(0, 1, false);
  unsigned char head[5] = {0, 0, 0, 0, 0};
  const std::size_t got = file.ReadBytes(head, sizeof head);
  if (IsTextRegressionHeader(head, got)) {
    is_text_ = true;
    std::string rest;
    file.ReadLine(rest);
  } else {
    // The five bytes probed belong to the first binary record, so reading starts over at byte 0.
    file.Seek(0, 1);
  }
  date_ = ModelDate{};
  bool found = false;
  Record record{};
  while (!found) {
    // Noted before the read, because Rewind needs the position of the start record itself.
    const long position = file.offset();
    const long line = file.line();
    if (!ReadRecord(file, record)) break;
    const ModelDate date = CorrectedDate(record.date);
    ProgressDot(*diag_, date);
    if (SameDate(date, start)) {
      found = true;
      TakeRecord(record);
      start_position_ = position;
      start_line_ = line;
    }
  }
  *diag_ << "[end-entry]";
  if (!found)
    Fatal(*diag_, kCodeMeteoStartDate,
          "\nEOF reached: " + file_name_ + ", date " + DayMonthYear(start) + ", " +
              std::to_string(start.hour) + ". h not found!");
  read_position_ = file.offset();
  read_line_ = file.line();
  file.Close(*diag_);
  capacity_ = kRegressionCapacity;
  buffer_.assign(static_cast<std::size_t>(capacity_), Record{});
  count_ = 0;
  // An index past the capacity makes the next NextRegressionRecord refill the buffer.
  index_ = capacity_ + 1;
}

bool RegressionFile::FillRegressionBuffer() {
  InputFile file = OpenAt(read_position_, read_line_, true);
  long count = 0;
  while (count < capacity_ && ReadRecord(file, buffer_[static_cast<std::size_t>(count)])) ++count;
  const bool ended = file.AtEnd();
  read_position_ = file.offset();
  read_line_ = file.line();
  file.Close(*diag_);
  // A refill that finds no record keeps the capacity for the next rewind.
  if (count == 0) return false;
  // The last block may be short: after 16384 records a rest of 100 lowers the capacity to 100, and
  // reading after a rewind goes on in blocks of that size.
  if (ended) capacity_ = count;
  count_ = count;
  index_ = 1;
  return true;
}

bool RegressionFile::NextRegressionRecord(long end_key, bool check_end) {
  if (check_end && DateKey(date_) >= end_key) return true;
  if (index_ > capacity_ || index_ > count_) {
    if (!FillRegressionBuffer()) return true;
  }
  // index_ counts from 1. It does not move on at a record of zeros, so repeated calls keep
  // reporting the end.
  const Record& record = buffer_[static_cast<std::size_t>(index_ - 1)];
  // A record of zeros marks the end of the data.
  if (record.date[0] == 0 && record.date[1] == 0 && record.date[2] == 0) return true;
  TakeRecord(record);
  ++index_;
  return false;
}

// Only the date goes back at once; the parameters stay those of the last record taken until the
// next one is read.
void RegressionFile::Rewind(const ModelDate& start) {
  read_position_ = start_position_;
  read_line_ = start_line_;
  index_ = capacity_ + 1;
  count_ = 0;
  date_ = start;
}

}  // namespace torva
