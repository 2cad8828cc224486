/*
 * Checks the energy balance of a snow pack against the same formulas written out a second time
 * here. The cases fill a forcing and a cell state, call EnergyBalancePart, which changes the cell
 * in place and returns melt, frozen water and search details, and compare both with the hand
 * calculation. Warm cases work out their own sums, while cold ones mostly lean on Balance, which
 * builds on IncomingLw, CloudFactor and Es. The constants are repeated on purpose of comparison,
 * so a changed formula in the tested code needs the same change here.
 */
#include "snow/snow_energy_balance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torva::snow {
namespace {

constexpr double kSigma = 5.67e-8;
constexpr double kNodata = -9999.0;

// Hourly steps, no corrections.
EnergyBalanceSettings Hourly() {
  EnergyBalanceSettings s;
  s.T0 = 0.0;
  // With a step of 60 minutes, radiation in Wh/m2 per step equals the mean flux in W/m2, so the
  // tests add it to the balance unconverted.
  s.time_step = 60.0;
  s.nodata = kNodata;
  return s;
}

// Saturation vapour pressure of the snow surface's formulas [hPa] at t [degC].
double Es(double t) {
  // Zero degrees belongs to the ice branch, so a melting surface has 6.1071 hPa, the number the
  // latent heat terms below subtract.
  return t <= 0.0 ? 6.1071 * std::exp(22.4429 * t / (t + 172.44))
                  : 6.1078 * std::exp(17.08085 * t / (t + 234.175));
}

double CloudFactor(double p, double n) {
  // Precipitation of either sign overrides the cloud classes. The bounds are one-sided: 0.6
  // already gives 0.2, while 0.2 still gives 0.08.
  if (p != 0.0) return 0.24;
  return n >= 0.6 ? 0.2 : (n > 0.2 ? 0.17 : 0.08);
}

double IncomingLw(const EnergyBalanceForcing& f) {
  // The melting point is 273.16 K throughout; 273.15 would shift the results beyond the tight
  // tolerances.
  const double tk = f.temperature + 273.16;
  const double e = Es(f.temperature) * f.humidity;
  return (0.61 + 0.05 * std::sqrt(e)) * kSigma * std::pow(tk, 4) *
         (1.0 + CloudFactor(f.precipitation, f.cloudiness) * f.cloudiness * f.cloudiness);
}

// The cold-branch balance at the surface temperature ts [K], written out
// from the formulas for hourly steps.
double Balance(const EnergyBalanceForcing& f, double ts) {
  // Emission, sensible and latent heat all lower the balance as ts rises, so it changes sign at
  // most once between two limits. That is what lets a bisection find the root.
  const double tk = f.temperature + 273.16;
  const double e = Es(f.temperature) * f.humidity;
  const double a = 0.18 + 0.098 * f.wind;
  const double le =
      32.82 * a * (e - 6.1071 * std::exp(22.4429 * (ts - 273.16) / ((ts - 273.16) + 172.44)));
  return (1.0 - f.albedo) * f.radiation + IncomingLw(f) - kSigma * std::pow(ts, 4) +
         18.85 * a * (tk - ts) + le + f.temperature * 4180.0 * f.rainfall / 3600.0 +
         f.temperature * 2100.0 * f.snowfall / 3600.0 + 1.0;
}

EnergyBalanceForcing ClearNight(double t, double humidity, double wind, double cloudiness) {
  EnergyBalanceForcing f;
  f.temperature = t;
  f.humidity = humidity;
  f.wind = wind;
  f.cloudiness = cloudiness;
  // The albedo matters only once a case sets radiation, which is left at its default here, like
  // rain and snowfall.
  f.albedo = 0.8;
  f.elevation = 500.0;
  return f;
}

TEST(SnowEnergyBalance, MeltBranchWarmsThePackAndMelts) {
  EnergyBalanceForcing f;
  f.temperature = 2.0;
  f.humidity = 0.8;
  f.wind = 2.0;
  f.radiation = 300.0;  // [Wh/m2 in the hour]
  f.cloudiness = 0.5;
  f.elevation = 500.0;
  f.albedo = 0.6;
  // The values are solid, liquid, total, snow temperature, surface temperature, snow evaporation
  // and energy balance. The evaporation starts at 0.25 to show that the step adds to it.
  EnergyBalanceCell cell{50.0, 1.0, 51.0, 272.16, 270.0, 0.25, 0.0};

  const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);

  // By hand: T_s = 273.16, a = 0.376, e = 0.8 e_s(2 degC).
  const double e = 0.8 * 6.1078 * std::exp(17.08085 * 2.0 / 236.175);
  const double lin =
      (0.61 + 0.05 * std::sqrt(e)) * kSigma * std::pow(275.16, 4) * (1 + 0.17 * 0.25);
  const double h = 18.85 * 0.376 * 2.0;
  const double le = 32.82 * 0.376 * (e - 6.1071);
  const double q = 0.4 * 300.0 + lin - kSigma * std::pow(273.16, 4) + h + le + 1.0;
  // The balance first heats ice and liquid together; only the part above 273.16 K melts snow.
  // About 60.8 W/m2 over an hour warms the pack by 2.0 K, 1.0 K of it above melting, which gives
  // roughly 0.31 mm.
  const double tp = 272.16 + 3600.0 * q / (2100.0 * 50.0 + 4180.0 * 1.0);
  const double melt = (tp - 273.16) * 2100.0 * 50.0 / 337500.0;
  const double sublimation = 3600.0 * le / 2835500.0;  // negative: removes snow
  // A wet bulb above zero selects the melt branch; the expectations below hold only there.
  ASSERT_GT(r.wet_bulb, 0.0);
  EXPECT_NEAR(q, 60.8, 1.0);  // as worked on paper
  EXPECT_NEAR(cell.energy_balance, q, 1e-9);
  EXPECT_NEAR(r.melt, melt, 1e-9);
  // Only the sublimation has changed the solid store: the melt is returned, not yet taken from the
  // cell.
  EXPECT_NEAR(cell.solid, 50.0 + sublimation, 1e-12);
  EXPECT_NEAR(cell.snow_evaporation, 0.25 - sublimation, 1e-12);
  EXPECT_NEAR(r.sublimation_change, sublimation, 1e-12);
  EXPECT_EQ(cell.snow_temperature, 273.16);
  EXPECT_EQ(cell.surface_temperature, 273.16);
  EXPECT_NEAR(cell.total, cell.solid + 1.0, 1e-12);

  // EnBalScaling scales the whole balance of the melt branch.
  EnergyBalanceSettings scaled = Hourly();
  scaled.EnBalScaling = 0.5;
  // A fresh cell is needed because the first call has already changed the other one.
  EnergyBalanceCell again{50.0, 1.0, 51.0, 272.16, 270.0, 0.0, 0.0};
  EnergyBalancePart(scaled, f, again);
  EXPECT_NEAR(again.energy_balance, 0.5 * q, 1e-9);
}

TEST(SnowEnergyBalance, DryAirBelowZeroWetBulbSublimatesInsteadOfMelting) {
  EnergyBalanceForcing f;
  f.temperature = 1.0;
  f.humidity = 0.3;
  f.wind = 1.0;
  f.radiation = 400.0;
  f.cloudiness = 0.1;
  f.elevation = 1500.0;
  f.albedo = 0.5;
  f.weight = 0.5;
  EnergyBalanceCell cell{20.0, 0.0, 20.0, 270.0, 268.0, 0.0, 0.0};
  const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);

  const double e = 0.3 * 6.1078 * std::exp(17.08085 * 1.0 / 235.175);
  const double a = 0.18 + 0.098;
  const double le = 32.82 * a * (e - 6.1071);
  const double lin =
      (0.61 + 0.05 * std::sqrt(e)) * kSigma * std::pow(274.16, 4) * (1 + 0.08 * 0.01);
  const double q = 0.5 * 400.0 + lin - kSigma * std::pow(273.16, 4) + 18.85 * a * 1.0 + le + 1.0;
  // The balance is about 71 W/m2, so heat is available, yet the wet bulb at or below zero sends it
  // into sublimation instead of melt.
  ASSERT_GT(q, 0.0);
  ASSERT_LE(r.wet_bulb, 0.0);
  // The weight enters the sublimation twice.
  const double s = (3600.0 * le * 0.5 / 2835500.0 - 3600.0 * 0.5 * q / 2835500.0) * 0.5;
  // Latent heat and balance both remove snow here, together about 0.034 mm after the weighting.
  EXPECT_EQ(r.melt, 0.0);
  EXPECT_EQ(cell.energy_balance, 0.0);
  EXPECT_NEAR(cell.solid, 20.0 + s, 1e-12);
  EXPECT_NEAR(cell.snow_evaporation, -s, 1e-12);
  EXPECT_EQ(cell.snow_temperature, 273.16);
}

TEST(SnowEnergyBalance, WetBulbLiesBetweenDewPointAndAir) {
  struct Case {
    double t, rh, z;
  } cases[] = {{2.0, 0.8, 500.0}, {1.0, 0.3, 1500.0}, {5.0, 0.5, 0.0}, {0.5, 0.95, 2000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const double e = c.rh * Es(c.t);
    const double tw = EnergyBalanceWetBulb(c.t, e, c.z);
    // Dew point over ice by the Magnus form of the search.
    const double l = std::log(e / 6.112);
    // The margins make this a plausibility check. For 2 degC and 80 % humidity the dew point is
    // about -0.96 degC, so results between about -1.46 and 2.1 pass.
    EXPECT_LT(tw, c.t + 0.1);
    EXPECT_GT(tw, 272.62 * l / (22.46 - l) - 0.5);
  }
}

TEST(SnowEnergyBalance, ColdBranchFindsTheSurfaceTemperatureOfAClosedBalance) {
  const EnergyBalanceForcing f = ClearNight(-5.0, 0.7, 1.0, 0.3);
  // The energy balance starts at 5 so that its reset to zero in the cold branch shows.
  EnergyBalanceCell cell{30.0, 0.0, 30.0, 268.0, 265.0, 0.0, 5.0};
  const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);

  // The root by bisection between the limits.
  double lo = 268.16 - 13.0, hi = 273.16;
  // The bisection needs opposite signs at its ends, positive at the cold one.
  ASSERT_GT(Balance(f, lo), 0.0);
  ASSERT_LT(Balance(f, hi), 0.0);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (Balance(f, mid) > 0.0 ? lo : hi) = mid;
  }
  const double root = 0.5 * (lo + hi);
  // The slope turns the accepted residual of 0.25 W/m2 into a temperature error. At roughly -10
  // W/m2 per K that is about 0.02 K.
  const double slope = (Balance(f, root + 1e-4) - Balance(f, root - 1e-4)) / 2e-4;
  EXPECT_LE(r.evaluations, kMaxBalanceEvaluations);
  EXPECT_LE(std::fabs(Balance(f, r.surface_temperature)), 0.25 + 1e-9);
  EXPECT_LE(std::fabs(r.surface_temperature - root), 0.25 / std::fabs(slope) + 1e-9);
  EXPECT_EQ(cell.surface_temperature, r.surface_temperature);
  EXPECT_EQ(cell.energy_balance, 0.0);
  EXPECT_EQ(r.melt, 0.0);

  // Conduction towards the surface and the deposition or sublimation at it.
  const double ts = r.surface_temperature;
  // For 30 mm the factor is 1.143 * 0.3 = 0.343, so the pack moves about a third of the way to the
  // surface temperature. Below about 17.6 mm it would exceed 1, and the maximum keeps the pack
  // from getting colder than the surface.
  const double tn = 268.0 + (2 * 0.3 * 3600.0 * 1000.0 / (2100.0 * 900.0)) * 0.3 * (ts - 268.0);
  EXPECT_NEAR(cell.snow_temperature, std::max(tn, ts), 1e-9);
  const double e = 0.7 * Es(-5.0);
  const double le = 32.82 * (0.18 + 0.098) *
                    (e - 6.1071 * std::exp(22.4429 * (ts - 273.16) / ((ts - 273.16) + 172.44)));
  const double d = 3600.0 * le / 2835500.0;
  EXPECT_NEAR(cell.solid, 30.0 + d, 1e-12);
  EXPECT_NEAR(cell.snow_evaporation, -d, 1e-12);
}

TEST(SnowEnergyBalance, ColdBranchSurfaceTemperatureStaysWithinItsLimits) {
  struct Case {
    const char* name;
    EnergyBalanceForcing f;
    double expected;  // [K]
  } cases[] = {
      // Dry, clear and calm: the balance is negative down to 13 K below the air.
      {"radiative cooling", ClearNight(-5.0, 0.2, 0.0, 0.0), 268.16 - 13.0},
      // Bright sun at 0 degC: the balance closes only above the melting point.
      {"sun at 0 degC",
       [] {
         EnergyBalanceForcing f = ClearNight(0.0, 0.9, 1.0, 0.0);
         // Half of the 800 W/m2 is absorbed, which leaves about 309 W/m2 over at 273.16 K, so the
         // surface is held at that limit.
         f.radiation = 800.0;
         f.albedo = 0.5;
         return f;
       }(),
       273.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnergyBalanceCell cell{30.0, 0.0, 30.0, 268.0, 265.0, 0.0, 0.0};
    const EnergyBalanceResult r = EnergyBalancePart(Hourly(), c.f, cell);
    EXPECT_NEAR(r.surface_temperature, c.expected, 1e-9);
    // The bound on evaluations must also hold when no root lies between the limits.
    EXPECT_LE(r.evaluations, kMaxBalanceEvaluations);
    // The latent heat is that of the limited surface temperature.
    const double ts = c.expected;
    const double e = c.f.humidity * Es(c.f.temperature);
    const double le = 32.82 * (0.18 + 0.098 * c.f.wind) *
                      (e - 6.1071 * std::exp(22.4429 * (ts - 273.16) / ((ts - 273.16) + 172.44)));
    EXPECT_NEAR(cell.solid, 30.0 + 3600.0 * le / 2835500.0, 1e-12);
  }
}

TEST(SnowEnergyBalance, ColdBranchWithLiquidWaterEvaluatesOnceAndRefreezes) {
  EnergyBalanceForcing f = ClearNight(-2.0, 0.9, 1.0, 0.8);
  struct Case {
    double liquid;
  } cases[] = {{5.0}, {0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.liquid);
    EnergyBalanceCell cell{40.0, c.liquid, 40.0 + c.liquid, 270.0, 0.0, 0.0, 0.0};
    const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);
    // Liquid water pins the surface at the melting point, so there is nothing to search for.
    EXPECT_EQ(r.evaluations, 1);
    EXPECT_EQ(r.surface_temperature, 273.16);
    const double b = Balance(f, 273.16);
    EXPECT_NEAR(r.balance, b, 1e-9);
    ASSERT_LT(b, 0.0);
    const double total = 40.0 + c.liquid;
    double tn = 270.0 + (2 * 0.3 * 3600.0 * 1000.0 / (2100.0 * total * total)) * 0.3 * 3.16;
    const double d = 3600.0 * 32.82 * 0.278 * (0.9 * Es(-2.0) - 6.1071) / 2835500.0;
    const double solid = 40.0 + d;
    // The deficit is covered by freezing. Without radiation it is about 96 W/m2, or 1.02 mm in the
    // hour: 5 mm of liquid outlasts it, 0.01 mm does not, so the two cases take different
    // branches.
    const double freeze = -b * 3600.0 / 337500.0;
    if (c.liquid >= freeze) {
      EXPECT_NEAR(cell.liquid, c.liquid - freeze, 1e-12);
      EXPECT_NEAR(cell.solid, solid + freeze, 1e-12);
      EXPECT_NEAR(r.frozen, freeze, 1e-12);
    } else {
      // All of it freezes; its heat warms the pack.
      tn += c.liquid * 337500.0 / ((solid + c.liquid) * 2100.0);
      // The pack temperature is held within 3 K below melting. The 0.01 mm case reaches about
      // 270.65 K, inside that range.
      tn = std::min(std::max(tn, 273.16 - 3.0), 273.16);
      EXPECT_EQ(cell.liquid, 0.0);
      EXPECT_NEAR(cell.solid, solid + c.liquid, 1e-12);
      EXPECT_NEAR(r.frozen, c.liquid, 1e-12);
    }
    EXPECT_NEAR(cell.snow_temperature, tn, 1e-9);
    EXPECT_NEAR(cell.snow_evaporation, -d, 1e-12);
  }
}

TEST(SnowEnergyBalance, GivenSurfaceTemperatureIsUsedWithoutSearch) {
  EnergyBalanceForcing f = ClearNight(-5.0, 0.7, 1.0, 0.3);
  f.has_surface_temperature = true;
  f.surface_temperature = -4.0;  // below 100: degC
  EnergyBalanceCell cell{30.0, 0.0, 30.0, 268.0, 265.0, 0.0, 0.0};
  const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);
  EXPECT_EQ(r.evaluations, 1);
  EXPECT_NEAR(r.surface_temperature, 269.16, 1e-12);
  // A given surface temperature need not close the balance; the residual at that temperature is
  // returned.
  EXPECT_NEAR(r.balance, Balance(f, 269.16), 1e-9);
}

TEST(SnowEnergyBalance, NoSnowGivesNoMeltAndNodataTemperatures) {
  for (double t : {-3.0, 3.0}) {
    SCOPED_TRACE(t);
    EnergyBalanceForcing f = ClearNight(t, 0.7, 1.0, 0.3);
    // Nonzero evaporation and energy balance show that a cell without snow keeps both, while its
    // two temperatures become nodata.
    EnergyBalanceCell cell{0.0, 0.0, 0.0, 270.0, 268.0, 0.7, 12.0};
    const EnergyBalanceResult r = EnergyBalancePart(Hourly(), f, cell);
    EXPECT_EQ(r.melt, 0.0);
    EXPECT_EQ(cell.snow_temperature, kNodata);
    EXPECT_EQ(cell.surface_temperature, kNodata);
    EXPECT_EQ(cell.snow_evaporation, 0.7);
    EXPECT_EQ(cell.energy_balance, 12.0);
  }
}

TEST(SnowEnergyBalance, MissingStatesStartFromTheAirTemperature) {
  // Cold branch with a given surface: the pack starts at the air (below
  // melting) and conducts towards the surface.
  EnergyBalanceForcing f = ClearNight(-5.0, 0.7, 1.0, 0.3);
  f.has_surface_temperature = true;
  // Unlike the -4 above, this value is not below 100 and is taken as kelvin.
  f.surface_temperature = 265.16;
  EnergyBalanceCell cell{30.0, 0.0, 30.0, kNodata, 0.0, 0.0, 0.0};
  EnergyBalancePart(Hourly(), f, cell);
  // 268.16 - 0.343 * 3 gives about 267.13 K, still warmer than the surface, so the maximum does
  // not act.
  const double tn = 268.16 + (2 * 0.3 * 3600.0 * 1000.0 / (2100.0 * 900.0)) * 0.3 * -3.0;
  EXPECT_NEAR(cell.snow_temperature, std::max(tn, 265.16), 1e-9);
  EXPECT_EQ(cell.surface_temperature, 265.16);
}

}  // namespace
}  // namespace torva::snow
