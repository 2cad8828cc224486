#include "tables/soil_hydraulics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tables/van_genuchten.h"

namespace torva {
namespace {

using test::Layer;
using test::MualemK;
using test::Se;
using test::VgWater;

// A loam-like, a sandy and a clayey layer; the last with a tortuosity other
// than 0.5.
std::vector<SoilLayerParams> Soils() {
  return {Layer(3.6, 1.56, 0.078, 0.43), Layer(14.5, 2.68, 0.045, 0.43),
          Layer(0.8, 1.09, 0.068, 0.38, -1.0)};
}

const double kSuctions[31] = {0,    0,   0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05,
                              0.07, 0.1, 0.15,   0.2,   0.3,   0.4,   0.6,   0.8,  1.2,  1.6,  2.6,
                              3.45, 6.9, 20,     35,    50,    75,    100,   125,  150};

TEST(SoilTables, RowsFollowVanGenuchtenAndMualem) {
  for (const SoilLayerParams& p : Soils()) {
    const HydraulicTables t = BuildTables(p);
    EXPECT_EQ(t.water[0], p.theta_sat);
    EXPECT_EQ(t.conductivity_water[0], p.theta_sat);
    EXPECT_EQ(t.conductivity_water[1], p.theta_sat);
    // The dry end is theta_res itself, not the content at 150 m.
    EXPECT_EQ(t.water[30], p.theta_res);
    EXPECT_EQ(t.conductivity_water[30], p.theta_res);
    EXPECT_EQ(t.relative_conductivity[30], 0.0);
    EXPECT_NEAR(t.relative_conductivity[1], 1.0, 1e-15);
    for (int i = 1; i <= 29; ++i) {
      EXPECT_EQ(t.suction[i], kSuctions[i]) << i;
      EXPECT_NEAR(t.water[i], VgWater(p, kSuctions[i]), 1e-14) << i;
      EXPECT_EQ(t.conductivity_water[i], t.water[i]) << i;
      EXPECT_NEAR(t.relative_conductivity[i], MualemK(p, kSuctions[i]),
                  1e-12 * MualemK(p, kSuctions[i]) + 1e-300)
          << i;
    }
    EXPECT_EQ(t.suction[30], 150.0);
  }
}

TEST(SoilTables, SpotValuesOfLoam) {
  // Loam (alpha 3.6 1/m, n 1.56, theta_r 0.078, theta_s 0.43, tau 0.5),
  // evaluated with /usr/bin/python3 from Se = (1 + (alpha S)^n)^-m and
  // K = Se^0.5 (1 - (1 - Se^(1/m))^m)^2.
  struct Case {
    int row;
    double water;
    double conductivity;
  };
  const Case cases[] = {{2, 0.42999339586752033, 0.94276124982064},
                        {15, 0.3464362929380742, 0.03627495441411626},
                        {19, 0.22780563611541121, 0.000766096489988456},
                        {24, 0.11008035475761556, 6.228030541908382e-08},
                        {29, 0.08950091348330814, 1.227879642028166e-10}};
  const HydraulicTables t = BuildTables(Soils()[0]);
  for (const Case& c : cases) {
    EXPECT_NEAR(t.water[c.row], c.water, 1e-13) << c.row;
    EXPECT_NEAR(t.relative_conductivity[c.row], c.conductivity, 1e-10 * c.conductivity) << c.row;
  }
}

TEST(SoilTables, SuctionFromWaterContent) {
  for (const SoilLayerParams& p : Soils()) {
    const HydraulicTables t = BuildTables(p);
    EXPECT_EQ(SuctionFromWaterContent(t, p.theta_sat), 0.0);
    EXPECT_EQ(SuctionFromWaterContent(t, p.theta_sat + 0.1), 0.0);
    EXPECT_EQ(SuctionFromWaterContent(t, p.theta_res), 150.0);
    EXPECT_EQ(SuctionFromWaterContent(t, p.theta_res - 0.01), 150.0);
    EXPECT_EQ(SuctionFromWaterContent(t, 0.0), 150.0);
    EXPECT_EQ(SuctionFromWaterContent(t, NAN), 150.0);
    for (int i = 2; i <= 29; ++i) {
      const double wi = VgWater(p, kSuctions[i]);
      // At a row's water content: that row's suction.
      EXPECT_NEAR(SuctionFromWaterContent(t, wi), kSuctions[i], 1e-9 * kSuctions[i]) << i;
      // Between two rows: linear in the water content.
      const double wn = i < 29 ? VgWater(p, kSuctions[i + 1]) : p.theta_res;
      const double w = 0.25 * wi + 0.75 * wn;
      EXPECT_NEAR(SuctionFromWaterContent(t, w), 0.25 * kSuctions[i] + 0.75 * kSuctions[i + 1],
                  1e-9 * kSuctions[i + 1])
          << i;
    }
  }
}

TEST(SoilTables, SaturationFromSuction) {
  const SoilLayerParams p = Soils()[0];
  const HydraulicTables t = BuildTables(p);
  const double w0005 = VgWater(p, 0.0005);
  const double w001 = VgWater(p, 0.001);
  const double w002 = VgWater(p, 0.002);
  const double w125 = VgWater(p, 125.0);
  const double w3 = VgWater(p, 3.45);
  const double w4 = VgWater(p, 6.9);
  struct Case {
    double suction;
    double expected;
  };
  const Case cases[] = {
      {-1.0, p.theta_sat},
      {0.0, p.theta_sat},
      {0.0002, p.theta_sat},  // the finest steps are not interpolated
      {0.0005, p.theta_sat},
      {0.0007, w0005},
      {0.001, w0005},
      {0.0015, 0.5 * w001 + 0.5 * w002},
      {5.0, w3 + (5.0 - 3.45) / (6.9 - 3.45) * (w4 - w3)},
      {130.0, 0.8 * w125 + 0.2 * p.theta_res},  // toward theta_res, not W(150)
      {150.0, p.theta_res},
      {1e6, p.theta_res},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SaturationFromSuction(t, c.suction), c.expected, 1e-12) << c.suction;
  }
  EXPECT_EQ(SaturationFromSuction(t, NAN), p.theta_res);
}

TEST(SoilTables, RelativeConductivity) {
  for (const SoilLayerParams& p : Soils()) {
    const HydraulicTables t = BuildTables(p);
    const double lo = p.theta_res + 0.3 * (p.theta_sat - p.theta_res);
    const double hi = p.theta_res + 0.6 * (p.theta_sat - p.theta_res);
    EXPECT_EQ(RelativeConductivity(t, hi, lo), RelativeConductivity(t, lo, hi));
    EXPECT_EQ(RelativeConductivity(t, lo, hi), RelativeConductivity(t, lo, lo));
    EXPECT_EQ(RelativeConductivity(t, p.theta_res, p.theta_sat), 0.0);
    EXPECT_EQ(RelativeConductivity(t, p.theta_res - 0.01, p.theta_res - 0.01), 0.0);
    EXPECT_EQ(RelativeConductivity(t, p.theta_sat, p.theta_sat), 1.0);
    EXPECT_EQ(RelativeConductivity(t, 1.0, 1.0), 1.0);
    for (int i = 2; i <= 28; ++i) {
      const double wi = VgWater(p, kSuctions[i]);
      const double wn = VgWater(p, kSuctions[i + 1]);
      const double ki = MualemK(p, kSuctions[i]);
      const double kn = MualemK(p, kSuctions[i + 1]);
      EXPECT_NEAR(RelativeConductivity(t, wi, 1.0), ki, 1e-9 * ki) << i;
      const double w = 0.5 * (wi + wn);
      EXPECT_NEAR(RelativeConductivity(t, 1.0, w), 0.5 * (ki + kn), 1e-9 * ki) << i;
    }
  }
}

// A layer whose steepest freezing lies well inside 0..-10 degC: with alpha
// 0.5, n 2, m 0.5 and scale 1 m/K the liquid share is (1 + T^2/4)^-0.5, and
// its slope peaks at T* = -sqrt(2) where (alpha h)^n = (n-1)/(m n + 1) = 1/2.
SoilLayerParams FreezingLayer() { return Layer(0.5, 2.0, 0.05, 0.45); }

std::unique_ptr<FreezingTables> BuiltFreezing() {
  auto tables = std::make_unique<FreezingTables>();
  BuildRetentionTable(FreezingLayer(), 1.0, *tables);
  return tables;
}

TEST(FreezingTables, LiquidShareAndSlopeFollowTheRetentionCurve) {
  const auto tables = BuiltFreezing();
  EXPECT_EQ(tables->liquid_share[0], 1.0);
  EXPECT_EQ(tables->liquid_share_slope[0], 0.0);
  // By hand at -1.5 degC (row 150): (1 + 0.75^2)^-0.5 = 0.8 and the slope
  // 2 * 0.5 * 0.5 * 0.75 * 1.5625^-1.5 = 0.192.
  EXPECT_NEAR(tables->liquid_share[150], 0.8, 1e-14);
  EXPECT_NEAR(tables->liquid_share_slope[150], 0.192, 1e-14);
  // Every row: the closed form, and the slope as a central difference of it.
  const auto share = [](double t) { return 1.0 / std::sqrt(1.0 + t * t / 4.0); };
  for (int i = 1; i <= 1000; i += 37) {
    const double t = i * -0.01;
    EXPECT_NEAR(tables->liquid_share[i], share(t), 1e-14) << i;
    const double d = (share(t + 1e-5) - share(t - 1e-5)) / 2e-5;
    EXPECT_NEAR(tables->liquid_share_slope[i], d, 1e-8) << i;
  }
}

TEST(FreezingTables, TemperatureShift) {
  // Expected shifts worked out with /usr/bin/python3 (scipy brentq): Te solves
  // slope(Te) = r/1000 * slope(T*) on the cold side of T* = -sqrt(2), then
  // C = Te - 1.15 T* when Te < 1.3 T*, else Te - ((Te - T*) 0.15/(0.3 T*) + 1) T*.
  // The table finds T* only to its 0.01 K step, hence the tolerance.
  struct Case {
    int row;
    double shift;
  };
  const Case cases[] = {{0, -8.37365440327094},      {200, -5.143621693163677},
                        {500, -2.1664194414529097},  {800, -0.8421042390424778},
                        {950, -0.2273633141258371},  {970, -0.1647949043319905},
                        {990, -0.09116291811798782}, {1000, 0.0}};
  const auto tables = BuiltFreezing();
  for (const Case& c : cases) {
    EXPECT_NEAR(tables->temperature_shift[c.row], c.shift, 0.01) << c.row;
  }
  EXPECT_EQ(tables->temperature_shift[1000], 0.0);
}

TEST(FreezingTables, FrozenShare) {
  const SoilLayerParams p = FreezingLayer();
  const auto tables = BuiltFreezing();
  const double shift_dry = std::fabs(tables->temperature_shift[0]);  // about 8.37 K
  struct Case {
    double t;
    double w;
    double share;
    double slope;
  };
  const Case cases[] = {
      {0.5, p.theta_sat, 1.0, 0.0},
      {-10.0, p.theta_sat, 0.0, 0.0},
      {-25.0, p.theta_res, 0.0, 0.0},
      // Saturated: no shift, so the curve itself (rows 150 and 150.5).
      {-1.5, p.theta_sat, 0.8, 0.192},
      {-1.505, p.theta_sat, 0.5 * 0.8 + 0.5 * tables->liquid_share[151],
       0.5 * 0.192 + 0.5 * tables->liquid_share_slope[151]},
      // Dry: the large shift keeps the layer unfrozen.
      {-1.5, p.theta_res, 1.0, 0.0},
      {-8.0, p.theta_res, 1.0, 0.0},
      {-8.0, p.theta_res - 0.1, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    const LiquidShare s = FrozenShare(p, *tables, c.t, c.w);
    EXPECT_NEAR(s.share, c.share, 1e-12) << c.t << " " << c.w;
    if (c.slope >= 0.0) {
      EXPECT_NEAR(s.slope, c.slope, 1e-12) << c.t << " " << c.w;
    }
  }
  // Dry and colder than its shift: the curve at t + shift, up to the linear
  // interpolation between rows 0.01 K apart (|A''| <= 0.25, so the error is
  // below 0.01^2 / 8 * 0.25 = 3.2e-6).
  EXPECT_NEAR(FrozenShare(p, *tables, -9.0, p.theta_res).share,
              1.0 / std::sqrt(1.0 + std::pow(9.0 - shift_dry, 2) / 4.0), 3.2e-6);
  // Above the saturation: the shift of a saturated layer (0).
  EXPECT_NEAR(FrozenShare(p, *tables, -1.5, 0.6).share, 0.8, 1e-12);
  EXPECT_EQ(FrozenShare(p, *tables, NAN, p.theta_sat).share, 0.0);
}

TEST(FreezingTables, FrozenSharesFillsOnlyTheEntryLayers) {
  const SoilLayerParams p = FreezingLayer();
  std::vector<SoilLayerParams> layers(3, p);  // layers 0..2
  std::vector<FreezingTables> freezing(3);
  for (FreezingTables& f : freezing) BuildRetentionTable(p, 1.0, f);
  const int offset = 2;
  std::vector<double> t = {-1.5, -1.5, -1.5, 1.0, -1.5, -1.5};
  std::vector<double> w = {p.theta_sat, p.theta_sat, p.theta_sat,
                           p.theta_sat, p.theta_sat, p.theta_sat};
  std::vector<double> share(6, -7.0);
  std::vector<double> slope(6, -7.0);
  FrozenShares(layers, freezing, offset, share, slope, t, w);
  EXPECT_EQ(share, (std::vector<double>{-7.0, -7.0, -7.0, 1.0, share[4], -7.0}));
  EXPECT_NEAR(share[4], 0.8, 1e-14);
  EXPECT_EQ(slope[3], 0.0);
  EXPECT_NEAR(slope[4], 0.192, 1e-14);
  // Without temperatures nothing is written.
  std::vector<double> untouched(6, -7.0);
  FrozenShares(layers, freezing, offset, untouched, untouched, {}, w);
  EXPECT_EQ(untouched, std::vector<double>(6, -7.0));
}

TEST(HeatCapacities, IceBlendAndOffset) {
  SoilLayerParams p;
  p.dry_density = 1500.0;
  p.dry_heat_capacity = 800.0;
  const WaterIceHeat c{1000.0, 4180.0, 2100.0, 1900.0};
  // By hand with liquid share 0.25, water 0.3 and additional 5:
  // H = (0.75 ci + 0.25 * 4180) * 300 + 1500 * 800 + 5.
  const auto expected = [](double ice) { return (0.75 * ice + 1045.0) * 300.0 + 1200005.0; };
  struct Case {
    double t;
    double ice;
  };
  const Case cases[] = {{5.0, 2100.0},   {0.0, 2100.0},   {-10.0, 2000.0},
                        {-15.0, 1950.0}, {-20.0, 1900.0}, {-30.0, 1900.0}};
  for (const Case& k : cases) {
    EXPECT_NEAR(HeatCapacity(p, c, k.t, 0.25, 0.3, 5.0), expected(k.ice), 1e-6) << k.t;
  }
  EXPECT_NEAR(HeatCapacity(p, c, -10.0, 0.25, 0.3, 5.0), 1963505.0, 1e-6);

  // Layers 1 and 2 of the entry sit at indices 2 and 3; each reads its own
  // temperature for both parts of the ice blend.
  std::vector<SoilLayerParams> layers(3, p);
  const std::vector<double> t = {99.0, 99.0, -10.0, -20.0, 99.0};
  const std::vector<double> f(5, 0.25);
  const std::vector<double> e(5, 5.0);
  const std::vector<double> w(5, 0.3);
  std::vector<double> h(5, -1.0);
  HeatCapacities(layers, 1, t, h, f, e, c, w);
  EXPECT_EQ(h[0], -1.0);
  EXPECT_EQ(h[1], -1.0);
  EXPECT_NEAR(h[2], expected(2000.0), 1e-6);
  EXPECT_NEAR(h[3], expected(1900.0), 1e-6);
  EXPECT_EQ(h[4], -1.0);
}

}  // namespace
}  // namespace torva
