// Line and count reading shared by the readers of the parameter tables. Each
// reader gets the control file standing on the line after its section header.
#pragma once

#include <cstddef>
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

// A whole word as one number (decimal integer, or any decimal or exponent
// form for a double); false, with `value` untouched, when the word is
// anything else or out of range.
bool WholeNumber(const std::string& word, int& value);
bool WholeNumber(const std::string& word, double& value);

}  // namespace torva
