// The water of the snow layers: holding capacity, pore space, melting out,
// compaction and merging, and the balance of the pack (the water the layers
// held = what they hold after + what left at the bottom).
#include "unsatzon/snow_percolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::LayerSpec;
using test::MakeSoil;
using test::Uniform;

// A pack of three snow layers (snow type: 0.1 m, 300 kg/m3) on one soil layer.
struct Pack {
  explicit Pack(int layers = 3)
      : type(MakeSoil(Uniform(std::max(layers, 1), LayerSpec{0.1, 1e-4, 5.0, 2.0, 0.0, 0.9}))),
        v(1, layers, true) {
    for (int i = 0; i <= std::max(layers, 1); ++i)
      type.DryDensity[static_cast<std::size_t>(i)] = 300.0;
    const auto n = static_cast<std::size_t>(layers + 1);
    s.solid.assign(n, 0.0);
    s.liquid.assign(n, 0.0);
    s.density.assign(n, kEmptySnow);
    for (int i = 1; i <= layers; ++i) {
      v.theta[i - layers] = kEmptySnow;
      v.layer_thickness[i - layers] = kEmptySnow;
      v.theta_sat[i - layers] = 0.9;
      v.temperature[i - layers] = kEmptySnow;
    }
  }
  // Layer i holds `ice` and `liquid` mm in `thickness` m at `t` degC.
  void Set(int i, double ice, double liquid, double thickness, double t) {
    const int k = i - v.S;
    const auto ii = static_cast<std::size_t>(i);
    s.solid[ii] = ice;
    s.liquid[ii] = liquid;
    v.layer_thickness[k] = thickness;
    v.theta[k] = (ice + liquid) / (thickness * 1000.0);
    s.density[ii] = v.theta[k];
    v.liquid_share[k] = liquid / (ice + liquid);
    v.temperature[k] = t;
  }
  // The water the column vectors hold [mm].
  double ColumnWater() const {
    double sum = 0.0;
    for (int k = 1 - v.S; k <= 0; ++k)
      if (v.theta[k] > 0.0) sum += v.theta[k] * 1000.0 * v.layer_thickness[k];
    return sum;
  }
  double Run() { return LayeredSnowPercolation(type, params, s, v); }

  SoilEntry type;
  ColumnVectors v;
  SnowLayerState s;
  SnowPercolationParams params;
};

TEST(LayeredSnowPercolation, HoldingCapacityKeepsATenthOfTheIce) {
  Pack p;
  p.Set(3, 100.0, 30.0, 0.5, 0.0);
  const double out = p.Run();
  EXPECT_NEAR(out, 20.0, 1e-9);
  EXPECT_NEAR(p.s.liquid[3], 10.0, 1e-9);
  EXPECT_NEAR(p.s.solid[3], 100.0, 1e-9);
  EXPECT_NEAR(p.v.liquid_share[0], 1.0 / 11.0, 1e-12);
  // The layer shrinks with the water it lost: 0.5 m * 110 / 130.
  EXPECT_NEAR(p.v.layer_thickness[0], 0.5 * 110.0 / 130.0, 1e-12);
  // The temperature follows the liquid share below 0 degC.
  EXPECT_LT(p.v.temperature[0], 0.0);
}

TEST(LayeredSnowPercolation, LiquidWaterAboveThePoreSpaceLeaves) {
  Pack p;
  p.params.holding_capacity = 1.0;
  // 0.1 m of pores 0.9: 90 mm of room, 60 of them ice: 30 mm liquid stay.
  p.Set(3, 60.0, 35.0, 0.1, 0.0);
  EXPECT_NEAR(p.Run(), 5.0, 1e-9);
  EXPECT_NEAR(p.s.liquid[3], 30.0, 1e-9);
}

TEST(LayeredSnowPercolation, MeltedOutLayerReleasesAllItsWater) {
  for (const double ice : {0.05, 0.01}) {
    SCOPED_TRACE(ice);
    Pack p;
    p.Set(3, ice, 0.004, 0.01, 0.0);
    const double before = p.ColumnWater();
    const double out = p.Run();
    EXPECT_NEAR(out, before, 1e-12);
    EXPECT_EQ(p.v.theta[0], kEmptySnow);
    EXPECT_EQ(p.s.solid[3], 0.0);
  }
}

TEST(LayeredSnowPercolation, CompactionAndMergingMixTheTemperature) {
  Pack p;
  // The bottom layer is light (density 0.1 against 0.3) and thin: compacted
  // to 0.3 it is 0.02 m thick, below a quarter of 0.1 m, and merges.
  p.Set(2, 20.0, 1.0, 0.1, -8.0);
  p.Set(3, 5.0, 0.5, 0.06, -2.0);
  const double before = p.ColumnWater();
  const double out = p.Run();
  EXPECT_NEAR(out, 0.0, 1e-12);
  EXPECT_GT(p.v.temperature[0], -8.0);
  EXPECT_LT(p.v.temperature[0], -2.0);
  EXPECT_NEAR(p.ColumnWater() + out, before, 1e-9);
  EXPECT_NEAR(SnowLayerWater(p.s) + out, before, 1e-9);
}

struct BalanceCase {
  const char* name;
  double layers[3][4];  // ice, liquid, thickness, temperature; ice < 0: empty
};

TEST(LayeredSnowPercolation, ThePackBalanceCloses) {
  const BalanceCase cases[] = {
      {"three layers, wet",
       {{30.0, 8.0, 0.12, -1.0}, {50.0, 9.0, 0.15, -0.5}, {80.0, 20.0, 0.2, 0.0}}},
      {"middle layer melts out",
       {{40.0, 2.0, 0.1, -3.0}, {0.02, 0.5, 0.02, 0.0}, {60.0, 5.0, 0.2, -1.0}}},
      {"bottom layer melts out",
       {{-1.0, 0, 0, 0}, {70.0, 3.0, 0.25, -2.0}, {0.03, 1.0, 0.01, 0.0}}},
      {"light layers merge",
       {{20.0, 1.0, 0.1, -8.0}, {5.0, 0.5, 0.06, -2.0}, {40.0, 0.0, 0.1, -1.0}}},
  };
  for (const BalanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pack p;
    for (int i = 1; i <= 3; ++i) {
      const double* l = c.layers[i - 1];
      if (l[0] >= 0.0) p.Set(i, l[0], l[1], l[2], l[3]);
    }
    const double before = p.ColumnWater();
    const double out = p.Run();
    EXPECT_GE(out, 0.0);
    EXPECT_NEAR(SnowLayerWater(p.s) + out, before, 1e-9);
    EXPECT_NEAR(p.ColumnWater() + out, before, 1e-9);
    // A second pass moves nothing that was not there.
    const double again = p.Run();
    EXPECT_NEAR(SnowLayerWater(p.s) + out + again, before, 1e-9);
  }
}

TEST(LayeredSnowPercolation, NoSnowLayersNoOutflow) {
  Pack p;
  EXPECT_EQ(p.Run(), 0.0);
  for (int k = -2; k <= 0; ++k) EXPECT_EQ(p.v.theta[k], kEmptySnow);
  Pack none(0);
  EXPECT_EQ(none.Run(), 0.0);
}

TEST(PlaceSnowOutflow, FillsSoilLayersOneAndTwoThenRunsOff) {
  struct Case {
    double outflow, excess, theta1, theta2;
  } cases[] = {
      // Layer 1: 0.1 m with theta 0.3 of 0.5: 20 mm of room; layer 2 the same.
      {5.0, 0.0, 0.35, 0.3},
      {30.0, 0.0, 0.5, 0.4},
      {55.0, 15.0, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    ColumnVectors v(3, 2, true);
    for (int j = 1; j <= 3; ++j) {
      v.layer_thickness[j] = 0.1;
      v.theta_sat[j] = 0.5;
      v.theta[j] = 0.3;
    }
    const double before = (v.theta[1] + v.theta[2] + v.theta[3]) * 100.0;
    const double excess = PlaceSnowOutflow(c.outflow, v);
    EXPECT_NEAR(excess, c.excess, 1e-9);
    EXPECT_NEAR(v.theta[1], c.theta1, 1e-12);
    EXPECT_NEAR(v.theta[2], c.theta2, 1e-12);
    EXPECT_EQ(v.theta[3], 0.3);
    // The pack's water is in the soil or in the excess.
    const double after = (v.theta[1] + v.theta[2] + v.theta[3]) * 100.0;
    EXPECT_NEAR(after - before + excess, c.outflow, 1e-9);
  }
}

TEST(UpperSnowLevel, ContiguousIceFromTheGround) {
  SnowLayerState s;
  s.solid = {0.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(UpperSnowLevel(s, 3), 4);  // no snow: S + 1
  s.solid = {0.0, 5.0, 0.0, 3.0};
  EXPECT_EQ(UpperSnowLevel(s, 3), 3);  // level 2 holds none
  s.solid = {0.0, 5.0, 2.0, 3.0};
  EXPECT_EQ(UpperSnowLevel(s, 3), 1);
}

}  // namespace
}  // namespace torva
