// The potential evapotranspiration on the example basin: the set-up of the
// valley with its zones, elevations and land use, meteorological and
// vegetation grids laid over it here, and one noon step; chosen cells are
// worked out from the formulas.
#include "etpetr_valley.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "evapo/etpetr.h"

namespace torva {
namespace {

using G = verdunstungsmodellklasse::StepGrid;

TEST(EvapoValleyTest, ANoonStepAtChosenCells) {
  test::TempDir dir;
  test::ModelFixture fx;
  const std::string file = dir.file("valley.ini");
  test::WriteFile(file, test::ValleyControl(dir.path().string() + "/"));
  test::TestSetUp setup(fx, file, ProgramVariant::kRichards);
  setup.RunAll();
  const GridGeometry& g = setup.geometry();
  std::vector<std::unique_ptr<Matrix2>> own;
  test::LayValleyGrids(fx, g, own);
  StatisticsList statistics;
  verdunstungsmodellklasse model(setup.GetSettings(), statistics);
  ASSERT_EQ(model.IsActive(), 1);
  model.PotentialEvapotranspiration(ModelDate{12, 15, 5, 2020});
  const solar::Daylight light = model.daylight();
  ASSERT_EQ(light.night_flag, 0);

  const Matrix2& zones = *setup.ZoneGrid();
  const Matrix2& elevation = *setup.ElevationGrid();
  // The first, a middle and the last cell of the basin.
  std::vector<std::pair<int, int>> cells;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (zones[r][c] != g.nodata) cells.emplace_back(r, c);
  ASSERT_GE(cells.size(), 3u);
  int checked = 0;
  for (const auto& [r, c] : {cells.front(), cells[cells.size() / 2], cells.back()}) {
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
    ASSERT_NE((*setup.Grid("landuse1"))[r][c], g.nodata);
    test::ExpectCellByHand(model, light, elevation[r][c], r, c);
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  // Cells outside the basin hold no-data.
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (zones[r][c] == g.nodata) {
        EXPECT_EQ((*model.etp(0))[r][c], g.nodata);
      }
  model.DeleteModule();
}

}  // namespace
}  // namespace torva
