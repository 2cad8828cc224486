// The conversions and TOPMODEL relations of the soil model's set-up against
// values worked out by hand.
#include "topmodel/topmodel_physics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace torva::topmodel {
namespace {

TEST(TopmodelPhysics, ParameterConversions) {
  // k_ELS values of 0 (and below 0.001 h) stand for one hour.
  EXPECT_EQ(RecessionMinutes(0.0), 60.0);
  EXPECT_EQ(RecessionMinutes(0.0009), 60.0);
  EXPECT_DOUBLE_EQ(RecessionMinutes(0.001), 0.06);
  EXPECT_DOUBLE_EQ(RecessionMinutes(2.5), 150.0);
  // 15-minute steps: exp(-15 / 60) for 0 h, exp(-15 / 600) for 10 h.
  EXPECT_DOUBLE_EQ(InterflowFactor(0.0, 15.0), std::exp(-0.25));
  EXPECT_DOUBLE_EQ(InterflowFactor(10.0, 15.0), std::exp(-0.025));
  EXPECT_DOUBLE_EQ(PerStep(0.2, 15.0), 0.05);
  EXPECT_DOUBLE_EQ(PerStep(0.2, 180.0), 0.6);
  // 10 mm/h over a quarter hour: 10 * 0.25^0.6 = 4.3528 mm.
  EXPECT_NEAR(MacroporeThreshold(10.0, 15.0), 4.352752816, 1e-9);
  EXPECT_DOUBLE_EQ(MacroporeThreshold(10.0, 60.0), 10.0);
  // 1e-6 m/s for an hour: 3.6 mm.
  EXPECT_DOUBLE_EQ(ConductivityPerStep(1e-6, 60.0), 3.6);
}

TEST(TopmodelPhysics, TravelTimesBecomeWholeSteps) {
  struct Case {
    double seconds;
    double dt;
    int zone;
  };
  const std::vector<Case> cases = {
      {0.0, 60.0, 1},    {3600.0, 60.0, 1}, {3601.0, 60.0, 2}, {7200.0, 60.0, 2},
      {7201.0, 60.0, 3}, {1.0, 60.0, 1},    {-5.0, 60.0, 1},   {-9999.0, 60.0, 1},
      {900.0, 15.0, 1},  {901.0, 15.0, 2},  {NAN, 60.0, 1},    {1e300, 60.0, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(TravelTimeZone(c.seconds, c.dt), c.zone);
  }
}

TEST(TopmodelPhysics, BaseFlowFromTheTopographicIndex) {
  // T0 = 6e7 mm per minute * 60 min * 1e-8 = 36 mm; lambda 6.
  EXPECT_NEAR(BaseFlowAtZeroDeficit(1e-8, 6.0, 60.0), 36.0 * std::exp(-6.0), 1e-14);
  EXPECT_NEAR(BaseFlow(2.0, 20.0, 40.0), 2.0 * std::exp(-0.5), 1e-15);
  EXPECT_DOUBLE_EQ(ScaledIndex(5.0, 6.0, 20.0), -20.0);
  EXPECT_DOUBLE_EQ(ScaledIndex(9.0, 8.0, 30.0), 30.0);
}

}  // namespace
}  // namespace torva::topmodel
