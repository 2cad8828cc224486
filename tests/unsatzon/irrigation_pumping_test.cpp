// Irrigation from groundwater without a groundwater model: the column pumps
// the water from its saturated layers besides the base flow, so a pumping
// larger than the base flow neither lowers the base flow nor creates water.
#include <gtest/gtest.h>

#include <cmath>

#include "column_fixture.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"
#include "tables/irrigation_table.h"
#include "unsatzon/column_solver.h"

namespace torva {
namespace {

double ColumnWater(const ColumnVectors& v) {  // [mm]
  double sum = 0.0;
  for (int j = 1; j <= v.L; ++j) sum += v.theta[j] * v.layer_thickness[j];
  return sum * 1000.0;
}

TEST(IrrigationPumping, PumpingAboveTheBaseFlowComesFromTheSaturatedLayers) {
  test::LayerSpec spec;
  spec.thickness = 0.1;
  test::Column col(test::Uniform(10, spec));
  for (int j = 1; j <= 10; ++j) col.SetTheta(j, j > 5 ? spec.theta_sat : 0.2);
  SolverControl control;
  control.sub_step_seconds = 1800.0;
  control.sub_steps = 2;
  control.max_iterations = 100;
  BaseflowSource source;
  source.max_baseflow = 0.05;  // [mm per step] at the surface
  source.recession = 1.0;
  // 1 mm an hour: twenty times the base flow.
  source.pumping = 1.0 / 3.6e6;
  CellState state;
  state.groundwater_level = 5;
  state.theta_in_gwlevel = 0.2;
  state.groundwater_distance = -0.5;
  double irrigation = 0.0;
  double pumped = 0.0;
  double base = 0.0;
  double runoff = 0.0;
  const double start = ColumnWater(col.v);
  for (int k = 0; k < 6; ++k) {
    CellInputs in;
    in.vegetation.resize(1);
    in.water_input = 0.5;  // the irrigation of the sub-step [mm]
    irrigation += in.water_input;
    const double expected = source.max_baseflow * std::exp(state.groundwater_distance) / 2.0;
    CellOutputs out;
    SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, col.v}, out,
                     nullptr);
    // The base flow is that of the groundwater depth, not lowered.
    EXPECT_NEAR(out.baseflow, expected, 1e-12) << k;
    EXPECT_NEAR(out.pumped, 0.5, 1e-12) << k;
    pumped += out.pumped;
    base += out.baseflow;
    runoff += out.directflow + out.interflow;
  }
  EXPECT_GT(pumped, 10.0 * base);
  EXPECT_NEAR(ColumnWater(col.v) - start, irrigation - pumped - base - runoff, 1e-9);
}

// Only a cell of an entry from groundwater pumps, its amount of the hourly
// step spread over the step: 3.6 mm give 1e-6 m/s.
TEST(IrrigationPumping, CellsOfAGroundwaterEntryPumpTheirAmountOverTheStep) {
  test::SoilModelFixture fx;
  std::vector<IrrigationEntry> irrigation(3);
  for (int i = 1; i <= 2; ++i) {
    irrigation[std::size_t(i)].code = i;
    irrigation[std::size_t(i)].method = 1;
    irrigation[std::size_t(i)].origin = i;
  }
  fx.settings.irrigation_table = test::Borrow(irrigation);
  fx.AddGrid(64, "irrigation_codes", 1.0);
  fx.Grid("irrigation_codes")[1][2] = 2.0;
  fx.Grid("irrigation_codes")[2][1] = 0.0;
  fx.Grid("irrigation_codes")[2][2] = -9999.0;
  fx.Write(test::MethodTwo());
  const auto model = fx.Build();
  Matrix2& amounts = fx.Grid("irrigation_amounts");
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) amounts[r][c] = 3.6;
  EXPECT_DOUBLE_EQ(model->IrrigationPumping(1, 1), 1e-6);
  EXPECT_EQ(model->IrrigationPumping(1, 2), 0.0);  // from surface water
  EXPECT_EQ(model->IrrigationPumping(2, 1), 0.0);  // not irrigated
  EXPECT_EQ(model->IrrigationPumping(2, 2), 0.0);  // no code
  amounts[1][1] = 0.0;
  EXPECT_EQ(model->IrrigationPumping(1, 1), 0.0);
}

}  // namespace
}  // namespace torva
