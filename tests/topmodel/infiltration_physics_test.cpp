// The infiltration excess of one cell against values worked out by hand.
#include "topmodel/infiltration_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace torva::topmodel {
namespace {

TEST(InfiltrationPhysics, FillablePorosity) {
  // (1 - 5 / 20) * 0.1 + 0.5 * 100 mm * 0.001 / 0.5 m.
  EXPECT_NEAR(FillablePorosity(20, 5, 0.1, 0.5, 100, 0.5), 0.175, 1e-12);
  EXPECT_EQ(FillablePorosity(0, 5, 0.1, 0.5, 100, 0.0), 0.0);
  EXPECT_NEAR(FillablePorosity(-3, 5, 0.1, 0.5, 100, 0.5), 0.1, 1e-12);
}

// K 2 mm, M 0.2 and suction 50 mm: S = 10 mm.
TEST(InfiltrationPhysics, TimeToPondingAndExcess) {
  struct Case {
    std::string what;
    double input, k, porosity, marker, share;
    double infex, marker_after;
  };
  // i = 10: t_s = 10 / (10 * (10 / 2 - 1)) = 0.25, F_s = 2.5, K' = 1.5.
  const double f_ponding = 0.75 + std::sqrt(0.5625 + (20.0 + 2.5) * 1.5 + 6.25);
  // Saturated before: F_s = 0 and the full K.
  const double f_saturated = 1.0 + std::sqrt(1.0 + 20.0 * 2.0);
  const std::vector<Case> cases = {
      {"ponding in the step", 10, 2, 0.2, 0, 0, 10 - f_ponding, 1},
      {"P = 1: all seeps in", 10, 2, 0.2, 0, 1, 0, 1},
      {"P = 0.25", 10, 2, 0.2, 0, 0.25, 0.75 * (10 - f_ponding), 1},
      {"saturated before", 10, 2, 0.2, 1, 0, 10 - f_saturated, 1},
      // t_s = 10 / (3 * 0.5) = 6.7 steps: no ponding in this step.
      {"ponding later", 3, 2, 0.2, 0, 0, 0, 0},
      {"i <= K drops the marker", 2, 2, 0.2, 1, 0, 0, 0},
      {"no fillable porosity", 10, 2, 0, 0, 0, 0, 0},
      {"no conductivity", 10, 0, 0.2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InfiltrationResult r =
        InfiltrationStep(c.input, c.k, c.porosity, 50.0, c.marker, c.share);
    EXPECT_NEAR(r.infex, c.infex, 1e-12);
    EXPECT_NEAR(r.input + r.infex, c.input, 1e-12);
    EXPECT_EQ(r.marker, c.marker_after);
  }
  EXPECT_NEAR(f_ponding, 7.118869, 1e-6);
}

}  // namespace
}  // namespace torva::topmodel
