/*
 * Reads the list files through one input stream and turns each entry into an AssimilationRecord,
 * counting line breaks on the way so that messages can name a line. Open comes first, then
 * ReadHeader once, then Next or NextReadable until false. Next chooses by layout: white-space
 * separated words go through ReadTorva, fixed columns through NextFedo. ReadTorva only reports how
 * a read ended, which lets NextTorva make a bad record fatal while NextReadable stays silent.
 */
#include "routing/dataassim_lists.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/error_codes.h"
#include "grids/input_files.h"
#include "routing/dataassim_report.h"

namespace torva {

namespace {

// Four header rows of four words and one more word (a number in the first
// three, a word in the last); their values are not used.
constexpr int kHeaderWords = 4 * 5;

// Fixed fields of a "fedo" record: first position and length.
struct Field {
  std::size_t first;
  std::size_t length;
};
constexpr Field kYear{22, 4};
constexpr Field kMonth{27, 2};
constexpr Field kDay{30, 2};
constexpr Field kHour{33, 2};
constexpr Field kLevel{39, 10};

// The decimal integer at the start of the field (after blanks); nothing when
// the line does not reach the field or the field starts with no number.
std::optional<int> IntField(const std::string& line, Field f) {
  // Positions count from 0, so a line of 22 characters ends at column 21 and does not reach a year
  // at 22. A line that ends inside the field gives a shorter text.
  if (line.size() <= f.first) return std::nullopt;
  const std::string text = line.substr(f.first, f.length);
  char* end = nullptr;
  // Base 10 reads "08" as 8 despite the leading 0. Text after the digits is ignored, so "7 x"
  // gives 7.
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<double> DoubleField(const std::string& line, Field f) {
  if (line.size() <= f.first) return std::nullopt;
  const std::string text = line.substr(f.first, f.length);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

}  // namespace

AssimilationList::AssimilationList(DiagStream& diag, std::string name, ListLayout layout)
    : diag_(&diag), name_(std::move(name)), layout_(layout) {}

bool AssimilationList::Open() {
  in_.open(name_);
  if (!in_.is_open()) return false;
  NoteInputFile(name_, UseNamedIn("data-assimilation list", name_));
  return true;
}

void AssimilationList::ReadHeader() {
  if (layout_ == ListLayout::kFedo) {
    std::string skipped;
    if (std::getline(in_, header_text_)) ++line_;
    for (int i = 0; i < 2 && std::getline(in_, skipped); ++i) ++line_;
    return;
  }
  std::string word;
  if (std::getline(in_, word)) ++line_;
  // ReadWord passes over line breaks, so only the number of words matters, not their rows. After a
  // failure the stream stays failed, and the first ReadTorva reports the end of the list.
  for (int i = 0; i < kHeaderWords && (ReadWord(word), !in_.fail()); ++i) {
  }
}

void AssimilationList::SkipBlanks() {
  for (int c = in_.peek(); c != std::char_traits<char>::eof() && std::isspace(c) != 0;
       c = in_.peek()) {
    // operator>> would pass over line breaks without counting them, which is why ReadWord skips
    // blanks here first.
    if (c == '\n') ++line_;
    in_.get();
  }
}

bool AssimilationList::Next(AssimilationRecord& record) {
  return layout_ == ListLayout::kFedo ? NextFedo(record) : NextTorva(record);
}

AssimilationList::Read AssimilationList::ReadTorva(AssimilationRecord& record) {
  // A last word that touches the end of the file sets only the end flag: that record is still
  // good, and the next call ends here.
  if (!in_.good()) return Read::kEnd;
  SkipBlanks();
  if (in_.peek() == std::char_traits<char>::eof()) return Read::kEnd;
  ++records_;
  const long first_line = line_ + 1;
  ModelDate date;
  ReadWord(date.year);
  ReadWord(date.month);
  ReadWord(date.day);
  ReadWord(date.hour);
  const bool grid = layout_ == ListLayout::kTorvaGrid;
  std::string file;
  double level = 0.0;
  if (grid)
    ReadWord(file);
  else
    ReadWord(level);
  // Set before the failure test, because NextTorva names this line for a bad record.
  record.line = first_line;
  if (in_.fail()) return Read::kBad;
  record.date = date;
  record.position = records_;
  if (grid) {
    record.grid_file = file;
  } else {
    record.level = level;
    record.has_level = true;
  }
  return Read::kRecord;
}

bool AssimilationList::NextTorva(AssimilationRecord& record) {
  // Reading into a copy leaves the caller's record untouched when the list ends.
  AssimilationRecord read = record;
  const Read result = ReadTorva(read);
  if (result == Read::kBad)
    BadRecord("record " + std::to_string(records_) + " on line " + std::to_string(read.line),
              layout_ == ListLayout::kTorvaGrid ? "year, month, day, hour and a grid file name"
                                                : "year, month, day, hour and a water level");
  if (result == Read::kRecord) record = std::move(read);
  return result == Read::kRecord;
}

bool AssimilationList::NextReadable(AssimilationRecord& record) {
  return layout_ != ListLayout::kFedo && ReadTorva(record) == Read::kRecord;
}

bool AssimilationList::NextFedo(AssimilationRecord& record) {
  std::string line;
  if (!in_.good() || !std::getline(in_, line)) return false;
  ++line_;
  const auto year = IntField(line, kYear);
  const auto month = IntField(line, kMonth);
  const auto day = IntField(line, kDay);
  const auto hour = IntField(line, kHour);
  // An empty line is taken as a record too, and fails here.
  if (!year || !month || !day || !hour)
    BadRecord("line " + std::to_string(line_),
              "year, month, day and hour in the columns 22-25, 27-28, 30-31 and 33-34");
  // ModelDate is filled in the order hour, day, month, year.
  record.date = ModelDate{*hour, *day, *month, *year};
  // A missing level is no error yet; RequireLevel raises it only for a record that is used.
  const auto level = DoubleField(line, kLevel);
  record.has_level = level.has_value();
  record.level = level.value_or(0.0);
  record.position = line_;
  record.line = line_;
  return true;
}

void AssimilationList::SkipLines(int count) {
  for (int i = 0; i < count && in_.good(); ++i) {
    in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // A last line without a line break is passed over but not counted.
    if (in_.good()) ++line_;
  }
}

void AssimilationList::RequireLevel(const AssimilationRecord& record) const {
  if (!record.has_level)
    BadRecord("line " + std::to_string(record.position), "a water level in the columns 39-48");
}

void AssimilationList::BadRecord(const std::string& where, const std::string& expected) const {
  AssimilationFatal(*diag_, kCodeAssimilationRule,
                    "list file " + name_ + ", " + where + ": expected " + expected +
                        std::string(kAssimilationRule));
}

}  // namespace torva
