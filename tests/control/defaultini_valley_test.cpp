// The whole staged set-up on the example basin "valley", for both programs:
// geometry, zones, tables and the derived grids against values worked out
// from the example's description and its table files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "control/defaultini_run.h"
#include "core/fatal.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

// The program's name in the names of the parameterised tests.
void PrintTo(ProgramVariant variant, std::ostream* out) {
  *out << (variant == ProgramVariant::kTopmodel ? "torvavcz" : "torvavzo");
}

namespace {

using test::FatalCode;
using test::ModelFixture;
using test::TempDir;
using test::TestSetUp;

std::string ValleyControl(const std::string& output_dir) {
  const std::string valley = test::SourceDir() + "/examples/valley/";
  return test::GeneralSections(output_dir, valley) +
         "[zone_grid]\nzones.asc\n"
         "[elevation_model]\nelevation.asc\n"
         "[standard_grids]\n2\n"
         "landuse.asc landuse 0\n"
         "soil_types.asc soil_types 0\n"
         "[variable_grids]\n0\n" +
         test::ReadFile(valley + "landuse_table.txt") + test::ReadFile(valley + "soil_table.txt") +
         "[irrigation]\n0\n"
         "[radiation_correction]\n1\n"
         "[region_transition_distance]\n500\n";
}

struct ValleyRun {
  explicit ValleyRun(ProgramVariant variant) {
    const std::string file = dir.file("valley.ini");
    test::WriteFile(file, ValleyControl(dir.path().string() + "/"));
    setup = std::make_unique<TestSetUp>(fx, file, variant);
  }
  TempDir dir;
  ModelFixture fx;
  std::unique_ptr<TestSetUp> setup;
};

class ValleySetUp : public ::testing::TestWithParam<ProgramVariant> {};

TEST_P(ValleySetUp, RunsThroughAllStepsAndHandsOverTheBasin) {
  const ProgramVariant variant = GetParam();
  ValleyRun run(variant);
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;
  const ModelSettings m = s.GetSettings();

  // Geometry of the README: 40 x 50 cells of 100 m from (423000, 5148000).
  EXPECT_EQ(m.geometry.ncols, 40);
  EXPECT_EQ(m.geometry.nrows, 50);
  EXPECT_EQ(m.geometry.xllcorner, 423000.0);
  EXPECT_EQ(m.geometry.yllcorner, 5148000.0);
  EXPECT_EQ(m.geometry.cellsize, 100.0);
  EXPECT_EQ(m.geometry.nodata, -9999.0);
  EXPECT_EQ(m.geometry.first_row, 1);
  EXPECT_EQ(m.geometry.last_row, 50);
  EXPECT_EQ(m.cells_per_process, std::vector<long>{1071});

  // Zones 1, 2, 3 with 367, 315 and 389 cells of 1 ha; record 0 holds the
  // basin area in km2.
  ASSERT_TRUE(m.zones);
  const ZoneData& z = *m.zones;
  ASSERT_EQ(z.count, 3);
  EXPECT_EQ(z.max_code, 3);
  EXPECT_EQ(z.code_map, (std::vector<int>{0, 1, 2, 3}));
  const double cells[] = {367, 315, 389};
  for (int k = 1; k <= 3; ++k) {
    const ZoneRecord& r = z.zones[static_cast<std::size_t>(k)];
    EXPECT_EQ(r.code, k);
    EXPECT_EQ(r.cells, cells[k - 1]);
    EXPECT_EQ(r.area, cells[k - 1]);
    EXPECT_EQ(r.weight_sum, cells[k - 1]);
    EXPECT_NEAR(r.share, cells[k - 1] / 1071.0, 1e-12);
  }
  EXPECT_NEAR(z.zones[0].share, 10.71, 1e-9);
  ASSERT_EQ(z.columns.size(), 51u);
  int counted = 0;
  for (int r = 1; r <= 50; ++r)
    for (int c = z.columns[r].first; c <= z.columns[r].last; ++c)
      counted += (*s.ZoneGrid())[r][c] != -9999.0;
  EXPECT_EQ(counted, 1071);
  // The outlet cell (row 50, column 21) lies in the last row's range.
  EXPECT_LE(z.columns[50].first, 21);
  EXPECT_GE(z.columns[50].last, 21);

  // Tables: three land-use and three soil entries behind entry 0; no
  // irrigation and no multilayer land use.
  ASSERT_TRUE(m.landuse_table);
  ASSERT_EQ(m.landuse_table->size(), 4u);
  EXPECT_EQ((*m.landuse_table)[2].GetName(), "coniferous_forest");
  ASSERT_TRUE(m.soil_table);
  ASSERT_EQ(m.soil_table->size(), 4u);
  EXPECT_EQ((*m.soil_table)[3].FCap, 10.0);
  EXPECT_EQ((*m.soil_table)[1].layerCount, 10);
  EXPECT_FALSE(m.irrigation_table);
  EXPECT_FALSE(m.multilayer_table);

  EXPECT_EQ(s.radiation_correction(), 1);
  EXPECT_EQ(s.GetGridMaximum(), 1705.5);
  // The land-use grid is its own single layer, and the parameter grids are
  // made for it.
  EXPECT_EQ(s.landuse_layer_count(), 1);
  EXPECT_EQ(s.parameter_grid_calls, 1);
  EXPECT_EQ(s.parameter_grid_layers, 1);
  EXPECT_NE(s.Grid("landuse1"), nullptr);
  EXPECT_EQ(s.ice_firn(), nullptr);

  // Derived grids: regular cell sizes, cell corners, one region of weight 1.
  const Matrix2* csx = s.Grid("CellSizeX");
  const Matrix2* rca = s.Grid("RelCellArea");
  const Matrix2* cx = s.Grid("CoordX");
  const Matrix2* cy = s.Grid("CoordY");
  const Matrix2* w1 = s.Grid("regression_weights1");
  ASSERT_TRUE(csx && rca && cx && cy && w1);
  EXPECT_EQ(s.cell_weights(), rca);
  EXPECT_EQ((*csx)[50][21], 100.0);
  EXPECT_EQ((*rca)[50][21], 1.0);
  EXPECT_EQ((*rca)[1][1], -9999.0);
  EXPECT_EQ((*cx)[50][21], 425000.0);
  EXPECT_EQ((*cy)[50][21], 5148000.0);
  EXPECT_EQ((*cy)[29][21], 5148000.0 + 21 * 100.0);
  EXPECT_EQ((*w1)[29][21], 1.0);
  EXPECT_EQ(s.regions().count, 1);
  EXPECT_EQ(s.Grid("regression_weights2"), nullptr);
  EXPECT_NE(s.Grid("slope_angle"), nullptr);
  EXPECT_NE(s.Grid("slope_aspect"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(run.dir.file("zones.intern.cx")));

  // The TOPMODEL-type soil grids of torvavcz from the soil entries' FCap,
  // ksat_topmodel and mSB: soils 1, 2, 3 have 22, 18, 10 %; 5e-6, 1.5e-5,
  // 4e-5 m/s; 38, 36, 30 %.
  const Matrix2* fk = s.Grid("available_soil_moisture");
  if (variant == ProgramVariant::kTopmodel) {
    const Matrix2* k = s.Grid("hydraulic_conductivity");
    const Matrix2* na = s.Grid("fillable_porosity");
    ASSERT_TRUE(fk && k && na);
    const double fcap[] = {22, 18, 10};
    const double ksat[] = {5e-6, 1.5e-5, 4e-5};
    const double msb[] = {38, 36, 30};
    int seen[3] = {0, 0, 0};
    const Matrix2& soil = *s.Grid("soil_types");
    for (int r = 1; r <= 50; ++r)
      for (int c = 1; c <= 40; ++c) {
        if ((*s.ZoneGrid())[r][c] == -9999.0) {
          EXPECT_EQ((*fk)[r][c], -9999.0);
          continue;
        }
        const int i = static_cast<int>(soil[r][c]) - 1;
        ASSERT_TRUE(i >= 0 && i < 3) << r << " " << c;
        ++seen[i];
        EXPECT_NEAR((*fk)[r][c], fcap[i] * test::kTestRootDepth * 10.0, 1e-9);
        EXPECT_EQ((*k)[r][c], ksat[i]);
        EXPECT_NEAR((*na)[r][c], msb[i] * 0.01, 1e-12);
      }
    // Soil cells of the README.
    EXPECT_EQ(seen[0], 127);
    EXPECT_EQ(seen[1], 746);
    EXPECT_EQ(seen[2], 198);
  } else {
    EXPECT_EQ(fk, nullptr);
  }

  // Entries 1 and 2 and the S grids after them belong to the set-up; the
  // teardown releases them.
  const int last = m.grid_count + 2;
  EXPECT_EQ(run.fx.grids.FirstFreeIndex(), last + 1);
  s.DeleteModule();
  EXPECT_EQ(run.fx.grids.FirstFreeIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ValleySetUp,
                         ::testing::Values(ProgramVariant::kTopmodel, ProgramVariant::kRichards));

}  // namespace
}  // namespace torva
