/*
 * Checks the arithmetic helpers of the routing against values worked out by hand: the conversions
 * between discharge and water depth, the mean weighted by amounts, and two static helpers of
 * routingclass.
 */
#include "routing/routing_units.h"

#include <gtest/gtest.h>

#include "routing/routing_element.h"

namespace torva {
namespace {

TEST(RoutingUnits, DischargeAndWaterDepthConvertBothWays) {
  // 1 m3/s for an hour over 3.6 km2 is 3600 m3 = 1 mm.
  EXPECT_NEAR(ConvertM3sToMm(1.0, 3.6, 60.0), 1.0, 1e-12);
  EXPECT_NEAR(ConvertMmToM3s(1.0, 3.6, 60.0), 1.0, 1e-7);
  // A day of 2 m3/s over 10 km2: 172800 m3 = 17.28 mm.
  EXPECT_NEAR(ConvertM3sToMm(2.0, 10.0, 1440.0), 17.28, 1e-12);
  EXPECT_NEAR(ConvertMmToM3s(ConvertM3sToMm(0.37, 2.5, 15.0), 2.5, 15.0), 0.37, 1e-8);
}

TEST(RoutingUnits, WeightedMeanTakesTheWeightsByAmount) {
  // The sign of a weight is dropped: 3 and -3 both give (1 * 3 + 3 * 1) / 4 = 1.5. Two zero
  // weights give 0 instead of a division by zero.
  struct Case {
    double a, b, wa, wb, mean;
  } cases[] = {{1, 3, 1, 1, 2}, {1, 3, 3, 1, 1.5}, {1, 3, -3, 1, 1.5},
               {1, 3, 0, 2, 3}, {5, 7, 0, 0, 0},   {2, 4, -1, -1, 3}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(WeightedMean(c.a, c.b, c.wa, c.wb), c.mean);
}

TEST(RoutingUnits, ScaledDifferenceRatioIsZeroForEqualValues) {
  EXPECT_DOUBLE_EQ(routingclass::ScaledDifferenceRatio(2.0, 3.0, 1.0), 3.0);
  EXPECT_DOUBLE_EQ(routingclass::ScaledDifferenceRatio(2.0, 3.0, 3.0), 0.0);
  EXPECT_DOUBLE_EQ(routingclass::Multiply(2.5, 4.0), 10.0);
}

}  // namespace
}  // namespace torva
