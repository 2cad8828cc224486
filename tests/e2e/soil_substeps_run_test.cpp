// torvavzo on the example basin with the Richards soil model of
// valley_soil_m2.ctl (3 May 2020 from 8 to 15 h, into the shower of the
// afternoon) in 2, 4 and 12 sub-steps per hour, without flow travel times
// and with the storages of direct runoff and interflow bypassed, so that
// the QD and QI tables hold the direct runoff and interflow of each step as
// the cells delivered it. The run sums written for "directflow",
// "interflow", the groundwater recharge, the drainage, the infiltration
// excess and the macropore infiltration hold every sub-step: each
// subbasin's mean over its cells is the sum of its column of QD, QI, GWN,
// QDRAIN, INFEX and MACRO. With 2 sub-steps the run on three processes
// writes the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

std::string Control(int sub_steps) {
  std::string c = ReadFile(ExampleFile("valley_soil_m2.ctl"));
  c = With(c, "\n23   end hour\n3   day", "\n15   end hour\n3   day");
  // No flow travel times: every cell delivers within its step.
  c = With(c, "[standard_grids]\n13\n", "[standard_grids]\n12\n");
  c = With(c, "flow_times_seconds.asc flow_times 0\n", "");
  // Storage constants of 0 pass the inflow of a step on unchanged.
  c = With(c, "2 2 3   kelsqd", "0 0 0   kelsqd");
  c = With(c, "20 20 30   kelsqi", "0 0 0   kelsqi");
  // The other fluxes with a table: their run sums too.
  c = With(c, "groundwater_recharge\n43   write code", "groundwater_recharge\n13   write code");
  c = With(c, "infiltration_excess\n0   write code", "infiltration_excess\n13   write code");
  c = With(c, "macropores\n0   write code", "macropores\n13   write code");
  return c + "\n[soil_surface_groundwater_substeps]\n" + std::to_string(sub_steps) +
         "   sub-steps of the soil model per step\n";
}

class SoilSubSteps : public ::testing::TestWithParam<int> {};

TEST_P(SoilSubSteps, RunSumsOfTheFluxGridsAreTheirTables) {
  const int k = GetParam();
  const SoilRun run = RunSoil(Control(k), 1);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  SCOPED_TRACE(testing::Message() << k << " sub-steps");
  const std::vector<double> totals =
      ExpectRunSumsAreTableSums(run.Output(), {{"directflow.sum", "soil_qd.stat"},
                                               {"interflow.sum", "soil_qi.stat"},
                                               {"groundwater_recharge.sum", "soil_gwn.stat"},
                                               {"drainage.sum", "soil_qdrain.stat"},
                                               {"infiltration_excess.sum", "soil_infex.stat"},
                                               {"macropores.sum", "soil_macro.stat"}});
  // Runoff and recharge well above what the tolerance hides (the ponds
  // take most of the shower: direct runoff is small).
  ASSERT_EQ(totals.size(), 6u);
  EXPECT_GT(totals[0], 2e-4);
  EXPECT_GT(totals[1], 2e-4);
  EXPECT_GT(totals[2], 1e-2);

  if (k != 2) return;
  const SoilRun three = RunSoil(Control(k), 3);
  ASSERT_EQ(three.result.status, 0) << three.result.output;
  for (const char* name : {"directflow.sum", "interflow.sum", "groundwater_recharge.sum",
                           "drainage.sum", "soil_qd.stat", "soil_qi.stat", "soil_gwn.stat"})
    EXPECT_EQ(ReadFile((three.Output() / name).string()), ReadFile((run.Output() / name).string()))
        << name;
}

INSTANTIATE_TEST_SUITE_P(Counts, SoilSubSteps, ::testing::Values(2, 4, 12));

}  // namespace
}  // namespace torva::test
