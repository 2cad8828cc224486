// torvavzo on the example basin with static glaciers (method 1): the glacier
// grid "ice_firn" is the land-use grid, so cells of land use 1 melt ice,
// cells of land use 2 firn and cells of land use 3 nothing beneath their
// snow. The run ends normally on 1, 2 and 3 processes and writes the same
// glacier tables; the ice and firn melt of a subbasin never exceed what the
// warmest hour of the run allows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

const char* const kIceFirn =
    "\n[ice_firn]\n1   method\n6.0   DDFice\n4.0   DDFfirn\n3.0   DDFsnow\n2.0\n0.01\n0.01\n"
    "0.005\n0.005\n5   kice_els\n10   kfirn_els\n3   ksnow_els\n0\n0\n0\n"
    "firnmelt.asc\n0\nqfirn.stat 2001\nicemelt.asc\n0\nqice.stat 2001\n"
    "qglac.stat 2001\n";

std::string GlacierControl() {
  // The surface routing of valley.ctl does not run with glaciers, nor its
  // lake, whose cells the glaciers would cover; its groundwater model is left
  // out too.
  std::string control = WithoutGroundwater(WithoutSurfaceRouting(WithoutLake(ValleyControl(1))));
  control =
      With(control, "[standard_grids]\n12\n", "[standard_grids]\n13\nlanduse.asc ice_firn 0\n");
  return control + kIceFirn;
}

TEST(GlacierRunTest, StaticGlaciersRunTheSameOnEveryProcessCount) {
  std::vector<std::string> tables;
  for (int np : {1, 2, 3}) {
    SCOPED_TRACE(np);
    TempDir dir;
    PrepareValleyRun(dir.path(), GlacierControl(), "run.ctl");
    const RunResult r =
        RunCommand(np == 1 ? Vzo("run.ctl") : MpiVzo(np, "run.ctl"), dir.path().string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::string all;
    for (const char* t : {"qice.stat", "qfirn.stat", "qglac.stat", "qglac_qsgl_.stat"})
      all += ReadFile((dir.path() / "output" / t).string());
    tables.push_back(all);
    // Header of three lines and one row per hour of the day (the run
    // begins at hour 0).
    const std::vector<std::string> ice =
        Lines(ReadFile((dir.path() / "output/qice.stat").string()));
    ASSERT_GE(ice.size(), 3u + 24u);
    // 20 degC would melt 6 * 20 / 24 = 5 mm of ice in an hour: a subbasin
    // mean lies between 0 and that.
    for (std::size_t k = 3; k < ice.size(); ++k) {
      std::istringstream row(ice[k]);
      double v = 0.0;
      for (int i = 0; i < 4; ++i) row >> v;
      while (row >> v) {
        EXPECT_GE(v, 0.0) << ice[k];
        EXPECT_LE(v, 5.0) << ice[k];
      }
    }
  }
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(tables[0], tables[2]);
}

}  // namespace
}  // namespace torva::test
