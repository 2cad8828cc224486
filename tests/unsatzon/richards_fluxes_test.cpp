// Heads, layer fluxes and the flux limiter of the Richards column on small
// van Genuchten columns built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tables/van_genuchten.h"
#include "unsatzon/column_fixture.h"
#include "unsatzon/richards_column.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

TEST(DarcyFlux, SignFollowsTheHeadDifference) {
  struct Case {
    double k, upper, lower, dz_upper, dz_lower, expected;
  };
  const Case cases[] = {
      {1e-5, 1.0, 1.0, 0.1, 0.1, 0.0},    // equal heads
      {1e-5, 2.0, 1.0, 0.2, 0.2, -5e-5},  // head falls downwards: downward flux
      {1e-5, 1.0, 2.0, 0.1, 0.3, 5e-5},   // rises downwards: upward flux
      {2e-6, 99.0, 98.5, 0.4, 0.6, -2e-6 * 0.5 / 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DarcyFlux(c.k, c.upper, c.lower, c.dz_upper, c.dz_lower), c.expected);
  }
}

// Suctions that are rows of the retention table come back exactly.
double WaterAt(const Column& col, double suction) {
  return test::VgWater(col.entry.LayerParams(1), suction);
}

TEST(HydraulicHeads, AboveAtAndBelowTheWaterTable) {
  Column col(Uniform(5));
  col.SetTheta(1, WaterAt(col, 0.6));
  col.SetTheta(2, WaterAt(col, 0.3));
  col.SetTheta(3, 0.45);
  col.SetTheta(4, 0.45);
  col.SetTheta(5, 0.45);
  col.v.hydraulic_heads[5] = -7.0;  // below the range the heads handle
  col.cell.groundwater_layer = 3;
  col.cell.groundwater_distance = -0.5;  // 99.5 m, inside layer 3 (99.6 .. 99.4)
  HydraulicHeads(0, 0, 1, col.soil, col.cell, col.v);
  EXPECT_NEAR(col.v.hydraulic_heads[1], 99.9 - 0.6, 1e-9);
  EXPECT_NEAR(col.v.hydraulic_heads[2], 99.7 - 0.3, 1e-9);
  EXPECT_DOUBLE_EQ(col.v.hydraulic_heads[3], 99.5);
  EXPECT_DOUBLE_EQ(col.v.hydraulic_heads[4], 99.5);  // hydrostatic below the table
  EXPECT_DOUBLE_EQ(col.v.hydraulic_heads[5], -7.0);  // the bottom layer is never set
  EXPECT_NEAR(col.v.suction_old[1], 0.6, 1e-9);

  // A later pass keeps suction_old and centres the suction in time; a water
  // table outside the groundwater layer gives that layer its own head.
  col.v.theta_iter[1] = WaterAt(col, 0.3);
  col.v.theta_old[1] = WaterAt(col, 1.2);
  col.cell.groundwater_distance = -0.9;
  HydraulicHeads(0, 1, 1, col.soil, col.cell, col.v);
  EXPECT_NEAR(col.v.hydraulic_heads[1], 99.9 - (0.3 + 0.6) / 2.0, 1e-9);
  EXPECT_NEAR(col.v.hydraulic_heads[3], 99.5, 1e-9);
  EXPECT_NEAR(col.v.suction_old[1], 0.6, 1e-9);
}

TEST(LiquidFactor, FrozenShareDiscountedByItsEffectiveness) {
  struct Case {
    bool heat;
    double share;
    double effectiveness;
    double expected;
  };
  const Case cases[] = {
      {false, 0.5, 1.0, 1.0}, {true, 0.5, 1.0, 0.5}, {true, 0.5, 0.0, 1.0}, {true, 0.2, 0.5, 0.6}};
  for (const Case& c : cases) {
    ColumnVectors v(3, 0, c.heat);
    if (c.heat) v.liquid_share[1] = c.share;
    EXPECT_DOUBLE_EQ(v.LiquidFactor(1, c.effectiveness), c.expected);
  }
}

TEST(HydraulicHeads, FrozenWaterCountsOnlyByItsLiquidFactor) {
  // Liquid share 0.8 with "dSEeffectivenessSoil" 0.5: the suction is that
  // of 0.9 times the water content.
  Column col(Uniform(3), 1000.0, 0, true);
  col.soil.se_effectiveness_soil = 0.5;
  col.SetTheta(1, WaterAt(col, 0.6) / 0.9);
  col.v.liquid_share[1] = 0.8;
  col.SetTheta(2, 0.45);
  col.SetTheta(3, 0.45);
  col.v.liquid_share[2] = 1.0;
  col.v.liquid_share[3] = 1.0;
  col.cell.groundwater_layer = 3;
  col.cell.groundwater_distance = -0.5;
  HydraulicHeads(0, 0, 1, col.soil, col.cell, col.v);
  EXPECT_NEAR(col.v.hydraulic_heads[1], 99.9 - 0.6, 1e-9);
}

// A column whose heads fall (or rise) by 1 m per layer: every boundary
// carries a flux of K_b / 0.2 m. The water contents are chosen so that the
// limiter leaves the fluxes as they are within 1 ms.
struct FluxColumn {
  explicit FluxColumn(const std::vector<LayerSpec>& layers, double maxratio = 1e9,
                      bool rising = false)
      : col(layers, maxratio), sign(rising ? 1.0 : -1.0) {
    for (int j = 1; j <= col.v.L; ++j) col.v.hydraulic_heads[j] = 100.0 + sign * j;
  }
  void Run(double surface_flux = 0.0) {
    LayerFluxInputs in;
    in.surface_flux = surface_flux;
    in.dt = 0.001;
    LayerFluxes(in, col.soil, col.settings, col.cell, col.v, totals);
  }
  // Conductivity across boundary j from its flux.
  double Kb(int j) const { return sign * col.v.q_down[j] * 0.2; }
  double RelK(int j) const { return col.entry.RelativeConductivity(j, col.v.theta_old[j], 1.0); }
  Column col;
  double sign;
  LayerFluxTotals totals;
};

std::vector<LayerSpec> Graded(const std::vector<double>& ksat) {
  std::vector<LayerSpec> layers;
  for (double k : ksat) layers.push_back(LayerSpec{0.2, k});
  return layers;
}

TEST(LayerFluxes, MeanOfTheConductivitiesByPositionToTheWaterTable) {
  FluxColumn f(Graded({4e-5, 2e-5, 1e-5, 5e-6, 3e-6, 2e-6}));
  const double suctions[] = {0.0, 0.6, 0.45, 0.3, 0.15, 0.0, 0.0};
  for (int j = 1; j <= 6; ++j) f.col.SetTheta(j, WaterAt(f.col, suctions[j]));
  f.col.cell.groundwater_layer = 4;
  f.Run();
  auto big = [&](int j) { return f.RelK(j) * f.col.entry.ksat[static_cast<std::size_t>(j)]; };
  auto harmonic = [&](int j) {
    const double a = big(j);
    const double b = big(j + 1);
    return 0.4 * a * b / (a * 0.2 + b * 0.2);
  };
  struct Case {
    int boundary;
    double expected;
  };
  const Case cases[] = {
      {1, std::max(big(1), big(2))},  // well above the table: the larger
      {2, std::max(big(2), big(3))},
      {3, harmonic(3)},  // just above the groundwater layer
      {4, harmonic(4)},  // the groundwater layer itself
      {5, 3e-6},         // below it: the upper layer's saturated conductivity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    EXPECT_NEAR(f.Kb(c.boundary), c.expected, 1e-12 * c.expected + 1e-20);
    EXPECT_LT(f.col.v.q_down[c.boundary], 0.0);
  }
  EXPECT_DOUBLE_EQ(f.col.v.q_down[6], 0.0);  // the bottom boundary is not computed
}

TEST(LayerFluxes, RelativeConductivitiesPulledTogetherAndZeroSides) {
  // Boundary 1 sits just above groundwater layer 2: the harmonic mean shows
  // both relative conductivities.
  struct Case {
    const char* name;
    double maxratio;
    double suction_1;  // -1: residual water content
    double k1_factor;  // expected k1 as a multiple of k2 (0: its own value)
  };
  const Case cases[] = {
      {"within the ratio", 1e9, 1.6, 0.0},
      {"pulled up to k2 / 10", 10.0, 150.0 - 1.0, 0.1},
      {"zero side without a ratio limit takes the other", 0.0, -1.0, 1.0},
      {"zero side with a ratio limit", 10.0, -1.0, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FluxColumn f(Uniform(3), c.maxratio, true);
    f.col.SetTheta(1, c.suction_1 < 0.0 ? 0.05 : WaterAt(f.col, c.suction_1));
    f.col.SetTheta(2, WaterAt(f.col, 0.2));
    f.col.SetTheta(3, 0.45);
    f.col.cell.groundwater_layer = 2;
    f.Run();
    const double k2 = f.RelK(2);
    const double k1 = c.k1_factor == 0.0 ? f.RelK(1) : c.k1_factor * k2;
    const double a = k1 * 1e-5;
    const double b = k2 * 1e-5;
    EXPECT_GT(f.col.v.q_down[1], 0.0);
    EXPECT_NEAR(f.Kb(1), 0.4 * a * b / (a * 0.2 + b * 0.2), 1e-9 * b);
  }
}

TEST(LayerFluxes, NoUpwardFluxFromTheSoilIntoTheSnow) {
  for (double snow_head : {101.0, 99.0}) {
    Column col(Uniform(3), 1000.0, 1);
    SoilEntry snow = test::MakeSoil(Uniform(1, LayerSpec{0.1, 1e-4, 5.0, 2.0, 0.0, 0.6}));
    col.soil.snow = &snow;
    col.soil.snow_layers = 1;
    col.v.geodetic_heads[-1] = 100.1;
    col.v.layer_thickness[0] = 0.1;
    col.SetTheta(0, 0.3);
    for (int j = 1; j <= 3; ++j) col.SetTheta(j, 0.3);
    col.v.hydraulic_heads[0] = snow_head;
    col.v.hydraulic_heads[1] = 100.0;
    col.v.hydraulic_heads[2] = 99.0;
    col.cell.groundwater_layer = 3;
    LayerFluxTotals totals;
    LayerFluxes(LayerFluxInputs{0.0, 0.001, 1, -1}, col.soil, col.settings, col.cell, col.v,
                totals);
    if (snow_head < 100.0) {
      EXPECT_EQ(col.v.q_down[0], 0.0);
    } else {
      EXPECT_LT(col.v.q_down[0], 0.0);
    }
  }
}

TEST(LayerFluxes, InterflowAndDrainageStayWithinTheDrainableWater) {
  const double dt = 600.0;
  for (double density : {0.0, 1e-3, 1e6}) {
    SCOPED_TRACE(density);
    Column col(Graded({4e-5, 2e-5, 1e-5, 5e-6, 3e-6}));
    for (int j = 1; j <= 5; ++j) {
      col.SetTheta(j, 0.44);
      col.v.hydraulic_heads[j] = 99.0;  // no vertical flow
    }
    col.cell.groundwater_layer = 4;
    col.cell.channel_density = density;
    col.cell.tangens_beta = 0.5;
    col.cell.drainage = true;
    col.cell.drainage_level = 2;
    col.cell.drainage_depth = 1.0;
    LayerFluxTotals totals;
    LayerFluxes(LayerFluxInputs{0.0, dt, 1}, col.soil, col.settings, col.cell, col.v, totals);
    const double theta_fc = test::VgWater(col.entry.LayerParams(1), 3.45);
    const double drainable = (0.44 - theta_fc) * 0.2 / dt;
    for (int j = 1; j <= 5; ++j) {
      SCOPED_TRACE(j);
      EXPECT_LE(col.v.interflow_layer[j], drainable * (1.0 + 1e-12));
      if (j >= 4) {
        EXPECT_EQ(col.v.interflow_layer[j], 0.0);
      }
    }
    // Drain of layer 2: 2 k_r K dz / d * cell size / d with k_r at 0.44.
    const double kr = col.entry.RelativeConductivity(2, 0.44, 1.0);
    EXPECT_NEAR(totals.drainage, std::min(drainable, 2.0 * kr * 2e-5 * 0.2 / 1.0 * 100.0 / 1.0),
                1e-15);
    if (density == 1e6) {
      EXPECT_NEAR(col.v.interflow_layer[1], drainable, 1e-15);
    } else if (density == 1e-3) {
      // Interflow of layer 1 by hand: k_r K dz density tan(beta).
      const double k1 = col.entry.RelativeConductivity(1, 0.44, 1.0);
      EXPECT_NEAR(col.v.interflow_layer[1], k1 * 4e-5 * 0.2 * 1e-3 * 0.5, 1e-18);
    }
  }
}

TEST(LayerFluxes, ThawDepthReducesConductivityAndLimitsTheSurfaceFlux) {
  struct Case {
    double thaw_depth;
    int first_reduced;
    double surface_flux;
  };
  const Case cases[] = {{0.3, 2, -1e-5}, {0.1, 1, -1e-9}, {-9999.0, 9, -1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thaw_depth);
    FluxColumn f(Uniform(4));
    for (int j = 1; j <= 4; ++j) f.col.SetTheta(j, 0.3);
    f.col.cell.groundwater_layer = 4;
    f.col.cell.has_thaw_depth = true;
    f.col.cell.thaw_depth = c.thaw_depth;
    f.Run(1e-5);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(f.col.v.ksat[j], j >= c.first_reduced ? 1e-9 : 1e-5);
    }
    EXPECT_DOUBLE_EQ(f.col.v.q_down[0], c.surface_flux);
  }
}

// Trial water contents and heads of boundary j for flux d, computed here.
struct TrialHeads {
  double upper;
  double lower;
};
TrialHeads Trial(const Column& col, int j, double d, double dt) {
  const double t1 =
      (d - col.v.interflow_layer[j] - col.v.q_down[j - 1]) * dt / 0.2 + col.v.theta_old[j];
  const double t2 =
      (col.v.q_down[j + 1] - col.v.interflow_layer[j + 1] - d) * dt / 0.2 + col.v.theta_old[j + 1];
  return {col.Zc(j) - col.entry.SuctionFromWaterContent(j, t1),
          col.Zc(j + 1) - col.entry.SuctionFromWaterContent(j + 1, t2)};
}

TEST(LimitLayerFlux, FluxThatWouldOverfillItsLayerIsCutToTheSaturatingShare) {
  struct Case {
    double theta_old;
    double flux;
    double expected;
  };
  const Case cases[] = {
      {0.44, 1e-3, 0.01 * 0.2 / 100.0},  // saturating share of the flux
      {0.50, 1e-5, 0.0},                 // even that share is not below 1
      {0.30, 1e-5, 1e-5},                // fits: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta_old);
    Column col(Uniform(3));
    col.SetTheta(1, c.theta_old);
    col.SetTheta(2, 0.3);
    col.SetTheta(3, 0.3);
    col.v.hydraulic_heads[1] = 99.0;  // equal heads: no reversal test applies
    col.v.hydraulic_heads[2] = 99.0;
    col.v.q_down[1] = c.flux;
    EXPECT_NEAR(LimitLayerFlux(1, 100.0, col.soil, col.v), c.expected, 1e-15);
  }
}

TEST(LimitLayerFlux, BisectionEndsWithinAMillimetreOrAfter51Trials) {
  const double dt = 3600.0;
  // A downward flux so large that layer 2 would end above layer 1 in head.
  Column col(Uniform(3));
  col.SetTheta(1, 0.3);
  col.SetTheta(2, 0.3);
  col.SetTheta(3, 0.3);
  col.v.hydraulic_heads[1] = col.Zc(1) - col.entry.SuctionFromWaterContent(1, 0.3);
  col.v.hydraulic_heads[2] = col.Zc(2) - col.entry.SuctionFromWaterContent(2, 0.3);
  col.v.q_down[1] = -5e-6;
  col.v.interflow_layer[1] = 1e-7;
  int trials = 0;
  const double d = LimitLayerFlux(1, dt, col.soil, col.v, &trials);
  EXPECT_GT(trials, 0);
  EXPECT_LE(trials, 51);
  EXPECT_LT(d, 0.0);
  EXPECT_GT(d, -5e-6);
  // The interflow fell by the same factor as the flux.
  EXPECT_NEAR(col.v.interflow_layer[1] / 1e-7, d / -5e-6, 1e-12);
  const TrialHeads h = Trial(col, 1, d, dt);
  EXPECT_LE(std::fabs(h.lower - h.upper), 0.001);

  // Heads that no flux can keep from crossing: 51 trials, then the last one.
  Column stuck(Uniform(3));
  stuck.SetTheta(1, 0.3);
  stuck.SetTheta(2, 0.3);
  stuck.SetTheta(3, 0.3);
  stuck.v.hydraulic_heads[1] = 99.0;
  stuck.v.hydraulic_heads[2] = 90.0;  // far below, while the trial heads stay apart
  stuck.v.q_down[0] = 1e-4;           // layer 1 drains upwards so fast its head drops
  stuck.v.q_down[1] = -1e-6;
  const double last = LimitLayerFlux(1, dt, stuck.soil, stuck.v, &trials);
  EXPECT_EQ(trials, 51);
  EXPECT_NEAR(last, -1e-6 * std::ldexp(1.0, -51), 1e-25);
}

// The limiter as a plain bisection: every trial reads the column's vectors
// and the soil table's own lookup.
double PlainLimiter(int j, double dt, const ColumnSoil& soil, ColumnVectors& v, int& trials) {
  trials = 0;
  const double dz_j = v.geodetic_heads[j - 1] - v.geodetic_heads[j];
  const double dz_j1 = v.geodetic_heads[j] - v.geodetic_heads[j + 1];
  auto theta = [&](double d, double& a, double& b) {
    a = (d - v.interflow_layer[j] - v.q_down[j - 1]) * dt / dz_j + v.theta_old[j];
    b = (v.q_down[j + 1] - v.interflow_layer[j + 1] - d) * dt / dz_j1 + v.theta_old[j + 1];
  };
  double d = v.q_down[j];
  double tj = 0.0;
  double tj1 = 0.0;
  theta(d, tj, tj1);
  const double ts = soil.ThetaSat(j);
  if (tj > ts && d > 0.0) {
    const double f = std::fabs((ts - v.theta_old[j]) * dz_j / dt) / d;
    d = f < 1.0 ? f * d : 0.0;
    theta(d, tj, tj1);
  }
  const double cj = v.LiquidFactor(j, soil.Effectiveness(j));
  const double cj1 = v.LiquidFactor(j + 1, soil.Effectiveness(j + 1));
  const double zj = (v.geodetic_heads[j - 1] + v.geodetic_heads[j]) / 2.0;
  const double zj1 = (v.geodetic_heads[j] + v.geodetic_heads[j + 1]) / 2.0;
  const double hj = v.hydraulic_heads[j];
  const double hj1 = v.hydraulic_heads[j + 1];
  auto heads_reversed = [&](double& a, double& b) {
    a = zj - soil.Suction(j, cj * tj);
    b = zj1 - soil.Suction(j + 1, cj1 * tj1);
    return (hj > hj1 && b > a + 0.001) || (hj1 > hj && b < a - 0.001);
  };
  double a = 0.0;
  double b = 0.0;
  if (!heads_reversed(a, b)) return d;
  const double d0 = d;
  const double i0 = v.interflow_layer[j];
  double f = 1.0;
  double step = 0.5;
  bool down = true;
  for (int k = 1; k <= 51; ++k) {
    trials = k;
    f = down ? f - step : f + step;
    d = f * d0;
    v.interflow_layer[j] = f * i0;
    theta(d, tj, tj1);
    if (heads_reversed(a, b)) {
      down = true;
    } else {
      if (std::fabs(b - a) <= 0.001) return d;
      down = false;
    }
    step /= 2.0;
  }
  return d;
}

TEST(LimitLayerFlux, GivesThePlainBisectionBitForBit) {
  // Columns of two soils (the lower finer), heat on or off, with water
  // contents, fluxes, interflows and heads drawn at random: the limited flux,
  // the interflow and the number of trials are those of the plain bisection,
  // over columns that keep their flux, end within the tolerance and run all
  // 51 trials.
  std::vector<LayerSpec> layers = Uniform(4);
  layers[2].alpha = 0.8;
  layers[2].n = 2.4;
  layers[2].theta_sat = 0.38;
  layers[3] = layers[2];
  unsigned state = 12345u;
  auto uniform = [&](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
  };
  int kept = 0;
  int converged = 0;
  int exhausted = 0;
  for (int i = 0; i < 4000; ++i) {
    const bool heat = i % 4 == 3;
    Column a(layers, 1000.0, 0, heat);
    Column b(layers, 1000.0, 0, heat);
    const int j = 1 + i % 3;
    const unsigned seed = state;  // both columns draw the same values
    for (Column* col : {&a, &b}) {
      state = seed;
      for (int k = 1; k <= 4; ++k) {
        const double sat = col->v.theta_sat[k];
        col->SetTheta(k, uniform(0.0, 1.0) < 0.2 ? sat : uniform(0.06, sat));
        col->v.hydraulic_heads[k] = col->Zc(k) - uniform(0.0, 3.0);
        col->v.interflow_layer[k] = uniform(0.0, 1.0) < 0.5 ? 0.0 : uniform(0.0, 2e-6);
        if (heat) col->v.liquid_share[k] = uniform(0.3, 1.0);
      }
      for (int k = 0; k <= 4; ++k) col->v.q_down[k] = uniform(-2e-5, 2e-5);
      if (i % 5 == 0) col->v.hydraulic_heads[j + 1] = col->v.hydraulic_heads[j];
      col->soil.se_effectiveness_soil = 0.8;
    }
    const double dt = i % 2 == 0 ? 3600.0 : 600.0;
    int trials_a = 0;
    int trials_b = 0;
    const double d_a = LimitLayerFlux(j, dt, a.soil, a.v, &trials_a);
    const double d_b = PlainLimiter(j, dt, b.soil, b.v, trials_b);
    ASSERT_EQ(d_a, d_b) << "case " << i;
    ASSERT_EQ(a.v.interflow_layer[j], b.v.interflow_layer[j]) << "case " << i;
    ASSERT_EQ(trials_a, trials_b) << "case " << i;
    if (trials_b == 0) ++kept;
    if (trials_b > 0 && trials_b < 51) ++converged;
    if (trials_b == 51) ++exhausted;
  }
  EXPECT_GT(kept, 100);
  EXPECT_GT(converged, 100);
  EXPECT_GT(exhausted, 100);
}

}  // namespace
}  // namespace torva
