// The control-file preprocessor: compiles a control file into its working
// copy "<name>.intern", in which comments are gone, every "$set" symbol is
// replaced by its value and every "//" is removed. Every reader of the run
// opens the copy instead of the file given on the command line.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace torva {

class DiagStream;

// A control-file line is read in pieces of at most this many characters
// (line end included); a longer line is handled and numbered as several.
inline constexpr std::size_t kLinePieceLength = 2399;
// A line after symbol substitution holds at most this many characters,
// counting the blank put in front of it and its line end.
inline constexpr std::size_t kMaxSubstitutedLength = 2400;

// One "$set" symbol: its name as written (leading '$' included) and its value.
struct Symbol {
  std::string name;
  std::string value;
};
using SymbolTable = std::vector<Symbol>;

// Reads the next piece of a line: characters up to and including the next
// line end, at most kLinePieceLength of them. False at the end of the input.
bool ReadLinePiece(std::istream& in, std::string& piece);

// The name of the working copy: the control-file name with ".intern" appended.
std::string InternName(const std::string& control_file);

// Treats one text in place and returns it: cuts a comment, replaces every
// '$' word by the value of the symbol of that name and removes every "//";
// a text holding "$set" only loses its comment. `line_number` (from 1) names
// the line in the error entries. An undefined symbol, a symbol that expands
// to itself and a result longer than kMaxSubstitutedLength are FATAL (17).
std::string& ReplaceSymbols(DiagStream& diag, std::string& text, long line_number,
                            const SymbolTable& table);

// Reads the control file twice (symbols, then the copy) and writes the copy.
// Returns the copy's name. Failures are FATAL: 28 when a file cannot be
// opened or rewound, 11 when one cannot be closed, 17 for symbol errors.
std::string CompileSymbols(DiagStream& diag, const std::string& control_file);

// The preprocessing step of the set-up: process 0 compiles the copy, every
// other process only forms its name; then all processes meet at a barrier so
// that nobody opens the copy before it is complete. Returns the copy's name.
std::string PrepareControlFile(DiagStream& diag, const std::string& control_file);

}  // namespace torva
