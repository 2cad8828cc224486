// examples/valley/valley_vcz.ctl is valley.ctl with the grids and the sections
// of the TOPMODEL-type soil model and of the infiltration model in front of it
// (which only torvavcz reads) and without torvavzo's Richards soil model,
// surface routing, groundwater model and lake (and their river, aquifer and
// lake grids, and the sub-steps of the first three):
// every other section is the same, so that both programs run the same basin,
// but for the start volume of the reservoir.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace torva::test {
namespace {

// The sections of a control file by their first word, each with its lines;
// "" holds the lines before the first section.
std::vector<std::pair<std::string, std::string>> Sections(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> sections{{"", ""}};
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line[0] == '[')
      sections.emplace_back(line.substr(0, line.find_first_of(" \t")), "");
    sections.back().second += line + "\n";
  }
  return sections;
}

TEST(ValleyVczControl, DiffersFromValleyCtlOnlyInTheSoilModelsGrids) {
  if (!std::filesystem::exists(ExampleFile("valley_vcz.ctl"))) GTEST_SKIP();
  auto vzo = Sections(ReadFile(ExampleFile("valley.ctl")));
  std::erase_if(vzo,
                [](const auto& s) { return s.first == "[soil_surface_groundwater_substeps]"; });
  // torvavzo's irrigation table, which torvavcz does not read.
  std::erase_if(vzo, [](const auto& s) { return s.first == "[irrigation_table]"; });
  const auto vcz = Sections(ReadFile(ExampleFile("valley_vcz.ctl")));
  ASSERT_EQ(vzo.size(), vcz.size());
  for (std::size_t k = 1; k < vzo.size(); ++k) {
    const std::string& name = vzo[k].first;
    SCOPED_TRACE(name);
    ASSERT_EQ(vcz[k].first, name);
    if (name == "[standard_grids]") {
      // Every grid of valley.ctl is one of torvavcz's too (its soil model's
      // flow times among them), but for the river grids of torvavzo's surface
      // routing, the aquifer grids of its groundwater model, its irrigation grid
      // and the grids of its lake.
      const std::vector<std::string> a = Lines(vzo[k].second), b = Lines(vcz[k].second);
      const auto lake_grid = [](const std::string& line) {
        return Has(line, " lake_codes ") || Has(line, " max_ponding_storage ");
      };
      for (std::size_t i = 2; i < a.size(); ++i)
        if (!a[i].empty() && a[i].rfind("river_", 0) != 0 && a[i].rfind("aquifer_", 0) != 0 &&
            a[i].rfind("gw_", 0) != 0 && a[i].rfind("irrigation_", 0) != 0 && !lake_grid(a[i])) {
          EXPECT_NE(std::find(b.begin(), b.end(), a[i]), b.end()) << a[i];
        }
    } else if (name == "[variable_grids]") {
      // The grids of valley.ctl stay, after the count; torvavcz writes the
      // soil storage, which its soil model changes.
      const std::vector<std::string> a = Lines(vzo[k].second), b = Lines(vcz[k].second);
      for (std::size_t i = 2; i < a.size(); ++i) {
        const bool soil_storage_write_code = a[i - 1].rfind("soil_storage ", 0) == 0;
        if (!a[i].empty() && !soil_storage_write_code) {
          EXPECT_EQ(b.at(i), a[i]);
        }
      }
    } else if (name == "[unsatzon_model]" || name == "[SurfaceRoutingModel]" ||
               name == "[groundwater_flow]" || name == "[irrigation]" || name == "[lake_model]") {
      // torvavzo's soil model, surface routing, groundwater model, irrigation
      // and lake, which torvavcz does not have: off there.
      EXPECT_EQ(Lines(vcz[k].second).at(1).rfind("0", 0), 0u) << vcz[k].second;
    } else if (name == "[routing_model]") {
      // Each starts near the volume it runs at: torvavcz's reservoir with
      // more than torvavzo's lake, which the abstraction keeps low at first.
      EXPECT_EQ(vcz[k].second, With(vzo[k].second, "V0 = 1000 ", "V0 = 20000 "));
    } else if (name != "[soil_model]" && name != "[infiltration_model]") {
      EXPECT_EQ(vcz[k].second, vzo[k].second);
    }
  }
}

}  // namespace
}  // namespace torva::test
