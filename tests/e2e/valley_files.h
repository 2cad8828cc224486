// The example basin's files for the end-to-end runs: its control file with an
// earlier end of the period, and a run directory that holds a copy of the
// basin's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace torva::test {

// examples/valley/valley.ctl ending at hour 23 of `end_day` (May 2020).
inline std::string ValleyControl(int end_day = 15) {
  return With(ReadFile(ExampleFile("valley.ctl")), "23   end hour\n15   day",
              "23   end hour\n" + std::to_string(end_day) + "   day");
}

// Copies the basin's files into `dir`, makes the output directory output/ and
// writes `control` as `control_name`.
inline void PrepareValleyRun(const std::filesystem::path& dir, const std::string& control,
                             const std::string& control_name) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/valley"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "output");
  WriteFile((dir / control_name).string(), control);
}

}  // namespace torva::test
