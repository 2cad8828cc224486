// The heat of a cell's column around the kernels: n-factor, surface
// temperature, heat-step count and its match with the solver steps,
// freezing temperature, thaw depth, frozen soil in the groundwater, the
// initial profile and the glacier cell's donor.
#include "unsatzon/column_heat.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace torva {
namespace {

TEST(ChooseNFactor, DayThenLanduseThenDefault) {
  struct Case {
    double at_day, freezing, thawing, air, expected;
  } cases[] = {
      {0.7, 0.5, 0.9, -5.0, 0.7},            // the day's value
      {-10000.0, 0.5, 0.9, -5.0, 0.5},       // freezing air: the land use's freezing factor
      {-10000.0, 0.5, 0.9, 0.0, 0.9},        // air exactly 0: thawing
      {-10000.0, -10000.0, 0.9, -1.0, 0.3},  // the default for freezing
      {-10000.0, 0.5, -10000.0, 2.0, 1.2},   // the default for thawing
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ChooseNFactor(c.at_day, c.freezing, c.thawing, 0.3, 1.2, c.air), c.expected);
}

// One snow layer at index 0 over the soil, 0.2 m of water content 0.3, of
// which a tenth liquid, at -2 degC, conductivity 0.5.
ColumnVectors SnowColumn(int layers) {
  ColumnVectors v(2, 2, true);
  for (int k = 1 - layers; k <= 0; ++k) {
    v.layer_thickness[k] = 0.2;
    v.theta[k] = 0.3;
    v.liquid_share[k] = 0.1;
    v.temperature[k] = -2.0;
    v.thermal_conductivity[k] = 0.5;
  }
  return v;
}

TEST(SurfaceTemperature, AirOrSnowEnergyBalance) {
  SnowSurface snow;
  snow.energy_balance = true;
  snow.interval_seconds = 3600.0;
  snow.default_freezing = 0.4;
  snow.default_thawing = 0.9;
  snow.snow_layers = 1;
  ColumnVectors v = SnowColumn(1);
  // Without an energy balance: the air and the given n-factor.
  const SurfaceTemperature air = SurfaceTemperatureOf(3.0, 0.8, SnowSurface{}, -1, v);
  EXPECT_DOUBLE_EQ(air.temperature, 3.0);
  EXPECT_DOUBLE_EQ(air.n_factor, 0.8);
  // 273.15 K and no energy: -0.01 degC, the freezing default.
  snow.surface_kelvin = 273.15;
  SurfaceTemperature s = SurfaceTemperatureOf(3.0, 0.8, snow, -1, v);
  EXPECT_NEAR(s.temperature, -0.01, 1e-12);
  EXPECT_DOUBLE_EQ(s.n_factor, 0.4);
  // ... unless the air is more than 13 K warmer.
  EXPECT_NEAR(SurfaceTemperatureOf(20.0, 0.8, snow, -1, v).temperature, 7.0, 1e-12);
  // 273.16 K goes to the energy balance: with E = 0 the layer's own
  // temperature and n = 1.
  snow.surface_kelvin = 273.16;
  s = SurfaceTemperatureOf(3.0, 0.8, snow, -1, v);
  EXPECT_DOUBLE_EQ(s.temperature, -2.0);
  EXPECT_DOUBLE_EQ(s.n_factor, 1.0);
  // A positive balance heats the surface above the layer: one layer limits
  // E to what warms it to 0 degC and melts its ice (m = 60 kg: 6 liquid,
  // 54 ice; ice takes the latent heat and 2100 J/(kg K), water 4187).
  snow.energy = 1.0e5;
  s = SurfaceTemperatureOf(3.0, 0.8, snow, -1, v);
  const double most = (54.0 * 337500.0 + (54.0 * 2100.0 + 6.0 * 4187.0) * 2.0) / 3600.0;
  EXPECT_NEAR(s.energy, most, 1e-9);
  // A dry layer can still take the heat that melts it.
  ColumnVectors dry = SnowColumn(1);
  dry.liquid_share[0] = 0.0;
  EXPECT_NEAR(SurfaceTemperatureOf(3.0, 0.8, snow, -1, dry).energy,
              (60.0 * 337500.0 + 60.0 * 2100.0 * 2.0) / 3600.0, 1e-9);
  EXPECT_NEAR(s.temperature, std::min(3.0 + 13.0, -2.0 + 0.2 * most / (2.0 * 0.5)), 1e-9);
  EXPECT_DOUBLE_EQ(s.n_factor, 0.9);
  // Limited to 0 below.
  snow.energy = 1.0;
  EXPECT_DOUBLE_EQ(SurfaceTemperatureOf(3.0, 0.8, snow, -1, v).temperature, 0.0);
  // Two layers mix their temperatures by heat content.
  ColumnVectors two = SnowColumn(2);
  two.temperature[0] = -4.0;
  snow.snow_layers = 2;
  snow.energy = 10.0;
  s = SurfaceTemperatureOf(30.0, 0.8, snow, -2, two);
  EXPECT_NEAR(s.temperature, -3.0 + 0.4 * 10.0 / (2.0 * 0.5), 1e-12);
}

TEST(HeatStepCount, TrialChangeAndStepBounds) {
  struct Case {
    double change, air, top, delta, shortest, longest;
    int expected;
  } cases[] = {
      {0.1, 10.0, 0.0, 86400.0, 60.0, 86400.0, 1},  // small change: one step
      {0.1, 10.0, 0.0, 86400.0, 60.0, 3600.0, 24},  // the longest step rules
      {5.0, 10.0, 0.0, 86400.0, 60.0, 86400.0, 2},  // 5 <= 2.5 n
      {5.0, 0.0, 0.0, 3600.0, 900.0, 86400.0, 4},   // no difference: the shortest step
  };
  for (const auto& c : cases)
    EXPECT_EQ(HeatStepCount(c.change, c.air, c.top, c.delta, c.shortest, c.longest), c.expected);
}

TEST(MatchStepCounts, HeatAndSolverSteps) {
  struct Case {
    int heat, solver;
    bool dynamic;
    int heat_out, solver_out, per;
  } cases[] = {
      {5, 1, false, 6, 1, 6},  // n_h = 5, fixed step: 6 heat steps
      {2, 1, false, 2, 2, 1},  // n_h = 2, n_w = 1: both 2
      {3, 2, true, 3, 3, 1},   // within twice the solver steps
      {7, 3, true, 9, 3, 3},  {1, 4, true, 4, 4, 1},
  };
  for (const auto& c : cases) {
    const StepCounts s = MatchStepCounts(c.heat, c.solver, c.dynamic);
    EXPECT_EQ(s.heat, c.heat_out);
    EXPECT_EQ(s.solver, c.solver_out);
    EXPECT_EQ(s.heat_per_solver, c.per);
  }
}

TEST(FreezingTemperature, FirstShareAtOrBelowTheThreshold) {
  FreezingTables t;
  for (int i = 0; i <= kFreezingSteps; ++i) t.liquid_share[std::size_t(i)] = 1.0 - i / 1000.0;
  // 1 - i / 1000 <= 0.9 from i = 100: -100 / 100 = -1 degC.
  EXPECT_NEAR(FreezingTemperature(t, 0.9), -1.0, 1e-12);
  EXPECT_NEAR(FreezingTemperature(t, 1.0), -0.01, 1e-12);
}

ColumnVectors Profile(const std::vector<double>& temperatures) {
  const int n = static_cast<int>(temperatures.size());
  ColumnVectors v(n, 0, true);
  v.geodetic_heads[0] = 10.0;
  for (int j = 1; j <= n; ++j) {
    v.layer_thickness[j] = 0.2;
    v.geodetic_heads[j] = 10.0 - 0.2 * j;
    v.temperature[j] = temperatures[std::size_t(j - 1)];
  }
  return v;
}

TEST(ThawDepth, DeeperFrontWinsAndBottomBoundary) {
  const std::vector<double> tf(6, 0.0);
  // Thawed 1, frozen 2, thawed 3, frozen 4..5: fronts in layers 1 and 3.
  ColumnVectors v = Profile({2.0, -2.0, 1.0, -1.0, -3.0});
  // Layer 3 centre 0.5 m deep at 1, layer 4 at 0.7 m at -1: 0 at 0.6 m.
  EXPECT_NEAR(ThawDepth(v, tf, -5.0), -0.6, 1e-12);
  // A warm bottom layer over a frozen boundary: the whole profile.
  ColumnVectors w = Profile({2.0, 2.0, 2.0, 2.0, 2.0});
  EXPECT_NEAR(ThawDepth(w, tf, -1.0), -1.0, 1e-12);
  EXPECT_EQ(ThawDepth(w, tf, 1.0), 0.0);
  // Frozen layers 4 and 5 begin below 0.5 m (layer 2 lies above): those at
  // or below the groundwater layer count.
  EXPECT_NEAR(FrozenSoilInGroundwater(v, tf, -0.5, 5.0), 0.2, 1e-12);
  EXPECT_NEAR(FrozenSoilInGroundwater(v, tf, -0.5, 1.0), 0.4, 1e-12);
  // A layer whose top lies at the thaw depth is not below it.
  EXPECT_NEAR(FrozenSoilInGroundwater(v, tf, -0.6, 1.0), 0.2, 1e-12);
}

TEST(InitialLayerTemperature, LinearBetweenAirAndLowerBoundary) {
  const std::vector<double> heights = {100.0, 99.9, 99.7, 99.0};
  // Centre of layer 2 at 0.2 m of 1 m: 0.2 * 5 + 0.8 * -10.
  EXPECT_NEAR(InitialLayerTemperature(heights, 2, 5.0, -10.0), 0.2 * 5.0 + 0.8 * -10.0, 1e-12);
}

TEST(FindGlacierDonor, NearestSquareClockwise) {
  // A 7 x 7 grid (rows 1..7): glacier cell at (4, 4); every cell is met.
  std::set<std::pair<int, int>> donors = {{2, 4}, {6, 6}};
  const auto met = [](int, int) { return true; };
  const auto donor = [&](int r, int c) { return donors.count({r, c}) > 0; };
  // The square of half-width 1 holds only glacier cells: the one two cells
  // away in the top row at the own column comes first.
  auto found = FindGlacierDonor(4, 4, {1, 7}, 7, met, donor);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::make_pair(2, 4));
  // Clockwise order: the right column comes before the bottom row.
  donors = {{6, 5}, {4, 6}};
  found = FindGlacierDonor(4, 4, {1, 7}, 7, met, donor);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::make_pair(4, 6));
  // No neighbour of this process: the profile stays.
  EXPECT_FALSE(FindGlacierDonor(
      4, 4, {1, 7}, 7, [](int, int) { return false; }, donor));
  // Only glacier cells within reach: the search ends at the grid's edges.
  EXPECT_FALSE(FindGlacierDonor(4, 4, {3, 5}, 7, met, [](int, int) { return false; }));
  // Rows of other processes are not searched.
  donors = {{2, 4}};
  EXPECT_FALSE(FindGlacierDonor(4, 4, {3, 5}, 7, met, donor));
}

}  // namespace
}  // namespace torva
