/*
 * Reads the parts that table sections share (the entry count, the lines and blocks of entries,
 * single numeric words) and ends with a FATAL entry on malformed input. ReadTableCount comes first
 * and leaves the stream at the first entry; TableLines then draws every line through Next, so the
 * length and end checks hold for blocks too. The stream position is the only state carried from
 * one call to the next.
 */
#include "tables/table_section.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "app/base/control_lines.h"
#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

int ReadTableCount(DiagStream& diag, std::istream& in, std::string_view section,
                   std::string_view what, int code) {
  int count = 0;
  if (!(in >> count)) ControlFileError(diag, what, section);
  // Without this the next getline would return the rest of the count's own line as the first
  // entry.
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  if (count < 0) {
    Fatal(diag, code,
          std::string(section) + ": the number of entries must be 0 or more, not " +
              std::to_string(count));
  }
  return count;
}

bool ReadTableLine(DiagStream& diag, std::istream& in, std::string& line, std::string_view context,
                   int code) {
  if (!std::getline(in, line)) return false;
  if (line.size() > kMaxTableLineLength) {
    Fatal(diag, code,
          std::string(context) + ": the line is longer than " +
              std::to_string(kMaxTableLineLength) + " characters");
  }
  return true;
}

std::string TableLines::Next(int entry) {
  const std::string where = section_ + ": entry " + std::to_string(entry);
  std::string line;
  if (!ReadTableLine(diag_, in_, line, where, code_)) {
    Fatal(diag_, code_,
          section_ + ": the section ends before entry " + std::to_string(entry) + " of " +
              std::to_string(count_) + " is complete");
  }
  return line;
}

std::string TableLines::First(int entry) { return Next(entry); }

std::string TableLines::Block(int entry, const std::string& first) {
  // A '}' anywhere in the text ends the block, so a first line such as "{ 1 2 }" reads nothing
  // more. Without one, Next stops the loop at the end of the input.
  std::string text = first + "\n";
  while (text.find('}') == std::string::npos) text += Next(entry) + "\n";
  return text;
}

void ParseTableEntry(DiagStream& diag, const std::string& path, std::string_view section, int entry,
                     long offset, const std::function<void()>& parse) {
  try {
    parse();
  } catch (const FatalError& failure) {
    // Without a position to name, the first failure passes on unchanged.
    if (path.empty() || offset < 0) throw;
    // The line of the entry in the control file's working copy: its line
    // breaks before the offset, counted only now that the entry failed.
    std::ifstream copy(path, std::ios::binary);
    long line = 1;
    char c = 0;
    for (long at = 0; at < offset && copy.get(c); ++at)
      if (c == '\n') ++line;
    Fatal(diag, failure.code,
          "entry " + std::to_string(entry) + " of " + std::string(section) + " begins on " +
              ControlLineWhere(path, line));
  }
}

bool WholeNumber(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // word.
  errno = 0;
  const long number = std::strtol(word.c_str(), &end, 10);
  // The end test rejects "12abc", where strtol stops at the 'a'. The INT limits matter where long
  // is wider than int: 3000000000 fits a 64-bit long only.
  if (end != word.c_str() + word.size() || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return false;
  value = static_cast<int>(number);
  return true;
}

bool WholeNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(word.c_str(), &end);
  // "46,5" stops at the comma under a decimal point locale, and "1e999" overflows with ERANGE;
  // both return false.
  if (end != word.c_str() + word.size() || errno == ERANGE) return false;
  value = number;
  return true;
}

namespace {

template <typename T>
bool ReadWhole(DiagStream& diag, std::istream& in, T& value, std::string_view context,
               std::string_view field, int code) {
  std::string word;
  if (!(in >> word)) return false;
  if (WholeNumber(word, value)) return true;
  // Extraction into the same type tells a wrong number from a word of another kind: for an int
  // "3.5" yields 3 and is FATAL, while "abc" yields nothing and returns false.
  T start{};
  std::istringstream begins(word);
  if (!(begins >> start)) return false;
  Fatal(diag, code,
        std::string(context) + ": the " + std::string(field) + " is \"" + word + "\", not " +
            (std::is_integral_v<T> ? "an integer" : "a number"));
}

}  // namespace

bool ReadWholeField(DiagStream& diag, std::istream& in, int& value, std::string_view context,
                    std::string_view field, int code) {
  return ReadWhole(diag, in, value, context, field, code);
}

bool ReadWholeField(DiagStream& diag, std::istream& in, double& value, std::string_view context,
                    std::string_view field, int code) {
  return ReadWhole(diag, in, value, context, field, code);
}

}  // namespace torva
