#include "snow/canopy_energy_balance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "snow/canopy_snow.h"
#include "snow/snow_reference.h"

namespace torva::snow {
namespace {

namespace ref = reference;

// A forest cell after the canopy snow step: air inside and above the canopy,
// ground snow at 270 K, canopy at 268 K in the step before.
ref::Balance Forest() {
  ref::Balance b;
  b.t_in = 268.5;
  b.t_above = 269.0;
  b.rh_above = 85.0;
  b.u_above = 3.0;
  b.rho = 1.257;
  b.cp = 1005.0;
  b.p = 0.0;
  b.cloud = 0.6;
  b.dt = 3600.0;
  b.lai = 3.0;
  b.height = 10.0;
  b.canopy_albedo = 0.1;
  b.ground_albedo = 0.75;
  b.ground_t = 270.0;
  b.tc_old = 268.0;
  b.sw = 300.0;
  return b;
}

constexpr double kUntouched = -2000.0;

CanopySnow Record(const ref::Balance& b) {
  CanopySnow r;
  r.air_temperature = b.t_in;
  r.air_temperature_above = b.t_above;
  r.relative_humidity = 100.0;  // inside; the balance uses the air above
  r.relative_humidity_above = b.rh_above;
  r.wind_speed = 0.5;  // inside; the balance uses the wind above
  r.wind_speed_above = b.u_above;
  r.air_density = b.rho;
  r.air_heat_capacity = b.cp;
  r.precipitation = b.p;
  r.cloudiness = b.cloud;
  r.time_step = b.dt;
  r.leaf_area_index = b.lai;
  r.canopy_height = b.height;
  r.canopy_albedo = b.canopy_albedo;
  r.ground_albedo = b.ground_albedo;
  r.ground_temperature = b.ground_t;
  r.canopy_temperature = 273.16;
  r.canopy_temperature_previous = b.tc_old;
  r.balance_shortwave = b.sw;
  r.longwave = 123.0;  // the long-wave below the canopy from the snow step
  r.energy_balance = kUntouched;
  r.canopy_minus_air_temperature = kUntouched;
  return r;
}

// The test's own search for a root of the balance between 240 and 350 K.
double Root(const ref::Balance& b) {
  double low = 240.0;
  double high = 350.0;
  const double at_low = ref::CanopyBalance(b, low);
  while (high - low > 1e-11) {
    const double mid = 0.5 * (low + high);
    if ((ref::CanopyBalance(b, mid) > 0.0) == (at_low > 0.0)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return 0.5 * (low + high);
}

TEST(CanopyEnergyBalance, EvaluateFollowsTheBalance) {
  struct Case {
    const char* name;
    ref::Balance b;
  };
  ref::Balance unknown_ground = Forest();
  unknown_ground.ground_t = -9999.0;
  ref::Balance far_ground = Forest();
  far_ground.ground_t = -10000.0;
  ref::Balance rain = Forest();
  rain.p = 2.0;
  rain.cloud = 1.0;
  ref::Balance flat = Forest();
  flat.height = 0.0;
  ref::Balance bare = Forest();
  bare.lai = 0.0;
  const Case cases[] = {{"forest", Forest()},
                        {"no ground temperature", unknown_ground},
                        {"ground below -9999", far_ground},
                        {"rain", rain},
                        {"no height", flat},
                        {"no leaves", bare}};
  for (const Case& c : cases) {
    for (double tc : {240.0, 266.0, 268.5, 275.0, 350.0}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << tc << " K");
      CanopySnow r = Record(c.b);
      r.canopy_temperature = tc;
      const CanopyBalance terms = CanopyEnergyBalance::Evaluate(r);
      const double expected = ref::CanopyBalance(c.b, tc);
      EXPECT_NEAR(terms.balance, expected, 1e-10 * (1.0 + std::abs(expected)));
      const double capacity = 900.0 * 2800.0 * (0.001 * c.b.lai + 0.0015 * c.b.height);
      EXPECT_NEAR(terms.heat_storage, (tc - c.b.tc_old) * capacity / c.b.dt, 1e-9);
      EXPECT_NEAR(r.longwave, ref::LongwaveIn(c.b.t_above, c.b.rh_above, c.b.p, c.b.cloud), 1e-10);
      EXPECT_TRUE(std::isfinite(terms.balance));
    }
  }
}

TEST(CanopyEnergyBalance, SolveAboveThreeMetres) {
  struct Case {
    const char* name;
    double height;
    double lai;
    double dt;
    bool solves;
  };
  const Case cases[] = {
      {"3 m", 3.0, 3.0, 3600.0, false},
      {"3.01 m", 3.01, 3.0, 3600.0, true},
      {"10 m", 10.0, 3.0, 3600.0, true},
      {"10 m, no leaves", 10.0, 0.0, 3600.0, true},
      {"no height", 0.0, 3.0, 3600.0, false},
      {"no height, no leaves", 0.0, 0.0, 3600.0, false},
      // So steep a balance that the interval, not the balance, stops the search.
      {"10 m, steep", 10.0, 3.0, 1e-6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref::Balance b = Forest();
    b.height = c.height;
    b.lai = c.lai;
    b.dt = c.dt;
    CanopySnow r = Record(b);
    const double returned = CanopyEnergyBalance::Solve(r);
    EXPECT_EQ(returned, r.longwave);
    EXPECT_TRUE(std::isfinite(r.longwave));
    EXPECT_TRUE(std::isfinite(r.canopy_temperature));
    if (!c.solves) {
      EXPECT_EQ(r.canopy_temperature, b.t_in);
      EXPECT_EQ(r.energy_balance, kUntouched);
      EXPECT_EQ(r.canopy_minus_air_temperature, kUntouched);
      EXPECT_NEAR(r.longwave, ref::LongwaveBelow(b, b.t_in), 1e-10);
      continue;
    }
    ASSERT_LT(ref::CanopyBalance(b, 240.0) * ref::CanopyBalance(b, 350.0), 0.0);
    const double root = Root(b);
    const double tc = r.canopy_temperature;
    const double balance = ref::CanopyBalance(b, tc);
    // Stopped by the balance within 1 W/m2, or by an interval of 1e-8 K that
    // holds the root.
    EXPECT_TRUE(std::abs(balance) < 1.0 || std::abs(tc - root) <= 1e-8)
        << "canopy " << tc << " K, root " << root << " K, balance " << balance;
    EXPECT_NEAR(r.energy_balance, balance, 1e-6 * (1.0 + std::abs(balance)));
    if (c.dt < 1.0) {
      EXPECT_LE(std::abs(tc - root), 1e-8);
      EXPECT_GE(std::abs(r.energy_balance), 1.0);
    } else {
      EXPECT_LT(std::abs(r.energy_balance), 1.0);
    }
    EXPECT_NEAR(r.canopy_minus_air_temperature, tc - b.t_above, 1e-12);
    EXPECT_NEAR(r.longwave, ref::LongwaveBelow(b, tc), 1e-10);
  }
}

TEST(CanopyEnergyBalance, NoSignChangeKeepsTheAirTemperature) {
  // A canopy that was at 400 K gives off so much stored heat at 240 and at
  // 350 K that the balance is positive at both bounds.
  ref::Balance b = Forest();
  b.tc_old = 400.0;
  b.dt = 60.0;
  ASSERT_GT(ref::CanopyBalance(b, 240.0), 0.0);
  ASSERT_GT(ref::CanopyBalance(b, 350.0), 0.0);
  CanopySnow r = Record(b);
  CanopyEnergyBalance::Solve(r);
  EXPECT_EQ(r.energy_balance, 666.0);
  EXPECT_EQ(r.canopy_temperature, b.t_in);
  EXPECT_NEAR(r.canopy_minus_air_temperature, b.t_in - b.t_above, 1e-12);
  EXPECT_NEAR(r.longwave, ref::LongwaveBelow(b, b.t_in), 1e-10);
  // At 3 m nothing is sought, so nothing is marked.
  b.height = 3.0;
  r = Record(b);
  CanopyEnergyBalance::Solve(r);
  EXPECT_EQ(r.energy_balance, kUntouched);
  EXPECT_EQ(r.canopy_temperature, b.t_in);
}

TEST(CanopyEnergyBalance, LongwaveBelowTheCanopy) {
  struct Case {
    double lai;
    double cover;  // by hand: 0.35 + 0.29 ln(LAI) within 0..1
  };
  const Case cases[] = {
      {0.0, 0.0}, {0.2, 0.0}, {1.0, 0.35}, {2.0, 0.35 + 0.29 * std::log(2.0)}, {10.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LAI " << c.lai);
    ref::Balance b = Forest();
    b.lai = c.lai;
    b.height = 3.0;  // canopy temperature = air inside
    CanopySnow r = Record(b);
    CanopyEnergyBalance::Solve(r);
    const double above = ref::LongwaveIn(b.t_above, b.rh_above, b.p, b.cloud);
    const double expected =
        0.98 * 5.67e-8 * std::pow(b.t_in, 4) * c.cover + (1.0 - c.cover) * above;
    EXPECT_NEAR(r.longwave, expected, 1e-10);
  }
}

}  // namespace
}  // namespace torva::snow
