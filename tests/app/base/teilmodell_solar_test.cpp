// The sub-model's solar operations use its reference meridian, its time
// interval, min_to_int_end and the date stored by the per-step entry.
#include <gtest/gtest.h>

#include "app/base/teilmodell.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::SubModelFixture;
using test::TestSubModel;

// On the equator at longitude 0 with the local time of meridian 15 degrees
// east; on 1 January the equation of time is -3.2 min.
struct SolarCase : testing::Test {
  std::unique_ptr<TestSubModel> Model(double interval, double min_to_int_end) {
    fx.settings.latitude = 0.0;
    fx.settings.longitude = 0.0;
    fx.settings.reference_meridian = 15.0;
    fx.settings.min_to_int_end = min_to_int_end;
    fx.WriteSection("evapotranspiration", 1, interval);
    return std::make_unique<TestSubModel>(fx.settings, "evapotranspiration");
  }
  SubModelFixture fx;
};

TEST_F(SolarCase, SunTimesAtTheModelsMeridian) {
  auto m = Model(60.0, 0.0);
  EXPECT_NEAR(m->EquationOfTime(ModelDate{.day = 1, .month = 1}), -3.2 / 60.0, 1e-12);
  // 10 February: 19/28 of the first of February's -13.6 min, 9/28 of March's -12.6 min.
  EXPECT_NEAR(m->EquationOfTime(ModelDate{.day = 10, .month = 2}), -0.2213095238095238, 1e-12);
  // Sunrise 6 h and sunset 18 h on the equator, one hour later at the
  // meridian, and 3.2 min for the equation of time.
  const solar::SunTimes t = m->SunriseSunset(ModelDate{.day = 1, .month = 1}, 0.0, 0.0);
  EXPECT_NEAR(t.sunrise, 7.0533333333333334, 1e-9);
  EXPECT_NEAR(t.sunset, 19.053333333333335, 1e-9);
  EXPECT_EQ(m->site().reference_meridian, 15.0);
}

TEST_F(SolarCase, DaylightOfTheStoredStep) {
  struct Case {
    double interval;  // [min]
    double shift;     // [min]
    int hour;
    double night;
    int flag;
  };
  const Case cases[] = {
      {60.0, 0.0, 7, 1.0, 1},                 // ends before sunrise
      {60.0, 0.0, 8, 0.053333333333333, 0},   // sunrise 3.2 min into the step
      {60.0, 60.0, 7, 0.053333333333333, 0},  // the hour stamp marks the start
      {1440.0, 0.0, 24, 0.5, 0},              // a whole day: 12 h of night
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " " << c.shift << " " << c.hour);
    auto m = Model(c.interval, c.shift);
    m->step(ModelDate{c.hour, 1, 1, 2000});
    m->DaylightFraction();
    const solar::Daylight& d = m->daylight();
    EXPECT_NEAR(d.sunrise, 7.0533333333333334, 1e-9);
    EXPECT_NEAR(d.sunset, 19.053333333333335, 1e-9);
    EXPECT_NEAR(d.night_fraction, c.night, 1e-9);
    EXPECT_NEAR(d.day_fraction, 1.0 - c.night, 1e-9);
    EXPECT_EQ(d.night_flag, c.flag);
  }
}

}  // namespace
}  // namespace torva
