// Files of the example basin "alpine" for the end-to-end runs.
#pragma once

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace torva::test {

// The station file `path` with every value after the date shifted by `add`
// and scaled by `times` (the five header lines as they are).
inline std::string ChangedStationFile(const std::string& path, double add, double times) {
  std::string result;
  int line_number = 0;
  for (const std::string& line : Lines(ReadFile(path))) {
    if (++line_number <= 5) {
      result += line + "\n";
      continue;
    }
    std::istringstream in(line);
    std::string out;
    for (int k = 0; k < 4; ++k) {
      std::string word;
      in >> word;
      out += word + "\t";
    }
    for (double v; in >> v;) out += std::to_string((v + add) * times) + "\t";
    result += out + "\n";
  }
  return result;
}

}  // namespace torva::test
