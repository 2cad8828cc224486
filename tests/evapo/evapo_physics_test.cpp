// The single-layer methods, the saturation vapour pressure, the quadratic
// roots and the sunshine threshold against values worked by hand.
#include "evapo/evapo_physics.h"

#include <gtest/gtest.h>

namespace torva::evapo {
namespace {

TEST(SaturationVapourPressure, MagnusAtTwentyDegrees) {
  EXPECT_NEAR(SaturationVapourPressure(20.0), 23.380, 5e-4);
  EXPECT_NEAR(SaturationVapourPressure(0.0), 6.1078, 1e-12);
}

TEST(QuadraticRoots, TwoOneOrNoRealRoots) {
  struct Case {
    double a, b;
    int n;
    double x1, x2;
  };
  // x^2 - 3x + 2 = (x - 1)(x - 2); x^2 - 2x + 1 = (x - 1)^2; x^2 + 1.
  for (const Case& c :
       {Case{-3.0, 2.0, 2, 1.0, 2.0}, Case{-2.0, 1.0, 1, 1.0, 1.0}, Case{0.0, 1.0, 0, 0.0, 0.0}}) {
    double x1 = 9.0;
    double x2 = 9.0;
    EXPECT_EQ(QuadraticRoots(c.a, c.b, x1, x2), c.n) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(x1, c.x1);
    EXPECT_DOUBLE_EQ(x2, c.x2);
  }
}

TEST(SunshineThreshold, CoefficientSets) {
  struct Case {
    double cs[4];
    double x0;
    ThresholdFault fault;
  };
  const Case cases[] = {
      // s'(x) = -0.717 x^2 + 3.498 x - 0.808: roots 0.243103 and 4.635558.
      {{0.072, -0.808, 1.749, -0.239}, 0.243103, ThresholdFault::kNone},
      // A line through 0 at 0.2.
      {{-0.1, 0.5, 0.0, 0.0}, 0.2, ThresholdFault::kNone},
      // x^2 - 0.25: roots -0.5 and 0.5, the larger.
      {{-0.25, 0.0, 1.0, 0.0}, 0.5, ThresholdFault::kNone},
      // x^2 - 1.6 x + 0.3: roots 0.2169 and 1.3831, the larger is outside.
      {{0.3, -1.6, 1.0, 0.0}, 0.8 - 0.583095, ThresholdFault::kNone},
      // s'(x) = 3 x^2 + 1 has no real root.
      {{0.0, 1.0, 0.0, 1.0}, 0.0, ThresholdFault::kNoRootInRange},
      // A line with its root at 2.
      {{-1.0, 0.5, 0.0, 0.0}, 2.0, ThresholdFault::kNoRootInRange},
      {{0.5, 0.0, 0.0, 0.0}, 0.0, ThresholdFault::kNotLinear},
  };
  for (const Case& c : cases) {
    const SunshineThreshold t = SunshineThresholdOf(c.cs);
    EXPECT_EQ(t.fault, c.fault) << c.cs[0] << " " << c.cs[1] << " " << c.cs[2] << " " << c.cs[3];
    if (c.fault == ThresholdFault::kNone) {
      EXPECT_NEAR(t.x0, c.x0, 1e-5);
    }
  }
}

TEST(Hamon, TableWorkedByHand) {
  struct Case {
    double pec, daylight, temperature, factor, interval, etp;
  };
  // PEC 0.1651 2 f_d 216.7 e_s / (273.3 + T) dt / 1440 factor, e_s(20) =
  // 23.3802, e_s(5) = 8.7247, e_s(-5) = 4.2150.
  const Case cases[] = {{1.0, 0.5, 20.0, 1.0, 1440.0, 2.851955},
                        {1.2, 0.6, 5.0, 0.8, 1440.0, 1.291794},
                        {0.9, 0.4, -5.0, 1.0, 60.0, 0.0168487}};
  for (const Case& c : cases)
    EXPECT_NEAR(HamonEtp(c.pec, c.daylight, c.temperature, c.factor, c.interval), c.etp, 1e-6)
        << c.temperature;
}

TEST(Hamon, SiteFactorOfLandUseAndOpenWater) {
  EXPECT_DOUBLE_EQ(HamonSiteFactor(0.8, true, 1.3), 0.8);  // the land use wins
  EXPECT_DOUBLE_EQ(HamonSiteFactor(1.0, true, 1.3), 1.3);
  EXPECT_DOUBLE_EQ(HamonSiteFactor(1.0, false, 1.3), 1.0);
}

TEST(Wendling, TableWorkedByHand) {
  struct Case {
    double radiation, albedo, coast, temperature, interval, etp;
  };
  // (0.36 RG (1.1 - a) + 93 fk) (T + 22) / (150 (T + 123)) dt / 1440.
  const Case cases[] = {{5000.0, 0.2, 1.0, 10.0, 1440.0, 1713.0 * 32.0 / 19950.0},
                        {2000.0, 0.6, 0.5, 0.0, 720.0, 406.5 * 22.0 / 18450.0 / 2.0},
                        {300.0, 0.15, 1.0, -21.0, 60.0, 195.6 / 15300.0 / 24.0}};
  for (const Case& c : cases)
    EXPECT_NEAR(WendlingEtp(c.radiation, c.albedo, c.coast, c.temperature, c.interval), c.etp, 1e-9)
        << c.temperature;
}

TEST(Wendling, BelowMinusTwentyTwoNoEvaporationAtAll) {
  const double etp = WendlingEtp(500.0, 0.2, 1.0, -30.0, 1440.0);
  EXPECT_LT(etp, 0.0);
  const SingleLayerEt split = SplitByCover(etp, 0.3);
  EXPECT_EQ(split.etp, 0.0);
  EXPECT_EQ(split.soil, 0.0);
  const SingleLayerEt positive = SplitByCover(2.0, 0.3);
  EXPECT_DOUBLE_EQ(positive.etp, 2.0);
  EXPECT_DOUBLE_EQ(positive.soil, 1.4);
}

TEST(Haude, TableWorkedByHand) {
  EXPECT_NEAR(HaudeSaturationVapourPressure(30.0), 42.32, 0.005);
  EXPECT_NEAR(HaudeSaturationVapourPressure(-5.0), 4.01505, 1e-5);  // over ice
  // 30 deg C, 20 %, fh 0.3: 42.32 0.3 0.8 = 10.16 is capped at 7 mm/day.
  const double es30 = HaudeSaturationVapourPressure(30.0);
  for (const double dt : {1440.0, 720.0, 60.0})
    EXPECT_DOUBLE_EQ(HaudeEtp(es30, 0.3, HaudeDrynessFromHumidity(0.2), dt), 7.0 * dt / 1440.0);
  // From a vapour pressure: fh (e_s - e) = 0.25 (12.25629 - 6).
  const double es10 = HaudeSaturationVapourPressure(10.0);
  EXPECT_NEAR(HaudeEtp(es10, 0.25, HaudeDrynessFromVapourPressure(6.0, es10), 1440.0),
              0.25 * (12.256290 - 6.0), 1e-6);
  // At -5 deg C, 50 %, fh 0.2 over half a day.
  EXPECT_NEAR(HaudeEtp(HaudeSaturationVapourPressure(-5.0), 0.2, 0.5, 720.0), 0.2007527, 1e-6);
  EXPECT_DOUBLE_EQ(HaudeDrynessFromVapourPressure(-1.0, 10.0), 1.0);
  EXPECT_DOUBLE_EQ(HaudeDrynessFromVapourPressure(12.0, 10.0), 0.0);
}

}  // namespace
}  // namespace torva::evapo
