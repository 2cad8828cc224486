#include "app/base/section_reader.h"

#include <cctype>
#include <cstdlib>
#include <type_traits>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_file.h"

namespace torva {

namespace {

constexpr auto kLineLimit = static_cast<std::size_t>(kControlLineLength);
// How much of an over-long value a FATAL entry shows.
constexpr std::size_t kShownValueLength = 80;

bool IsSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// Reads a whitespace-delimited word as scanf's "%s" does, keeping at most
// `limit` characters; `too_long` tells whether the word had more. False when
// the file ends before a word.
bool ReadWordFrom(std::FILE* f, std::string& word, std::size_t limit, bool& too_long) {
  word.clear();
  too_long = false;
  int c;
  while (IsSpace(c = std::getc(f))) {
  }
  if (c == EOF) return false;
  while (c != EOF && !IsSpace(c)) {
    if (word.size() < limit)
      word.push_back(static_cast<char>(c));
    else
      too_long = true;
    c = std::getc(f);
  }
  if (c != EOF) std::ungetc(c, f);
  return true;
}

// Passes over the rest of the current line including its line break.
void SkipLineOf(std::FILE* f) {
  for (int c = std::getc(f); c != EOF && c != '\n'; c = std::getc(f)) {
  }
}

// One scanf conversion per type; the result is scanf's.
int ScanOne(std::FILE* f, int& v) { return std::fscanf(f, "%d", &v); }
int ScanOne(std::FILE* f, long& v) { return std::fscanf(f, "%ld", &v); }
int ScanOne(std::FILE* f, double& v) { return std::fscanf(f, "%lf", &v); }
int ScanOne(std::FILE* f, char& v) { return std::fscanf(f, "%c", &v); }

}  // namespace

void ControlFileError(DiagStream& diag, std::string_view what, std::string_view where) {
  Fatal(diag, kCodeControlFile,
        "error in control file, " + std::string(what) + "; " + std::string(where) + "not found!");
}

void ControlLineTooLong(DiagStream& diag, std::string_view subject, std::size_t limit,
                        std::optional<std::string_view> value) {
  std::string text = "error in control file, " + std::string(subject) + " is longer than " +
                     std::to_string(limit) + " characters";
  if (value) {
    text += ": ";
    text += value->substr(0, kShownValueLength);
    if (value->size() > kShownValueLength) text += "...";
  }
  Fatal(diag, kCodeControlFile, text);
}

std::optional<double> NumberAfterEquals(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string value(line.substr(equals + 1));
  const char* start = value.c_str();
  char* end = nullptr;
  const double number = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return number;
}

SectionReader::SectionReader(DiagStream& diag, const std::string& owner)
    : diag_(&diag), owner_(&owner) {}

SectionReader::~SectionReader() = default;

bool SectionReader::Open(const std::string& path) {
  path_ = path;
  // A directory opens but cannot be read: it is refused like a missing file.
  file_.reset(IsDirectory(path) ? nullptr : std::fopen(path.c_str(), "r"));
  return is_open();
}

void SectionReader::Close() {
  if (!TryClose()) Fatal(*diag_, kCodeControlClose, "error closing " + path_);
}

bool SectionReader::TryClose() {
  if (!file_) return true;
  const bool failed = std::ferror(file_.get()) != 0;
  file_.reset();
  return !failed;
}

long SectionReader::Tell() const { return file_ ? std::ftell(file_.get()) : -1; }

bool SectionReader::FindSection(std::string_view section, bool report) {
  std::FILE* f = file_.get();
  bool found = false;
  if (f) {
    std::rewind(f);
    std::string word;
    bool too_long = false;
    // The first word of every line that holds one; the rest of such a line
    // is passed over whatever its length.
    while (ReadWordFrom(f, word, kLineLimit, too_long)) {
      SkipLineOf(f);
      if (!too_long && word == section) {
        found = true;
        break;
      }
    }
    if (std::feof(f)) found = false;
  }
  if (!found && report) ControlFileError(*diag_, section, "(EOF)");
  return found;
}

std::vector<std::string> SectionReader::ReadKeyValueLines() {
  std::vector<std::string> lines;
  std::string line;
  while (ReadLongLine(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '[') break;
    lines.push_back(line.substr(start));
  }
  return lines;
}

std::vector<std::string> SectionReader::ReadKeyValueSection(std::string_view section) {
  if (!FindSection(section, false)) return {};
  return ReadKeyValueLines();
}

double SectionReader::RequireNumber(std::string_view line, std::string_view key,
                                    std::string_view section) const {
  const std::optional<double> number = NumberAfterEquals(line);
  if (!number) {
    Fatal(*diag_, kCodeControlFile,
          "error in control file, \"" + std::string(key) + " = <number>\" expected in " +
              std::string(section) + ", line \"" + std::string(line) + "\"");
  }
  return *number;
}

void SectionReader::Missing(std::string_view what) const {
  ControlFileError(*diag_, what, *owner_);
}

void SectionReader::ValueTooLong(std::string_view what, std::string_view value) const {
  ControlLineTooLong(*diag_, std::string(what) + " in " + *owner_, kLineLimit, value);
}

std::string SectionReader::RestAfterValue(std::string_view what) {
  ControlLine rest = ReadRestOfLine();
  if (rest.too_long) ValueTooLong(what, rest.text);
  return std::move(rest.text);
}

template <typename T>
std::string SectionReader::ReadOne(T& value, std::string_view what) {
  std::FILE* f = file_.get();
  int converted = 0;
  if (f) {
    if constexpr (std::is_same_v<T, std::string>) {
      bool too_long = false;
      converted = ReadWordFrom(f, value, kLineLimit, too_long) ? 1 : EOF;
      if (too_long) ValueTooLong(what, value);
    } else {
      converted = ScanOne(f, value);
    }
  }
  if (converted != 1) {
    *diag_ << "--> In ."
           << "\n"
           << "  Next line in Torva control file: "
           << "[end-entry]";
    std::string word;
    bool too_long = false;
    if (f) ReadWordFrom(f, word, kLineLimit, too_long);
    *diag_ << word.c_str() << "[end-entry]";
    Missing(what);
  }
  return RestAfterValue(what);
}

template <typename T>
std::string SectionReader::ReadPair(T& first, T& second, std::string_view what) {
  std::FILE* f = file_.get();
  if (!f) Missing(what);
  if constexpr (std::is_same_v<T, std::string>) {
    bool long1 = false;
    bool long2 = false;
    const bool got =
        ReadWordFrom(f, first, kLineLimit, long1) && ReadWordFrom(f, second, kLineLimit, long2);
    if (long1 || long2) ValueTooLong(what, long1 ? first : second);
    if (!got) Missing(what);
  } else {
    if (ScanOne(f, first) != 1 || ScanOne(f, second) != 1) Missing(what);
  }
  return RestAfterValue(what);
}

std::string SectionReader::ReadValue(int& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(long& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(double& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(std::string& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(char& value, std::string_view what) {
  return ReadOne(value, what);
}

std::string SectionReader::ReadValues(int& first, int& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(long& first, long& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(double& first, double& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(std::string& first, std::string& second,
                                      std::string_view what) {
  return ReadPair(first, second, what);
}

bool SectionReader::Scan(int& value) {
  int read = 0;
  if (!file_ || ScanOne(file_.get(), read) != 1) return false;
  value = read;
  return true;
}

bool SectionReader::Scan(double& value) {
  double read = 0.0;
  if (!file_ || ScanOne(file_.get(), read) != 1) return false;
  value = read;
  return true;
}

bool SectionReader::ReadWord(std::string& word, bool& too_long) {
  too_long = false;
  if (!file_) {
    word.clear();
    return false;
  }
  return ReadWordFrom(file_.get(), word, kLineLimit, too_long);
}

ControlLine SectionReader::ReadRestOfLine() {
  ControlLine line;
  std::FILE* f = file_.get();
  if (!f) return line;
  const std::size_t limit = kLineLimit - 1;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (line.text.size() < limit)
      line.text.push_back(static_cast<char>(c));
    else
      line.too_long = true;
  }
  line.had_line_break = c == '\n';
  return line;
}

void SectionReader::SkipLine() {
  if (file_) SkipLineOf(file_.get());
}

bool SectionReader::ReadLine(std::string& line, std::string_view subject) {
  line.clear();
  std::FILE* f = file_.get();
  int c = f ? std::getc(f) : EOF;
  if (c == EOF) return false;
  bool too_long = false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    if (line.size() < kLineLimit)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (too_long) ControlLineTooLong(*diag_, subject, kLineLimit, line);
  return true;
}

bool SectionReader::ReadLongLine(std::string& line) {
  line.clear();
  std::FILE* f = file_.get();
  int c = f ? std::getc(f) : EOF;
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) line.push_back(static_cast<char>(c));
  return true;
}

bool SectionReader::ReadNonBlankLine(std::string& line) {
  std::FILE* f = file_.get();
  if (!f) return false;
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = std::getc(f)) != EOF && c != '\n')
      if (line.size() < kLineLimit) line.push_back(static_cast<char>(c));
    if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
  }
  return false;
}

std::string SectionReader::ReadLinePiece() {
  std::string piece;
  std::FILE* f = file_.get();
  if (!f) return piece;
  int c;
  while (piece.size() < kLineLimit - 1 && (c = std::getc(f)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return piece;
}

}  // namespace torva
