#include "control/general_settings.h"

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>

#include "core/calendar.h"

namespace torva {

namespace {

// A key sets either a flag or a directory.
struct OptionKey {
  std::string_view name;
  bool OutputOptions::*flag;
  std::string OutputOptions::*directory;
};

// In the order in which a line is tested: the first key found counts.
const std::array<OptionKey, 5> kOptionKeys{{
    {"WriteAsciiGrids", &OutputOptions::write_ascii_grids, nullptr},
    {"WriteDoubleGrids", &OutputOptions::write_double_grids, nullptr},
    {"WriteNetcdfGrids", &OutputOptions::write_netcdf_grids, nullptr},
    {"InitialStateDirectory", nullptr, &OutputOptions::input_directory},
    {"DefaultOutputDirectory", nullptr, &OutputOptions::output_directory},
}};

}  // namespace

void ApplyOutputOption(std::string_view line, OutputOptions& options) {
  const auto found = std::find_if(kOptionKeys.begin(), kOptionKeys.end(), [&](const OptionKey& k) {
    return line.find(k.name) != std::string_view::npos;
  });
  if (found == kOptionKeys.end()) return;

  const std::size_t equals = line.find('=');
  std::istringstream value(
      std::string(equals == std::string_view::npos ? line : line.substr(equals + 1)));
  if (found->flag != nullptr) {
    // A stream reads a flag as 0 or 1; a text that is no number leaves false.
    bool flag = false;
    value >> flag;
    options.*(found->flag) = flag;
  } else {
    std::string word;
    value >> word;
    options.*(found->directory) = word;
  }
}

CalendarDate NormaliseModelDate(CalendarDate date) {
  if (date.year <= 999) date.year += 1900;
  date.month = std::clamp(date.month, 1L, 12L);
  date.day =
      std::clamp(date.day, 1L,
                 static_cast<long>(calendar::DaysInMonth(static_cast<int>(date.month), date.year)));
  return date;
}

bool StrictlyRising(const std::vector<int>& codes) {
  return std::adjacent_find(codes.begin(), codes.end(), std::greater_equal<int>()) == codes.end();
}

}  // namespace torva
