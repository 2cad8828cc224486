// The set-up in the MPI build: the maximum over the processes, and a small
// run that one process takes through every step, while its three columns
// leave several processes no room for their strip tables, so that all of
// them stop at the load balance together.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/defaultini_run.h"
#include "control/partition.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "support/shared_dir.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::FatalCode;
using test::SharedDir;
using test::TestSetUp;

TEST(SetUpMpi, MaximumOverTheProcesses) {
  const int last = par::Size() - 1;
  EXPECT_EQ(par::ReduceMax(1.5 * par::Rank()), 1.5 * last);
  // The largest value may sit on any process.
  EXPECT_EQ(par::ReduceMax(par::Rank() == last / 2 ? 7.0 : -9999.0), 7.0);
}

TEST(SetUpMpi, SmallDomain) {
  SharedDir dir;
  const std::string d = dir.path() + "/";
  const std::string control = d + "run.ini";
  if (par::Rank() == 0) {
    test::WriteFile(d + "zones.asc", AsciiGrid(test::kSmallZones));
    test::WriteFile(d + "elevation.asc", AsciiGrid(test::kSmallValues));
    test::WriteFile(control, test::GeneralSections(d, d) +
                                 "[zone_grid]\nzones.asc\n[elevation_model]\nelevation.asc\n"
                                 "[standard_grids]\n0\n" +
                                 test::SmallRun::Defaults(""));
  }
  par::Barrier();
  test::ModelFixture fx;
  TestSetUp setup(fx, control, ProgramVariant::kRichards);
  const int code = FatalCode([&] { setup.RunAll(); });
  if (par::Size() == 1) {
    ASSERT_EQ(code, -1) << fx.screen.str();
    EXPECT_EQ(setup.GetGridMaximum(), 13.0);
    EXPECT_EQ(setup.GetSettings().cells_per_process, std::vector<long>{10});
    // The owner grid: process 0 in the domain.
    EXPECT_EQ((*setup.Grid("MPIRegions"))[2][2], 0.0);
    EXPECT_EQ((*setup.Grid("MPIRegions"))[1][3], -9999.0);
    EXPECT_TRUE(std::filesystem::exists(d + "MPIRegions_0"));
  } else {
    EXPECT_EQ(code, kCodePartition) << fx.screen.str();
  }
  par::Barrier();
}

}  // namespace
}  // namespace torva
