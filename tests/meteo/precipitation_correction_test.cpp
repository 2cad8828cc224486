// The catch factor and the refit of the elevation regression, compared with
// factors worked by hand and least-squares lines computed here from the
// normal equations.
#include "meteo/precipitation_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torva {
namespace {

// Threshold 0.5 degC; rain 1.1 + 0.05 u, snow 1.5 + 0.1 u.
const CatchCorrection kCatch{0.5, 1.1, 0.05, 1.5, 0.1};

TEST(CatchFactor, RainAboveTheThresholdSnowAtOrBelowIt) {
  struct Case {
    const char* what;
    double temperature;
    bool temperature_missing;
    double wind;
    bool wind_missing;
    double factor;
  };
  const Case cases[] = {
      {"warm, windy: rain", 12.0, false, 4.0, false, 1.1 + 0.05 * 4.0},
      {"just above the threshold: rain", 0.5000001, false, 2.0, false, 1.1 + 0.05 * 2.0},
      {"the threshold itself: snow", 0.5, false, 2.0, false, 1.5 + 0.1 * 2.0},
      {"cold: snow", -8.0, false, 6.0, false, 1.5 + 0.1 * 6.0},
      {"missing temperature counts as rain", -9999.0, true, 3.0, false, 1.1 + 0.05 * 3.0},
      {"missing wind counts as calm", -3.0, false, -9999.0, true, 1.5},
      {"no wind: the constant alone", 10.0, false, 0.0, false, 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double t = UsableTemperature(kCatch, c.temperature, c.temperature_missing);
    const double u = UsableWind(c.wind, c.wind_missing);
    EXPECT_DOUBLE_EQ(CatchFactor(kCatch, t, u), c.factor);
  }
  EXPECT_DOUBLE_EQ(RainFactor(kCatch, 2.0), 1.2);
}

TEST(RefitElevations, StepsFromStartToEnd) {
  struct Case {
    double start, step, end;
    std::size_t count;
    double last;
  };
  const Case cases[] = {
      {1000, 50, 2000, 21, 2000},   // z_high 1000, z_max 1500: up to 2 z_high
      {1000, 200, 3000, 11, 3000},  // z_max 3000 above 2 z_high
      {0, 33.3, 333, 11, 333},      // a step that does not add up exactly
      {0, 0, 0, 1, 0},              // z_high 0: elevation 0 alone
      {0, 1e-9, 1e6, 10001, 1e6},   // a tiny step: spread over the same range
      {100, -5, 50, 1, 100},        // no positive step: the start alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const std::vector<double> z = RefitElevations(c.start, c.step, c.end);
    ASSERT_EQ(z.size(), c.count);
    EXPECT_DOUBLE_EQ(z.front(), c.start);
    EXPECT_NEAR(z.back(), c.last, 1e-6);
  }
}

// The least-squares line of the text: b = (n Szy - Sz Sy) / (n Szz - Sz^2),
// a = (Sy - b Sz) / n.
StraightLine NormalEquations(const std::vector<double>& z, const std::vector<double>& y) {
  double n = 0, sz = 0, sy = 0, szz = 0, szy = 0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    n += 1;
    sz += z[i];
    sy += y[i];
    szz += z[i] * z[i];
    szy += z[i] * y[i];
  }
  const double b = (n * szy - sz * sy) / (n * szz - sz * sz);
  return {(sy - b * sz) / n, b};
}

// Elevations start, start + step, ... (count of them).
std::vector<double> Range(double start, double step, int count) {
  std::vector<double> z;
  for (int i = 0; i < count; ++i) z.push_back(start + i * step);
  return z;
}

// The temperature falls 0.6 K per 100 m from 8 degC at 0 m and crosses the
// threshold at 1250 m; the wind rises 1 m/s per 500 m from 2 m/s.
double Factor(double z) { return CatchFactor(kCatch, 8.0 - 0.006 * z, 2.0 + z / 500.0); }

// The line's values at the elevations, corrected.
std::vector<double> Corrected(double a, double b, const std::vector<double>& z) {
  std::vector<double> y;
  for (double e : z) y.push_back(Factor(e) * (a + b * e));
  return y;
}

RegressionSet ThreeLines(double z_low, double z_high) {
  RegressionSet s;
  s.a = {7.0, 0.2, 0.5, -1.0};
  s.b = {3.0, 0.002, 0.0015, 0.003};
  s.z_low = z_low;
  s.z_high = z_high;
  s.c0 = -10000;
  return s;
}

TEST(RefitRegression, FixedBreakpointsRefitLowerAndUpperAndJoinTheMiddle) {
  const RegressionSet set = ThreeLines(500, 1000);
  const RegressionSet r = RefitRegression(set, 9000, 1500, Factor);

  const std::vector<double> lower_z = Range(0, 50, 11);
  const StraightLine lower = NormalEquations(lower_z, Corrected(0.2, 0.002, lower_z));
  const std::vector<double> upper_z = Range(1000, 50, 21);  // up to 2 z_high
  const StraightLine upper = NormalEquations(upper_z, Corrected(-1.0, 0.003, upper_z));
  EXPECT_NEAR(r.a[1], lower.a, 1e-9);
  EXPECT_NEAR(r.b[1], lower.b, 1e-12);
  EXPECT_NEAR(r.a[3], upper.a, 1e-9);
  EXPECT_NEAR(r.b[3], upper.b, 1e-12);
  // The middle line meets the lower line at z_low and the upper one at z_high.
  EXPECT_NEAR(r.a[2] + r.b[2] * 500, r.a[1] + r.b[1] * 500, 1e-9);
  EXPECT_NEAR(r.a[2] + r.b[2] * 1000, r.a[3] + r.b[3] * 1000, 1e-9);
  EXPECT_DOUBLE_EQ(r.z_high, 1000);
  EXPECT_DOUBLE_EQ(r.z_low, 500);
  // Element 0 and the trend come along unchanged.
  EXPECT_EQ(r.a[0], 7.0);
  EXPECT_EQ(r.b[0], 3.0);
  EXPECT_EQ(r.c0, -10000);
}

TEST(RefitRegression, HighTopSamplesUpToTheMaximumElevation) {
  const RegressionSet r = RefitRegression(ThreeLines(500, 1000), 9000, 3000, Factor);
  const std::vector<double> upper_z = Range(1000, 200, 11);
  const StraightLine upper = NormalEquations(upper_z, Corrected(-1.0, 0.003, upper_z));
  EXPECT_NEAR(r.a[3], upper.a, 1e-9);
  EXPECT_NEAR(r.b[3], upper.b, 1e-12);
}

TEST(RefitRegression, CrossingBreakpointRefitsTheMiddleAndMovesTheUpperBreakpoint) {
  // The fitted form of a crossing: the lower line is the constant below 0.
  RegressionSet set = ThreeLines(0, 1000);
  set.b[1] = 0.0;
  const RegressionSet r = RefitRegression(set, 9000, 1500, Factor);
  const std::vector<double> middle_z = Range(0, 100, 11);
  const StraightLine middle = NormalEquations(middle_z, Corrected(0.5, 0.0015, middle_z));
  const std::vector<double> upper_z = Range(1000, 50, 21);
  const StraightLine upper = NormalEquations(upper_z, Corrected(-1.0, 0.003, upper_z));
  EXPECT_NEAR(r.a[2], middle.a, 1e-9);
  EXPECT_NEAR(r.b[2], middle.b, 1e-12);
  EXPECT_NEAR(r.a[3], upper.a, 1e-9);
  EXPECT_NEAR(r.b[3], upper.b, 1e-12);
  EXPECT_EQ(r.a[1], 0.2);  // below elevation 0: not refitted
  EXPECT_EQ(r.b[1], 0.0);
  EXPECT_NEAR(r.z_high, (middle.a - upper.a) / (upper.b - middle.b), 1e-6);
}

TEST(RefitRegression, DegenerateSetsGiveFiniteLines) {
  const auto constant = [](double) { return 1.25; };
  struct Case {
    const char* what;
    RegressionSet set;
    double z_max;
  };
  RegressionSet flat_top = ThreeLines(0, 0);  // z_high 0: middle line at 0 alone
  flat_top.b[1] = 0.0;
  RegressionSet same = ThreeLines(800, 800);  // z_low = z_high: no joining
  RegressionSet below_sea = ThreeLines(-50, -20);
  RegressionSet top_above = ThreeLines(500, 2000);  // z_high above z_max: upper line stays
  const Case cases[] = {
      {"z_high 0", flat_top, 1500},
      {"z_low = z_high", same, 1500},
      {"middle line below elevation 0", below_sea, 1500},
      {"upper breakpoint above the domain", top_above, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RegressionSet r = RefitRegression(c.set, 9000, c.z_max, constant);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(std::isfinite(r.a[static_cast<std::size_t>(k)])) << k;
      EXPECT_TRUE(std::isfinite(r.b[static_cast<std::size_t>(k)])) << k;
    }
    EXPECT_TRUE(std::isfinite(r.z_high));
  }
  // One elevation: the slope stays and the line passes the corrected value.
  const RegressionSet r0 = RefitRegression(flat_top, 9000, 1500, constant);
  EXPECT_DOUBLE_EQ(r0.b[2], 0.0015);
  EXPECT_DOUBLE_EQ(r0.a[2], 1.25 * 0.5);
  // Without joining the middle line of fixed breakpoints keeps its values.
  const RegressionSet r1 = RefitRegression(same, 9000, 1500, constant);
  EXPECT_EQ(r1.a[2], 0.5);
  EXPECT_EQ(r1.b[2], 0.0015);
  EXPECT_EQ(r1.z_high, 800);
  // The middle line below 0 passes the corrected value at its upper end.
  const RegressionSet r2 = RefitRegression(below_sea, 9000, 1500, constant);
  EXPECT_DOUBLE_EQ(r2.a[2] + r2.b[2] * -20, 1.25 * (0.5 + 0.0015 * -20));
  // The upper line above the domain is not refitted.
  const RegressionSet r3 = RefitRegression(top_above, 9000, 1500, constant);
  EXPECT_EQ(r3.a[3], -1.0);
  EXPECT_EQ(r3.b[3], 0.003);
  // Nor does it move the upper breakpoint of a crossing: the corrected
  // middle line serves the whole domain.
  RegressionSet crossing_above = ThreeLines(0, 2000);
  crossing_above.b[1] = 0.0;
  const RegressionSet r4 = RefitRegression(crossing_above, 9000, 1500, constant);
  EXPECT_EQ(r4.z_high, 2000);
  EXPECT_DOUBLE_EQ(r4.a[2], 1.25 * 0.5);
  EXPECT_DOUBLE_EQ(r4.b[2], 1.25 * 0.0015);
}

TEST(RefitRegression, MissingSetAndParallelLinesStayAsTheyAre) {
  RegressionSet missing = ThreeLines(500, 1000);
  missing.a[1] = -9001;
  const RegressionSet r = RefitRegression(missing, 9000, 1500, Factor);
  EXPECT_EQ(r.a, missing.a);
  EXPECT_EQ(r.b, missing.b);
  EXPECT_EQ(r.z_high, missing.z_high);

  // Flat lines are corrected too.
  RegressionSet flat = ThreeLines(500, 1000);
  flat.b = {0, 0, 0.002, 0};
  const RegressionSet f = RefitRegression(flat, 9000, 1500, [](double) { return 1.2; });
  EXPECT_NEAR(f.a[1], 0.24, 1e-12);
  EXPECT_NEAR(f.a[3], -1.2, 1e-12);
  EXPECT_NEAR(f.b[3], 0.0, 1e-12);

  // Middle and upper line parallel after the refit (within 0.0001): z_high stays.
  RegressionSet parallel = ThreeLines(0, 1000);
  parallel.b = {0, 0, 0.002, 0.00205};
  const RegressionSet p = RefitRegression(parallel, 9000, 1500, [](double) { return 1.2; });
  EXPECT_NEAR(p.b[2], 0.0024, 1e-12);
  EXPECT_NEAR(p.b[3], 0.00246, 1e-12);
  EXPECT_EQ(p.z_high, 1000);
}

}  // namespace
}  // namespace torva
