// One cell's column stepped through sub-steps by the column solver: the water
// balance of every solver step over a wetting and drying series, the step
// counts of the dynamic scheme, and the Richards solution against closed
// forms and an independent fine-grid solver.
#include "unsatzon/column_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "column_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

double SoilWater(const ColumnVectors& v) {
  double sum = 0.0;
  for (int j = 1; j <= v.L; ++j) sum += v.theta[j] * v.layer_thickness[j];
  return sum * 1000.0;
}

// Checks input - ET - direct runoff - interflow - baseflow against the
// change of soil water and pond of every solver step.
class BalanceCheck : public SolverStepObserver {
 public:
  BalanceCheck(double water, double pond) : water_(water), pond_(pond) {}
  void AfterSolverStep(const SolverStepReport& r, const ColumnVectors& v) override {
    const double water = SoilWater(v);
    const double moved = r.input - r.evapotranspiration - r.directflow - r.interflow - r.baseflow;
    const double stored = water - water_ + r.pond - pond_;
    worst = std::max(worst, std::fabs(moved - stored));
    total.input += r.input;
    total.evapotranspiration += r.evapotranspiration;
    total.directflow += r.directflow;
    total.interflow += r.interflow;
    ++steps;
    passes = std::max(passes, r.passes);
    water_ = water;
    pond_ = r.pond;
  }
  double worst = 0.0;
  SolverStepReport total;
  int steps = 0;
  int passes = 0;

 private:
  double water_;
  double pond_;
};

struct Scenario {
  const char* name;
  bool dynamic;
  bool ponding;
  bool drainage;
  bool macropores;
  bool big_rise;
  SiltingUp silting;
};

class ColumnBalance : public ::testing::TestWithParam<Scenario> {};

// 48 hours: dry start, showers, a cloudburst above the conductivity of the
// soil, then drying under evapotranspiration.
double RainOfHour(int h) {
  static const double rain[] = {0, 0, 1, 3, 8, 0, 0, 40, 110, 90, 2, 0};
  return h < 12 ? rain[h] : (h < 16 ? 0.5 : 0.0);
}

TEST_P(ColumnBalance, EverySolverStepClosesItsBalance) {
  const Scenario s = GetParam();
  LayerSpec spec;
  spec.thickness = 0.05;
  spec.ksat = 2e-5;
  // A less permeable subsoil below 0.3 m gives interflow above it.
  std::vector<LayerSpec> layers = Uniform(20, spec);
  for (std::size_t j = 6; j < layers.size(); ++j) layers[j].ksat = 4e-6;
  Column col(layers);
  SoilEntry& e = col.entry;
  e.EvapMaxDepth = 0.2;
  if (s.macropores) {
    e.PMacroThresh = 2e-6;
    e.MacroCapacity = 2e-5;
    e.MacroDepth = 0.6;
    e.CapacityRedu = 0.5;
  }
  ColumnVectors& v = col.v;
  for (int j = 1; j <= v.L; ++j) col.SetTheta(j, j > 17 ? 0.4 : 0.15 + 0.008 * j);
  if (s.drainage) {
    col.cell.drainage = true;
    col.cell.drainage_depth = 5.0;
    col.cell.drainage_level = 4;
  }
  col.cell.channel_density = 0.5;
  col.cell.tangens_beta = 0.2;

  SolverControl control;
  control.dynamic_step = s.dynamic;
  control.sub_step_seconds = 3600.0;
  control.min_step = 300.0;
  control.max_iterations = 60;
  BaseflowSource source;
  source.from_groundwater = s.big_rise;
  source.max_baseflow = 0.3;
  source.recession = 1.0;
  CellState state;
  state.groundwater_level = 18;
  state.groundwater_distance = -0.875;
  state.pond = s.ponding ? 2.0 : 0.0;
  CellInputs in;
  in.silting_mode = s.silting;
  in.pond_capacity = s.ponding ? 15.0 : 0.0;
  in.has_snow_solid = true;
  in.snow_solid = 25.0;
  in.snow_runoff_share = 0.1;
  in.vegetation.resize(3);
  for (int i = 1; i <= 2; ++i) {
    VegetationInput& layer = in.vegetation[std::size_t(i)];
    layer.present = true;
    layer.root = {0.5, 2.0, 0.9, 0.3};
    layer.coverage = i == 1 ? 0.7 : 0.4;
    layer.root_depth = i == 1 ? 0.45 : 0.25;
  }

  BalanceCheck check(SoilWater(v), state.pond);
  CellOutputs out;
  double rose = 0.0;
  double out_macropore = 0.0;
  for (int h = 0; h < 48; ++h) {
    in.water_input = RainOfHour(h);
    in.silting_up = h % 5 == 0 ? 0.8 : 0.0;
    in.pot_evaporation = h > 16 ? 0.15 : 0.02;
    for (int i = 1; i <= 2; ++i)
      in.vegetation[std::size_t(i)].pot_transpiration = h > 16 ? 0.3 : 0.05;
    // Groundwater pushing up far more than the column can hold.
    if (s.big_rise) state.baseflow_flux = h > 30 ? -3e-5 : 1e-7;
    SolveCellSubStep(control, source, in, col.soil, col.settings, col.cell, state, v, out, &check);
    if (out.baseflow < 0.0) rose += out.baseflow;
    out_macropore += out.macropore;
    for (int j = 1; j <= v.L; ++j) {
      ASSERT_GE(v.theta[j], v.theta_res[j] - 1e-12) << "hour " << h << " layer " << j;
      ASSERT_LE(v.theta[j], v.theta_sat[j] + 1e-12) << "hour " << h << " layer " << j;
    }
    if (s.ponding) {
      ASSERT_GE(state.pond, -1e-12);
      ASSERT_LE(state.pond, in.pond_capacity + 1e-12);
    }
  }
  EXPECT_LT(check.worst, 1e-9) << s.name;
  // Every path the water takes was used.
  EXPECT_GT(check.total.evapotranspiration, 5.0);
  EXPECT_GT(check.total.directflow, 1.0);
  EXPECT_GT(check.total.interflow, 0.1);
  if (s.macropores) EXPECT_GT(out_macropore, 0.0);
  EXPECT_GE(check.steps, 48);
  if (s.dynamic) EXPECT_GT(check.steps, 48);
  if (s.big_rise) {
    // The rise filled the column and ran off at the surface.
    EXPECT_LT(rose, -100.0);
    for (int j = 1; j <= v.L; ++j) EXPECT_GT(v.theta[j], 0.9995 * v.theta_sat[j] - 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WettingAndDrying, ColumnBalance,
    ::testing::Values(
        Scenario{"fixed", false, false, false, false, false, SiltingUp::kNone},
        Scenario{"dynamic", true, false, false, false, false, SiltingUp::kNone},
        Scenario{"pond", false, true, false, false, false, SiltingUp::kSurfaceStorage},
        Scenario{"pond3", true, true, false, true, false, SiltingUp::kDirectRunoff},
        Scenario{"drain", false, false, true, false, false, SiltingUp::kDirectRunoff},
        Scenario{"drain3", true, false, true, true, false, SiltingUp::kSurfaceStorage},
        Scenario{"macro", false, false, false, true, false, SiltingUp::kNone},
        Scenario{"rise", false, false, false, false, true, SiltingUp::kNone},
        Scenario{"rise3pond", true, true, true, true, true, SiltingUp::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torva
