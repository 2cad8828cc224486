// Dump mode of the column solver: the checks and repairs on hand-made
// columns, the file names, and through the solver over the cells the files
// (read back by a struct reader), the file limit, the stop and the repair
// messages.
#include "unsatzon/column_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::kSnowSection;
using test::MethodTwo;
using test::SoilModelFixture;

constexpr ModelDate kDate{14, 3, 7, 2021};

// A column of L layers (and S snow layers) at saturation 0.4, water
// content 0.2 and temperature 1 degC, with a snapshot of itself.
struct Column {
  Column(int layers, int snow_layers, bool heat) : v(layers, snow_layers, heat) {
    for (int i = 1 - snow_layers; i <= layers; ++i) {
      v.theta_sat[i] = 0.4;
      v.theta[i] = 0.2;
      if (heat) v.temperature[i] = v.temperature_new[i] = 1.0;
    }
    Snap();
  }
  void Snap() {
    SolverStepView view;
    TakeSnapshot(view, v, v.heat ? &heat : nullptr, nullptr, old);
  }
  DumpChecks Check(double baseflow = 0.0) const {
    return CheckColumn(v, old, baseflow, 0, v.heat ? &heat : nullptr);
  }
  ColumnVectors v;
  DumpHeat heat{60.0, 2, 1, 1.0, 1.0, 1.0};
  DumpSnapshot old;
};

TEST(DumpChecks, BaseflowFiresOnlyBeyondTen) {
  Column col(3, 0, false);
  const std::map<double, bool> cases = {
      {10.0, false}, {-10.0, false}, {10.000001, true}, {-10.5, true}, {0.0, false}};
  for (const auto& [baseflow, fires] : cases) {
    const DumpChecks k = col.Check(baseflow);
    EXPECT_EQ(k.dgw, fires) << baseflow;
    EXPECT_EQ(k.fired(), fires) << baseflow;
  }
}

TEST(DumpChecks, WaterContentOutsideZeroToSaturation) {
  struct Case {
    int layer;
    double theta;
    std::optional<int> fired;
  };
  // A soil layer below 0 fires; the empty mark of a snow layer does not;
  // saturation + 0.001 is still inside.
  const Case cases[] = {{2, -0.5, 2},   {-1, -9999.0, {}}, {0, -0.01, 0},
                        {3, 0.401, {}}, {3, 0.4011, 3},    {1, 0.0, {}}};
  for (const Case& k : cases) {
    Column col(3, 2, false);
    col.v.theta[k.layer] = k.theta;
    EXPECT_EQ(col.Check().theta, k.fired) << k.layer << " " << k.theta;
  }
}

TEST(DumpChecks, AnEmptySnowLayerBelowOneWithWater) {
  Column col(2, 3, false);
  // Snow indices -2, -1, 0: an empty layer at the top is fine.
  col.v.theta[-2] = -9999.0;
  EXPECT_FALSE(col.Check().thetasnow);
  EXPECT_FALSE(col.Check().fired());
  col.v.theta[-2] = 0.1;
  col.v.theta[-1] = -9999.0;
  EXPECT_EQ(col.Check().thetasnow, -1);
  // One snow layer has nothing below it to check.
  Column one(2, 1, false);
  one.v.theta[0] = -9999.0;
  EXPECT_FALSE(one.Check().fired());
}

TEST(DumpChecks, TemperatureAgainstItsNeighboursOldAndNew) {
  struct Case {
    int layer;
    double t;
    std::optional<int> fired;
  };
  // Air and surface at 1 degC, every layer old and new at 1 degC: a layer
  // may not leave the band by more than 0.001; the bottom layer compares
  // with its own old value and the layer above only.
  const Case cases[] = {{2, 1.001, {}}, {2, 1.0011, 2},   {1, 0.998, 1},
                        {3, 0.5, 3},    {3, -9999.0, {}}, {2, 71.0, 2}};
  for (const Case& k : cases) {
    Column col(3, 0, true);
    col.v.temperature_new[k.layer] = col.v.temperature[k.layer] = k.t;
    EXPECT_EQ(col.Check().heat, k.fired) << k.layer << " " << k.t;
  }
  // Layers 2 and 3 warmed alike stay inside: each is within the new value
  // of its neighbour, and the bottom layer has no neighbour below.
  Column col(3, 0, true);
  col.v.temperature_new[2] = col.v.temperature[2] = 3.0;
  col.v.temperature_new[3] = col.v.temperature[3] = 2.0;
  EXPECT_EQ(col.Check().heat, 2);
  col.v.temperature_new[2] = col.v.temperature[2] = 2.0;
  EXPECT_FALSE(col.Check().heat);
}

TEST(DumpRepair, ClampsWhatFired) {
  Column col(3, 0, true);
  col.v.theta[1] = -0.5;
  col.v.theta[3] = 0.6;
  col.v.temperature_new[1] = col.v.temperature[1] = -80.0;
  col.v.temperature_new[3] = col.v.temperature[3] = 4.0;
  double baseflow = -12.0;
  const DumpChecks k = col.Check(baseflow);
  ASSERT_TRUE(k.dgw && k.theta && k.heat);
  RepairColumn(k, col.old, &col.heat, col.v, baseflow);
  EXPECT_EQ(baseflow, -10.0);
  EXPECT_EQ(col.v.theta[1], 0.0);
  EXPECT_EQ(col.v.theta[2], 0.2);
  EXPECT_EQ(col.v.theta[3], 0.4);
  EXPECT_EQ(col.v.temperature[1], -70.0);
  // Layer 3 comes back to the largest of its old value (1) and the old (1)
  // and new (1) values of layer 2.
  EXPECT_EQ(col.v.temperature[3], 1.0);
  EXPECT_EQ(col.v.temperature_new[3], 1.0);
  baseflow = 11.0;
  RepairColumn(DumpChecks{{}, {}, {}, true}, col.old, nullptr, col.v, baseflow);
  EXPECT_EQ(baseflow, 10.0);
}

TEST(DumpFileName, TagsInTheirOrderThenCellStepAndDate) {
  DumpChecks k;
  k.dgw = true;
  k.theta = 4;
  k.heat = -1;
  k.thetasnow = 0;
  EXPECT_EQ(DumpFileName(2, k, 13, 7, 3, ModelDate{5, 9, 1, 2003}, ".dmp"),
            "MPI_2_heat(-1)_theta(4)_dgw_thetasnow(0)_dump_row_13_col_7_substep_3_2003010905.dmp");
  EXPECT_EQ(DumpFileName(0, DumpChecks{{}, {}, {}, true}, 1, 2, 1, kDate, ".dmp_asc"),
            "MPI_0_dgw_dump_row_1_col_2_substep_1_2021070314.dmp_asc");
}

TEST(DumpText, CurrentAndOldSnowAndHeatValues) {
  Column col(2, 2, true);
  DumpSnow snow;
  snow.solid = {0, 5, 6};
  snow.liquid = {0, 1, 2};
  snow.density = {0, 0.3, 0.4};
  snow.thickness = {0, 0.02, 0.03};
  SolverStepView view;
  TakeSnapshot(view, col.v, &col.heat, &snow, col.old);
  col.v.theta[2] = 0.25;
  snow.solid[2] = 7;
  const std::string text = DumpText(col.old, col.v, &snow, 2.5);
  const std::vector<std::string> lines = test::Lines(text);
  ASSERT_EQ(lines.size(), 1u + 8u + 12u + 2u) << text;
  EXPECT_EQ(lines[0],
            "this file contains some values in human readabel format for layered snow model and "
            "heat transfer model");
  EXPECT_EQ(lines[1], "     swes 5\t7\t");
  EXPECT_EQ(lines[2], "dump.swes 5\t6\t");
  EXPECT_EQ(lines[7], "     densSnow 0.3\t0.4\t");
  // Column indices -1..2.
  EXPECT_EQ(lines[9], "     theta_sl 0.2\t0.2\t0.2\t0.25\t");
  EXPECT_EQ(lines[10], "dump.theta_sl 0.2\t0.2\t0.2\t0.2\t");
  EXPECT_EQ(lines[13], "     temper_sl 1\t1\t1\t1\t");
  EXPECT_EQ(lines[21], "    Tsurf 2.5\t");
  EXPECT_EQ(lines[22], "dump.Tsurf 1\t");
}

// The solver over a soil model of 12 cells whose bottom layers hold more
// water than their pores.
struct DumpFixture : SoilModelFixture {
  explicit DumpFixture(const DumpOptions& options, const std::string& more = "") {
    Write(MethodTwo(), more);
    in_dir.emplace(dir.path());
    model = Build();
    model->SetWaterInputGrid(&AddGrid(90, "water_input", 1.0));
    model->SetDumpMode(options);
    Matrix3& theta = *grids[grids.Search("theta")].stack;
    const GridGeometry& g = model->geometry();
    for (int r = g.first_row; r <= g.last_row; ++r)
      for (int c = 1; c <= 3; ++c) theta[r][c][10] = 0.9;
  }
  // Back in the first working directory before the model goes.
  ~DumpFixture() { in_dir.reset(); }
  int Cells() const {
    const GridGeometry& g = model->geometry();
    return 3 * (g.last_row - g.first_row + 1);
  }
  std::vector<std::string> Files(const std::string& extension) const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() == extension) files.push_back(e.path().filename().string());
    return files;
  }
  std::optional<test::InDirectory> in_dir;
  std::unique_ptr<unsatzonmodellklasse> model;
};

// The fields of dump file `name` in `dir`, read by the struct reader with
// `args` (L S V HEAT SNOW).
::testing::AssertionResult ReadDump(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& args,
                                    std::map<std::string, std::vector<double>>& field) {
  const test::RunResult read =
      test::Run("/usr/bin/python3 " + test::SourceDir() + "/tests/unsatzon/dump_reader.py '" +
                    name + "' " + args,
                dir.string());
  if (read.status != 0) return ::testing::AssertionFailure() << read.output;
  std::istringstream lines(read.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    for (double x; words >> x;) field[key].push_back(x);
  }
  return ::testing::AssertionSuccess();
}

TEST(DumpMode, ThreeFilesOfColumnsOverSaturationReadBackField) {
  DumpFixture fx({true, false, false, 3});
  EXPECT_EQ(FatalCode([&] { fx.model->SolveColumns(kDate, fx.model->geometry().first_row); }), -1)
      << fx.screen.str();
  // Every cell fires; three of them write.
  EXPECT_EQ(fx.model->dump_count(), fx.Cells());
  const std::vector<std::string> files = fx.Files(".dmp");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(fx.Files(".dmp_asc").empty());
  const std::string prefix = "MPI_" + std::to_string(par::Rank()) + "_theta(10)_dump_row_";
  const std::string& name = files[0];
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_NE(name.find("_substep_1_2021070314.dmp"), std::string::npos) << name;
  EXPECT_EQ(fx.screen.str().find("repairAfterDump"), std::string::npos);

  std::map<std::string, std::vector<double>> field;
  ASSERT_TRUE(ReadDump(fx.dir.path(), name, "10 0 1 0 0", field));
  // The copy is of the start of the step: the forced content, the soil's
  // pores and layers of 0.1 m.
  ASSERT_EQ(field["theta"].size(), 11u);
  EXPECT_EQ(field["theta"][10], 0.9);
  EXPECT_EQ(field["theta_sat"][10], 0.4);
  EXPECT_EQ(field["layer_thickness"][3], 0.1);
  EXPECT_EQ(field["real_transpiration"], std::vector<double>({0.0, 0.0}));
  EXPECT_EQ(field["et_layer"], std::vector<double>{1});
  EXPECT_EQ(field["soil_type"], std::vector<double>{1});
  EXPECT_EQ(field["landuse"], std::vector<double>{0});
  EXPECT_EQ(field["date"], std::vector<double>({14, 3, 7, 2021}));
  EXPECT_EQ(field["solver_steps"], std::vector<double>{1});
  EXPECT_EQ(field["dt"], std::vector<double>{3600});
  EXPECT_EQ(field["top"], std::vector<double>{0});
}

TEST(DumpMode, ADumpFileThatCannotBeWrittenIsAWriteError) {
  DumpFixture fx({true, false, false, 0});
  const int row = fx.model->geometry().first_row;
  const std::string name = "MPI_" + std::to_string(par::Rank()) + "_theta(10)_dump_row_" +
                           std::to_string(row) + "_col_1_substep_1_2021070314.dmp";
  std::filesystem::create_directory(fx.dir.file(name));
  // A lost dump ends the run from inside the loop of the columns.
  EXPECT_EQ(FatalCode([&] { fx.model->SolveColumns(kDate, row); }), kCodeWriteError);
  if (par::Rank() == 0) {
    EXPECT_NE(fx.screen.str().find("the dump file " + name + " of cell (row " +
                                   std::to_string(row) + ", column 1) cannot be written"),
              std::string::npos)
        << fx.screen.str();
  }
}

TEST(DumpMode, CloseAfterDumpStopsTheRunFromInsideTheLoop) {
  DumpFixture fx({true, true, false, 0});
  EXPECT_EQ(FatalCode([&] { fx.model->SolveColumns(kDate, fx.model->geometry().first_row); }),
            kCodeCloseAfterDump);
  // Process 0 shows the entry (without its level).
  if (par::Rank() == 0) {
    EXPECT_NE(fx.screen.str().find("\n\n -------- command line option -closeAfterDump active! "
                                   "---------------------------------------------\n\n a "
                                   "dumpfile has been written and Torva aborts now.\n"),
              std::string::npos)
        << fx.screen.str();
  }
  EXPECT_GE(fx.Files(".dmp").size(), 1u);
}

TEST(DumpMode, RepairMessagesUpToTheLimitAndWaterBackInItsPores) {
  // Every process shows the entries of its own cells, without their level.
  const std::string plain =
      "\n ---- command line option -repairAfterDump active! --------\nsetting the "
      "misbehaving parameter back to what is expected of it :-)";
  for (const long limit : {3L, 0L}) {
    DumpFixture fx({true, false, true, limit});
    fx.model->SolveColumns(kDate, fx.model->geometry().first_row);
    const std::string screen = fx.screen.str();
    const std::size_t entries = test::CountOf(screen, plain);
    const std::size_t last =
        test::CountOf(screen, plain + "\n continuing from now on without that message...");
    if (limit == 3) {
      EXPECT_EQ(entries, 3u) << screen;
      EXPECT_EQ(last, 1u) << screen;
      EXPECT_EQ(fx.Files(".dmp").size(), 3u);
    } else {
      EXPECT_EQ(entries, 0u) << screen;
      EXPECT_EQ(fx.Files(".dmp").size(), static_cast<std::size_t>(fx.Cells()));
    }
    const GridGeometry& g = fx.model->geometry();
    for (int r = g.first_row; r <= g.last_row; ++r)
      for (int c = 1; c <= 3; ++c) EXPECT_LE(fx.model->own_grids().theta[r][c][10], 0.401);
  }
}

TEST(DumpMode, WithHeatTransferTheTextFileToo) {
  DumpFixture fx({true, false, false, 1}, test::HeatSection(1));
  fx.model->SolveColumns(kDate, fx.model->geometry().first_row);
  const auto text = fx.Files(".dmp_asc");
  ASSERT_EQ(text.size(), 1u);
  ASSERT_EQ(fx.Files(".dmp").size(), 1u);
  EXPECT_EQ(text[0], fx.Files(".dmp")[0] + "_asc");
  std::ifstream in(fx.dir.file(text[0]));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("this file contains some values", 0), 0u);
  std::getline(in, line);
  EXPECT_EQ(line.rfind("     theta_sl ", 0), 0u) << line;
  const test::RunResult read =
      test::Run("/usr/bin/python3 " + test::SourceDir() + "/tests/unsatzon/dump_reader.py '" +
                    fx.Files(".dmp")[0] + "' 10 0 1 1 0",
                fx.dir.path().string());
  EXPECT_EQ(read.status, 0) << read.output;
  EXPECT_NE(read.output.find("heat_steps "), std::string::npos) << read.output;
}

// With layered snow the dump file holds the cell's snow stacks as the
// solver step found them: the first step's copy equals the stacks' values.
TEST(DumpMode, WithLayeredSnowTheSnowStacksOfTheCell) {
  DumpFixture fx({true, false, false, 1}, test::HeatSection(1) + kSnowSection);
  // Ice and water in layers 2 and 3 (layer 3 on the soil), layer 1 empty.
  const std::vector<double> solid = {30, 0, 10, 20}, liquid = {3, 0, 1, 2},
                            density = {0.3, -9999, 0.3, 0.25},
                            thickness = {-9999, -9999, 0.04, 0.1};
  const auto stack = [&](const char* id) -> Matrix3& {
    const int index = fx.grids.Search(id);
    EXPECT_NE(index, 0) << id;
    return *fx.grids[index].stack;
  };
  const GridGeometry& g = fx.model->geometry();
  for (const auto& [id, values] : {std::pair{"SnowWaterEquivalentSolid", &solid},
                                   {"SnowWaterEquivalentLiquid", &liquid},
                                   {"SnowDensity", &density},
                                   {"SnowLayerThickness", &thickness}}) {
    Matrix3& levels = stack(id);
    for (int r = g.first_row; r <= g.last_row; ++r)
      for (int c = 1; c <= 3; ++c)
        for (int m = 0; m <= 3; ++m) levels[r][c][m] = (*values)[static_cast<std::size_t>(m)];
  }
  fx.model->SolveColumns(kDate, g.first_row);
  const auto dumps = fx.Files(".dmp");
  ASSERT_EQ(dumps.size(), 1u) << fx.screen.str();
  ASSERT_EQ(fx.Files(".dmp_asc").size(), 1u);
  std::map<std::string, std::vector<double>> field;
  ASSERT_TRUE(ReadDump(fx.dir.path(), dumps[0], "10 3 1 1 1", field));
  EXPECT_EQ(field["swe_solid"], solid);
  EXPECT_EQ(field["swe_liquid"], liquid);
  EXPECT_EQ(field["density"], density);
  EXPECT_EQ(field["thickness"], thickness);
  // upperIndexSnow: layer 2 is the top layer with ice; the fixture has no
  // snow model, so no storage grids.
  EXPECT_EQ(field["snow_cell"], std::vector<double>({2, 0, 0, 0}));
}

}  // namespace
}  // namespace torva
