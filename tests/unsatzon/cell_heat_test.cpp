// The heat of one cell through sub-steps: the step counts it hands the
// solver, and freezing under cold air, which lowers the liquid share and
// with it the water conductivity. Through the column solver, for an
// explicit method, pure implicit conduction and implicit conduction with
// advection: a dry column under a step of surface temperature against the
// erfc solution, and the heat balance of a freezing column.
#include "unsatzon/cell_heat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "unsatzon/column_fixture.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/soil_heat.h"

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

namespace torva {
namespace {

// A column of uniform soil whose water barely moves (Ksat 1e-12 m/s), with
// heat transfer, stepped hour by hour through the column solver the way
// the model steps a cell: the cell's heat is initialised, then the solver
// calls its heat steps before every Richards iteration.
struct HeatedColumn {
  HeatedColumn(int method, int layers, double thickness, double theta, double start, double air,
               double lower, double ksat = 1e-12)
      : col(Uniform(layers, {thickness, ksat}), 1000.0, 0, true), dz(thickness) {
    heat.method_switch = 1;
    heat.method = method;
    // Explicit steps stay well inside their limit C dz^2 / (2 lambda).
    heat.longest_step = 300.0;
    for (int j = 0; j <= layers; ++j) {
      const auto k = static_cast<std::size_t>(j);
      col.entry.DryDensity[k] = heat.rho_dry_soil;
      col.entry.DryHeatCapacity[k] = heat.c_dry_soil;
      col.entry.DryThermalConduct[k] = heat.lam_dry_soil;
    }
    for (int j = 1; j <= layers; ++j) col.entry.BuildRetentionTable(j, heat.retention_factor);
    for (int j = 1; j <= layers; ++j) {
      col.SetTheta(j, theta);
      col.v.temperature[j] = start;
      col.v.temperature_new[j] = start;
      col.v.liquid_share[j] = 1.0;
    }
    in.heat = &heat;
    in.soil = col.soil;
    in.lower = lower;
    in.air = air;
    in.model_step_seconds = 3600.0;
    in.sub_step_seconds = 3600.0;
    control.sub_step_seconds = 3600.0;
    control.max_iterations = 100;
    source.from_groundwater = true;
    cell_in.vegetation.resize(1);
    state.groundwater_level = layers;
    state.groundwater_distance = -layers * thickness;
  }
  // One hour; `observer` (when given) runs the heat steps in place of the
  // cell's own and sees each of them.
  void Hour(SolverStepObserver* observer = nullptr) {
    CellHeat cell(in, nullptr);
    cell.Initialise(col.v);
    current = &cell;
    SolveCellSubStep({control, source, cell_in, col.soil, col.settings}, {col.cell, state, col.v},
                     out, observer != nullptr ? observer : &cell);
    current = nullptr;
  }
  Column col;
  double dz;
  HeatTransferSettings heat;
  CellHeatInputs in;
  SolverControl control;
  BaseflowSource source;
  CellState state;
  CellInputs cell_in;
  CellOutputs out;
  CellHeat* current = nullptr;
};

// The heat steps of the cell one by one, as CellHeat runs
// them, with the heat that enters through the surface and the lower
// boundary in each: the flux of the layer discretisation between a
// boundary and the centre of its layer, half a layer away, from the
// temperatures the step works with (at its start for the explicit method,
// at its end for the implicit ones).
class CountedHeatSteps : public SolverStepObserver {
 public:
  explicit CountedHeatSteps(HeatedColumn& h) : h_(h) {}
  int MatchSolverSteps(int solver_steps) override {
    return h_.current->MatchSolverSteps(solver_steps);
  }
  void AfterSolverStep(const SolverStepReport& /*report*/, const ColumnVectors& /*v*/) override {}
  // Before the iteration, or with the heat the water carries after it, as
  // the cell runs them.
  void BeforeIteration(ColumnVectors& v) override {
    if (h_.heat.method < 12) Steps(v);
  }
  void AfterIteration(const SolverStepView& /*view*/, ColumnVectors& v,
                      double& /*baseflow*/) override {
    if (h_.heat.method >= 12) Steps(v);
  }
  double entered = 0.0;  // [J/m2] by conduction
  double carried = 0.0;  // [J/m2] by the water
  // The water the iteration moved into a layer sat there at the layer's
  // temperature before the heat steps: its share of their temperature
  // changes [J/m2].
  double moved = 0.0;
  int steps = 0;

 private:
  void Steps(ColumnVectors& v) {
    const DumpHeat d = h_.current->DumpValues();
    const int L = v.L;
    std::vector<double> before(static_cast<std::size_t>(L) + 1);
    for (int j = 1; j <= L; ++j) before[static_cast<std::size_t>(j)] = v.temperature[j];
    for (int i = 0; i < d.per_solver_step; ++i) {
      const double top_before = v.temperature[1];
      const double bottom_before = v.temperature[L];
      h_.current->HeatStep(v, d.step_seconds);
      const bool explicit_step = h_.heat.method <= 10;
      // The explicit step runs whole seconds.
      const double seconds = explicit_step ? std::trunc(d.step_seconds) : d.step_seconds;
      const double top = explicit_step ? top_before : v.temperature[1];
      const double bottom = explicit_step ? bottom_before : v.temperature[L];
      entered += seconds * 2.0 / h_.dz *
                 (v.thermal_conductivity[1] * (h_.in.air - top) +
                  v.thermal_conductivity[L] * (h_.in.lower - bottom));
      // The heat the water carries across the surface (rain at the air's
      // temperature in, or water of layer 1 out) and the lower boundary
      // (water of the bottom layer out, or water of the boundary's
      // temperature in), with the fluxes the step works with.
      const double q0 = v.q_down[0];
      const double qL = v.q_down[L];
      carried += kWaterHeatCapacityAdvection * seconds *
                 ((q0 < 0.0 ? -q0 * h_.in.air : -q0 * v.temperature[1]) +
                  (qL < 0.0 ? qL * v.temperature[L] : qL * h_.in.lower));
      for (int j = 1; j <= L; ++j)
        carried += kWaterHeatCapacityAdvection * seconds * v.macropore_layer[j] * h_.in.air;
      // With the heat the water carries, the heat steps follow the
      // iteration: each takes its share of the water the iteration moved,
      // which sat in the layer at its temperature before the heat steps.
      if (h_.heat.method >= 12)
        for (int j = 1; j <= L; ++j)
          moved += kWaterHeatCapacityAdvection * (v.theta[j] - v.theta_old[j]) *
                   v.layer_thickness[j] / d.per_solver_step *
                   (before[static_cast<std::size_t>(j)] - v.temperature[j]);
      ++steps;
    }
  }
  HeatedColumn& h_;
};

// One explicit method, pure implicit conduction, and implicit conduction
// with the heat the water carries.
class HeatMethodRun : public ::testing::TestWithParam<int> {};

// A dry column (water at its residual content: no latent heat) at 10 degC
// under air of 20 degC from time 0, over a day: the layer centres follow
// T0 + (Ts - T0) erfc(z / (2 sqrt(kappa t))) of the half-space, kappa the
// layers' conductivity over their heat capacity, within the error of
// 2.5-cm layers.
TEST_P(HeatMethodRun, ADryColumnUnderAStepOfSurfaceTemperatureFollowsErfc) {
  const int layers = 60;
  const double dz = 0.025;
  HeatedColumn h(GetParam(), layers, dz, 0.05, 10.0, 20.0, 10.0);
  ColumnVectors& v = h.col.v;
  // Conductivity and capacity of the dry layers, the same at 10 and 20 degC.
  h.Hour();
  const double kappa = v.thermal_conductivity[layers] / v.heat_capacity[layers];
  ASSERT_GT(kappa, 1e-8);
  ASSERT_LT(kappa, 1e-5);
  for (int hour = 1; hour < 24; ++hour) h.Hour();
  const double day = 86400.0;
  double worst = 0.0;
  for (int j = 1; j <= layers; ++j) {
    const double z = (j - 0.5) * dz;
    const double exact = 10.0 + 10.0 * std::erfc(z / (2.0 * std::sqrt(kappa * day)));
    worst = std::max(worst, std::fabs(v.temperature[j] - exact));
  }
  EXPECT_LT(worst, 0.03) << "kappa " << kappa;  // 0.3 % of the step
  // The deep layers have not felt it; no water moved.
  EXPECT_NEAR(v.temperature[layers], 10.0, 1e-6);
  EXPECT_NEAR(v.theta[1], 0.05, 1e-9);
}

// Stored heat of a layer of the uniform column per m3, relative to liquid
// water at 0 degC: the integral of the sensible capacity from 0 degC
// (dry soil, liquid water and ice in their shares at each temperature)
// less the latent heat of the frozen free water.
class StoredHeat {
 public:
  StoredHeat(const HeatedColumn& h, double theta, double theta_res)
      : h_(h), theta_(theta), free_(theta - theta_res) {}
  double operator()(double t) const {
    const int n = std::max(1, static_cast<int>(std::fabs(t) / 0.002));
    const double dt = t / n;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += Sensible((k + 0.5) * dt) * dt;
    return sum - h_.heat.latent_heat * h_.heat.rho_water * free_ * (1.0 - Liquid(t));
  }

 private:
  double Liquid(double t) const {
    const int L = h_.col.v.L;
    std::vector<double> share(L + 1, 1.0), slope(L + 1, 0.0), temperature(L + 1, t),
        water(L + 1, theta_);
    h_.col.entry.FrozenShares(0, share, slope, temperature, water);
    return share[1];
  }
  double Sensible(double t) const {
    const HeatTransferSettings& s = h_.heat;
    const double ice = t >= 0.0 ? s.c_ice_0 : (1.0 + t / 20.0) * s.c_ice_0 - t / 20.0 * s.c_ice_20;
    const double f = Liquid(t);
    return s.rho_dry_soil * s.c_dry_soil + theta_ * s.rho_water * (f * s.c_water + (1.0 - f) * ice);
  }
  const HeatedColumn& h_;
  double theta_, free_;
};

// Wet soil at 2 degC freezing from above under air of -10 degC over a lower
// boundary of 2 degC for a day: the heat that entered through the surface
// and the lower boundary equals the change of the heat stored in the
// layers, sensible and latent.
TEST_P(HeatMethodRun, TheHeatBalanceOfAFreezingColumnCloses) {
  const int layers = 20;
  const double dz = 0.05;
  const double theta = 0.3;
  HeatedColumn h(GetParam(), layers, dz, theta, 2.0, -10.0, 2.0);
  // Heat steps of half a minute: the latent capacity of a step is that of
  // its start temperatures, and the balance closes to that linearisation
  // (0.2 % of the change here, shrinking with the step).
  h.heat.longest_step = 30.0;
  ColumnVectors& v = h.col.v;
  const StoredHeat per_m3(h, theta, 0.05);
  const auto stored = [&]() {
    double sum = 0.0;
    for (int j = 1; j <= layers; ++j) sum += dz * per_m3(v.temperature[j]);
    return sum;
  };
  const double start = stored();
  CountedHeatSteps counted(h);
  for (int hour = 0; hour < 24; ++hour) h.Hour(&counted);
  const double change = stored() - start;
  // Water froze: the top layer lost much of its liquid, far more heat left
  // than the sensible heat of 12 K.
  EXPECT_LT(v.temperature[1], -1.0);
  EXPECT_LT(v.liquid_share[1], 0.5);
  EXPECT_GE(counted.steps, 24 * 12);
  EXPECT_NEAR(counted.entered, change, 0.005 * std::fabs(change)) << counted.steps << " steps";
}

// Rain of 20 degC (2 mm an hour, below the conductivity) soaking a column
// of 10 degC, lower boundary 10 degC, for a day, with the heat the water
// carries (method 12): the heat stored in the layers (the water at its
// content, no frost) changes by what conduction and the water brought
// through the surface and the lower boundary, to round-off, once the
// water the iteration moved into a layer is counted at the layer's
// temperature before the heat steps that follow (the heat steps of a
// solver step run after its iteration, with its fluxes). Heat steps that
// ran before the iteration saw the fluxes the solver had just set to 0 and
// carried nothing.
TEST(HeatAdvectionRun, RainOfAnotherTemperatureBringsItsHeat) {
  const int layers = 20;
  const double dz = 0.05;
  HeatedColumn h(12, layers, dz, 0.2, 10.0, 20.0, 10.0, 1e-5);
  h.cell_in.water_input = 2.0;  // [mm per hour]
  ColumnVectors& v = h.col.v;
  const auto stored = [&]() {
    double sum = 0.0;
    for (int j = 1; j <= layers; ++j)
      sum += dz *
             (h.heat.rho_dry_soil * h.heat.c_dry_soil +
              v.theta[j] * h.heat.rho_water * h.heat.c_water) *
             v.temperature[j];
    return sum;
  };
  const auto water = [&]() {
    double sum = 0.0;
    for (int j = 1; j <= layers; ++j) sum += v.theta[j] * dz;
    return sum;
  };
  const double water_start = water();
  const double start = stored();
  CountedHeatSteps counted(h);
  for (int hour = 0; hour < 24; ++hour) h.Hour(&counted);
  const double change = stored() - start;
  // The rain soaked in and warmed the top; the water brought about its
  // 48 mm at 20 degC.
  EXPECT_NEAR(water() - water_start, 0.048, 0.002);
  EXPECT_GT(v.temperature[1], 15.0);
  EXPECT_NEAR(counted.carried, kWaterHeatCapacityAdvection * 0.048 * 20.0,
              0.05 * kWaterHeatCapacityAdvection * 0.048 * 20.0);
  EXPECT_NEAR(change, counted.entered + counted.carried + counted.moved, 1e-9 * change)
      << "conduction " << counted.entered << ", water " << counted.carried << ", moved "
      << counted.moved;
  // The moved water's share is the discretisation's: small against what
  // the water brought.
  EXPECT_LT(std::fabs(counted.moved), 0.1 * counted.carried);
  // The cell runs its heat steps in the order counted here.
  HeatedColumn own(12, layers, dz, 0.2, 10.0, 20.0, 10.0, 1e-5);
  own.cell_in.water_input = 2.0;
  for (int hour = 0; hour < 24; ++hour) own.Hour();
  for (int j = 1; j <= layers; ++j)
    EXPECT_DOUBLE_EQ(own.col.v.temperature[j], v.temperature[j]) << j;
}

INSTANTIATE_TEST_SUITE_P(Methods, HeatMethodRun, ::testing::Values(1, 11, 12),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace torva
