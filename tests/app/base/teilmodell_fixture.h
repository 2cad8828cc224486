// Fixture for tests of the sub-model base: a control file in a temporary
// directory and a sub-model that exposes what the tests look at.
#pragma once

#include <string>
#include <string_view>

#include "app/base/teilmodell.h"
#include "model_fixture.h"
#include "support/test_support.h"

namespace torva::test {

class TestSubModel : public teilmodellklasse {
 public:
  TestSubModel(const ModelSettings& settings, std::string_view section,
               SectionUse use = SectionUse::kRequired)
      : teilmodellklasse(settings, section, 1, use) {}
  using teilmodellklasse::section;
  using teilmodellklasse::TracerInputGridIndex;
  using teilmodellklasse::WaterInputGridIndex;
  using teilmodellklasse::zone_grid;
};

struct SubModelFixture : ModelFixture {
  explicit SubModelFixture(int nrows = 4, int ncols = 3) : ModelFixture(nrows, ncols) {
    settings.control_file = dir.file("control.txt");
  }
  void WriteControl(const std::string& text) const { WriteFile(settings.control_file, text); }
  // A control file with one section of the given method and interval.
  void WriteSection(std::string_view name, int method, double interval) const {
    WriteControl("[" + std::string(name) + "]\n" + std::to_string(method) + " method\n" +
                 std::to_string(interval) + " interval\n");
  }

  TempDir dir;
};

}  // namespace torva::test
