// torvavzo on the example basin with the Richards soil model of
// valley_soil_m2.ctl (3 May 2020 from 8 to 15 h, into the shower of the
// afternoon) in 2, 4 and 12 sub-steps per hour, without flow travel times
// and with the storages of direct runoff and interflow bypassed, so that
// the QD and QI tables hold the direct runoff and interflow of each step as
// the cells delivered it. The run sums written for "directflow" and
// "interflow" hold every sub-step: each subbasin's mean over its cells is
// the sum of its column of QD and QI. With 2 sub-steps the run on three
// processes writes the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr double kNoData = -9999.0;

std::string Control(int sub_steps) {
  std::string c = ReadFile(ExampleFile("valley_soil_m2.ctl"));
  c = With(c, "\n23   end hour\n3   day", "\n15   end hour\n3   day");
  // No flow travel times: every cell delivers within its step.
  c = With(c, "[standard_grids]\n13\n", "[standard_grids]\n12\n");
  c = With(c, "flow_times_seconds.asc flow_times 0\n", "");
  // Storage constants of 0 pass the inflow of a step on unchanged.
  c = With(c, "2 2 3   kelsqd", "0 0 0   kelsqd");
  c = With(c, "20 20 30   kelsqi", "0 0 0   kelsqi");
  return c + "\n[soil_surface_groundwater_substeps]\n" + std::to_string(sub_steps) +
         "   sub-steps of the soil model per step\n";
}

// Sum over the rows of each column (subbasins 1, 2, 3 first).
std::vector<double> ColumnSums(const fs::path& table) {
  std::vector<double> sums;
  for (const auto& [date, row] : DatedRows(ReadFile(table.string()))) {
    sums.resize(std::max(sums.size(), row.size()), 0.0);
    for (std::size_t j = 0; j < row.size(); ++j) sums[j] += row[j];
  }
  return sums;
}

class SoilSubSteps : public ::testing::TestWithParam<int> {};

TEST_P(SoilSubSteps, RunSumsOfTheRunoffGridsAreTheQdAndQiTables) {
  const int k = GetParam();
  const SoilRun run = RunSoil(Control(k), 1);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::vector<double> zones = AsciiValues(ExampleFile("zones.asc"));
  const struct {
    const char* grid;
    const char* table;
  } pairs[] = {{"directflow.sum", "soil_qd.stat"}, {"interflow.sum", "soil_qi.stat"}};
  for (const auto& p : pairs) {
    const std::vector<double> grid = BinaryCells((run.Output() / p.grid).string());
    ASSERT_EQ(grid.size(), zones.size()) << p.grid;
    const std::vector<double> table = ColumnSums(run.Output() / p.table);
    ASSERT_GE(table.size(), 3u) << p.table;
    double total = 0.0;
    for (int z = 1; z <= 3; ++z) {
      double sum = 0.0;
      int cells = 0;
      for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i] != z) continue;
        ASSERT_NE(grid[i], kNoData) << p.grid << " cell " << i;
        sum += grid[i];
        ++cells;
      }
      ASSERT_GT(cells, 0);
      const double expected = table[static_cast<std::size_t>(z - 1)];
      // Eight rows of six decimals.
      EXPECT_NEAR(sum / cells, expected, 1e-5 + 1e-9 * expected)
          << p.grid << " subbasin " << z << ", " << k << " sub-steps";
      total += expected;
    }
    // Runoff well above what the tolerance hides (the ponds take most of
    // the shower: direct runoff is small).
    EXPECT_GT(total, 2e-4) << p.table;
  }

  if (k != 2) return;
  const SoilRun three = RunSoil(Control(k), 3);
  ASSERT_EQ(three.result.status, 0) << three.result.output;
  for (const char* name : {"directflow.sum", "interflow.sum", "soil_qd.stat", "soil_qi.stat"})
    EXPECT_EQ(ReadFile((three.Output() / name).string()), ReadFile((run.Output() / name).string()))
        << name;
}

INSTANTIATE_TEST_SUITE_P(Counts, SoilSubSteps, ::testing::Values(2, 4, 12));

}  // namespace
}  // namespace torva::test
