// Tracers in a soil column: the balance of a non-evaporating tracer, the
// caps of its outflows, the mixed saturated zone and the aquifer, and the
// decay by the half-life.
#include "unsatzon/soil_tracers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace torva {
namespace {

// Five layers of 0.2 m; water goes down through the top three, the
// groundwater (layer 3) rises into layer 4, which passes water down to
// layer 5 below the layers computed, river water enters layer 2,
// interflow leaves layers 1 and 2.
struct TracerColumn {
  TracerColumn() : v(5, 0, false) {
    const double theta_old[] = {0.0, 0.25, 0.3, 0.35, 0.4, 0.4};
    const double theta[] = {0.0, 0.24, 0.31, 0.36, 0.4, 0.4};
    const double q[] = {-2e-6, -1.5e-6, -1e-6, -4e-7, -1e-7, 0.0};
    for (int j = 0; j <= 5; ++j) {
      v.layer_thickness[j] = 0.2;
      v.theta_sat[j] = 0.42;
      v.theta_old[j] = theta_old[j];
      v.theta[j] = theta[j];
      v.q_down[j] = q[j];
    }
    v.interflow_layer[1] = 3e-7;
    v.interflow_layer[2] = 2e-7;
    v.river_inflow_layer[2] = 1e-7;
    v.gw_rise_layer[4] = 5e-8;
    step.groundwater_layer = 3;
    step.dt = 3600.0;
    step.f = 3.6e6;
    step.surface_runoff = 1e-6;
    step.interflow = 5e-7;
    step.groundwater = true;
    step.aquifer_depth = 2.0;
    work.Resize(5);
  }
  ColumnVectors v;
  TracerStep step;
  TracerWork work;
};

double Sum(const std::vector<double>& x) { return std::accumulate(x.begin(), x.end(), 0.0); }

TEST(SoilTracers, ANonEvaporatingTracerClosesItsBalance) {
  for (const double max_conc : {1e9, 0.5}) {
    TracerColumn col;
    TracerKind kind;
    kind.max_conc = max_conc;
    // Surface amount, then 1000 theta d c of layers of 2, 1, 3, 0.5, 0.5.
    std::vector<double> m = {40.0, 96.0, 60.0, 210.0, 40.0, 40.0};
    double aquifer = 0.7;
    const double river = 1.5;
    const double aquifer_store = 1000.0 * 0.42 * 2.0;
    const double before = Sum(m) + aquifer * aquifer_store;
    const double rising = aquifer * 5e-8 * col.step.f;
    const double out = TransportTracer(kind, col.step, col.v, river, aquifer, m, col.work);
    const double after = Sum(m) + aquifer * aquifer_store;
    const double in = 1e-7 * river * col.step.f + rising;
    EXPECT_NEAR(after - before, in - out, 1e-9 * before) << max_conc;
    EXPECT_GT(out, 0.0);
    // No outflow carries more than its flux times the greatest concentration.
    EXPECT_LE(out, (3e-7 + 2e-7) * max_conc * col.step.f * (1 + 1e-12)) << max_conc;
    // Layers 3..5 and the aquifer hold one concentration.
    for (int j = 3; j <= 5; ++j)
      EXPECT_NEAR(m[static_cast<std::size_t>(j)] / (1000.0 * col.v.theta[j] * 0.2), aquifer, 1e-12)
          << j;
  }
}

// Layers 4 and 5 drain 2e-8 m/s each to the base flow, of which irrigation
// pumps a share, without the groundwater model: the pumped water takes the
// concentration the irrigation gave it out of the layers, the base flow
// the layers' own; what the layers lack of the pumping the base flow lacks.
TEST(SoilTracers, PumpedIrrigationWaterTakesItsConcentrationOutOfTheLayers) {
  struct Case {
    double pumping, pumped_conc;
  };
  // Uniform concentration 2; pumped at the layers' own or at another
  // concentration; a pumping of more than the layers drained.
  for (const Case k : {Case{1e-8, 2.0}, Case{1e-8, 3.0}, Case{6e-8, 2.0}}) {
    SCOPED_TRACE(std::to_string(k.pumping) + " " + std::to_string(k.pumped_conc));
    TracerColumn col;
    col.v.gw_rise_layer[4] = 0.0;
    col.v.gw_drain_layer[4] = col.v.gw_drain_layer[5] = 2e-8;
    col.step.groundwater = false;
    col.step.pumping = k.pumping;
    col.step.pumped_conc = k.pumped_conc;
    TracerKind kind;
    kind.max_conc = 1e9;
    const double f = col.step.f;
    std::vector<double> m = {0.0};
    for (int j = 1; j <= 5; ++j)
      m.push_back(2.0 * (1000.0 * col.v.theta_old[j] * 0.2 + col.v.gw_drain_layer[j] * f));
    m[0] = 2.0 * (col.step.surface_runoff - col.v.q_down[0]) * f;
    double aquifer = 0.0;
    const double before = Sum(m);
    const double out = TransportTracer(kind, col.step, col.v, 2.0, aquifer, m, col.work);
    EXPECT_DOUBLE_EQ(col.work.pumped, k.pumped_conc * k.pumping * f);
    const double base = 4e-8 - k.pumping;
    const double expected = base >= 0.0 ? 2.0 * base * f : k.pumped_conc * base * f;
    EXPECT_NEAR(col.work.drained, expected, 1e-12 * before);
    const double river = 1e-7 * 2.0 * f;
    EXPECT_NEAR(Sum(m) - before, river - out - col.work.drained - col.work.pumped, 1e-12 * before);
  }
}

TEST(SoilTracers, AnEvaporatingTracerAgreesWithTheAquifer) {
  TracerColumn col;
  TracerKind kind;
  kind.evaporating = true;
  std::vector<double> c = {3.0, 2.0, 1.0, 0.5, 0.25, 0.25};
  double aquifer = 0.1;
  const double out = TransportTracer(kind, col.step, col.v, 0.0, aquifer, c, col.work);
  EXPECT_EQ(c[0], 3.0);
  for (int j = 3; j <= 5; ++j) EXPECT_DOUBLE_EQ(c[static_cast<std::size_t>(j)], aquifer);
  // Layer 1 holds 0.25 * 0.2 m of water of concentration 2 and receives
  // 2e-6 m/s of surface water at 3; it gives 1.5e-6 m/s and 3e-7 m/s of
  // its own (it feeds them from its water).
  const double layer1 =
      (0.2 * 0.25 * 1000.0 * 2.0 + 3.0 * 2e-6 * 3.6e6 - 2.0 * 1.5e-6 * 3.6e6 - 2.0 * 3e-7 * 3.6e6) /
      (0.24 * 0.2 * 1000.0);
  EXPECT_NEAR(c[1], layer1, 1e-12);
  EXPECT_GT(out, 0.0);
}

TEST(SoilTracers, DecayFollowsTheHalfLifeWhateverTheSteps) {
  // A daily step of one sub-step halves a tracer of one day's half-life.
  EXPECT_NEAR(TracerDecayPerSubStep(1440.0, 1, 1.0), 0.5, 1e-9);
  for (const double half_time : {1.0, 2.0, 10.0})
    for (const int sub_steps : {1, 4})
      for (const int solver_steps : {1, 3, 7}) {
        const double factor = TracerDecayPerSolverStep(
            TracerDecayPerSubStep(1440.0, sub_steps, half_time), solver_steps);
        TracerKind kind;
        kind.radioactive = true;
        kind.decay = factor;
        std::vector<double> x = {1.0, 2.0};
        for (int k = 0; k < sub_steps * solver_steps; ++k) DecayTracer(kind, x);
        EXPECT_NEAR(x[0], std::pow(2.0, -1.0 / half_time), 1e-9)
            << half_time << " " << sub_steps << " " << solver_steps;
        EXPECT_NEAR(x[1], 2.0 * std::pow(2.0, -1.0 / half_time), 1e-9);
      }
  TracerKind stable;
  stable.decay = 0.5;
  std::vector<double> x = {1.0};
  DecayTracer(stable, x);
  EXPECT_EQ(x[0], 1.0);
}

TEST(SoilTracers, TheActiveLayersReachBelowTheGroundwaterWhereWaterComesSideways) {
  ColumnVectors v(6, 0, false);
  EXPECT_EQ(LastActiveLayer(v, 2), 3);
  EXPECT_EQ(LastActiveLayer(v, 5), 6);
  v.gw_rise_layer[4] = 1e-8;
  EXPECT_EQ(LastActiveLayer(v, 2), 4);
  v.river_outflow_layer[5] = 1e-8;
  EXPECT_EQ(LastActiveLayer(v, 2), 5);
}

}  // namespace
}  // namespace torva
