/*
 * Supplies the text handling that the meteorological readers build on. InputFile counts bytes and
 * lines as it reads, so a reader can note a place, close the file and return to it later.
 * FindStartRecord runs such a file through a caller's parse function until the start date turns up
 * and reports both the record's place and the place behind it. The word and number helpers return
 * false on bad input and leave the message to the caller.
 */
#include "meteo/input_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "app/base/model_object.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_file.h"
#include "grids/input_files.h"

namespace torva {

bool InputFile::Open() {
  // A directory opens but cannot be read: it is refused like a missing file.
  file_.reset(IsDirectory(path_) ? nullptr : std::fopen(path_.c_str(), "rb"));
  if (file_ != nullptr) NoteInputFile(path_, "meteorological input");
  // Reset on failure too, so a reopened file starts counting afresh; a caller that wants another
  // place has to call Seek afterwards.
  offset_ = 0;
  line_ = 1;
  return file_ != nullptr;
}

bool InputFile::Seek(long offset, long line) {
  // The line number cannot be derived from the offset, so the caller has to pass a matching pair.
  // On failure both counters stay as they were.
  if (!file_ || std::fseek(file_.get(), offset, SEEK_SET) != 0) return false;
  offset_ = offset;
  line_ = line;
  return true;
}

void InputFile::Close(DiagStream& diag) {
  // Ownership is released before fclose, so the unique_ptr cannot close the same stream a second
  // time, even when the close fails.
  std::FILE* f = file_.release();
  if (f != nullptr && std::fclose(f) != 0)
    Fatal(diag, kCodeFileCloseOrName, "error closing " + path_);
}

bool InputFile::ReadLine(std::string& line) {
  line.clear();
  std::FILE* f = file_.get();
  if (f == nullptr) return false;
  int c = std::getc(f);
  // Only an end of file before the first character counts as the end: an empty line returns true
  // with an empty string, and so does a last line without a line break with its text.
  if (c == EOF) return false;
  while (c != EOF) {
    // The line break counts as well: "ab\n" moves the offset by 3 and the line by 1. A carriage
    // return stays in the text and is dropped later as a separator by SplitWords.
    ++offset_;
    if (c == '\n') {
      ++line_;
      break;
    }
    line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

std::size_t InputFile::ReadBytes(unsigned char* bytes, std::size_t count) {
  if (!file_) return 0;
  const std::size_t n = std::fread(bytes, 1, count, file_.get());
  // Only the offset follows the bytes read; line_ is not advanced here, even if they contain line
  // breaks.
  offset_ += static_cast<long>(n);
  return n;
}

bool InputFile::AtEnd() {
  if (!file_) return true;
  const int c = std::getc(file_.get());
  if (c == EOF) return true;
  // The probed byte is pushed back, so offset_ remains right without a change.
  std::ungetc(c, file_.get());
  return false;
}

// The words are views into the caller's text, which must outlive them and stay unchanged while
// they are used.
std::vector<std::string_view> SplitWords(std::string_view line) {
  constexpr std::string_view kSeparators = " \t\r\n";
  std::vector<std::string_view> words;
  std::size_t start = line.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    std::size_t end = line.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(kSeparators, end);
  }
  return words;
}

bool BlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool ParseNumber(std::string_view word, double& value) {
  if (word.empty()) return false;
  // strtod accepts what "%lf" accepts (a leading '+', "inf", "nan", hex).
  const std::string text(word);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The whole word must be consumed: "12x" is refused and `value` keeps its old content.
  if (end != text.c_str() + text.size()) return false;
  value = v;
  return true;
}

bool ParseInteger(std::string_view word, long& value) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return false;
  long v = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // A number too large for long is reported through ec and refused like a malformed word.
  if (ec != std::errc() || ptr != word.data() + word.size()) return false;
  value = v;
  return true;
}

ModelDate DateOf(const long* d) {
  // The array runs from year to hour, the initializer from hour to year, hence the falling
  // indices.
  return ModelDate{static_cast<int>(d[3]), static_cast<int>(d[2]), static_cast<int>(d[1]),
                   static_cast<int>(d[0])};
}

void WriteSeekEntry(DiagStream& diag, const ModelDate& start, const std::string& name,
                    const std::string& file_name) {
  diag << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << name << " in " << file_name << "[end-entry]";
}

void ProgressDot(DiagStream& diag, const ModelDate& date) {
  if (date.day == 1 && (date.hour == 0 || date.hour > 23)) diag << ".";
}

bool FindStartRecord(DiagStream& diag, InputFile& file, const ModelDate& start,
                     const std::function<ModelDate(std::string_view, long)>& parse,
                     StartRecord& found) {
  std::string line;
  // Skips the five header lines; a shorter file just ends the loop, and the search below finds no
  // record.
  for (int i = 0; i < 5 && file.ReadLine(line); ++i) {
  }
  bool match = false;
  while (!match) {
    // Offset and line are taken before the read to mark the record itself; after the read the
    // file's own counters mark the line behind it.
    const long offset = file.offset();
    const long line_number = file.line();
    if (!file.ReadLine(line)) break;
    if (BlankLine(line)) continue;
    // Records ahead of the start date are parsed in full too, so a malformed one among them is
    // already a fault.
    const ModelDate date = parse(line, line_number);
    ProgressDot(diag, date);
    // Needs an exact match and does not stop at a later date, so a missing start date costs a pass
    // through the whole file.
    if (SameDate(date, start)) {
      match = true;
      found = StartRecord{offset, line_number, file.offset(), file.line()};
    }
  }
  diag << "[end-entry]";
  return match;
}

void MissingStartDate(DiagStream& diag, const std::string& file_name, const ModelDate& start) {
  Fatal(diag, kCodeMeteoStartDate,
        "\nfile " + file_name + " dosnt contain date " + DayMonthYear(start) + ", hour " +
            std::to_string(start.hour) + "(feof)!");
}

void InputFault(DiagStream& diag, std::string_view kind, const std::string& file_name, long line,
                const std::string& what) {
  Fatal(diag, kCodeMeteoInputFormat,
        "error in " + std::string(kind) + " " + file_name +
            (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what);
}

long DateKey(const ModelDate& date) { return TimeKey(date); }

// Compares field by field: hour 24 of one day and hour 0 of the next are different dates here.
bool SameDate(const ModelDate& a, const ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

std::string DayMonthYear(const ModelDate& date) {
  return std::to_string(date.day) + "." + std::to_string(date.month) + "." +
         std::to_string(date.year);
}

}  // namespace torva
