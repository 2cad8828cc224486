// Root weights and water stress, soil evaporation, macropores and the
// amounts between two depths, on small van Genuchten columns.
#include "unsatzon/root_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

struct RootCase {
  const char* name;
  double root_dist;
  double theta_1;
  // Raw weights (1 + a z/R)(1 - z/R) s of layers 1..3 for R = 0.5 m and
  // 0.2 m layers (centres 0.1, 0.3 and 0.45 m, shares 0.4, 0.4, 0.2), by
  // hand, and the weights after stress and the share left to evaporation.
  double raw[3];
  double after[3];
  double to_evaporation;
};

TEST(DistributeEvapotranspiration, RootWeightsAndWaterStress) {
  const double a2[3] = {1.4 * 0.8 * 0.4, 2.2 * 0.4 * 0.4, 2.8 * 0.1 * 0.2};
  const double a_1[3] = {0.8 * 0.8 * 0.4, 0.4 * 0.4 * 0.4, 0.1 * 0.1 * 0.2};
  const double s2 = a2[0] + a2[1] + a2[2];
  const double s_1 = a_1[0] + a_1[1] + a_1[2];
  const RootCase cases[] = {
      {"no stress", 2.0, 0.3, {a2[0], a2[1], a2[2]}, {a2[0] / s2, a2[1] / s2, a2[2] / s2}, 0.0},
      {"dry top layer hands its weight on",
       2.0,
       0.05,
       {a2[0], a2[1], a2[2]},
       {0.0, (a2[0] + a2[1]) / s2, a2[2] / s2},
       0.0},
      {"the next layer takes at most three times its weight",
       -1.0,
       0.05,
       {a_1[0], a_1[1], a_1[2]},
       {0.0, 3.0 * a_1[1] / s_1, a_1[2] / s_1},
       (a_1[0] - 2.0 * a_1[1]) / s_1},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    Column col(Uniform(5));
    for (int j = 1; j <= 5; ++j) col.SetTheta(j, 0.3);
    col.SetTheta(1, c.theta_1);
    const RootParameters root{c.root_dist, 3.45, 0.95, 0.5};
    const EtDemand demand{0.0, 1e-7, 0.8, 600.0};
    double depth = 0.5;
    const EtResult r = DistributeEvapotranspiration(col.entry, root, demand, depth, 5, col.v);
    EXPECT_EQ(r.root_layers, 3);
    double transpired = 0.0;
    double evaporated = 0.0;
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(col.v.root_weights[j], c.after[j - 1], 1e-9) << j;
      EXPECT_NEAR(col.v.transpiration_layer[j], 0.8 * 1e-7 * c.after[j - 1], 1e-18) << j;
      transpired += col.v.transpiration_layer[j];
    }
    for (int j = 1; j <= 5; ++j) evaporated += col.v.evaporation_layer[j];
    EXPECT_NEAR(col.v.thickness_share[3], 0.2, 1e-9);
    // Every part of the demand is transpired, evaporated or left unmet.
    EXPECT_NEAR(transpired + evaporated + r.unmet, 0.8 * 1e-7, 1e-18);
    EXPECT_NEAR(evaporated + r.unmet, c.to_evaporation * 0.8 * 1e-7, 1e-18);
    EXPECT_NEAR(col.v.et_accumulated[0], evaporated, 1e-20);
  }
}

TEST(DistributeEvapotranspiration, ShallowRootsTakeTheTopLayer) {
  Column col(Uniform(4));
  for (int j = 1; j <= 4; ++j) col.SetTheta(j, 0.3);
  double depth = 0.05;
  const EtResult r = DistributeEvapotranspiration(col.entry, RootParameters{0.0, 3.45, 0.95, 0.5},
                                                  EtDemand{0.0, 1e-7, 1.0, 600.0}, depth, 4, col.v);
  EXPECT_DOUBLE_EQ(depth, 0.2);
  // The root bottom lies a hair below layer 1, so layer 2 joins with a
  // vanishing share.
  EXPECT_LE(r.root_layers, 2);
  EXPECT_NEAR(col.v.root_weights[1], 1.0, 1e-9);
  EXPECT_NEAR(col.v.transpiration_layer[1], 1e-7, 1e-16);
}

TEST(DistributeEvapotranspiration, EvaporationDownToEvapMaxDepth) {
  struct Case {
    const char* name;
    double theta_1;
    double demand;
    double expected[4];  // evaporation of layers 1..3 and the unmet demand
  };
  // theta 0.3 in 0.2 m gives at most 0.3 * 0.2 / 600 s = 1e-4 m/s.
  const Case cases[] = {
      {"two layers above 0.3 m", 0.3, 1e-3, {1e-4, 1e-4, 0.0, 8e-4}},
      {"a saturated top layer meets the demand", 0.45, 1e-7, {1e-7, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Column col(Uniform(4));
    col.entry.EvapMaxDepth = 0.3;
    for (int j = 1; j <= 4; ++j) col.SetTheta(j, 0.3);
    col.SetTheta(1, c.theta_1);
    double depth = 0.5;
    const EtResult r =
        DistributeEvapotranspiration(col.entry, RootParameters{0.0, 3.45, 0.95, 0.5},
                                     EtDemand{c.demand, 0.0, 0.0, 600.0}, depth, 4, col.v);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(col.v.evaporation_layer[j], c.expected[j - 1], 1e-15);
    EXPECT_NEAR(r.unmet, c.expected[3], 1e-15);
  }
}

TEST(MacroporeInfiltration, WaterAddedEqualsTheAmountTakenFromTheInput) {
  const double f = 1000.0 * 600.0;
  const double cap1 = 5e-5 * std::pow(0.5, 0.1);  // capacity at the centre of layer 1
  struct Case {
    double q_in;
    double expected;  // [mm]
  };
  const Case cases[] = {
      {5e-6, 0.0},             // below PMacroThresh
      {1e-5, 0.0},             // at it
      {2e-5, f * 1e-5},        // all of q_in - PMacroThresh enters
      {1e-4, 0.2 + f * cap1},  // layer 2 to saturation, layer 1 its capacity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q_in);
    Column col(Uniform(4));
    col.entry.PMacroThresh = 1e-5;
    col.entry.MacroCapacity = 5e-5;
    col.entry.MacroDepth = 0.5;
    col.entry.CapacityRedu = 0.5;
    const double start[] = {0.0, 0.2, 0.449, 0.3, 0.3};
    for (int j = 1; j <= 4; ++j) col.SetTheta(j, start[j]);
    double q = c.q_in;
    const double m = MacroporeInfiltration(q, col.entry, f, col.v);
    EXPECT_NEAR(m, c.expected, 1e-9);
    double added = 0.0;
    double through_pores = 0.0;
    for (int j = 1; j <= 4; ++j) {
      added += (col.v.theta[j] - start[j]) * 0.2 * 1000.0;
      through_pores += col.v.macropore_layer[j] * f;
      EXPECT_LE(col.v.theta[j], 0.45 + 1e-15);
    }
    EXPECT_NEAR(added, m, 1e-9);
    EXPECT_NEAR(through_pores, m, 1e-9);
    EXPECT_NEAR(c.q_in - q, m / f, 1e-18);
    EXPECT_EQ(col.v.theta[3], 0.3);  // below MacroDepth
  }
}

TEST(LayerShareBetweenDepths, AmountsMeansAndSpecialDepths) {
  Column col(Uniform(3));
  const double values[] = {0.0, 0.3, 0.2, 0.1};
  for (int j = 1; j <= 3; ++j) col.v.theta[j] = values[j];
  struct Case {
    int mode;
    double b, c;
    double expected;
  };
  const double nodata = -9999.0;
  const Case cases[] = {
      {1, 0.0, 0.0, nodata},
      {1, 0.0, -1.0, nodata},
      {1, -0.001, 0.3, nodata},
      {1, 0.3, 0.3, 1.0},
      {1, 0.6, 0.6, 1.0},  // at the profile bottom
      {1, 0.0, 0.3, 0.3 * 0.2 + 0.2 * 0.1},
      {1, -0.00005, 0.3, 0.3 * 0.2 + 0.2 * 0.1},
      {1, 0.0, 9999.0, 0.3 * 0.2 + 0.2 * 0.2 + 0.1 * 0.2},
      {1, 0.0, 5.0, 0.3 * 0.2 + 0.2 * 0.2 + 0.1 * 0.2},
      {0, 0.1, 0.5, (0.3 / 0.45 * 0.1 + 0.2 / 0.45 * 0.2 + 0.1 / 0.45 * 0.1) / 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.b << " " << c.c);
    EXPECT_NEAR(LayerShareBetweenDepths(col.entry, col.v.layer_thickness, col.v.theta, 3, c.mode,
                                        c.b, c.c, nodata),
                c.expected, 1e-7);
  }
}

}  // namespace
}  // namespace torva
