// The heat of one cell through sub-steps: the step counts it hands the
// solver, and freezing under cold air, which lowers the liquid share and
// with it the water conductivity.
#include "unsatzon/cell_heat.h"

#include <gtest/gtest.h>

#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::Column;
using test::Uniform;

struct FreezingColumn {
  FreezingColumn() : col(Uniform(4), 1000.0, 0, true) {
    for (int j = 0; j <= 4; ++j) {
      const auto k = static_cast<std::size_t>(j);
      col.entry.DryDensity[k] = heat.rho_dry_soil;
      col.entry.DryHeatCapacity[k] = heat.c_dry_soil;
      col.entry.DryThermalConduct[k] = heat.lam_dry_soil;
    }
    for (int j = 1; j <= 4; ++j) col.entry.BuildRetentionTable(j, heat.retention_factor);
    for (int j = 1; j <= 4; ++j) {
      col.SetTheta(j, 0.4);
      col.v.temperature[j] = 1.0;
      col.v.liquid_share[j] = 1.0;
    }
    heat.method = 11;
    in.heat = &heat;
    in.soil = col.soil;
    in.lower = 1.0;
    in.air = -20.0;
    in.model_step_seconds = 3600.0;
    in.sub_step_seconds = 3600.0;
  }
  Column col;
  HeatTransferSettings heat;
  CellHeatInputs in;
};

TEST(CellHeat, FreezingLowersLiquidShareAndConductivity) {
  FreezingColumn f;
  ColumnVectors& v = f.col.v;
  const double unfrozen = f.col.soil.RelK(1, 0.4, v.LiquidFactor(1, 1.0));
  CellHeat cell(f.in, nullptr);
  cell.Initialise(v);
  EXPECT_DOUBLE_EQ(v.liquid_share[1], 1.0);  // 1 degC: all water liquid
  const int solver_steps = cell.MatchSolverSteps(1);
  EXPECT_GE(solver_steps, 1);
  for (int hour = 0; hour < 72; ++hour) cell.BeforeIteration(v);
  EXPECT_LT(v.temperature[1], 0.0);
  // The shares follow the temperatures of the next step.
  cell.HeatStep(v, 60.0);
  EXPECT_LT(v.liquid_share[1], 0.4);
  EXPECT_LT(f.col.soil.RelK(1, 0.4, v.LiquidFactor(1, 1.0)), unfrozen);
  // Deeper layers freeze later.
  EXPECT_LT(v.temperature[1], v.temperature[4]);
}

TEST(CellHeat, HeatStepsFollowTheTopLayer) {
  FreezingColumn f;
  // A column under air of its own temperature does not move: the longest
  // heat step of 1800 s alone asks for two steps; the solver steps decide
  // then.
  f.in.air = 1.0;
  CellHeat calm(f.in, nullptr);
  calm.Initialise(f.col.v);
  EXPECT_EQ(calm.heat_steps(), 2);
  EXPECT_EQ(calm.MatchSolverSteps(3), 3);
  // A longest heat step of 600 s over an hour: six heat steps, one solver
  // step each with the fixed step of method 2.
  FreezingColumn g;
  g.heat.longest_step = 600.0;
  CellHeat many(g.in, nullptr);
  many.Initialise(g.col.v);
  EXPECT_EQ(many.heat_steps(), 6);
  EXPECT_EQ(many.MatchSolverSteps(1), 1);
  EXPECT_EQ(many.heat_steps(), 7);
}

}  // namespace
}  // namespace torva
