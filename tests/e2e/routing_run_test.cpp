// Both programs with the example basin's discharge routing over its three
// subbasins while the soil model, which would give it its runoff, is off:
// the routing is built and ends the run with 43.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

TEST(RoutingRun, WithoutTheSoilModelThereIsNothingToRoute) {
  TempDir dir;
  // valley.ctl routes the runoff of the Richards soil model of torvavzo and
  // its surface routing: both off here, with the groundwater model below the
  // soil model (torvavcz's soil model is off there), and with them irrigation,
  // which needs the soil model's grids, and the lake on the soil model's ponding.
  const std::string control = WithoutIrrigation(WithoutGroundwater(
      WithoutSurfaceRouting(With(WithoutLake(ValleyControl(1)), "[unsatzon_model]\n2   method",
                                 "[unsatzon_model]\n0   method"))));
  PrepareValleyRun(dir.path(), control, "run.ctl");
  for (const std::string& command : {Vzo("run.ctl"), MpiVzo(3, "run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    const RunResult r = RunCommand("OMP_NUM_THREADS=2 " + command, dir.path());
    EXPECT_EQ(r.status, 43) << r.output;
    EXPECT_TRUE(Has(r.output,
                    "No valid discharges for discharge routing!\nYou have to run the model "
                    "including at least precipitation interpolation and soil model\nif "
                    "discharges are wished."))
        << r.output;
    // Built up to the link: the network was read.
    EXPECT_TRUE(Has(r.output, "reading routing description 3")) << r.output;
  }
}

}  // namespace
}  // namespace torva::test
