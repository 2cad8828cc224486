// The heat kernels of the soil column: conductivity and latent capacity by
// hand, the explicit limiter, and the implicit step against the heat
// equation itself (residual, energy balance, steady linear profile and the
// erfc solution of a half-space).
#include "unsatzon/soil_heat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

struct ConductivityCase {
  const char* name;
  double porosity, theta, liquid;
  double expected;  // by hand with lambda_s 2.0, water 0.57, ice 2.2
};

TEST(ThermalConductivity, CasesByHand) {
  const ConductivityCase cases[] = {
      // 2^0.6 0.57^0.4
      {"saturated, unfrozen", 0.4, 0.395, 1.0, 1.2105087685046725},
      // 2^0.6 0.57^(0.5 0.395) 2.2^(0.5 0.395)
      {"saturated, half frozen", 0.4, 0.395, 0.5, 1.5850091032253386},
      // g = 0.8: 0.8 2^(0.6/0.8) 0.57^(0.2/0.8) + 0.2 0.0262
      {"unsaturated, unfrozen", 0.4, 0.2, 1.0, 1.1742849162714013},
      {"unsaturated, 70 % frozen", 0.4, 0.2, 0.3, 1.485974062970518},
      // no solids and no water: the dry conductivity
      {"nothing but air", 1.0, 0.0, 1.0, 2.0},
  };
  for (const ConductivityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Column col(Uniform(2), 1000.0, 2, true);
    for (int j = 0; j <= 2; ++j) col.entry.DryThermalConduct[static_cast<std::size_t>(j)] = 2.0;
    col.v.theta_sat[1] = c.porosity;
    col.v.theta[1] = c.theta;
    col.v.liquid_share[1] = c.liquid;
    col.v.theta_sat[2] = c.porosity;
    col.v.theta[2] = c.theta;
    col.v.liquid_share[2] = c.liquid;
    ThermalConductivity(0, col.soil, 0.57, 2.2, col.v);
    EXPECT_NEAR(col.v.thermal_conductivity[1], c.expected, 1e-12);
    EXPECT_NEAR(col.v.thermal_conductivity[2], c.expected, 1e-12);
    // The snow indices above the column carry no conductivity.
    EXPECT_EQ(col.v.thermal_conductivity[-1], -9999.0);
    EXPECT_EQ(col.v.thermal_conductivity[0], -9999.0);
  }
}

TEST(LatentHeatCapacity, OnlyFreeWaterFreezes) {
  Column col(Uniform(3), 1000.0, 0, true);
  const double theta[] = {0.25, 0.05, 0.02};  // theta_res 0.05
  for (int j = 1; j <= 3; ++j) {
    col.v.theta[j] = theta[j - 1];
    col.v.liquid_share_slope[j] = 0.1;
  }
  LatentHeatCapacity(0, 334000.0, 1000.0, col.v);
  EXPECT_NEAR(col.v.liquid_share_slope[1], 334000.0 * 1000.0 * 0.2 * 0.1, 1e-3);
  EXPECT_EQ(col.v.liquid_share_slope[2], 0.0);
  EXPECT_EQ(col.v.liquid_share_slope[3], 0.0);
}

// A heat column of `n` layers of `dz` with conductivity lambda and capacity
// cap, starting at t0.
struct HeatColumn {
  HeatColumn(int n, double dz, double lambda, double cap, double t0)
      : col(Uniform(n, LayerSpec{dz}), 1000.0, 0, true) {
    for (int j = 1; j <= n; ++j) {
      col.v.thermal_conductivity[j] = lambda;
      col.v.heat_capacity[j] = cap;
      col.v.temperature[j] = t0;
      col.v.temperature_new[j] = t0;
    }
  }
  ColumnVectors& v() { return col.v; }
  void Implicit(const ImplicitHeatInputs& in) {
    SolveHeatImplicit(0, in, col.v);
    for (int j = 1; j <= col.v.L; ++j) col.v.temperature[j] = col.v.temperature_new[j];
  }
  Column col;
};

TEST(HeatFluxes, SurfaceWithoutTemperatureUsesNFactorTimesAir) {
  HeatColumn h(2, 0.1, 1.0, 2e6, 0.0);
  HeatFluxes(0, HeatBoundary{0.0, 10.0, 0.5, kNoHeatValue}, h.v());
  // -2 lambda / dz (0.5 * 10 - 0): heat flows downward, negative.
  EXPECT_DOUBLE_EQ(h.v().heat_flux[0], -100.0);
  HeatFluxes(0, HeatBoundary{0.0, 10.0, 0.5, 3.0}, h.v());
  EXPECT_DOUBLE_EQ(h.v().heat_flux[0], -60.0);
}

TEST(TemperatureChange, WholeSecondsOnly) {
  HeatColumn h(1, 0.1, 1.0, 2e6, 0.0);
  h.v().heat_flux[0] = -20.0;
  h.v().heat_flux[1] = 0.0;
  TemperatureChange(0, 100.9, h.v());
  EXPECT_DOUBLE_EQ(h.v().temperature_change[1], 100.0 * 20.0 / (2e6 * 0.1));
}

struct LimiterCase {
  const char* name;
  double flux_top, flux_bottom;  // across the upper and lower boundary
  double change;
  double expected;  // layer 2 between 4 (above) and 8 (below), starting at 6
};

TEST(UpdateTemperatures, LimiterKeepsLayersBetweenNeighbours) {
  const LimiterCase cases[] = {
      {"heat from below, out at the top: at most the lower", 1.0, 1.0, 5.0, 8.0},
      {"heat leaves on both sides: at least the colder", 1.0, -1.0, -5.0, 4.0},
      {"heat from above, out at the bottom: at most the upper", -1.0, -1.0, 5.0, 4.0},
      {"heat from both sides: at most the warmer", -1.0, 1.0, 5.0, 8.0},
      {"a small change stays", -1.0, 1.0, 0.5, 6.5},
  };
  for (const LimiterCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeatColumn h(3, 0.1, 1.0, 2e6, 0.0);
    ColumnVectors& v = h.v();
    v.temperature[1] = 4.0;
    v.temperature[2] = 6.0;
    v.temperature[3] = 8.0;
    v.temperature_new[2] = 6.0;
    v.heat_flux[1] = c.flux_top;
    v.heat_flux[2] = c.flux_bottom;
    v.temperature_change[2] = c.change;
    UpdateTemperatures(0, HeatBoundary{8.0, 4.0, 1.0, 4.0}, true, v);
    EXPECT_DOUBLE_EQ(v.temperature_new[2], c.expected);
    // Without the limiter the change is added as it is.
    v.temperature_new[2] = 6.0;
    UpdateTemperatures(0, HeatBoundary{8.0, 4.0, 1.0, 4.0}, false, v);
    EXPECT_DOUBLE_EQ(v.temperature_new[2], 6.0 + c.change);
  }
}

// The implicit step satisfies the heat equation discretised backwards in
// time: for every layer C dz (T - T_old) / dt equals the flux difference at
// the new temperatures; summed over the column, the energy gained equals
// what crossed the surface minus what left at the bottom.
// Six layers of different thickness, conductivity and capacity.
void FillMixedColumn(ColumnVectors& v) {
  const double dz[] = {0.05, 0.1, 0.2, 0.1, 0.3, 0.25};
  const double lambda[] = {0.8, 1.2, 1.5, 0.9, 2.0, 1.1};
  const double cap[] = {1.5e6, 2.0e6, 2.5e6, 1.8e6, 2.2e6, 2.1e6};
  const double t0[] = {-3.0, -1.0, 0.5, 2.0, 3.0, 4.0};
  for (int j = 1; j <= 6; ++j) {
    v.layer_thickness[j] = dz[j - 1];
    v.thermal_conductivity[j] = lambda[j - 1];
    v.heat_capacity[j] = cap[j - 1];
    v.temperature[j] = t0[j - 1];
  }
}

// The implicit step satisfies the heat equation discretised backwards in
// time: for every layer C dz (T - T_old) / dt equals the flux difference at
// the new temperatures; summed over the column, the energy gained equals
// what crossed the surface minus what left at the bottom. With a zero flux
// at the bottom the boundary is the bottom layer's old temperature.
TEST(SolveHeatImplicit, SatisfiesTheBackwardSystemAndConservesEnergy) {
  for (const bool flux_boundary : {false, true}) {
    SCOPED_TRACE(flux_boundary ? "zero heat flux at the bottom" : "fixed bottom temperature");
    HeatColumn h(6, 0.1, 1.0, 2e6, 0.0);
    ColumnVectors& v = h.v();
    FillMixedColumn(v);
    ImplicitHeatInputs in;
    in.dt = 3600.0;
    in.surface = 5.0;
    in.n_factor = 0.8;
    in.lower = 6.0;
    in.flux_lower = flux_boundary;
    SolveHeatImplicit(0, in, v);
    std::vector<double> old(7);
    for (int j = 1; j <= 6; ++j) {
      old[static_cast<std::size_t>(j)] = v.temperature[j];
      v.temperature[j] = v.temperature_new[j];
    }
    // Fluxes at the new temperatures (HeatFluxes reads v.temperature).
    const double lower = flux_boundary ? old[6] : 6.0;
    HeatFluxes(0, HeatBoundary{lower, 0.0, 1.0, 0.8 * 5.0}, v);
    double gained = 0.0;
    for (int j = 1; j <= 6; ++j) {
      const double stored =
          v.heat_capacity[j] * v.layer_thickness[j] * (v.temperature_new[j] - old[std::size_t(j)]);
      EXPECT_NEAR(stored / in.dt, v.heat_flux[j] - v.heat_flux[j - 1], 1e-9) << "layer " << j;
      gained += stored;
    }
    EXPECT_NEAR(gained, in.dt * (v.heat_flux[6] - v.heat_flux[0]), 1e-9 * std::fabs(gained));
  }
}

TEST(SolveHeatImplicit, ZeroBottomFluxKeepsAUniformColumn) {
  HeatColumn h(5, 0.2, 1.3, 2e6, 7.0);
  ImplicitHeatInputs in;
  in.dt = 86400.0;
  in.surface = 7.0;
  in.lower = -40.0;  // not used with a flux boundary
  in.flux_lower = true;
  in.lower_flux = 0.0;
  for (int step = 0; step < 5; ++step) h.Implicit(in);
  for (int j = 1; j <= 5; ++j) EXPECT_NEAR(h.v().temperature[j], 7.0, 1e-12);
}

TEST(SolveHeatImplicit, ConductionTendsToTheLinearProfile) {
  // Ten layers of 0.1 m between 10 degC at the surface and 0 degC at 1 m:
  // the layer centres end on T(z) = 10 (1 - z).
  HeatColumn h(10, 0.1, 1.5, 2e6, -5.0);
  ImplicitHeatInputs in;
  in.dt = 86400.0;
  in.surface = 10.0;
  in.lower = 0.0;
  for (int step = 0; step < 200; ++step) h.Implicit(in);
  for (int j = 1; j <= 10; ++j) {
    const double z = 0.1 * (j - 0.5);
    EXPECT_NEAR(h.v().temperature[j], 10.0 * (1.0 - z), 1e-6) << "layer " << j;
  }
}

TEST(SolveHeatImplicit, StepChangeFollowsTheErfcSolution) {
  // A dry uniform column of 4 m at 0 degC whose surface jumps to 10 degC:
  // T(z, t) = 10 erfc(z / (2 sqrt(kappa t))) with kappa = lambda / C.
  const double lambda = 0.3, cap = 1.2e6, dz = 0.02;
  HeatColumn h(200, dz, lambda, cap, 0.0);
  ImplicitHeatInputs in;
  in.dt = 600.0;
  in.surface = 10.0;
  in.flux_lower = true;
  const double kappa = lambda / cap;
  int step = 0;
  for (const int days : {1, 3}) {
    for (; step < days * 144; ++step) h.Implicit(in);
    const double t = days * 86400.0;
    for (const double depth : {0.03, 0.05, 0.11, 0.21, 0.41}) {
      const int j = static_cast<int>(depth / dz) + 1;
      const double z = dz * (j - 0.5);
      const double exact = 10.0 * std::erfc(z / (2.0 * std::sqrt(kappa * t)));
      EXPECT_NEAR(h.v().temperature[j], exact, 0.1) << days << " d at " << z << " m";
    }
  }
}

// The largest difference between the explicit and the implicit step after
// one hour of steps of `dt` seconds.
double ExplicitImplicitGap(double dt) {
  HeatColumn ex(8, 0.1, 1.0, 2e6, 0.0), im(8, 0.1, 1.0, 2e6, 0.0);
  for (int j = 1; j <= 8; ++j) {
    ex.v().temperature[j] = im.v().temperature[j] = ex.v().temperature_new[j] = -2.0 + j;
  }
  const HeatBoundary b{4.0, 8.0, 1.0, 8.0};
  ImplicitHeatInputs in;
  in.dt = dt;
  in.surface = 8.0;
  in.lower = 4.0;
  for (int step = 0; step < static_cast<int>(3600.0 / dt); ++step) {
    HeatFluxes(0, b, ex.v());
    TemperatureChange(0, in.dt, ex.v());
    UpdateTemperatures(0, b, true, ex.v());
    for (int j = 1; j <= 8; ++j) ex.v().temperature[j] = ex.v().temperature_new[j];
    im.Implicit(in);
  }
  double gap = 0.0;
  for (int j = 1; j <= 8; ++j)
    gap = std::max(gap, std::fabs(ex.v().temperature[j] - im.v().temperature[j]));
  return gap;
}

TEST(SolveHeatImplicit, AgreesWithTheExplicitStepForShortSteps) {
  // Both are first order in time: the gap is small and halves with the step.
  const double gap10 = ExplicitImplicitGap(10.0);
  const double gap5 = ExplicitImplicitGap(5.0);
  EXPECT_LT(gap10, 5e-3);
  EXPECT_NEAR(gap5 / gap10, 0.5, 0.05);
}

TEST(SolveHeatImplicit, AdvectionWithoutWaterIsPureConduction) {
  HeatColumn a(5, 0.1, 1.0, 2e6, 1.0), b(5, 0.1, 1.0, 2e6, 1.0);
  ImplicitHeatInputs in;
  in.dt = 3600.0;
  in.surface = -4.0;
  in.lower = 3.0;
  b.Implicit(in);
  in.advection = true;
  in.advection_temperature = 20.0;
  a.Implicit(in);
  for (int j = 1; j <= 5; ++j) EXPECT_DOUBLE_EQ(a.v().temperature[j], b.v().temperature[j]);
  // Water seeping down (q < 0) from a surface at -4 degC cools the top.
  HeatColumn c(5, 0.1, 1.0, 2e6, 1.0);
  for (int j = 0; j <= 5; ++j) c.v().q_down[j] = -1e-6;
  c.Implicit(in);
  EXPECT_LT(c.v().temperature[1], b.v().temperature[1]);
  // Macropore water at 20 degC warms the layers it fills.
  HeatColumn d(5, 0.1, 1.0, 2e6, 1.0);
  d.v().macropore_layer[2] = 1e-6;
  d.Implicit(in);
  EXPECT_GT(d.v().temperature[2], b.v().temperature[2]);
  // Water of a uniform column's own temperature changes nothing: the
  // advection carries heat, it makes none.
  HeatColumn e(5, 0.1, 1.0, 2e6, 3.0);
  for (int j = 0; j <= 5; ++j) e.v().q_down[j] = -2e-6;
  ImplicitHeatInputs same = in;
  same.surface = 3.0;
  same.advection_temperature = 3.0;
  e.v().macropore_layer[3] = 1e-6;
  e.Implicit(same);
  for (int j = 1; j <= 5; ++j) EXPECT_NEAR(e.v().temperature[j], 3.0, 1e-12);
}

}  // namespace
}  // namespace torva
