// The layered snow of one cell: the snow layers loaded from their stacks
// and written back, the levels of a fresh stack, and the water balance of a
// column with snow layers through a day of melt, whose water is counted
// with the soil's.
#include "unsatzon/cell_snow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "unsatzon/cell_heat.h"
#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::MakeSoil;
using test::Uniform;

constexpr double kNo = -9999.0;

// A snow type of three layers of at most 0.1 m, new snow of 300 kg/m3.
SoilEntry SnowType(const HeatTransferSettings& heat) {
  LayerSpec spec;
  spec.thickness = 0.1;
  spec.ksat = 1e-4;
  spec.alpha = 5.0;
  spec.n = 2.0;
  spec.theta_res = 0.01;
  spec.theta_sat = 0.9;
  SoilEntry e = MakeSoil(Uniform(3, spec));
  for (std::size_t k = 0; k <= 3; ++k) {
    e.DryDensity[k] = 300.0;
    e.DryHeatCapacity[k] = 2100.0;
    e.DryThermalConduct[k] = 0.2;
  }
  for (int j = 1; j <= 3; ++j) e.BuildRetentionTable(j, heat.retention_factor);
  return e;
}

// Stack values of levels 0..3 of one cell.
struct Stacks {
  std::vector<double> theta, heads, geodetic, q_down, temperature, solid, liquid, density,
      thickness;
  double upper = 4.0;
  SnowCellStacks View() {
    return {theta, heads, geodetic, q_down, temperature, solid, liquid, density, thickness, &upper};
  }
};

// Ice at levels 2 and 3 on the ground; level 3's density, thickness and
// level 2's temperature are missing.
Stacks TwoLayersOfSnow() {
  Stacks s;
  s.solid = {0.0, 0.0, 20.0, 40.0};
  s.liquid = {3.0, 0.0, 1.0, 2.0};
  s.density = {kNo, kNo, 0.3, kNo};
  s.thickness = {kNo, kNo, 0.07, kNo};
  s.theta = {0.01, 0.01, 0.3, 0.3};
  s.temperature = {kNo, kNo, kNo, -1.0};
  s.geodetic = {100.3, 100.2, 100.1, 100.0};
  s.heads = {100.3, 100.2, 100.1, 100.0};
  s.q_down = {0.0, 0.0, 0.0, 0.0};
  return s;
}

TEST(SnowLayers, LoadedFromTheStacksAndWrittenBack) {
  HeatTransferSettings heat;
  const SoilEntry type = SnowType(heat);
  Column col(Uniform(2), 1000.0, 3, true);
  ColumnVectors& v = col.v;
  v.temperature[1] = 0.5;
  Stacks s = TwoLayersOfSnow();
  SnowCellStacks view = s.View();
  SnowLayerState state;
  const double released = LoadSnowLayers(type, true, view, state, v);
  EXPECT_EQ(released, 3.0);
  // The uppermost snow layer is level 2, at index -1: the column starts
  // below index -2.
  EXPECT_EQ(s.upper, 2.0);
  EXPECT_EQ(v.top, -2);
  // Level 3 (index 0): density of new snow, thickness 42 mm / 0.3 / 1000.
  EXPECT_DOUBLE_EQ(s.density[3], 0.3);
  EXPECT_DOUBLE_EQ(v.layer_thickness[0], 0.14);
  EXPECT_DOUBLE_EQ(v.theta_sat[0], 42.0 / 140.0);
  // Its water content is what the water equivalents fill of it.
  EXPECT_DOUBLE_EQ(v.theta[0], 42.0 / 140.0);
  EXPECT_DOUBLE_EQ(v.layer_thickness[-1], 0.07);
  // The missing temperature is the layer's below, at most 0.
  EXPECT_EQ(v.temperature[-1], -1.0);
  // The dynamic step starts at the uppermost snow layer: 0.07 m at
  // 1e-4 m/s bounds it to 700 s, where the soil alone (0.2 m at 1e-5 m/s)
  // would take the whole hour.
  col.soil.snow = &type;
  col.soil.snow_layers = 3;
  SolverControl control;
  control.dynamic_step = true;
  control.sub_step_seconds = 3600.0;
  control.min_step = 60.0;
  EXPECT_EQ(SolverStepCount(control, 1.0, 2.0, col.soil, v), 6);
  v.top = 0;
  EXPECT_EQ(SolverStepCount(control, 1.0, 2.0, col.soil, v), 1);
  v.top = -2;
  // Level 1 holds no ice: empty in the column and the stacks.
  EXPECT_EQ(v.theta[-2], kNo);
  EXPECT_EQ(v.layer_thickness[-2], kNo);
  EXPECT_EQ(s.density[1], kNo);
  // Without heat transfer the snow layers stay out of the column.
  Stacks plain = TwoLayersOfSnow();
  SnowCellStacks plain_view = plain.View();
  LoadSnowLayers(type, false, plain_view, state, v);
  EXPECT_EQ(v.top, 0);

  // Written back: level 0 holds the sums, the top index the uppermost ice.
  state.solid = {0.0, 0.0, 0.0, 35.0};
  state.liquid = {0.0, 0.0, 0.0, 4.0};
  StoreSnowLayers(v, state, view);
  EXPECT_EQ(s.solid[0], 35.0);
  EXPECT_EQ(s.liquid[0], 4.0);
  EXPECT_EQ(s.upper, 3.0);
  EXPECT_EQ(s.thickness[3], v.layer_thickness[0]);
  // A stack without ice keeps its top index.
  state.solid = {0.0, 0.0, 0.0, 0.0};
  StoreSnowLayers(v, state, view);
  EXPECT_EQ(s.upper, 3.0);
}

TEST(SnowLayers, FreshStackStandsOnTheSurface) {
  HeatTransferSettings heat;
  SoilEntry type = SnowType(heat);
  // S = 2 with 0.1 at index 0 and 0.2 at index 1 of the thickness list.
  type.thickness = {0.1, 0.2, 0.3, 0.3};
  std::vector<double> z(3), theta(3), heads(3);
  FreshSnowLevels(type, 2, 500.0, z, theta, heads);
  EXPECT_DOUBLE_EQ(z[2], 500.0);
  EXPECT_DOUBLE_EQ(z[1], 500.2);
  EXPECT_DOUBLE_EQ(z[0], 500.3);
  EXPECT_EQ(theta[1], 0.01);
  EXPECT_EQ(theta[2], 0.01);
  // A layer at its residual content: the head of its middle minus its
  // suction; level 0 half the thickness at index 1 above level 1.
  EXPECT_DOUBLE_EQ(heads[2], 500.1 - type.SuctionFromWaterContent(2, 0.01));
  EXPECT_DOUBLE_EQ(heads[0], heads[1] + 0.1);
}

// The water of the soil layers and of the snow layers [mm].
double SoilWater(const ColumnVectors& v) {
  double sum = 0.0;
  for (int j = 1; j <= v.L; ++j) sum += v.theta[j] * v.layer_thickness[j] * 1000.0;
  return sum;
}

class SnowBalance : public SolverStepObserver {
 public:
  SnowBalance(const ColumnVectors& v, const SnowLayerState& snow, const CellSnowLayers*& cell)
      : snow_(snow), cell_(cell) {
    water_ = SoilWater(v) + SnowLayerWater(snow);
  }
  // A new cell object counts its excess from 0.
  void NewSubStep() { excess_ = 0.0; }
  void AfterSolverStep(const SolverStepReport& r, const ColumnVectors& v) override {
    const double water = SoilWater(v) + SnowLayerWater(snow_);
    const double excess = cell_->excess();
    const double moved = r.input - r.evapotranspiration - r.directflow - r.interflow - r.baseflow -
                         (excess - excess_);
    worst = std::max(worst, std::fabs(moved - (water - water_)));
    water_ = water;
    excess_ = excess;
    ++steps;
  }
  double worst = 0.0;
  int steps = 0;

 private:
  const SnowLayerState& snow_;
  const CellSnowLayers*& cell_;
  double water_ = 0.0;
  double excess_ = 0.0;
};

TEST(SnowLayers, TheColumnBalanceClosesWithItsSnowLayers) {
  HeatTransferSettings heat;
  heat.method = 11;
  const SoilEntry type = SnowType(heat);
  Column col(Uniform(6), 1000.0, 3, true);
  for (int j = 0; j <= 6; ++j) {
    const auto k = static_cast<std::size_t>(j);
    col.entry.DryDensity[k] = heat.rho_dry_soil;
    col.entry.DryHeatCapacity[k] = heat.c_dry_soil;
    col.entry.DryThermalConduct[k] = heat.lam_dry_soil;
  }
  for (int j = 1; j <= 6; ++j) col.entry.BuildRetentionTable(j, heat.retention_factor);
  col.soil.snow = &type;
  col.soil.snow_layers = 3;
  ColumnVectors& v = col.v;
  for (int j = 1; j <= 6; ++j) {
    col.SetTheta(j, 0.2);
    v.temperature[j] = 0.5;
    v.liquid_share[j] = 1.0;
  }
  Stacks s = TwoLayersOfSnow();
  s.temperature = {kNo, kNo, -0.5, -0.2};

  SolverControl control;
  control.sub_step_seconds = 3600.0;
  BaseflowSource source;
  source.max_baseflow = 0.05;
  source.recession = 1.0;
  CellState state;
  state.groundwater_level = 6;
  state.groundwater_distance = -1.1;
  CellInputs in;
  in.vegetation.resize(2);
  SnowPercolationParams params;
  SnowLayerState snow;
  const CellSnowLayers* current = nullptr;
  CellOutputs out;
  SnowCellStacks first = s.View();
  LoadSnowLayers(type, true, first, snow, v);
  const double before = SnowLayerWater(snow);
  double into_soil = 0.0;
  SnowBalance check(v, snow, current);
  for (int hour = 0; hour < 24; ++hour) {
    SnowCellStacks view = s.View();
    LoadSnowLayers(type, true, view, snow, v);
    check.NewSubStep();
    // Rain on a thawing pack.
    in.water_input = hour < 6 ? 1.5 : 0.0;
    CellHeatInputs h;
    h.heat = &heat;
    h.soil = col.soil;
    h.lower = 2.0;
    h.air = 6.0;
    h.model_step_seconds = 3600.0;
    h.sub_step_seconds = 3600.0;
    CellHeat cell_heat(h, &check);
    cell_heat.Initialise(v);
    CellSnowLayers cell_snow(type, params, snow, &cell_heat);
    current = &cell_snow;
    SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, v}, out,
                     &cell_snow);
    into_soil += cell_snow.into_soil();
    StoreSnowLayers(v, snow, view);
  }
  EXPECT_GE(check.steps, 24);
  EXPECT_LT(check.worst, 1e-9);
  // The pack gave water to the soil.
  EXPECT_GT(into_soil, 0.0);
  EXPECT_LT(s.solid[0] + s.liquid[0], before);
}

}  // namespace
}  // namespace torva
