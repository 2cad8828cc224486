// The potential evapotranspiration of the example basin set up on one, two
// and three processes of unequal speed: every process computes the cells it
// owns, and each of them equals the formulas worked out here, so the grids
// do not depend on how the basin is split.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "etpetr_valley.h"
#include "evapo/etpetr.h"
#include "grids/distribution.h"
#include "grids/distribution_sweep.h"
#include "support/shared_dir.h"

namespace torva {
namespace {

TEST(EvapoValleyMpiTest, EveryProcessComputesItsOwnCellsByTheFormulas) {
  test::SharedDir dir;
  const std::string d = dir.path() + "/";
  dir.Write("valley.ini", test::ValleyControl(d));
  test::ModelFixture fx;
  test::TestSetUp setup(fx, d + "valley.ini", ProgramVariant::kRichards);
  setup.process_time = 1.0 + par::Rank();
  ASSERT_EQ(test::FatalCode([&] { setup.RunAll(); }), -1) << fx.screen.str();
  const GridGeometry& g = setup.geometry();
  std::vector<std::unique_ptr<Matrix2>> own;
  test::LayValleyGrids(fx, g, own);

  StatisticsList statistics;
  verdunstungsmodellklasse model(setup.GetSettings(), statistics);
  ASSERT_EQ(model.IsActive(), 1);
  model.PotentialEvapotranspiration(ModelDate{12, 15, 5, 2020});
  const solar::Daylight light = model.daylight();

  const Matrix2& owners = *setup.Grid("MPIRegions");
  const Matrix2& elevation = *setup.ElevationGrid();
  long long checked = 0;
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      if (owners[r][c] != par::Rank()) continue;
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      test::ExpectCellByHand(model, light, elevation[r][c], r, c);
      ++checked;
    }
  // The 1071 cells of the basin, each on one process.
  EXPECT_EQ(par::ReduceSum(checked), 1071);
  model.DeleteModule();
}

}  // namespace
}  // namespace torva
