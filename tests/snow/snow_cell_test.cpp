#include "snow/snow_cell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torva::snow {
namespace {

SnowPartSettings Settings(int method) {
  SnowPartSettings s;
  s.method = SnowMethod::FromNumber(method);
  s.T0R = 0.5;
  s.transzone = 1.0;
  s.T0 = 0.0;
  s.C0 = 3.0;
  s.C1 = 2.0;
  s.C2 = 0.5;
  s.CRFR = 0.4;
  s.rmf = 2.5;
  s.steps_per_day = 4.0;
  return s;
}

TEST(SnowCell, SnowShareIsLinearAcrossTheTransition) {
  struct Case {
    double t;
    bool lake;
    double share;  // by hand: (T0R + transzone - T) / (2 transzone), T0R 0.5, transzone 1
  } cases[] = {{-0.5, false, 1.0}, {-0.6, false, 1.0}, {-0.4, false, 0.95},
               {0.0, false, 0.75}, {0.5, false, 0.5},  {1.0, false, 0.25},
               {1.5, false, 0.0},  {1.6, false, 0.0},  {-10.0, true, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(SnowShare(c.t, 0.5, 1.0, c.lake), c.share, 1e-12);
  }
  // Without a transition zone the split is sharp, snow at T0R.
  EXPECT_EQ(SnowShare(0.5, 0.5, 0.0, false), 1.0);
  EXPECT_EQ(SnowShare(0.50001, 0.5, 0.0, false), 0.0);
}

TEST(SnowCell, MeltOfTheTemperatureIndexMethods) {
  // T 3 degC, T0 0, C0 3, C1 + C2 u = 2 + 0.5 * 2 = 3, 4 steps per day.
  struct Case {
    int method;
    double melt;  // [mm/step] by hand
  } cases[] = {{1, 3.0 * 3.0 / 4.0}, {8, 2.25},  {9, 2.25},  {10, 2.25},
               {2, 3.0 * 3.0 / 4.0}, {12, 2.25}, {13, 2.25}, {14, 2.25},
               {3, 3.0 * 2.5 / 4.0},  // dry: (T - T0) RMF / n_d
               {4, 3.0 * 2.5 / 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    SnowPartForcing f;
    f.temperature = 3.0;
    f.wind = 2.0;
    EXPECT_NEAR(TemperatureIndexMelt(Settings(c.method), f), c.melt, 1e-12);
  }
}

TEST(SnowCell, MethodThreeTakesTheRainFormulaOnlyAbove2Point4MmPerDay) {
  const SnowPartSettings s = Settings(3);
  SnowPartForcing f;
  f.temperature = 3.0;
  f.wind = 2.0;
  f.radiation_factor = 0.8;
  // 2.4 mm per day over 4 steps: 0.6 mm is still dry.
  f.precipitation = 0.6;
  EXPECT_NEAR(TemperatureIndexMelt(s, f), 3.0 * 0.8 * 2.5 / 4.0, 1e-12);
  f.precipitation = 0.6000001;
  const double es = 6.1078 * std::exp(21.874 * 3.0 / (265.5 + 3.0));
  const double rain = 0.006 * 3.0 * 0.6000001 + (es - 6.11) * 3.0 / (0.662 * 4.0) +
                      0.6 * 3.0 / 4.0 + 3.0 * 3.0 / 4.0;
  EXPECT_NEAR(TemperatureIndexMelt(s, f), rain, 1e-12);
  // Method 4 takes the vapour pressure of its grid.
  f.vapour_pressure = 9.0;
  const double rain4 = 0.006 * 3.0 * 0.6000001 + (9.0 - 6.11) * 3.0 / (0.662 * 4.0) +
                       0.6 * 3.0 / 4.0 + 3.0 * 3.0 / 4.0;
  EXPECT_NEAR(TemperatureIndexMelt(Settings(4), f), rain4, 1e-12);
}

TEST(SnowCell, MeltOfMethodsThreeAndFourIsNeverNegative) {
  SnowPartSettings s = Settings(3);
  s.T0 = -3.0;
  SnowPartForcing f;
  f.temperature = -1.0;  // above T0, but the rain formula turns negative
  f.precipitation = 5.0;
  for (int method : {3, 4}) {
    s.method = SnowMethod::FromNumber(method);
    f.vapour_pressure = 2.0;
    EXPECT_EQ(TemperatureIndexMelt(s, f), 0.0) << method;
    double solid = 10.0;
    double liquid = 0.0;
    EXPECT_EQ(SnowPart(s, f, solid, liquid).melt, 0.0) << method;
  }
}

TEST(SnowCell, PartBooksItsWeightedInputAndMelt) {
  const SnowPartSettings s = Settings(1);
  SnowPartForcing f;
  f.temperature = 1.0;  // share 0.25
  f.weight = 0.4;
  f.precipitation = 8.0;
  f.extra_solid = 1.0;
  double solid = 10.0;
  double liquid = 0.5;
  const SnowPartResult r = SnowPart(s, f, solid, liquid);
  EXPECT_NEAR(r.share, 0.25, 1e-12);
  EXPECT_NEAR(r.snowfall, 2.0 + 1.0, 1e-12);
  EXPECT_NEAR(r.rainfall, 6.0, 1e-12);
  EXPECT_NEAR(solid, 10.0 + 3.0 * 0.4, 1e-12);
  EXPECT_NEAR(liquid, 0.5 + 6.0 * 0.4, 1e-12);
  // (T - T0) C0 / n_d times the weight; the caller melts it.
  EXPECT_NEAR(r.melt, 1.0 * 3.0 / 4.0 * 0.4, 1e-12);
  EXPECT_EQ(r.frozen, 0.0);

  // Without snow after the input nothing melts.
  f.precipitation = 0.0;
  f.extra_solid = 0.0;
  solid = 0.0;
  EXPECT_EQ(SnowPart(s, f, solid, liquid).melt, 0.0);
}

TEST(SnowCell, DepositionIndexRaisesTheSnowfallOfItsMethods) {
  // Method 9, deposition index 0.5, 10 mm all snow: 15 mm of snow, no rain.
  for (int method : {7, 9, 10, 11, 13, 14, 1, 2, 3, 8, 12}) {
    SCOPED_TRACE(method);
    SnowPartForcing f;
    f.temperature = -5.0;
    f.precipitation = 10.0;
    f.deposition_index = 0.5;
    double solid = 0.0;
    double liquid = 0.0;
    const SnowPartResult r = SnowPart(Settings(method), f, solid, liquid);
    const bool raises = SnowMethod::FromNumber(method).deposition_index;
    EXPECT_NEAR(r.snowfall, raises ? 15.0 : 10.0, 1e-12);
    EXPECT_NEAR(r.surplus, raises ? 5.0 : 0.0, 1e-12);
    EXPECT_EQ(r.rainfall, 0.0);
    EXPECT_NEAR(solid, r.snowfall, 1e-12);
  }
}

TEST(SnowCell, OnlyMethodsThreeAndFourRefreeze) {
  // F = |CRFR RMF (T - T0) / n_d| w = 0.4 * 2.5 * 4 / 4 * 0.5 = 0.5 mm.
  for (int method : {1, 2, 3, 4, 8, 9, 10, 12, 13, 14}) {
    SCOPED_TRACE(method);
    SnowPartForcing f;
    f.temperature = -4.0;
    f.weight = 0.5;
    double solid = 20.0;
    double liquid = 2.0;
    const SnowPartResult r = SnowPart(Settings(method), f, solid, liquid);
    const bool refreezes = method == 3 || method == 4;
    EXPECT_NEAR(r.frozen, refreezes ? 0.5 : 0.0, 1e-12);
    EXPECT_NEAR(liquid, refreezes ? 1.5 : 2.0, 1e-12);
    EXPECT_NEAR(solid, refreezes ? 20.5 : 20.0, 1e-12);
    EXPECT_EQ(r.melt, 0.0);
  }
  // Less liquid than F: all of it freezes.
  SnowPartForcing f;
  f.temperature = -4.0;
  double solid = 20.0;
  double liquid = 0.3;
  EXPECT_NEAR(SnowPart(Settings(3), f, solid, liquid).frozen, 0.3, 1e-12);
  EXPECT_EQ(liquid, 0.0);
  EXPECT_NEAR(solid, 20.3, 1e-12);
}

}  // namespace
}  // namespace torva::snow
