// Line and count reading shared by the readers of the parameter tables. Each
// reader gets the control file standing on the line after its section header.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace torva {

class DiagStream;

// A table line holds at most this many characters besides its line end.
inline constexpr std::size_t kMaxTableLineLength = 2398;

// Reads the entry count that opens a table section (the first integer) and
// skips the rest of its line. An unreadable count is FATAL 17 ("error in
// control file, <what>; <section>not found!"); a negative one is FATAL `code`.
int ReadTableCount(DiagStream& diag, std::istream& in, std::string_view section,
                   std::string_view what, int code);

// Reads the next line without its line end; false at the end of the input.
// A line longer than kMaxTableLineLength is FATAL `code`, naming `context`.
bool ReadTableLine(DiagStream& diag, std::istream& in, std::string& line, std::string_view context,
                   int code);

// The lines of the `count` entries of a table section, entry by entry. Every
// line is taken for the next entry; the section ending before an entry is
// complete is FATAL `code`.
class TableLines {
 public:
  TableLines(DiagStream& diag, std::istream& in, std::string_view section, int count, int code)
      : diag_(diag), in_(in), section_(section), count_(count), code_(code) {}

  // The first line of entry `entry` (from 1), without its line end.
  std::string First(int entry);
  // The lines of a block: `first` and the lines after it, each with its
  // line end, up to the first line that holds '}'.
  std::string Block(int entry, const std::string& first);

 private:
  std::string Next(int entry);

  DiagStream& diag_;
  std::istream& in_;
  std::string section_;
  int count_;
  int code_;
};

// Runs `parse` for entry `entry` of `section`, whose first line begins at
// byte `offset` of the control file `path`: when it ends with a FATAL entry,
// an entry naming where that entry stands follows ("entry 2 of [soil_table]
// begins on line 140 of run.ctl"). Without a path `parse` runs alone.
void ParseTableEntry(DiagStream& diag, const std::string& path, std::string_view section, int entry,
                     long offset, const std::function<void()>& parse);

// A whole word as one number (decimal integer, or any decimal or exponent
// form for a double); false, with `value` untouched, when the word is
// anything else or out of range.
bool WholeNumber(const std::string& word, int& value);
bool WholeNumber(const std::string& word, double& value);

// Reads the next word of a positional table into `value`: false at the end
// of the input or when the word does not begin with a number (where
// `in >> value` fails). A word that begins with one and holds more ("46,5",
// "12abc") is FATAL `code` "<context>: the <field> is \"46,5\", not a
// number" ("not an integer" for an int), never the number it begins with.
bool ReadWholeField(DiagStream& diag, std::istream& in, int& value, std::string_view context,
                    std::string_view field, int code);
bool ReadWholeField(DiagStream& diag, std::istream& in, double& value, std::string_view context,
                    std::string_view field, int code);

}  // namespace torva
