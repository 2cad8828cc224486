// The column solver over the cells of the soil model: threads, glacier
// cells, the control point's records, the iteration log of process 0 and the
// step counts of the dynamic scheme.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "column_fixture.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "unsatzon/column_solver.h"

namespace torva {
namespace {

using test::FatalCode;
using test::MethodTwo;
using test::SoilModelFixture;
using test::UnsatzonBodyOptions;

constexpr ModelDate kDate{14, 3, 7, 2021};

using test::InDirectory;

// A soil model with rain that differs from cell to cell and evaporation.
struct SolverFixture : SoilModelFixture {
  explicit SolverFixture(const std::string& tuning = "", bool layer_fluxes_written = true)
      : SolverFixture(tuning, [&] {
          UnsatzonBodyOptions o = MethodTwo();
          o.layer_fluxes_written = layer_fluxes_written;
          return o;
        }()) {}
  SolverFixture(const std::string& tuning, const UnsatzonBodyOptions& o) {
    Grid("pot_transpiration1").Fill(0.2);
    Grid("potential_evaporation").Fill(0.1);
    Grid("root_depth1").Fill(0.3);
    Grid("vegetation_coverage_degree1").Fill(0.6);
    Write(o, tuning);
  }
  std::unique_ptr<unsatzonmodellklasse> BuildWithRain() {
    auto model = Build();
    Matrix2& rain = AddGrid(90, "water_input", 0.0);
    for (int r = 1; r <= 4; ++r)
      // Below the soil's Ksat of 7.2 mm/h: one solver step per sub-step.
      for (int c = 1; c <= 3; ++c) rain[r][c] = r + 0.75 * c;
    model->SetWaterInputGrid(&rain);
    return model;
  }
  int LogLines() const {
    std::ifstream log(dir.file("modell_0.log"));
    int lines = 0;
    for (std::string line; std::getline(log, line);)
      lines += line.find("ziter=") != std::string::npos;
    return lines;
  }
};

std::vector<double> Everything(SolverFixture& fx, const unsatzonmodellklasse& model) {
  std::vector<double> values;
  const auto& o = model.own_grids();
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      for (int l = 1; l <= 10; ++l) {
        values.push_back(o.theta[r][c][l]);
        values.push_back(o.q_down[r][c][l]);
        values.push_back(o.hydraulic_heads[r][c][l]);
      }
      for (const char* grid : {"directflow", "interflow", "infiltration_excess",
                               "total_infiltration", "groundwater_recharge", "SB_1_grid",
                               "SB_2_grid", "ROOTgrid", "real_transpiration0", "real_evaporation"})
        values.push_back(fx.Grid(grid)[r][c]);
      values.push_back(o.groundwater_distance[r][c]);
      values.push_back(fx.Grid("q_downext")[r][c]);
      values.push_back(o.baseflow[r][c]);
      values.push_back(o.ponding_storage[r][c]);
    }
  return values;
}

TEST(SolveColumns, OneAndFourThreadsGiveIdenticalGridsAndStacks) {
  std::vector<double> results[2];
  for (int k = 0; k < 2; ++k) {
    SolverFixture fx;
    InDirectory cwd(fx.dir.path().string());
    auto model = fx.BuildWithRain();
    const int threads = omp_get_max_threads();
    omp_set_num_threads(k == 0 ? 1 : 4);
    for (int step = 0; step < 3; ++step) model->SolveColumns(kDate, 1);
    omp_set_num_threads(threads);
    results[k] = Everything(fx, *model);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  ASSERT_GT(results[0].size(), 0u);
  for (std::size_t i = 0; i < results[0].size(); ++i)
    ASSERT_EQ(results[0][i], results[1][i]) << "value " << i;
}

TEST(SolveColumns, AWholeGlacierCellGetsZeroOutputsAndIsNotStepped) {
  SolverFixture fx;
  InDirectory cwd(fx.dir.path().string());
  Matrix2& ice = fx.AddGrid(91, "ice_firn", 0.0);
  ice[1][1] = 1.0;
  ice[1][2] = 0.999;
  auto model = fx.BuildWithRain();
  const double before = model->own_grids().theta[1][1][1];
  for (const char* grid : {"directflow", "interflow", "total_infiltration", "real_transpiration0",
                           "real_evaporation", "baseflow"})
    fx.Grid(grid).Fill(7.0);
  Matrix3& q_down = *fx.grids[fx.grids.Search("q_down")].stack;
  for (int c = 1; c <= 3; ++c) q_down[1][c][0] = -1e-7 * c;
  model->SolveColumns(kDate, 1);
  for (const char* grid : {"directflow", "interflow", "total_infiltration", "real_transpiration0",
                           "real_evaporation", "baseflow"}) {
    EXPECT_EQ(fx.Grid(grid)[1][1], 0.0) << grid;
  }
  EXPECT_EQ(model->own_grids().theta[1][1][1], before);
  // Every visited cell passes level 0 of its q_down stack on.
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(fx.Grid("q_downext")[1][c], -1e-7 * c);
    EXPECT_EQ(model->own_grids().q_down[1][c][0], -1e-7 * c);
  }
  // A share below 1 is stepped: its rain of 2.5 mm infiltrated.
  EXPECT_GT(fx.Grid("total_infiltration")[1][2], 0.9 * 2.5);
  EXPECT_GT(model->own_grids().theta[1][2][1], before);
}

TEST(SolveColumns, TheControlPointGetsOneRecordPerVisit) {
  SolverFixture fx;
  InDirectory cwd(fx.dir.path().string());
  auto model = fx.BuildWithRain();
  model->SolveColumns(kDate, 1);
  const double first = fx.Grid("real_transpiration0")[2][3];
  model->SolveColumns(kDate, 1);
  if (par::Rank() != 0) {
    EXPECT_TRUE(model->detail_buffers().empty());
    return;
  }
  const auto& other = model->detail_buffers()[kDetailOtherdata];
  ASSERT_EQ(other.used, 2);
  EXPECT_EQ(other.dates[4], 2021);
  EXPECT_EQ(other.dates[7], 14);
  const std::size_t second = static_cast<std::size_t>(other.values);
  EXPECT_EQ(other.data[second], fx.Grid("directflow")[2][3]);
  EXPECT_EQ(other.data[second + 2], fx.Grid("baseflow")[2][3]);
  EXPECT_EQ(model->detail_buffers()[kDetailEtr].used, 2);
  EXPECT_EQ(model->detail_buffers()[kDetailInterflow].used, 2);
  // The real evapotranspiration of the second sub-step: evaporation at
  // index 0, transpiration per layer.
  const auto& etr = model->detail_buffers()[kDetailEtr];
  const std::size_t at = static_cast<std::size_t>(etr.values);
  double layers = 0.0;
  for (int j = 1; j <= 10; ++j) layers += etr.data[at + static_cast<std::size_t>(j)];
  EXPECT_NEAR(etr.data[at] + layers, fx.Grid("real_transpiration0")[2][3] - first, 1e-9);
}

// The layer fluxes get a stack only for a reader of every layer (a write
// code, a special output of its levels, the dump mode); the first choice
// holds.
TEST(SolveColumns, TheLayerFluxesHaveAStackOnlyForAReaderOfEveryLayer) {
  struct Case {
    bool written, sampled, dump, whole;
  };
  for (const Case& k : {Case{false, false, false, false}, Case{true, false, false, true},
                        Case{false, true, false, true}, Case{false, false, true, true}}) {
    SCOPED_TRACE(std::to_string(k.written) + std::to_string(k.sampled) + std::to_string(k.dump));
    SolverFixture fx("", k.written);
    InDirectory cwd(fx.dir.path().string());
    auto model = fx.Build();
    if (k.dump) model->SetDumpMode({.dump_mode = true});
    EXPECT_EQ(model->own_grids().q_down.empty(), !k.written);
    model->KeepLayerFluxes(k.sampled);
    model->KeepLayerFluxes(!k.sampled);
    const Matrix3& stack = model->own_grids().q_down;
    EXPECT_EQ(!stack.empty(), k.whole);
    EXPECT_EQ(fx.grids[fx.grids.Search("q_down")].stack, &stack);
  }
}

// Two hours of rain on the model of `fx`: both stacks of the state and the
// flux grids of every own cell, and the control point's layer fluxes.
struct RainyHours {
  std::unique_ptr<unsatzonmodellklasse> model;
  std::vector<double> results;
  std::vector<double> records;
};

RainyHours RunTwoRainyHours(SolverFixture& fx) {
  InDirectory cwd(fx.dir.path().string());
  RainyHours run{fx.BuildWithRain(), {}, {}};
  for (int hour = 1; hour <= 2; ++hour) {
    const ModelDate date{hour, 3, 7, 2021};
    run.model->BeginStep(date);
    run.model->step(date);
  }
  const auto& o = run.model->own_grids();
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      if (!o.theta.HasRow(r)) continue;
      for (int l = 0; l <= 10; ++l) {
        run.results.push_back(o.theta[r][c][l]);
        run.results.push_back(o.hydraulic_heads[r][c][l]);
      }
      for (const char* grid : {"q_down", "q_downext", "directflow", "groundwater_recharge",
                               "Percolation", "real_evaporation"})
        run.results.push_back(fx.Grid(grid)[r][c]);
    }
  if (!run.model->detail_buffers().empty())
    run.records = run.model->detail_buffers()[kDetailQbottom].data;
  return run;
}

// Without the stack the columns start their fluxes at 0 as they do with it,
// the companion grids keep level 0, and the control point keeps its own
// column: every grid, stack and record is the same.
TEST(SolveColumns, WithoutTheStackOfLayerFluxesTheControlPointKeepsItsOwn) {
  std::vector<double> results[2];
  std::vector<double> records[2];
  for (int k = 0; k < 2; ++k) {
    SolverFixture fx("", k == 0);
    const RainyHours run = RunTwoRainyHours(fx);
    EXPECT_EQ(run.model->own_grids().q_down.empty(), k == 1);
    results[k] = run.results;
    records[k] = run.records;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(records[0], records[1]);
  // The owner of the control point has records of fluxes that flowed.
  if (!records[0].empty()) {
    EXPECT_TRUE(
        std::any_of(records[0].begin(), records[0].end(), [](double q) { return q != 0.0; }));
  }
}

// The soil of MethodTwo without re-infiltration, the layer heights written
// or not.
UnsatzonBodyOptions HeightsOptions(bool written, int readgrid = 0) {
  UnsatzonBodyOptions o = MethodTwo();
  o.reinfiltration = 0;
  o.layer_heights_written = written;
  o.readgrid = readgrid;
  return o;
}

// Every level of every cell of the own rows as LayerHeights gives it.
std::vector<double> AllHeights(const unsatzonmodellklasse& model) {
  std::vector<double> heights;
  double h[11];
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      if (!model.own_grids().theta.HasRow(r)) continue;
      model.LayerHeights(r, c, h);
      heights.insert(heights.end(), h, h + 11);
    }
  return heights;
}

// The layer heights get a stack only for a reader of every level besides
// the columns (a write code, the exchange along the links, a special output
// of its levels at the end of the set-up); without it a cell's heights are
// those the stack would hold, after a computed start and after a stored one.
TEST(SolveColumns, TheLayerHeightsHaveAStackOnlyForAReaderOfEveryLevel) {
  SolverFixture reference("", HeightsOptions(true));
  std::unique_ptr<unsatzonmodellklasse> stored;
  {
    InDirectory cwd(reference.dir.path().string());
    stored = reference.Build();
  }
  ASSERT_FALSE(stored->own_grids().geodetic_heads.empty());
  const std::vector<double> expected = AllHeights(*stored);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected[0], 1000.0);
  EXPECT_NEAR(expected[10], 999.0, 1e-9);
  struct Case {
    bool written;
    int reinfiltration;
    int readgrid;
    bool sampled;
    bool whole;
  };
  for (const Case& k : {Case{false, 0, 0, false, false}, Case{false, 1, 0, false, false},
                        Case{false, 0, 1, false, false}, Case{false, 0, 0, true, true},
                        Case{true, 0, 0, false, true}, Case{false, 2, 0, false, true}}) {
    SCOPED_TRACE(std::to_string(k.written) + std::to_string(k.reinfiltration) +
                 std::to_string(k.readgrid) + std::to_string(k.sampled));
    UnsatzonBodyOptions o = HeightsOptions(k.written, k.readgrid);
    o.reinfiltration = k.reinfiltration;
    SolverFixture fx("", o);
    if (k.readgrid != 0) test::WriteSoilState(fx, stored->own_grids(), false);
    InDirectory cwd(fx.dir.path().string());
    auto model = fx.Build();
    model->KeepLayerHeights(k.sampled);
    const Matrix3& stack = model->own_grids().geodetic_heads;
    EXPECT_EQ(!stack.empty(), k.whole);
    EXPECT_EQ(fx.grids[fx.grids.Search("geodetic_heads")].stack, &stack);
    EXPECT_EQ(AllHeights(*model), expected);
  }
}

// Without the stack of the layer heights the columns compute alike: every
// grid, stack and record is the same.
TEST(SolveColumns, WithoutTheStackOfLayerHeightsTheColumnsComputeAlike) {
  std::vector<double> results[2];
  std::vector<double> records[2];
  for (int k = 0; k < 2; ++k) {
    SolverFixture fx("", HeightsOptions(k == 0));
    const RainyHours run = RunTwoRainyHours(fx);
    EXPECT_EQ(run.model->own_grids().geodetic_heads.empty(), k == 1);
    results[k] = run.results;
    records[k] = run.records;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(records[0], records[1]);
}

TEST(SolveColumns, ProcessZeroLogsEverySolverStepPastOneHundredPasses) {
  for (const int limit : {101, 100}) {
    SolverFixture fx(
        "[unsatzon_tuning]\nmax_error = 1e-300\nmax_iterations = " + std::to_string(limit) + "\n");
    InDirectory cwd(fx.dir.path().string());
    auto model = fx.BuildWithRain();
    EXPECT_EQ(model->tuning().max_iterations, limit);
    model->SolveColumns(kDate, 1);
    // Twelve cells, one solver step each (method 2).
    const int expected = limit == 101 && par::Rank() == 0 ? 12 : 0;
    EXPECT_EQ(fx.LogLines(), expected) << limit;
    if (expected > 0) {
      // The rows run in any order; the first cell's line is there.
      std::ifstream log(fx.dir.file("modell_0.log"));
      bool found = false;
      for (std::string line; std::getline(log, line);)
        found |= line.rfind(" 3. 7., 14 h r=  1, c=  1 : ziter=101, max_err = ", 0) == 0 &&
                 line.back() == ' ';
      EXPECT_TRUE(found);
    }
  }
}

TEST(SolveColumns, AModelLogThatCannotBeOpenedEndsTheRunFromInsideTheLoop) {
  if (par::Size() > 1) GTEST_SKIP() << "a failure of process 0 alone";
  SolverFixture fx("[unsatzon_tuning]\nmax_error = 1e-300\nmax_iterations = 101\n");
  InDirectory cwd(fx.dir.path().string());
  auto model = fx.BuildWithRain();
  std::filesystem::remove(fx.dir.file("modell_0.log"));
  std::filesystem::create_directory(fx.dir.file("modell_0.log"));
  EXPECT_EQ(FatalCode([&] { model->SolveColumns(kDate, 1); }), kCodeLogFileOpen);
  EXPECT_NE(fx.screen.str().find("error opening log-file modell_0.log"), std::string::npos)
      << fx.screen.str();
}

TEST(SolveColumns, WaterContentsDrivenToNaNEndTheStepOnEveryProcess) {
  SolverFixture fx;
  InDirectory cwd(fx.dir.path().string());
  auto model = fx.BuildWithRain();
  // Rain that is not a number at one cell, on whichever process holds it.
  Matrix2& rain = fx.Grid("water_input");
  if (rain.HasRow(3)) rain[3][2] = std::nan("");
  EXPECT_EQ(FatalCode([&] { model->step(kDate); }), kCodeNonFiniteState);
}

TEST(SolveColumns, WithoutWaterInputTheRunEndsWithHeatItRuns) {
  SolverFixture fx;
  InDirectory cwd(fx.dir.path().string());
  auto model = fx.Build();
  // No water-input grid chosen yet.
  // A program fault, not a sub-model switched on that is not built.
  EXPECT_EQ(FatalCode([&] { model->SolveColumns(kDate, 1); }), kCodeUnexpected);
  EXPECT_NE(fx.screen.str().find("internal error"), std::string::npos) << fx.screen.str();

  SoilModelFixture heat;
  InDirectory here(heat.dir.path().string());
  heat.Write(MethodTwo(), test::HeatSection(1));
  auto with_heat = heat.Build();
  with_heat->SetWaterInputGrid(&heat.AddGrid(90, "water_input", 1.0));
  // Heat transfer runs: columns at 0 degC under air at 0 degC over a lower
  // boundary of 12 - 0.007 * 1000 = 5 degC warm from below and stay between
  // the two (implicit conduction), with all their water liquid.
  EXPECT_EQ(FatalCode([&] { with_heat->SolveColumns(kDate, 1); }), -1) << heat.screen.str();
  const GridGeometry& g = with_heat->geometry();
  const auto& o = with_heat->own_grids();
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= 3; ++c) {
      for (int l = 1; l <= 10; ++l) {
        EXPECT_GE(o.temperature[r][c][l], 0.0) << r << " " << c << " " << l;
        EXPECT_LE(o.temperature[r][c][l], 5.0) << r << " " << c << " " << l;
        EXPECT_EQ(o.soil_se[r][c][l], 1.0) << r << " " << c << " " << l;
      }
      EXPECT_GT(o.temperature[r][c][10], o.temperature[r][c][1]) << r << " " << c;
    }
}

// Step counts of the dynamic scheme against hand values: layers of 1 cm
// with Ksat 1e-5, 2e-5 and 1e-4 m/s and a sub-step of one hour.
TEST(SolverStepCount, DynamicStepsFollowTheFastestLayerAboveTheGroundwater) {
  std::vector<test::LayerSpec> layers(4);
  const double ksat[] = {1e-5, 2e-5, 1e-4, 1e-5};
  for (std::size_t j = 0; j < 4; ++j) {
    layers[j].thickness = 0.01;
    layers[j].ksat = ksat[j];
  }
  test::Column col(layers);
  col.SetTheta(1, 0.05);  // residual: no conductivity
  col.SetTheta(2, 0.44);
  col.SetTheta(3, 0.2);
  col.SetTheta(4, 0.2);
  SolverControl control;
  control.dynamic_step = true;
  control.sub_step_seconds = 3600.0;
  struct Case {
    double input;
    double level;
    double min_step;
    int steps;
  };
  // With input: 0.01 / 2e-5 = 500 s over layers 1, 2 (level 3): 8 steps;
  // layer 3 too (level 4): 100 s, 36 steps; 1800 s raises 500 s: 2 steps.
  // Without input: only layer 2 bounds, 0.01 / (0.3341 * 2e-5) = 1497 s
  // (Mualem at 0.44): 3 steps.
  const Case cases[] = {
      {1.0, 3, 0, 8}, {1.0, 4, 0, 36}, {1.0, 3, 1800, 2}, {0.0, 3, 0, 3}, {0.0, 3, 2000, 2}};
  for (const Case& k : cases) {
    control.min_step = k.min_step;
    EXPECT_EQ(SolverStepCount(control, k.input, k.level, col.soil, col.v), k.steps)
        << k.input << " " << k.level << " " << k.min_step;
  }
  control.dynamic_step = false;
  EXPECT_EQ(SolverStepCount(control, 1.0, 4, col.soil, col.v), 1);
}

}  // namespace
}  // namespace torva
