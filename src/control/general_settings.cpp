#include "control/general_settings.h"

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>

#include "app/base/section_reader.h"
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

std::string ApplyOutputOption(std::string_view line, OutputOptions& options) {
  const auto found = std::find_if(kOptionKeys.begin(), kOptionKeys.end(), [&](const OptionKey& k) {
    return line.find(k.name) != std::string_view::npos;
  });
  const std::size_t equals = line.find('=');
  if (found == kOptionKeys.end()) {
    if (equals == std::string_view::npos) return {};
    // A misspelt key would leave its setting at the default without a word:
    // a misspelt output directory sends every output into the working
    // directory, where the inputs are.
    std::array<std::string_view, kOptionKeys.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kOptionKeys[i].name;
    std::string_view key = line.substr(0, equals);
    key = key.substr(0, key.find_last_not_of(" \t") + 1);
    key.remove_prefix(std::min(key.size(), key.find_last_of(" \t") + 1));
    return "unknown key \"" + std::string(key) + "\"" + KeyHint(key, names);
  }

  std::istringstream value(
      std::string(equals == std::string_view::npos ? line : line.substr(equals + 1)));
  if (found->flag != nullptr) {
    bool flag = false;
    if (equals == std::string_view::npos) {
      // Without '=' the whole line is the stream: no number, so false.
      value >> flag;
    } else {
      std::string word;
      value >> word;
      if (!word.empty() && word.back() == ';') word.pop_back();
      if (word != "0" && word != "1")
        return std::string(found->name) + " = 0 or 1 expected, read \"" + word + "\"";
      flag = word == "1";
    }
    options.*(found->flag) = flag;
  } else {
    std::string word;
    value >> word;
    options.*(found->directory) = word;
  }
  return {};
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
