// The redistribution grids of the snow model on the example basin: the
// largest deposition from the slope the set-up derives and the order of the
// cells from the highest down, both worked out here from the set-up's grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "snow/snowmod.h"
#include "snow/snowmod_fixture.h"

namespace torva {
namespace {

std::string ValleySnowControl(const std::string& output_dir) {
  const std::string valley = test::SourceDir() + "/examples/valley/";
  test::SnowSection snow;
  snow.method = 8;
  snow.max_deposition_slope = "40";
  snow.max_deposition_factor = "2.5";
  snow.after = "";
  return test::GeneralSections(output_dir, valley) +
         "[zone_grid]\nzones.asc\n"
         "[elevation_model]\nelevation.asc\n"
         "[standard_grids]\n9\n"
         "landuse.asc landuse 0\n"
         "soil_types.asc soil_types 0\n"
         "zones.asc zonegrid_soilmodel 0\n"
         "landuse.asc landuse1 0\n"
         "landuse.asc albedo 0\n"
         "landuse.asc slidefraction1 0\n"
         "landuse.asc slidefraction2 0\n"
         "landuse.asc slidefraction3 0\n"
         "landuse.asc slidefraction4 0\n"
         "[variable_grids]\n0\n" +
         test::ReadFile(valley + "landuse_table.txt") + test::ReadFile(valley + "soil_table.txt") +
         "[irrigation]\n0\n"
         "[radiation_correction]\n1\n"
         "[region_transition_distance]\n500\n" +
         snow.Text();
}

TEST(SnowModelValleyTest, RedistributionGridsFromTheBasin) {
  test::TempDir dir;
  test::ModelFixture fx;
  const std::string file = dir.file("valley.ini");
  test::WriteFile(file, ValleySnowControl(dir.path().string() + "/"));
  test::TestSetUp setup(fx, file, ProgramVariant::kRichards);
  setup.RunAll();
  StatisticsList statistics;
  schneemodellklasse snow(setup.GetSettings(), statistics);

  const GridGeometry& g = setup.geometry();
  const Matrix2& zones = *setup.ZoneGrid();
  const Matrix2& elevation = *setup.ElevationGrid();
  const Matrix2* slope = setup.Grid("slope_angle");
  ASSERT_NE(slope, nullptr);
  const Matrix2& dep = *snow.grid(SnowGrid::kMaxDeposition);
  const Matrix2& rows = *snow.grid(SnowGrid::kElevOrderRow);
  const Matrix2& cols = *snow.grid(SnowGrid::kElevOrderCol);

  struct Cell {
    int row;
    int col;
    double z;
  };
  std::vector<Cell> cells;
  int flat = 0;
  int steep = 0;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      if (zones[r][c] == g.nodata) {
        EXPECT_EQ(dep[r][c], g.nodata);
        EXPECT_EQ(rows[r][c], g.nodata);
        continue;
      }
      const double s = (*slope)[r][c];
      const double expected = s >= 40.0 ? 0.0 : std::max(0.0, 2.5 * (40.0 - s) / 40.0);
      EXPECT_NEAR(dep[r][c], expected, 1e-12) << r << "," << c;
      (s >= 40.0 ? steep : flat) += 1;
      cells.push_back({r, c, elevation[r][c]});
    }
  // The basin has cells on both sides of the limit.
  EXPECT_GT(flat, 0);
  EXPECT_GT(steep, 0);

  // Descending elevation; equal elevations keep the later cell first.
  std::vector<Cell> order = cells;
  std::stable_sort(order.begin(), order.end(),
                   [](const Cell& a, const Cell& b) { return a.z > b.z; });
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    // Reverse each run of equal elevations, as reading an ascending stable
    // sort from its end does.
    std::size_t j = i;
    while (j + 1 < order.size() && order[j + 1].z == order[i].z) ++j;
    std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j) + 1);
    i = j;
  }
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Cell& at = cells[k];
    EXPECT_EQ(rows[at.row][at.col], order[k].row) << k;
    EXPECT_EQ(cols[at.row][at.col], order[k].col) << k;
  }
  snow.DeleteModule();
}

}  // namespace
}  // namespace torva
