// Files of the example basin "alpine" for the end-to-end runs.
#pragma once

#include <filesystem>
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

// A file of the example basin "alpine".
inline std::string AlpineFile(const std::string& name) {
  return SourceDir() + "/examples/alpine/" + name;
}

// Copies the example into `dir` with an empty output folder, its
// temperatures shifted by `warmer` and its precipitation scaled by `wetter`;
// returns the example's control text writing double-precision grids.
inline std::string PrepareAlpineRun(const TempDir& dir, double warmer, double wetter) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/alpine"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir.path() / e.path().filename(),
                    fs::copy_options::overwrite_existing);
  fs::create_directories(dir.path() / "output");
  WriteFile(dir.file("temperature.txt"),
            ChangedStationFile(AlpineFile("temperature.txt"), warmer, 1.0));
  WriteFile(dir.file("precipitation.txt"),
            ChangedStationFile(AlpineFile("precipitation.txt"), 0.0, wetter));
  return With(ReadFile(AlpineFile("alpine.ctl")), "WriteAsciiGrids = 1",
              "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
}

}  // namespace torva::test
