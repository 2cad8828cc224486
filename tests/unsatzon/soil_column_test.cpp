// The start-of-run soil column of one cell, checked against the closed van
// Genuchten form of its soil and against columns worked out by hand.
#include "unsatzon/soil_column.h"

#include <gtest/gtest.h>

#include <vector>

#include "../tables/van_genuchten.h"
#include "soil_model_fixture.h"

namespace torva {
namespace {

namespace sc = soil_column;

// The retention table resolves water contents to about this much.
constexpr double kTableResolution = 2e-3;

TEST(SoilColumn, HydrostaticProfileAboveTheMiddleOfLayerKPlusOne) {
  const SoilEntry soil = test::TenLayers(1);
  const std::vector<double> h = sc::LayerElevations(soil, 10, 1000.0);
  const int k = sc::UnsaturatedLayersFromDivisor(10, 3.0);
  ASSERT_EQ(k, 4);
  const sc::ColumnProfile p = sc::HydrostaticProfile(soil, h, k);
  const SoilLayerParams vg =
      test::Layer(test::kAlpha, test::kParN, test::kThetaRes, test::kThetaSat);
  EXPECT_EQ(p.theta[0], test::kThetaSat);
  for (int l = 1; l <= 4; ++l) {
    // The middle of layer l lies (5 - l) * 0.1 m above the middle of layer 5.
    EXPECT_NEAR(p.theta[std::size_t(l)], test::VgWater(vg, (5 - l) * 0.1), kTableResolution) << l;
  }
  for (int l = 5; l <= 10; ++l) EXPECT_EQ(p.theta[std::size_t(l)], test::kThetaSat) << l;
  // In equilibrium the hydraulic head of every layer down to the water table
  // is the elevation of the water table.
  const double table = 1000.0 - 0.45;
  for (int l = 1; l <= 5; ++l) EXPECT_NEAR(p.heads[std::size_t(l)], table, 0.01) << l;
  EXPECT_EQ(p.heads[0], 1000.0);
}

TEST(SoilColumn, UnsaturatedLayersFromTheDivisor) {
  struct Case {
    int layers;
    double divisor;
    int k;
  };
  for (const Case& c : {Case{10, 3.0, 4}, Case{10, 2.5, 4}, Case{10, 9.0, 2}, Case{2, 2.0, 1}})
    EXPECT_EQ(sc::UnsaturatedLayersFromDivisor(c.layers, c.divisor), c.k)
        << c.layers << " " << c.divisor;
}

TEST(SoilColumn, UnsaturatedLayersFromAGroundwaterDistance) {
  // Layers of 0.1, 0.5 and 0.4 m.
  const std::vector<double> h = {0.0, -0.1, -0.6, -1.0};
  struct Case {
    double distance;
    int k;
    bool below;
  };
  for (const Case& c : {Case{-0.05, 0, false}, Case{-0.3, 1, false}, Case{-0.6, 1, false},
                        Case{-0.7, 2, false}, Case{-1.0, 2, true}, Case{-3.0, 2, true}}) {
    const sc::LayersAboveSurface r = sc::UnsaturatedLayersFromDistance(h, c.distance);
    EXPECT_EQ(r.k, c.k) << c.distance;
    EXPECT_EQ(r.below_profile, c.below) << c.distance;
  }
}

TEST(SoilColumn, GroundwaterSurfaceAsTheColumnStepPlacesIt) {
  const SoilEntry soil = test::TenLayers(1);
  const std::vector<double> h = sc::LayerElevations(soil, 10, 500.0);
  std::vector<double> theta(11, 0.2);
  theta[0] = 0.4;
  for (int l = 7; l <= 10; ++l) theta[std::size_t(l)] = 0.4;
  // As the column step places it: in layer 6, the first from the bottom that
  // is not saturated, above its bottom (0.6 m deep) by the share of 0.2
  // between the content at 3.45 m suction and saturation. Van Genuchten with
  // alpha 5, n 2: Se = (1 + 17.25^2)^-0.5 = 0.05787, theta = 0.07026; the
  // share (0.2 - 0.07026) / (0.4 - 0.07026) = 0.3935 of 0.1 m.
  sc::GroundwaterSurface g = sc::FindGroundwaterSurface(soil, h, theta);
  EXPECT_EQ(g.level, 6);
  EXPECT_NEAR(g.distance, -0.6 + 0.03935, 1e-3);
  EXPECT_EQ(g.theta_above, 0.2);

  // A saturated layer above unsaturated ones is not the groundwater surface.
  theta[2] = 0.4;
  EXPECT_EQ(sc::FindGroundwaterSurface(soil, h, theta).level, 6);

  // No saturated layer: the surface lies in the bottom layer.
  std::vector<double> dry(11, 0.2);
  g = sc::FindGroundwaterSurface(soil, h, dry);
  EXPECT_EQ(g.level, 10);
  EXPECT_NEAR(g.distance, -1.0 + 0.03935, 1e-3);

  // A layer 6 at or below the content at 3.45 m suction: at its bottom.
  theta[6] = 0.06;
  EXPECT_NEAR(sc::FindGroundwaterSurface(soil, h, theta).distance, -0.6, 1e-9);
  // All saturated: at the soil surface, in layer 1.
  std::vector<double> wet(11, 0.4);
  g = sc::FindGroundwaterSurface(soil, h, wet);
  EXPECT_EQ(g.level, 1);
  EXPECT_NEAR(g.distance, 0.0, 1e-12);
}

TEST(SoilColumn, DrainageLevel) {
  const std::vector<double> h = sc::LayerElevations(test::TenLayers(1), 10, 0.0);
  struct Case {
    double depth;
    int level;
    bool below;
  };
  for (const Case& c : {Case{0.005, 0, false}, Case{0.01, 0, false}, Case{0.25, 3, false},
                        Case{1.0, 10, false}, Case{5.0, 0, true}}) {
    const sc::DrainLayer d = sc::DrainageLevel(h, c.depth);
    EXPECT_EQ(d.level, c.level) << c.depth;
    EXPECT_EQ(d.below_profile, c.below) << c.depth;
  }
}

TEST(SoilColumn, RootZoneMeanContent) {
  const std::vector<double> h = sc::LayerElevations(test::SoilOfLayers(1, 3), 3, 0.0);
  const std::vector<double> theta = {0.4, 0.1, 0.2, 0.3};
  EXPECT_NEAR(sc::RootZoneMeanContent(h, theta, 0.15), (0.1 * 0.1 + 0.2 * 0.05) / 0.15, 1e-12);
  EXPECT_EQ(sc::RootZoneMeanContent(h, theta, 0.0), 0.1);
  // Roots below the profile: the mean of the whole profile.
  EXPECT_NEAR(sc::RootZoneMeanContent(h, theta, 2.0), 0.2, 1e-12);
}

}  // namespace
}  // namespace torva
