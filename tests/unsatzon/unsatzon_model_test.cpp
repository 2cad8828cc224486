// Construction of the soil model on 1, 2 and 3 processes: the settings it
// keeps, its storage file per process, the detail files of the control
// point's owner, the heat values of its soil table, the permafrost value and
// the layered snow.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "grids/distribution.h"
#include "grids/grid_writer.h"
#include "grids/stack_file.h"
#include "soil_model_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::HeatSection;
using test::kSnowSection;
using test::MethodTwo;
using test::SoilModelFixture;

TEST(UnsatzonModel, KeepsItsSettingsAndAStorageFilePerProcess) {
  SoilModelFixture fx;
  fx.Write(MethodTwo());
  const auto model = fx.Build();
  EXPECT_EQ(model->IsActive(), 2);
  EXPECT_EQ(model->GetStorageFileName(), "storage.ftz_" + std::to_string(par::Rank()));
  EXPECT_EQ(model->start_state().code(), 0);
  ASSERT_NE(model->GetKelsqd(), nullptr);
  EXPECT_EQ(*model->GetKelsqd(), (std::vector<double>{0, 60, 120}));
  EXPECT_EQ(*model->GetKelsqi(), (std::vector<double>{0, 180, 240}));
  EXPECT_EQ(model->soil_layers(), 10);
  EXPECT_EQ(model->vegetation_layers(), 1);
  EXPECT_EQ(model->option_tag(), "+srf2,+cl,+po,");
  EXPECT_EQ(model->tuning().max_error, 1e-05);
  EXPECT_FALSE(model->IsHeatTransferActive());
  EXPECT_FALSE(model->IsLayeredSnowActive());
  EXPECT_EQ(model->GetLayeredSnowTable(), nullptr);
  EXPECT_EQ(model->reduced_ksat(), 1e-09);
  // Without heat transfer the shared soil table is used as it is.
  EXPECT_EQ(model->soil_table(), &fx.soil);
  EXPECT_EQ(fx.soil[1].DryDensity[1], -1.0);
}

TEST(UnsatzonModel, SwitchedOffReadsNothingAfterTheHeader) {
  SoilModelFixture fx;
  fx.WriteControl("[unsatzon_model]\n0\n60\n" + HeatSection(1));
  const auto model = fx.Build();
  EXPECT_EQ(model->IsActive(), 0);
  EXPECT_EQ(model->GetStorageFileName(), "");
  EXPECT_FALSE(model->IsHeatTransferActive());
  EXPECT_EQ(model->GetKelsqd(), nullptr);
  EXPECT_EQ(FatalCode([&] { model->BeginStep(ModelDate{1, 1, 1, 2020}); }), -1);
}

TEST(UnsatzonModel, OnlyTheOwnerOfTheControlPointWritesTheDetailFiles) {
  SoilModelFixture fx;
  const int owner = par::Size() - 1;
  fx.AddGrid(5, "MPIRegions", owner);
  fx.Write(MethodTwo(), HeatSection(1));
  const auto model = fx.Build();
  const bool mine = par::Rank() == owner;
  for (const char* file : {"qbottom.txt", "theta.txt", "hhyd.txt", "other.txt", "etr.txt",
                           "interflow.txt", "temper.txt"})
    EXPECT_EQ(fx.Exists(file), mine) << file;
  EXPECT_EQ(model->detail_buffers().size(), mine ? 7u : 0u);
  if (mine) {
    EXPECT_EQ(test::ReadFile(fx.dir.file("theta.txt")),
              "YY\tMM\tDD\tHH\ttheta[2][3][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t\n");
    EXPECT_EQ(test::ReadFile(fx.dir.file("temper.txt")),
              "YY\tMM\tDD\tHH\ttemper[2][3][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t\n");
    EXPECT_EQ(model->detail_buffers()[0].capacity, 2097152 / (8 * 11 + 32));
  }
}

TEST(UnsatzonModel, NoControlPointNoDetailFiles) {
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  o.row = 0;
  o.col = 0;
  fx.Write(o);
  const auto model = fx.Build();
  EXPECT_TRUE(model->detail_buffers().empty());
  EXPECT_FALSE(fx.Exists("theta.txt"));
  EXPECT_FALSE(fx.Exists("other.txt"));
}

TEST(UnsatzonModel, ADetailFileThatCannotBeCreated) {
  // The fatal error stops only the owner of the control point; the program
  // entry then ends the others, which a test cannot do: on several
  // processes they would wait in the next exchange of the set-up.
  if (par::Size() > 1) GTEST_SKIP() << "needs one process";
  SoilModelFixture fx;
  test::UnsatzonBodyOptions o = MethodTwo();
  o.detail_directory = "missing/";
  fx.Write(o);
  // Without a partition process 0 owns every cell.
  const int code = FatalCode([&] { fx.Build(); });
  EXPECT_EQ(code, kCodeDetailFileOpen);
  // The console shows the entry without its level prefix.
  EXPECT_TRUE(Has(fx.screen.str(),
                  "error opening file for hydraulic head (single "
                  "point) \n-> check disk space or user rights"));
}

TEST(UnsatzonModel, HeatTransferFillsItsOwnSoilTable) {
  SoilModelFixture fx;
  fx.Write(MethodTwo(), HeatSection(1) + "[unsatzon_tuning]\nmax_iterations = 40\n");
  const auto model = fx.Build();
  EXPECT_TRUE(model->IsHeatTransferActive());
  EXPECT_EQ(model->tuning().max_iterations, 40.0);
  const std::vector<SoilEntry>* table = model->soil_table();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table, &fx.soil);
  for (int l = 1; l <= 10; ++l) EXPECT_EQ((*table)[1].DryDensity[std::size_t(l)], 1500.0) << l;
  // The shared table stays as read.
  EXPECT_EQ(fx.soil[1].DryDensity[1], -1.0);
}

TEST(UnsatzonModel, PermafrostValueOnlyWithHeatSwitchZeroAndItsGrids) {
  const std::string permafrost = "[permafrost]\n1\n60\n0.5\nthaw 0\n3e-08\n";
  struct Case {
    const char* what;
    int heat_switch;
    int grids;
    double ksat;
  };
  const Case cases[] = {
      {"switch 0, three grids", 0, 3, 3e-08},
      {"switch -1", -1, 3, 1e-09},
      {"a grid missing", 0, 2, 1e-09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoilModelFixture fx;
    const char* grids[] = {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"};
    for (int k = 0; k < c.grids; ++k) fx.AddGrid(10 + k, grids[k], 0.0);
    fx.Write(MethodTwo(), HeatSection(c.heat_switch) + permafrost);
    const auto model = fx.Build();
    EXPECT_EQ(model->reduced_ksat(), c.ksat);
  }
}

TEST(UnsatzonModel, LayeredSnow) {
  SoilModelFixture fx;
  fx.Write(MethodTwo(), HeatSection(1) + kSnowSection);
  const auto model = fx.Build();
  EXPECT_TRUE(model->IsLayeredSnowActive());
  EXPECT_EQ(model->GetTOffsetFreshSnow(), -2.5);
  const LayeredSnowTable* table = model->GetLayeredSnowTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->LayerCount(), 3);
  // The snow types get the heat values of [heat_transfer].
  EXPECT_EQ(table->types[1].DryDensity[3], 1500.0);

  SoilModelFixture without_heat;
  without_heat.Write(MethodTwo(), kSnowSection);
  EXPECT_EQ(FatalCode([&] { without_heat.Build(); }), kCodeLayeredSnowWithoutHeat);
}

// A fresh start: every snow stack in a grid-table entry of its own, the
// stacks of levels 0..S empty, "no snow" (S + 1) in every model cell.
TEST(UnsatzonModel, LayeredSnowStacksStartEmpty) {
  SoilModelFixture fx;
  fx.zones[1][1] = -9999.0;
  fx.Write(MethodTwo(), HeatSection(1) + kSnowSection);
  const auto model = fx.Build();
  std::vector<int> entries;
  for (const char* id :
       {"geodetic_height_Snow", "theta_Snow", "hydraulic_heads_Snow", "SnowWaterEquivalentSolid",
        "SnowWaterEquivalentLiquid", "SnowLayerThickness", "SnowDensity", "upperIndexSnow",
        "Temperature_Stack_Snow", "q_down_Snow"}) {
    const int index = fx.grids.Search(id);
    ASSERT_NE(index, 0) << id;
    for (int other : entries) EXPECT_NE(index, other) << id;
    entries.push_back(index);
  }
  // The snow-water stack is the last one registered.
  EXPECT_GT(entries.back(), entries[8]);
  const UnsatzonSnowGrids& s = model->own_grids().snow;
  EXPECT_EQ(s.layers, 3);
  EXPECT_EQ(model->GetLayeredSnowTable()->types[0].layerCount, 3);
  EXPECT_EQ(model->snow_temperatures_to_initialise(), 1);
  const Matrix2& upper = fx.Grid("upperIndexSnow");
  for (int r = fx.settings.geometry.first_row; r <= fx.settings.geometry.last_row; ++r)
    for (int c = 1; c <= 3; ++c) {
      const bool model_cell = !(r == 1 && c == 1);
      EXPECT_EQ(upper[r][c], model_cell ? 4.0 : -9999.0) << r << " " << c;
      for (int m = 0; m <= 3; ++m) {
        EXPECT_EQ(s.solid[r][c][m], model_cell ? 0.0 : -9999.0);
        EXPECT_EQ(s.thickness[r][c][m], -9999.0);
        EXPECT_EQ(s.density[r][c][m], -9999.0);
        EXPECT_EQ(s.temperature[r][c][m], -9999.0);
        EXPECT_EQ(s.q_down[r][c][m], 0.0);
      }
      // Level 3 on the soil surface, 0.1 m per layer above it.
      if (model_cell) {
        EXPECT_EQ(s.geodetic[r][c][3], 1000.0);
        EXPECT_NEAR(s.geodetic[r][c][0], 1000.3, 1e-9);
      }
    }
}

// A stored start: the soil's state as a fresh model holds it, and a snow
// stack of S - 1 levels, which ends the run with code 13.
TEST(UnsatzonModel, AStoredSnowStackOfTooFewLevelsIsFatal13) {
  SoilModelFixture fresh;
  fresh.Write(MethodTwo(), HeatSection(1));
  const auto state = fresh.Build();
  const UnsatzonOwnGrids& o = state->own_grids();

  SoilModelFixture fx;
  test::UnsatzonBodyOptions stored = MethodTwo();
  stored.readgrid = 1;
  fx.Write(stored, HeatSection(1) + kSnowSection);
  test::WriteSoilState(fx, o, true);
  const GridGeometry& g = fx.settings.geometry;
  const OutputFormat format{.dbl = true};
  Matrix3 snow = memory_handling(fx.diag).matrix_3d(1, 4, 1, 3, 2, 4);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int m = 0; m <= 2; ++m) snow[r][c][m] = 0.01;
  WriteStack(fx.diag, g, fx.dir.file("thsnow"), snow, 2, format);
  EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeStackLevels);
  if (par::Rank() == 0) {
    EXPECT_TRUE(
        Has(fx.screen.str(),
            "wrong number of snow levels in stack thsnow (there are 2 level, it must be 3"));
  }
}

TEST(UnsatzonModel, ColumnKernelsTakeItsTablesAndSettings) {
  SoilModelFixture fx;
  fx.Write(MethodTwo(), HeatSection(1) + kSnowSection);
  const auto model = fx.Build();
  model->groundwater_flag = 1;
  const ColumnSoil c = model->ColumnSoilOf(1);
  EXPECT_EQ(c.soil, &model->soil_table()->at(1));
  EXPECT_EQ(c.snow, &model->GetLayeredSnowTable()->types[1]);
  EXPECT_EQ(c.snow_layers, 3);
  EXPECT_EQ(c.se_effectiveness, 0.0);
  EXPECT_EQ(c.se_effectiveness_soil, 1.0);
  const ColumnSettings s = model->ColumnNumericsSettings();
  EXPECT_EQ(s.ksat_clay, 1e-09);
  EXPECT_EQ(s.reinfiltration, 2);
  EXPECT_TRUE(s.groundwater);
  EXPECT_EQ(s.reduced_ksat, 1e-09);
  EXPECT_EQ(s.drainage_density_snow, 1.0);
  EXPECT_EQ(s.sub_steps, 1);
  EXPECT_EQ(s.cell_size, fx.settings.geometry.cellsize);

  // Without layered snow the column has no snow table.
  SoilModelFixture plain;
  plain.Write(MethodTwo());
  EXPECT_EQ(plain.Build()->ColumnSoilOf(1).snow, nullptr);
}

}  // namespace
}  // namespace torva
