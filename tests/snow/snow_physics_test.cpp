#include "snow/snow_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "snow/snow_reference.h"

namespace torva::snow {
namespace {

namespace ref = reference;

struct SplitCase {
  double t, t0r, transzone, precipitation;
  double snow, rain;  // by hand
};

TEST(SnowPhysics, SnowRainSplitAtTheEdgesOfTheTransition) {
  const SplitCase cases[] = {
      // T0R 0.5, transzone 1.5: all snow at -1, half at 0.5, none at 2.
      {-1.0001, 0.5, 1.5, 4.0, 4.0, 0.0},
      {-1.0, 0.5, 1.5, 4.0, 4.0, 0.0},
      {0.5, 0.5, 1.5, 4.0, 2.0, 2.0},
      {1.25, 0.5, 1.5, 4.0, 1.0, 3.0},
      {2.0, 0.5, 1.5, 4.0, 0.0, 4.0},
      {2.0001, 0.5, 1.5, 4.0, 0.0, 4.0},
      {0.5, 0.5, 1.5, 0.0, 0.0, 0.0},
      // Without a transition zone the split is sharp: snow at T0R.
      {0.5, 0.5, 0.0, 4.0, 4.0, 0.0},
      {0.5000001, 0.5, 0.0, 4.0, 0.0, 4.0},
      {-3.0, 0.5, 0.0, 4.0, 4.0, 0.0},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.t << " transzone " << c.transzone);
    const SnowRain split = SnowRainSplit(c.t, c.t0r, c.transzone, c.precipitation);
    EXPECT_NEAR(split.snow, c.snow, 1e-12);
    EXPECT_NEAR(split.rain, c.rain, 1e-12);
    EXPECT_TRUE(std::isfinite(split.snow) && std::isfinite(split.rain));
  }
}

// The search written out in Celsius with the test's own Magnus forms.
double ReferenceWetBulb(double kelvin, double rh, double z) {
  const double gamma = 0.67 * 1013.25 / 1007.0 * std::exp(-1.184e-4 * z);
  const double e = ref::Esat(kelvin) * rh / 100.0;
  for (int k = 1; k < 150; ++k) {
    const double wet = kelvin - 0.1 * k;
    if (e >= ref::Esat(wet) - gamma * (kelvin - wet)) return wet;
  }
  return kelvin;
}

TEST(SnowPhysics, WetBulbTemperature) {
  struct Case {
    double t, rh, z, expected;
  };
  const Case cases[] = {
      {293.15, 100.0, 0.0, 293.15 - 0.1},     // saturated: one step down
      {253.15, 100.0, 2000.0, 253.15 - 0.1},  // saturated over ice
      {303.15, 0.0, 0.0, 303.15},             // nothing fits down to T - 14.9
      {283.15, 50.0, 500.0, 283.15 - 4.6},
      {268.15, 70.0, 1500.0, 268.15 - 1.4},
      {298.15, 30.0, 0.0, 298.15 - 10.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t << " K " << c.rh << " % " << c.z << " m");
    EXPECT_NEAR(WetBulbTemperature(c.t, c.rh, c.z), c.expected, 1e-9);
    EXPECT_NEAR(WetBulbTemperature(c.t, c.rh, c.z), ReferenceWetBulb(c.t, c.rh, c.z), 1e-9);
  }
  // Over a range of states the result is T itself or at least 0.1 K below.
  for (double t = 250.0; t <= 310.0; t += 2.5) {
    for (double rh = 0.0; rh <= 100.0; rh += 10.0) {
      for (double z : {0.0, 3000.0}) {
        const double wet = WetBulbTemperature(t, rh, z);
        EXPECT_TRUE(wet == t || (wet <= t - 0.1 + 1e-9 && wet >= t - 14.9 - 1e-9))
            << t << " K " << rh << " % " << z << " m: " << wet;
        EXPECT_NEAR(wet, ReferenceWetBulb(t, rh, z), 1e-9);
      }
    }
  }
}

TEST(SnowPhysics, SnowRainSplitByWetBulb) {
  // Saturated air: the wet bulb is T - 0.1, so snow below 275.26 K air.
  EXPECT_EQ(SnowRainSplitWetBulb(275.2, 100.0, 3.0, 0.0).snow, 3.0);
  EXPECT_EQ(SnowRainSplitWetBulb(275.3, 100.0, 3.0, 0.0).rain, 3.0);
  // Dry air at 275.5 K has a cold wet bulb, but the air must be below 276.16 K.
  EXPECT_EQ(SnowRainSplitWetBulb(275.5, 30.0, 3.0, 0.0).snow, 3.0);
  EXPECT_EQ(SnowRainSplitWetBulb(276.16, 10.0, 3.0, 0.0).rain, 3.0);
  const SnowRain dry = SnowRainSplitWetBulb(260.0, 50.0, 0.0, 0.0);
  EXPECT_EQ(dry.snow, 0.0);
  EXPECT_EQ(dry.rain, 0.0);
}

TEST(SnowPhysics, AlbedoResetAndAgeing) {
  struct Case {
    double albedo, age, snowfall, t, dt;
    double albedo_out, age_out;  // by hand
  };
  // Minimum 0.1, increment 0.7, decay 0.3 per day when warm, 0.1 when cold.
  const Case cases[] = {
      // More than 0.5 mm per hour resets; 0.5 mm per hour does not.
      {0.3, 4.0, 0.6, 270.0, 3600.0, 0.8, 1.0 / 24.0},
      {0.3, 4.0, 12.1, 270.0, 86400.0, 0.8, 1.0},
      {0.6, 2.0, 0.5, 270.0, 3600.0, 0.1 + 0.5 * std::exp(-0.1 / 24.0), 2.0 + 1.0 / 24.0},
      {0.6, 2.0, 12.0, 273.16, 86400.0, 0.1 + 0.5 * std::exp(-0.3), 3.0},
      {0.6, 2.0, 0.0, 273.15, 7200.0, 0.1 + 0.5 * std::exp(-0.1 / 12.0), 2.0 + 1.0 / 12.0},
      // Age 0: the albedo stays, the age starts.
      {0.6, 0.0, 0.0, 280.0, 3600.0, 0.6, 1.0 / 24.0},
      // At its minimum the albedo stays.
      {0.1, 3.0, 0.0, 280.0, 3600.0, 0.1, 3.0 + 1.0 / 24.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "albedo " << c.albedo << " snowfall " << c.snowfall
                                      << " T " << c.t << " dt " << c.dt);
    const AlbedoAge out =
        SnowAlbedoAgeing({c.albedo, c.age}, {0.1, 0.7, 0.3, 0.1}, c.snowfall, c.t, c.dt);
    EXPECT_NEAR(out.albedo, c.albedo_out, 1e-14);
    EXPECT_NEAR(out.age, c.age_out, 1e-14);
  }
}

TEST(SnowPhysics, IncomingLongwave) {
  // By hand: 5.67e-8 * 273.15^4 * (0.61 + 0.05 * sqrt(6.112)) in clear dry air.
  EXPECT_NEAR(IncomingLongwave(273.15, 100.0, 0.0, 0.0), 231.55516935483567, 1e-9);
  struct Case {
    double t, rh, p, n, k;  // k: the cloud factor the case must use
  };
  const Case cases[] = {
      {268.15, 80.0, 0.0, 0.1, 0.08}, {268.15, 80.0, 0.0, 0.2, 0.08},
      {275.15, 60.0, 0.0, 0.4, 0.17}, {275.15, 60.0, 0.0, 0.6, 0.2},
      {275.15, 60.0, 0.0, 0.9, 0.2},  {275.15, 60.0, 1.2, 0.4, 0.24},
      {273.14, 90.0, 0.0, 0.5, 0.17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t << " K cloudiness " << c.n << " P " << c.p);
    const double expected = 5.67e-8 * std::pow(c.t, 4) *
                            (0.61 + 0.05 * std::sqrt(ref::Esat(c.t) * c.rh / 100.0)) *
                            (1.0 + c.k * c.n * c.n);
    EXPECT_NEAR(IncomingLongwave(c.t, c.rh, c.p, c.n), expected, 1e-10);
  }
}

TEST(SnowPhysics, AerodynamicResistanceGrowsWithTheMeasuringHeight) {
  // Finite and positive over every height a user may give, larger the
  // longer the path at the same wind, and smaller the stronger the wind.
  for (double u : {0.0, 0.5, 2.0, 12.0}) {
    double below = 0.0;
    for (double h : {2.0, 5.0, 10.0, 15.0, 18.9, 20.0, 22.4, 25.0, 40.0, 60.0, 100.0}) {
      SCOPED_TRACE(::testing::Message() << h << " m, " << u << " m/s");
      const double r = AerodynamicResistance(h, u);
      EXPECT_TRUE(std::isfinite(r));
      EXPECT_GT(r, below);
      EXPECT_NEAR(r, ref::Ra(h, u), 1e-12 * r);
      EXPECT_GE(r, AerodynamicResistance(h, u + 1.0));
      below = r;
    }
  }
}

TEST(SnowPhysics, NeutralTransferCoefficientFallsWithTheMeasuringHeight) {
  // The log profile from the roughness length z0 = 10 * 1.23 / 15 m, so
  // that 10 m give 0.16 / ln(15 / 1.23)^2 as over a 10 m canopy: finite and
  // positive at every height above z0 (121.95 m among them, where the
  // canopy form divided by 0), smaller the longer the path.
  const double z0 = 10.0 * 1.23 / 15.0;
  double above = std::numeric_limits<double>::infinity();
  for (double h : {0.9, 2.0, 5.0, 10.0, 15.0, 25.0, 60.0, 100.0, 121.95, 150.0, 500.0}) {
    SCOPED_TRACE(::testing::Message() << h << " m");
    const double c = NeutralTransferCoefficient(h);
    EXPECT_TRUE(std::isfinite(c));
    EXPECT_GT(c, 0.0);
    EXPECT_LT(c, above);
    EXPECT_NEAR(c, 0.16 / std::pow(std::log(h / z0), 2), 1e-12 * c);
    // The stability correction stays finite too.
    EXPECT_TRUE(std::isfinite(StabilityTransferCoefficient(275.0, 270.0, 2.0, h)));
    EXPECT_TRUE(std::isfinite(StabilityTransferCoefficient(270.0, 271.0, 2.0, h)));
    above = c;
  }
  EXPECT_NEAR(NeutralTransferCoefficient(10.0), 0.16 / std::pow(std::log(15.0 / 1.23), 2), 1e-15);
  // No height above the roughness length, no exchange.
  for (double h : {-1.0, 0.0, 0.5, 0.82}) EXPECT_EQ(NeutralTransferCoefficient(h), 0.0) << h;
}

TEST(SnowPhysics, Resistances) {
  // By hand: ln((15 - 6.7) / 1.23)^2 / (0.16 u) over a 10 m canopy.
  EXPECT_NEAR(AerodynamicResistance(10.0, 2.0), 11.391257859544995, 1e-11);
  EXPECT_NEAR(AerodynamicResistance(10.0, 0.0), 2278.251571908999, 1e-9);  // calm: 0.01 m/s
  EXPECT_NEAR(AerodynamicResistance(5.0, 3.5), ref::Ra(5.0, 3.5), 1e-12);
  // No height above the roughness length, no exchange.
  EXPECT_EQ(AerodynamicResistance(0.0, 2.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(AerodynamicResistance(1.48, 2.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(SensibleHeatFlux(0.0, 1.25, 1005.0, 275.0, 270.0, 2.0), 0.0);
  // 1.25 * 1005 * 2 / r_a.
  EXPECT_NEAR(SensibleHeatFlux(10.0, 1.25, 1005.0, 270.0, 268.0, 2.0), 220.56387722754593, 1e-10);
  // The first resistance carries the weight 0, also when it is 0.
  for (double r1 : {70.0, 0.0, 1e12, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(CombinedResistance(r1, 40.0), 40.0) << r1;
  }
  EXPECT_NEAR(NeutralTransferCoefficient(10.0), 0.025578795252602485, 1e-15);
  EXPECT_EQ(NeutralTransferCoefficient(0.0), 0.0);
}

TEST(SnowPhysics, StabilityTransferCoefficient) {
  const double neutral = 0.16 / std::pow(std::log(15.0 / 1.23), 2);
  struct Case {
    double ts, ta, u;
    double expected;  // by hand
  };
  const double ri_unstable = 19.62 * 10.0 * (270.0 - 275.0) / ((275.0 + 270.0) * 4.0);
  const double ri_stable = 19.62 * 10.0 * (1.0) / ((270.0 + 271.0) * 16.0);
  const double ri_band = 19.62 * 10.0 * (270.1 - 270.0) / ((270.0 + 270.1) * 4.0);
  const Case cases[] = {
      // Within 0.1 K: neutral.
      {270.0, 270.05, 2.0, neutral},
      {270.0, 269.901, 2.0, neutral},
      {270.0, 270.0, 0.0, neutral},
      // Air colder than the surface: unstable.
      {275.0, 270.0, 2.0, neutral * std::pow(1.0 - 16.0 * ri_unstable, 0.75)},
      // Air warmer: stable.
      {270.0, 271.0, 4.0, neutral * std::pow(1.0 - 5.0 * ri_stable, 2)},
      {270.0, 270.1, 2.0, neutral * std::pow(1.0 - 5.0 * ri_band, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Ts " << c.ts << " Ta " << c.ta << " u " << c.u);
    EXPECT_NEAR(StabilityTransferCoefficient(c.ts, c.ta, c.u, 10.0), c.expected, 1e-15);
  }
  // Calm air counts as 0.01 m/s instead of dividing by 0.
  const double ri_calm = 19.62 * 10.0 * (-5.0) / (545.0 * 1e-4);
  const double calm = neutral * std::pow(1.0 - 16.0 * ri_calm, 0.75);
  EXPECT_NEAR(StabilityTransferCoefficient(275.0, 270.0, 0.0, 10.0), calm, 1e-13 * calm);
  EXPECT_NEAR(BulkRichardsonNumber(270.0, 275.0, 0.0, 10.0), 5.0 / 1e-4 * 10.0 * 19.62 / 545.0,
              1e-9);
  EXPECT_NEAR(BulkRichardsonNumber(270.0, 275.0, 2.0, 10.0), 5.0 / 4.0 * 10.0 * 19.62 / 545.0,
              1e-15);
}

TEST(SnowPhysics, LatentHeatFlux) {
  struct Case {
    double ta, ts, rh;
  };
  const Case cases[] = {
      {270.0, 268.0, 80.0},    // ice surface: latent heat 333500
      {280.0, 275.0, 60.0},    // water: 2257000
      {272.0, 273.15, 100.0},  // surface on the switch: water
      {274.0, 270.0, 95.0},    // air over water, surface over ice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Ta " << c.ta << " Ts " << c.ts);
    const double latent = c.ts < 273.15 ? 333500.0 : 2257000.0;
    const double es = 100.0 * ref::Esat(c.ts);                 // [Pa]
    const double ea = 100.0 * ref::Esat(c.ta) * c.rh / 100.0;  // [Pa]
    const double expected = (es - ea) * latent * 0.622 / (c.ta * 461.5 * 40.0);
    EXPECT_NEAR(LatentHeatFlux(c.ta, 461.5, c.ts, c.rh, 50.0, 40.0), expected,
                1e-12 * std::abs(expected));
    // r1 = 0 drops out like every other first resistance.
    EXPECT_NEAR(LatentHeatFlux(c.ta, 461.5, c.ts, c.rh, 0.0, 40.0), expected,
                1e-12 * std::abs(expected));
  }
}

TEST(SnowPhysics, PrecipitationHeatFlux) {
  struct Case {
    double tp, tc, rain, snow, dt, expected;  // by hand
  };
  const Case cases[] = {
      {272.0, 270.0, 1.0, 2.0, 3600.0, 2.0 * (4180.0 + 4200.0) / 3600.0 / 40.0},
      {268.0, 270.0, 0.0, 3.0, 600.0, -2.0 * 6300.0 / 600.0 / 40.0},
      {275.0, 275.0, 5.0, 0.0, 3600.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PrecipitationHeatFlux(c.tp, c.tc, c.rain, c.snow, c.dt, 0.0, 40.0), c.expected,
                1e-14);
    EXPECT_NEAR(PrecipitationHeatFlux(c.tp, c.tc, c.rain, c.snow, c.dt, 90.0, 40.0), c.expected,
                1e-14);
  }
}

TEST(SnowPhysics, SmallFormulas) {
  // Melt in a step of 3600.9 s counts 3600 s: 3600 (0.005/3600 * 0.4 * 250 + 2 * 0.025/3600).
  EXPECT_NEAR(CanopySnowMeltRate(3600.9, 275.16, 0.6, 200.0, 50.0, 0.025, 0.005), 0.55, 1e-14);
  EXPECT_NEAR(VapourPressure(273.15, 50.0), 3.056, 1e-14);  // water form at 0 degC
  EXPECT_NEAR(VapourPressure(263.15, 100.0), 6.112 * std::exp(22.46 * -10.0 / 262.62), 1e-13);
  EXPECT_NEAR(SaturationVapourPressure(293.15), 6.112 * std::exp(17.62 * 20.0 / 263.12), 1e-13);
  // Between 273.15 K and the melting point the form over water holds.
  EXPECT_NEAR(SaturationVapourPressure(273.155), 6.112 * std::exp(17.62 * 0.005 / 243.125), 1e-12);
  EXPECT_NEAR(AirPressure(0.0, 280.0), 90500.0, 1e-9);
  EXPECT_NEAR(AirPressure(1000.0, 280.0), 79991.5103914982, 1e-8);
  EXPECT_EQ(LatentHeat(273.149), 333500.0);
  EXPECT_EQ(LatentHeat(273.15), 2257000.0);
  EXPECT_NEAR(CanopyAbsorbedShortwave(3.0, 400.0, 0.2, 0.75), 282.00832284979066, 1e-10);
  EXPECT_EQ(CanopyAbsorbedShortwave(0.0, 400.0, 0.2, 0.75), 0.0);
  // A ground temperature of -9999 counts as 273.16.
  EXPECT_NEAR(CanopyNetLongwave(3.0, -9999.0, 270.0, 300.0), 9.22079749967543, 1e-11);
  EXPECT_NEAR(CanopyNetLongwave(3.0, 273.16, 270.0, 300.0), 9.22079749967543, 1e-11);
  // 1 K warmer in an hour: (2520 LAI + 3780 H) / 3600 = 12.6 W/m2 for LAI 3 and 10 m.
  EXPECT_NEAR(CanopyHeatStorageFlux(271.0, 270.0, 3.0, 10.0, 3600.0), 12.6, 1e-12);
  EXPECT_NEAR(CanopyTopWindSpeed(3.0, 10.0), 3.13402216143063, 1e-12);
  EXPECT_EQ(CanopyTopWindSpeed(3.0, 0.0), 0.0);
  EXPECT_EQ(CanopyTopWindSpeed(3.0, 0.01), 0.0);
  EXPECT_NEAR(FrictionVelocity(5.0), 2.0 / std::log(500.0), 1e-15);
  EXPECT_NEAR(DisplacementHeight(10.0), 6.7, 1e-14);
  EXPECT_NEAR(MomentumRoughnessLength(10.0), 1.36, 1e-14);
  EXPECT_NEAR(RoughnessLength(10.0), 1.23, 1e-14);
  EXPECT_NEAR(HeatRoughnessLength(10.0), 0.136, 1e-15);
  EXPECT_EQ(UnitFactor(), 1.0);
  EXPECT_EQ(MaxOfTwo(-1.0, 2.0), 2.0);
  EXPECT_EQ(MinOfTwo(-1.0, 2.0), -1.0);
}

}  // namespace
}  // namespace torva::snow
