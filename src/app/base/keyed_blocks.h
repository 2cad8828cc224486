// Keyed blocks in braces: entries "key = value;" grouped between '{' and '}',
// and two small line operations used by the control-file readers.
//
// A key is found only as a whole key name: where it starts the block or
// follows white space, ';', '{' or '}', and is followed by optional blanks
// and '='. So "ksat" never matches inside "ksat_topmodel" or "my_ksat".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torva {

// Cuts the next block out of `source`: `block` receives the text after the
// first '{' up to and including the first '}' after it (or to the end when
// no '}' follows), and `source` keeps what follows its first '}' (nothing
// when it holds no '}').
// Throws std::out_of_range when `source` holds no '{'.
void BlockFromBrace(std::string& block, std::string& source);

// Single values by key. The value text runs from after the '=' to the next
// ';' (or to the end of the block, without its closing '}'). A value text of
// white space only leaves `value` unchanged, so a caller may preset a
// default. Throws std::out_of_range when the key is absent; the number
// readers throw std::invalid_argument when the value text is not one number
// ("46,5", "12abc", "1.5" for an int).
void ReadBlockString(std::string_view block, std::string_view key, std::string& value);
void ReadBlockDouble(std::string_view block, std::string_view key, double& value);
void ReadBlockInt(std::string_view block, std::string_view key, int& value);

// Number lists by key: the last entry of the key is split at tabs, blanks,
// ';' and ','; its numbers are appended to `values`. Returns the size of
// `values` afterwards, or 0 (vector untouched) when the key is absent.
// Throws std::invalid_argument for a word that is not one number.
int ReadBlockDoubleList(std::string_view block, std::string_view key, std::vector<double>& values);
int ReadBlockIntList(std::string_view block, std::string_view key, std::vector<int>& values);

// The offset of the first whole-key occurrence of `key` in `block` (the key
// the readers above take); npos when there is none.
std::size_t KeyOffset(std::string_view block, std::string_view key);

// Position (from 0) of the first occurrence of `text` in `line`, and 0 when
// it does not occur: callers test for a result greater than 0.
int SubstringOffset(std::string_view line, std::string_view text);

// Keeps the characters from `start` through `start + length` (or fewer at
// the end of the line) and returns the line; a negative start or length
// leaves it unchanged.
std::string& CutLine(std::string& line, int start, int length);

}  // namespace torva
