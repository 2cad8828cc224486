// The formulas of the radiation correction: the sub-intervals of a step,
// their night shares, the clear-sky beam, a cell's share of it and the
// corrected temperature.
#include "meteo/exposition_correction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torva::expo {
namespace {

TEST(ExpositionCorrection, SubIntervalsOfTheStep) {
  struct Case {
    double hour, shift, minutes;
    int n;
    double time_shift, first, length;
  };
  const Case cases[] = {
      {11, 1, 60, 4, 0, 11.125, 0.25},  // the stamp marks the start: 11 to 12 h
      {12, 0, 60, 1, 0, 11.5, 1.0},     // the stamp marks the end
      {24, 0, 1440, 4, 0, 3.0, 6.0},    // a day in four
      {11, 1, 60, 2, -1, 10.25, 0.5},   // data one hour ahead of local time
  };
  for (const Case& c : cases) {
    // The step ends at hour + shift + time_shift and reaches back by its minutes. For the first
    // case that is 11 + 1 + 0 = 12 h, so it starts at 11 h; four parts of 0.25 h put the first
    // centre at 11 + 0.125 = 11.125 h.
    const StepFrame f = FrameOfStep(c.hour, c.shift, c.minutes, c.n, c.time_shift);
    EXPECT_EQ(f.count, c.n);
    EXPECT_DOUBLE_EQ(f.first_centre, c.first);
    EXPECT_DOUBLE_EQ(f.length, c.length);
    // Half a length past the last centre must be the end of the step, so the parts fill it without
    // a gap: for the day in four, 21 + 3 = 24 h.
    EXPECT_DOUBLE_EQ(f.Centre(c.n - 1) + f.length / 2, c.hour + c.shift + c.time_shift);
  }
}

TEST(ExpositionCorrection, NightSharesOfASubInterval) {
  struct Case {
    const char* what;
    double start, end, sunrise, sunset;
    // The dark times before sunrise and after sunset are in hours, while night is their sum over
    // the length of the sub-interval: 4.5 h of 6 h give 0.75.
    double before, after, night;
    bool is_night;
    double sunlit_centre;
  };
  // A sub-interval wholly in the dark counts as after sunset, even in the early morning. A sunset
  // above 24 lies past midnight: with 24.5, the interval from 0 to 1 h is lit until 0.5 h. Sunrise
  // 24 with sunset 0 stands for a day without night.
  const Case cases[] = {
      {"midday", 10, 11, 6, 20, 0, 0, 0, false, 10.5},
      {"before sunrise", 2, 3, 6, 20, 0, 1, 1, true, 0},
      {"sunrise inside", 5.5, 6.5, 6, 20, 0.5, 0, 0.5, false, 6.25},
      {"sunset inside", 19.5, 20.5, 6, 20, 0, 0.5, 0.5, false, 19.75},
      {"after sunset", 21, 22, 6, 20, 0, 1, 1, true, 0},
      {"96 % dark: no sun", 5.04, 6.04, 6, 20, 0.96, 0, 0.96, true, 0},
      {"90 % dark: sun", 5.1, 6.1, 6, 20, 0.9, 0, 0.9, false, 6.05},
      {"sunset after midnight", 0, 1, 6, 24.5, 0, 0.5, 0.5, false, 0.25},
      {"after a late sunset", 2, 3, 6, 24.5, 0, 1, 1, true, 0},
      {"day of a late sunset", 10, 11, 6, 24.5, 0, 0, 0, false, 10.5},
      {"polar day", 10, 11, 24, 0, 0, 0, 0, false, 10.5},
      {"a day in four", 0, 6, 4.5, 19.5, 4.5, 0, 0.75, false, 5.25},
      {"a whole day", 0, 24, 6, 20, 6, 4, 10.0 / 24.0, false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NightShare n = NightOfSubInterval(c.start, c.end, c.sunrise, c.sunset);
    EXPECT_NEAR(n.before_sunrise, c.before, 1e-12);
    EXPECT_NEAR(n.after_sunset, c.after, 1e-12);
    EXPECT_NEAR(n.night, c.night, 1e-12);
    EXPECT_EQ(n.is_night, c.is_night);
    // Once a sub-interval counts as night its day share is exactly 0; at 96 % dark the remaining 4
    // % of light are dropped, not passed on.
    EXPECT_NEAR(n.day, c.is_night ? 0.0 : 1.0 - c.night, 1e-12);
    // The centre moves by half the dark hours, away from each dark end: for the whole day 12 + 6/2
    // - 4/2 = 13 h. Night rows have no sunlit centre, so their 0 in the table is not compared.
    if (!c.is_night) {
      EXPECT_NEAR(SunlitCentre((c.start + c.end) / 2, c.end - c.start, n), c.sunlit_centre, 1e-12);
    }
  }
}

TEST(ExpositionCorrection, ClearSkyBeam) {
  // Sun in the zenith: one air mass, 1367 0.86^0.9 W/m2 over half an hour
  // of which 80 % are sunlit.
  EXPECT_NEAR(ClearSkyBeam(kPi / 2, 0.5, 0.8), 1367 * std::pow(0.86, 0.9) * 0.4, 1e-9);
  const double e = 0.3;
  EXPECT_NEAR(ClearSkyBeam(e, 1.0, 1.0), 1367 * std::pow(0.86, 0.9 / std::sin(e)), 1e-6);
  // The formula alone would still give about 0.47 W/m2 at 0.017 rad, so the exact 0 shows that a
  // sun this low is cut off. Below the horizon the exponent would turn negative and the beam would
  // exceed 1367 W/m2.
  EXPECT_EQ(ClearSkyBeam(0.017, 1.0, 1.0), 0.0);
  EXPECT_EQ(ClearSkyBeam(-0.2, 1.0, 1.0), 0.0);
}

TEST(ExpositionCorrection, ShareOfTheBeamOnASlope) {
  struct Case {
    const char* what;
    double cos_incidence, cos_zenith;
    bool night, shaded, dull;
    double share;
  };
  // Night, shadow and a face turned away each give 0 before dullness counts; only a dull cell that
  // faces the sun takes cos Z. The cap matters at a low sun: 5 x 0.1 = 0.5 replaces 0.9.
  const Case cases[] = {
      {"sunny slope", 0.8, 0.6, false, false, false, 0.8},
      {"grazing light is capped at 5 cos Z", 0.9, 0.1, false, false, false, 0.5},
      {"turned away from the sun", -0.3, 0.6, false, false, false, 0.0},
      {"in shadow", 0.8, 0.6, false, true, false, 0.0},
      {"at night", 0.8, 1.0, true, false, false, 0.0},
      {"dull: the horizontal value", 0.8, 0.6, false, false, true, 0.6},
      {"dull but turned away", -0.1, 0.6, false, false, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(SlopeBeamShare(c.cos_incidence, c.cos_zenith, c.night, c.shaded, c.dull),
                     c.share);
  }
  // The limit itself is not dull: the comparison is strictly below 0.1.
  EXPECT_TRUE(IsDull(0.099));
  EXPECT_FALSE(IsDull(0.1));
}

TEST(ExpositionCorrection, FactorAndCorrectedTemperature) {
  EXPECT_DOUBLE_EQ(RadiationFactor(300, 200), 1.5);
  // Without any beam on the horizontal the factor is set to 0 instead of dividing by zero.
  EXPECT_EQ(RadiationFactor(300, 0), 0.0);
  struct Case {
    const char* what;
    double factor, horizontal, expected;
  };
  const double t = 10.0, g = 2.0, f = 0.7;
  // R = 0.2 already belongs to the constant branch: ln 0.2 differs from -1.6094 by about 4e-5, far
  // more than the tolerance allows. The constant also keeps R = 0 away from the logarithm. Full
  // shade and night share R = 0, and only the horizontal sum separates them: 100 gives 10 - 1.6094
  // x 1.4 = 7.747, 0 leaves 10.
  const Case cases[] = {
      {"R = 1: no change", 1.0, 100, t},
      {"sunny slope", 1.5, 100, t + g * f * std::log(1.5)},
      {"shady slope", 0.5, 100, t + g * f * std::log(0.5)},
      {"deep shade", 0.2, 100, t - 1.6094 * g * f},
      {"full shade", 0.0, 100, t - 1.6094 * g * f},
      {"night", 0.0, 0, t},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(CorrectedTemperature(t, c.factor, c.horizontal, g, f), c.expected, 1e-12);
  }
}

}  // namespace
}  // namespace torva::expo
