// The radiation, sunshine and cloudiness of a cell against values worked by
// hand from the formulas.
#include "evapo/cell_radiation.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace torva::evapo {
namespace {

// Three sub-intervals of an hour; the first with the sun below the horizon.
constexpr std::array<double, 4> kSines{0.0, -0.1, 1.0, 0.5};
// The middle sub-interval (3 / 2 + 1 = 2) just below the horizon limit.
constexpr std::array<double, 4> kLowSines{0.0, 0.005, 0.01, 0.005};

StepSun Sun(const std::array<double, 4>& sines, double max_radiation = 2000.0) {
  StepSun sun;
  sun.sun_sine = sines;
  sun.sub_intervals = 3;
  sun.sub_interval_hours = 1.0;
  sun.transmissivity = 0.5;
  sun.max_radiation = max_radiation;
  return sun;
}

// D = 0.25 (1 + s + s^2 + s^3); s = 0.5 D + 0.5 D^2 above D = 0.1.
const RadiationCoefficients kCoefficients{{0.25, 0.25, 0.25, 0.25}, {0.0, 0.5, 0.5, 0.0}, 0.1};

// At 1013 hPa: 1367 (0.5^(1 / 1) 1 + 0.5^(1 / 0.5) 0.5) = 1367 * 0.625.
constexpr double kClearSky = 854.375;

TEST(CellRadiation, ClearSkySkipsTheSunBelowTheHorizon) {
  EXPECT_NEAR(ClearSkyRadiation(Sun(kSines), 1013.0), kClearSky, 1e-9);
  // At 506.5 hPa: 1367 (0.5^0.5 1 + 0.5^1 0.5) = 1367 * 0.9571067812.
  EXPECT_NEAR(ClearSkyRadiation(Sun(kSines), 506.5), 1308.3649699, 1e-6);
  EXPECT_TRUE(Sun(kSines).ClearSky());
  EXPECT_FALSE(Sun(kLowSines).ClearSky());
  StepSun both = Sun(kSines);
  both.radiation_and_sunshine = true;
  EXPECT_FALSE(both.ClearSky());
}

TEST(CellRadiation, CloudinessOfTheRadiationRatio) {
  // min(1, 0.4473 D + 0.997 - 1.4059 D^2), 0 above D = 1.
  EXPECT_NEAR(Cloudiness(0.0), 0.997, 1e-12);
  // 0.022365 + 0.997 - 0.0035148 = 1.01585, at most 1.
  EXPECT_EQ(Cloudiness(0.05), 1.0);
  // 0.22365 + 0.997 - 0.351475.
  EXPECT_NEAR(Cloudiness(0.5), 0.869175, 1e-12);
  EXPECT_NEAR(Cloudiness(1.0), 0.0384, 1e-12);
  EXPECT_EQ(Cloudiness(1.2), 0.0);
}

TEST(CellRadiation, Cases) {
  StepSun night = Sun(kSines);
  night.night = true;
  StepSun both = Sun(kSines);
  both.radiation_and_sunshine = true;
  struct Case {
    const char* name;
    StepSun sun;
    std::optional<double> sunshine, radiation, exposition;
    double s, d, r0, measured, corrected, cloudiness;
  };
  const Case cases[] = {
      // The day's mean sunshine from the accumulator (0.1), no radiation.
      {"night", night, std::nullopt, 300.0, 1.5, 0.1, 0.0, 0.0, 300.0, 0.0, 0.5},
      // D(0.5) = 0.25 (1 + 0.5 + 0.25 + 0.125) = 0.46875; RGc = R0 D = 400.48828125;
      // cloudiness 0.209671875 + 0.997 - 1.4059 * 0.2197265625.
      {"sunshine", Sun(kSines), 0.5, std::nullopt, std::nullopt, 0.5, 0.46875, kClearSky, 0.0,
       400.48828125, 0.89775830078125},
      // Full sunshine: D = 1.
      {"full sunshine", Sun(kSines), 1.0, std::nullopt, std::nullopt, 1.0, 1.0, kClearSky, 0.0,
       kClearSky, 0.0384},
      // No sunshine: D = c0, RGc = 0.25 R0; cloudiness 0.111825 + 0.997 -
      // 0.08786875 = 1.02095625, at most 1.
      {"no sunshine", Sun(kSines), 0.0, std::nullopt, std::nullopt, 0.0, 0.25, kClearSky, 0.0,
       213.59375, 1.0},
      // x = 427.1875 / R0 = 0.5 = D; s = 0.25 + 0.125.
      {"radiation", Sun(kSines), std::nullopt, 427.1875, std::nullopt, 0.375, 0.5, kClearSky,
       427.1875, 427.1875, 0.869175},
      // x = 0.05 at or below the threshold 0.1: s = 0.
      {"dark radiation", Sun(kSines), std::nullopt, 42.71875, std::nullopt, 0.0, 0.05, kClearSky,
       42.71875, 42.71875, 1.0},
      // x = 1000 / R0 > 1: D = 1, s = 1; the cap of 2000 not reached.
      {"radiation above clear sky", Sun(kSines), std::nullopt, 1000.0, std::nullopt, 1.0, 1.0,
       kClearSky, 1000.0, 1000.0, 0.0384},
      // (1 + (1 - 0.25) 0.375 (1.5 - 1)) 427.1875 = 1.140625 * 427.1875; the
      // grid keeps it.
      {"radiation, exposition", Sun(kSines), std::nullopt, 427.1875, 1.5, 0.375, 0.5, kClearSky,
       487.2607421875, 487.2607421875, 0.869175},
      // R0 (0.25 + (0.125 + 0.0625 + 0.03125) 1.5) = 854.375 * 0.578125.
      {"sunshine, exposition", Sun(kSines), 0.5, std::nullopt, 1.5, 0.5, 0.46875, kClearSky, 0.0,
       493.935546875, 0.89775830078125},
      // Both measured: no clear sky; D(1) = 1 and RGc the radiation.
      {"both measured", both, 1.0, 300.0, std::nullopt, 1.0, 1.0, 0.0, 300.0, 300.0, 0.0384},
      // The sun too low for a clear sky: the radiation gives no sunshine.
      {"low sun, radiation", Sun(kLowSines), std::nullopt, 300.0, std::nullopt, 0.0, 0.0, 0.0,
       300.0, 300.0, 0.997},
      // Nothing measured and no clear sky: no radiation.
      {"low sun, nothing", Sun(kLowSines), std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0, 0.0,
       0.0, 0.0, 0.997},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellRadiationInput in;
    in.pressure = 1013.0;
    in.sunshine = c.sunshine;
    in.radiation = c.radiation;
    in.exposition = c.exposition;
    in.albedo = c.sun.night ? 0.0 : 0.2;
    in.sunshine_accumulator = 0.1;
    const CellRadiation out = ComputeCellRadiation(c.sun, kCoefficients, in);
    EXPECT_NEAR(out.sunshine, c.s, 1e-12);
    EXPECT_NEAR(out.ratio, c.d, 1e-12);
    EXPECT_NEAR(out.clear_sky, c.r0, 1e-9);
    EXPECT_NEAR(out.measured, c.measured, 1e-9);
    EXPECT_NEAR(out.corrected, c.corrected, 1e-9);
    EXPECT_NEAR(out.shortwave, 0.8 * c.corrected, 1e-9);  // albedo 0.2
    EXPECT_NEAR(out.cloudiness, c.cloudiness, 1e-12);
    // A day step adds s to the accumulator; the night leaves the mean.
    EXPECT_NEAR(out.sunshine_accumulator, c.sun.night ? 0.1 : 0.1 + c.s, 1e-12);
  }
}

TEST(CellRadiation, CapPerDaylightHour) {
  // 1000 Wh/m2 measured, cap 900: RGc 900, the radiation grid keeps 1000.
  CellRadiationInput in;
  in.pressure = 1013.0;
  in.radiation = 1000.0;
  in.albedo = 0.25;
  const CellRadiation out = ComputeCellRadiation(Sun(kSines, 900.0), kCoefficients, in);
  EXPECT_EQ(out.corrected, 900.0);
  EXPECT_EQ(out.measured, 1000.0);
  EXPECT_EQ(out.shortwave, 675.0);  // 0.75 * 900
}

}  // namespace
}  // namespace torva::evapo
