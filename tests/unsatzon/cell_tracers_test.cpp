// Tracers carried by the column solver through a cell's sub-steps: a
// non-evaporating tracer closes its balance (input - runoff - interflow -
// drainage - river = change of the store at the surface and in the layers)
// in every sub-step of a wetting and drying series, with and without a cap
// that binds, and no runoff carries more than water x max_conc.
#include "unsatzon/cell_tracers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "column_fixture.h"
#include "unsatzon/column_solver.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

struct Scenario {
  const char* name;
  bool dynamic;
  bool ponding;
  bool drainage;
  SiltingUp silting;
};

class TracerBalance : public ::testing::TestWithParam<Scenario> {};

TEST_P(TracerBalance, NonEvaporatingTracerClosesItsBalance) {
  const Scenario s = GetParam();
  Column col(test::WettingLayers());
  col.entry.EvapMaxDepth = 0.2;
  ColumnVectors& v = col.v;
  col.StartWettingSeries(s.drainage);

  const SolverControl control = test::HourlyControl(s.dynamic);
  test::WettingInputs w(s.ponding, s.silting, 1);
  BaseflowSource& source = w.source;
  CellState& state = w.state;
  CellInputs& in = w.in;

  // Tracer 1 never meets its cap; tracer 2's cap binds in the runoff.
  const double caps[] = {1e9, 0.3};
  std::vector<std::vector<double>> values(2, std::vector<double>(std::size_t(v.L) + 1, 0.0));
  for (auto& x : values)
    for (int j = 1; j <= v.L; ++j) x[std::size_t(j)] = 1000.0 * v.theta[j] * 0.05 * 0.5;
  double qd[2] = {0.0, 0.0};
  double qi[2] = {0.0, 0.0};
  double worst = 0.0;
  double total_runoff[2] = {0.0, 0.0};
  double total_entered = 0.0;
  CellOutputs out;
  for (int h = 0; h < 48; ++h) {
    w.SetHour(h);
    std::vector<CellTracers::Tracer> list(2);
    for (int t = 0; t < 2; ++t) {
      CellTracers::Tracer& x = list[std::size_t(t)];
      x.kind.max_conc = caps[t];
      x.values = values[std::size_t(t)].data();
      x.input = 1.0 + 0.1 * h;
      x.has_silting = s.silting == SiltingUp::kDirectRunoff;
      x.silting = 0.2;
      qd[t] = qi[t] = 0.0;
      x.qd = &qd[t];
      x.qi = &qi[t];
    }
    std::vector<double> before(2);
    for (int t = 0; t < 2; ++t)
      before[std::size_t(t)] =
          std::accumulate(values[std::size_t(t)].begin(), values[std::size_t(t)].end(), 0.0);
    CellTracers tracers(list, 0.0);
    SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, v}, out,
                     nullptr, &tracers);
    for (int t = 0; t < 2; ++t) {
      const CellTracers::Tracer& x = tracers.tracers()[std::size_t(t)];
      const double after =
          std::accumulate(values[std::size_t(t)].begin(), values[std::size_t(t)].end(), 0.0);
      const double moved = x.entered - qd[t] - qi[t] - x.drained - x.to_river;
      worst = std::max(worst, std::fabs(moved - (after - before[std::size_t(t)])) /
                                  std::max(1.0, std::fabs(after)));
      // No runoff carries more than its water at max_conc.
      EXPECT_LE(qd[t], out.directflow * caps[t] * (1.0 + 1e-12) + 1e-12) << "hour " << h;
      EXPECT_GE(qd[t], -1e-12);
      total_runoff[t] += qd[t];
      if (t == 0) total_entered += x.entered;
    }
  }
  EXPECT_LT(worst, 1e-12) << s.name;
  EXPECT_GT(total_entered, 10.0);
  // Without a pond tracer left with the surface runoff, less of the capped
  // one. (With a pond the surface runoff of the step is 0 before the
  // overflow, so what the uncapped tracer has at the surface infiltrates.)
  if (!s.ponding) {
    EXPECT_GT(total_runoff[0], 1.0);
    EXPECT_LT(total_runoff[1], total_runoff[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WettingAndDrying, TracerBalance,
    ::testing::Values(Scenario{"fixed", false, false, false, SiltingUp::kNone},
                      Scenario{"dynamic", true, false, true, SiltingUp::kDirectRunoff},
                      Scenario{"pond", false, true, false, SiltingUp::kSurfaceStorage},
                      Scenario{"pond3", true, true, true, SiltingUp::kDirectRunoff}),
    [](const auto& info) { return std::string(info.param.name); });

// With the groundwater model an evaporating tracer's saturated zone and the
// aquifer's layer 1 hold one concentration after every solver step.
TEST(CellTracerAquifer, EvaporatingTracerAgreesWithTheAquifer) {
  LayerSpec spec;
  spec.thickness = 0.1;
  Column col(Uniform(10, spec));
  ColumnVectors& v = col.v;
  for (int j = 1; j <= v.L; ++j) col.SetTheta(j, j > 6 ? 0.44 : 0.2 + 0.02 * j);
  col.settings.groundwater = true;
  SolverControl control;
  control.dynamic_step = true;
  control.sub_step_seconds = 3600.0;
  control.min_step = 300.0;
  BaseflowSource source;
  source.from_groundwater = true;
  CellState state;
  state.groundwater_level = 7;
  state.groundwater_distance = -0.65;
  CellInputs in;
  in.vegetation.resize(1);
  std::vector<double> values(std::size_t(v.L) + 1, 1.0);
  double aquifer = 4.0;
  double qd = 0.0;
  double qi = 0.0;

  class Check : public ColumnTracerHook {
   public:
    Check(CellTracers& inner, const std::vector<double>& values, const double& aquifer)
        : inner_(inner), values_(values), aquifer_(aquifer) {}
    void AtSurface(const SurfaceWaterView& s, const ColumnVectors& v) override {
      inner_.AtSurface(s, v);
    }
    void AfterStep(const SurfaceWaterView& s, const ColumnVectors& v) override {
      inner_.AfterStep(s, v);
      for (int j = s.groundwater_layer; j <= v.L; ++j) {
        EXPECT_DOUBLE_EQ(values_[std::size_t(j)], aquifer_) << "layer " << j;
      }
      ++steps;
    }
    int steps = 0;

   private:
    CellTracers& inner_;
    const std::vector<double>& values_;
    const double& aquifer_;
  };

  for (int h = 0; h < 6; ++h) {
    in.water_input = h < 3 ? 5.0 : 0.0;
    state.baseflow_flux = h < 3 ? -2e-7 : 3e-7;
    CellTracers::Tracer t;
    t.kind.evaporating = true;
    t.kind.max_conc = 100.0;
    t.values = values.data();
    t.input = 2.0;
    t.aquifer = &aquifer;
    t.qd = &qd;
    t.qi = &qi;
    CellTracers tracers({t}, 2.0);
    Check check(tracers, values, aquifer);
    CellOutputs out;
    SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, v}, out,
                     nullptr, &check);
    EXPECT_GE(check.steps, 1);
  }
  // The saturated zone takes the aquifer's value; no soil water reaches it
  // in these hours (the water rises through its top), and the drainage
  // takes its own water: the aquifer keeps its value. The layer above it
  // took up risen groundwater.
  EXPECT_NEAR(aquifer, 4.0, 1e-12);
  EXPECT_GT(values[7], 1.1);
  EXPECT_LT(values[7], 4.0);
}

}  // namespace
}  // namespace torva
