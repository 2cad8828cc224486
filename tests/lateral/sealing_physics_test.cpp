#include "lateral/sealing_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torva::sealing {
namespace {

TEST(SealingPhysics, TimeSinceTillage) {
  // Tillage on days 100 and 250: t[0] = 250 - 366 = -116.
  const std::vector<int> t = {-116, 100, 250};
  struct Case {
    int day;
    double tsbb;
  };
  const Case cases[] = {
      {100, 0.3},  // a tillage day: never 0
      {250, 0.3}, {101, 1}, {249, 149}, {251, 1}, {366, 116}, {1, 117}, {99, 215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(TimeSinceTillage(c.day, t), c.tsbb);
  }
  EXPECT_EQ(TimeSinceTillage(100, std::vector<int>{-9999}), 0.0);  // no tillage days
  EXPECT_FALSE(HasTillage(std::vector<int>{-9999}));
  EXPECT_TRUE(HasTillage(t));
}

TEST(SealingPhysics, RainPauseAndEnergyAtTheirThresholds) {
  // 0.05 mm/h still counts as a pause and carries no energy.
  EXPECT_EQ(UpdatedRainPause(0.5, 0.05, 60.0), 0.5 + 60.0 / 1440.0);
  EXPECT_EQ(UpdatedRainPause(0.5, 0.0500001, 60.0), 0.0);
  EXPECT_EQ(RainEnergy(0.05), 0.0);
  EXPECT_NEAR(RainEnergy(10.0), 11.89 + 8.73, 1e-12);
  EXPECT_NEAR(RainEnergy(1.0), 11.89, 1e-12);
  EXPECT_EQ(RainEnergy(76.2), 28.33);
  EXPECT_EQ(RainEnergy(500.0), 28.33);
  EXPECT_EQ(Intensity(3.0, 15.0), 12.0);
}

TEST(SealingPhysics, GrainDiameterOfPureClasses) {
  // A single class gives the geometric mean of its bounds (to the rounding
  // of the coefficients): sand sqrt(63 * 2000), silt sqrt(2 * 63).
  EXPECT_NEAR(MeanGrainDiameter({1, 0, 0, 0, 0, 0, 0}), std::sqrt(63.0 * 2000.0), 0.01);
  EXPECT_NEAR(MeanGrainDiameter({0, 1, 0, 0, 0, 0, 0}), std::sqrt(2.0 * 63.0), 0.01);
  EXPECT_NEAR(MeanGrainDiameter({0, 0, 1, 0, 0, 0, 0}), std::sqrt(0.04 * 2.0), 1e-4);
  EXPECT_NEAR(MeanGrainDiameter({0, 0, 0, 0, 0, 0, 1}), std::sqrt(63000.0 * 200000.0), 1.0);
}

TEST(SealingPhysics, EnergyCapacityAndRunoff) {
  // Energy only on tilled soil, carried over only while the pause is short.
  EXPECT_EQ(KineticEnergy(0.0, 0.2, 10.0, 20.0, 60.0, 5.0, true), 0.0);
  EXPECT_NEAR(KineticEnergy(1.0, 0.2, 10.0, 20.0, 30.0, 5.0, false), 0.8 * 10 * 20 * 0.5, 1e-12);
  EXPECT_NEAR(KineticEnergy(1.0, 0.2, 10.0, 20.0, 30.0, 5.0, true), 85.0, 1e-12);
  // No energy: the initial rate; much energy: the final rate.
  EXPECT_NEAR(Capacity(0.0, 0.01, 65.0, 5.0, 30.0), 32.5, 1e-12);
  EXPECT_NEAR(Capacity(1e6, 0.01, 65.0, 5.0, 30.0), 2.5, 1e-12);
  Parameters p;
  EXPECT_EQ(Disposition(p, 20.0, 0.4, 0.0), 0.0);
  EXPECT_NEAR(Disposition(p, 20.0, 0.4, 1.0), 0.013 * std::pow(40.0, -1.03) * std::pow(20.0, 0.7),
              1e-15);
  EXPECT_NEAR(FinalInfiltration(p, 20.0, 0.4), 12.2 * std::pow(20.0, 0.52) * std::pow(40.0, -0.64),
              1e-12);

  const SurfaceWater tilled = SplitSurfaceWater(10.0, 2.0, 5.0, true);
  EXPECT_EQ(tilled.total, 12.0);
  EXPECT_EQ(tilled.runoff, 7.0);
  EXPECT_EQ(tilled.input, 5.0);
  const SurfaceWater below = SplitSurfaceWater(1.0, 0.5, 5.0, true);
  EXPECT_EQ(below.runoff, 0.0);
  EXPECT_EQ(below.input, 1.5);
  const SurfaceWater untilled = SplitSurfaceWater(10.0, 2.0, 5.0, false);
  EXPECT_EQ(untilled.runoff, 0.0);
  EXPECT_EQ(untilled.input, 12.0);
}

}  // namespace
}  // namespace torva::sealing
