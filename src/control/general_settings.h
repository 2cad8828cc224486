// Rules of the general sections of the control file that do not depend on
// reading the file: the option lines of [output_interval], the calendar
// rules of [model_time] and the order of [output_list]. The readers of the
// sections are operations of the default-initialisation object (defaultini.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"

namespace torva {

// Longest name of [meteo_names].
inline constexpr std::size_t kMaxMeteoNameLength = 200;

// What the option lines of [output_interval] set.
struct OutputOptions {
  bool write_ascii_grids = false;
  bool write_double_grids = false;
  bool write_netcdf_grids = false;
  // Empty when not given.
  std::string input_directory;
  std::string output_directory;
};

// Applies one option line (leading blanks and tabs already cut). Only the
// first of the keys WriteAsciiGrids, WriteDoubleGrids, WriteNetcdfGrids,
// InitialStateDirectory and DefaultOutputDirectory found anywhere in the line
// counts. Its value is read from the text after the first '=' (the whole line
// when there is none): a flag as 0 or 1, a directory as one word. A line
// without a key and without '=' changes nothing.
// Returns what is wrong with the line, empty when nothing is: a line with
// '=' but no known key ("unknown key "<key>"; did you mean ...?"), or a flag
// after '=' that is not 0 or 1. Without '=' a flag is cleared.
std::string ApplyOutputOption(std::string_view line, OutputOptions& options);

// A date as read from [model_time], before it is checked to fit an int.
struct CalendarDate {
  long hour = 0;
  long day = 0;
  long month = 0;
  long year = 0;
};

// The date rules of [model_time]: a year of 999 or less gets 1900 added, the
// month is clamped to 1..12 and the day to 1..the length of that month in
// that year; the hour stays as read.
CalendarDate NormaliseModelDate(CalendarDate date);

// True when every code is smaller than the one after it.
bool StrictlyRising(const std::vector<int>& codes);

}  // namespace torva
