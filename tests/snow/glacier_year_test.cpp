// The cell work of the yearly glacier update worked by hand, and the day and
// step on which the update runs for every step length and hour convention.
#include "snow/glacier_year.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva::snow {
namespace {

// f = 0.5, 1200 mm of snow (1000 solid) above a limit of 1000 mm: 200 mm
// move onto the glacier part, solid and liquid in their ratio.
TEST(GlacierYear, DeepSnowMovesOntoTheGlacierPart) {
  SnowStorages open{1200.0, 1000.0, 200.0};
  SnowStorages glacier{50.0, 40.0, 10.0};
  EXPECT_DOUBLE_EQ(MoveDeepSnow(open, glacier, 0.5, 1000.0), 200.0);
  EXPECT_DOUBLE_EQ(open.total, 1000.0);
  EXPECT_NEAR(open.solid, 833.333333333, 1e-6);
  EXPECT_NEAR(open.liquid, 166.666666667, 1e-6);
  EXPECT_DOUBLE_EQ(glacier.total, 250.0);
  EXPECT_NEAR(glacier.solid, 40.0 + 166.666666667, 1e-6);
  EXPECT_NEAR(glacier.liquid, 10.0 + 33.333333333, 1e-6);
  // A quarter glacierized: the glacier part takes three times the depth,
  // the cell's mass stays.
  SnowStorages o{1400.0, 1400.0, 0.0};
  SnowStorages g{};
  const double moved = MoveDeepSnow(o, g, 0.25, 1000.0);
  EXPECT_DOUBLE_EQ(moved, 400.0);
  EXPECT_DOUBLE_EQ(g.total, 1200.0);
  EXPECT_DOUBLE_EQ(o.total * 0.75 + g.total * 0.25, 1400.0 * 0.75);
  // Exactly at the limit nothing moves.
  SnowStorages at{1000.0, 1000.0, 0.0};
  EXPECT_EQ(MoveDeepSnow(at, g, 0.5, 1000.0), 0.0);
}

// 1400 mm on a cell without glacier and a new glacier of a quarter of the
// cell: the glacier part holds 1400 + 3 x 400 = 2600 mm, which become the
// only firn layer; 1000 mm stay on the open part.
TEST(GlacierYear, NewGlacierOfDeepSnow) {
  SnowStorages open{1400.0, 1300.0, 100.0};
  SnowStorages glacier{};
  std::vector<double> levels = {77.0, 5.0, 6.0, 7.0};
  EXPECT_DOUBLE_EQ(StartGlacier(open, glacier, levels, 0.25, 1000.0), 400.0);
  EXPECT_DOUBLE_EQ(open.total, 1000.0);
  EXPECT_DOUBLE_EQ(levels[0], 2600.0);
  EXPECT_DOUBLE_EQ(levels[1], 2600.0);
  EXPECT_EQ(levels[2], 0.0);
  EXPECT_EQ(levels[3], 0.0);
  EXPECT_EQ(glacier.total, 0.0);
  // The mass of the cell: 1400 before, the open and glacier part after.
  EXPECT_DOUBLE_EQ(open.total * 0.75 + levels[1] * 0.25, 1400.0);
}

// The layers move down one level, the oldest leaves the firn, the snow of
// the glacier part becomes the youngest layer; with one level the layer is
// that snow alone.
TEST(GlacierYear, FirnAgeing) {
  std::vector<double> levels = {60.0, 10.0, 20.0, 30.0};
  SnowStorages snow{5.0, 4.0, 1.0};
  EXPECT_DOUBLE_EQ(AgeFirn(levels, snow), 35.0);
  EXPECT_EQ(levels, (std::vector<double>{35.0, 5.0, 10.0, 20.0}));
  EXPECT_EQ(snow.total + snow.solid + snow.liquid, 0.0);
  std::vector<double> one = {99.0, 99.0};
  SnowStorages fresh{12.0, 12.0, 0.0};
  EXPECT_DOUBLE_EQ(AgeFirn(one, fresh), 12.0);
  EXPECT_EQ(one, (std::vector<double>{12.0, 12.0}));
}

struct ShareCase {
  const char* name;
  double f_old, f_new;
  SnowStorages open, glacier;  // expected after the change
  double handed;               // [mm per glacier area] from a vanished open part
};

// 300 mm (250 solid, 50 liquid) on the open part and 80 mm (60, 20) on the
// glacier part: each part keeps its water on its new area, a vanishing part
// hands its water to the other, and the cell's water stays.
TEST(GlacierYear, ShareChangeKeepsTheSnowWaterOfTheCell) {
  const double third = 1.0 / 3.0;
  const ShareCase cases[] = {
      {"grows", 0.4, 0.6, {450.0, 375.0, 75.0}, {160 * third, 40.0, 40 * third}, 0.0},
      {"shrinks", 0.6, 0.2, {150.0, 125.0, 25.0}, {240.0, 180.0, 60.0}, 0.0},
      // 0.6 of the cell's 300 mm: 180 mm per cell, all of it glacier part.
      {"to 1", 0.4, 1.0, {}, {212.0, 174.0, 38.0}, 180.0},
      {"to 0", 0.4, 0.0, {212.0, 174.0, 38.0}, {}, 0.0},
      {"from 0: no glacier part", 0.0, 0.25, {400.0, 1000 * third, 200 * third}, {}, 0.0},
      {"unchanged", 0.5, 0.5, {300.0, 250.0, 50.0}, {80.0, 60.0, 20.0}, 0.0},
  };
  for (const ShareCase& k : cases) {
    SCOPED_TRACE(k.name);
    const SnowStorages open0{300.0, 250.0, 50.0};
    const SnowStorages glacier0{80.0, 60.0, 20.0};
    SnowStorages open = open0;
    SnowStorages glacier = glacier0;
    EXPECT_NEAR(KeepSnowWater(open, glacier, k.f_old, k.f_new), k.handed, 1e-12);
    const auto part = [](const SnowStorages& s) { return std::vector{s.total, s.solid, s.liquid}; };
    const std::vector<double> o = part(open), g = part(glacier), o0 = part(open0),
                              g0 = part(glacier0), eo = part(k.open), eg = part(k.glacier);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(o[i], eo[i], 1e-12 * 400.0) << i;
      EXPECT_NEAR(g[i], eg[i], 1e-12 * 400.0) << i;
      const double before = (1.0 - k.f_old) * o0[i] + k.f_old * g0[i];
      const double after = (1.0 - k.f_new) * o[i] + k.f_new * g[i];
      EXPECT_NEAR(after, before, 1e-12 * before) << i;
    }
  }
}

// A share change spreads the firn layers over the new glacier part, the
// firn volume of the cell staying; a vanished glacier part hands its firn
// on and keeps none.
TEST(GlacierYear, ShareChangeKeepsTheFirnWaterOfTheCell) {
  struct Case {
    double f_old, f_new, released, scale;
  };
  for (const Case k : {Case{0.5, 0.8, 0.0, 0.625}, Case{0.8, 0.5, 0.0, 1.6},
                       Case{0.4, 0.0, 350.0, 0.0}, Case{0.6, 0.6, 0.0, 1.0}}) {
    SCOPED_TRACE(k.f_new);
    std::vector<double> levels{350.0, 200.0, 100.0, 50.0};
    EXPECT_NEAR(KeepFirnWater(levels, k.f_old, k.f_new), k.released, 1e-12);
    const std::vector<double> layers{200.0, 100.0, 50.0};
    for (std::size_t l = 1; l < levels.size(); ++l)
      EXPECT_NEAR(levels[l], layers[l - 1] * k.scale, 1e-12 * 200.0) << l;
    EXPECT_NEAR(levels[0], levels[1] + levels[2] + levels[3], 1e-12 * 350.0);
    EXPECT_NEAR(k.f_new * levels[0] + k.f_old * k.released, k.f_old * 350.0, 1e-9);
  }
}

struct TriggerCase {
  const char* name;
  int interval;     // [min]
  int first_hour;   // hour stamps of a day: first_hour .. first_hour + 24 - step
  double shift;     // [min]
  ModelDate fires;  // the step that runs the update (evaluation day 30.9.)
};

// Steps from 28 September to 3 October: the update runs once, on the step
// that ends at or after the end of 30 September and begins before it.
TEST(GlacierYear, UpdateRunsOnceOnTheLastStepOfTheDay) {
  const TriggerCase cases[] = {
      {"daily, stamped hour 0, no shift", 1440, 0, 0.0, {0, 1, 10, 2021}},
      {"daily, stamped hour 24, no shift", 1440, 24, 0.0, {24, 30, 9, 2021}},
      {"daily, stamped hour 0, shift 60", 1440, 0, 60.0, {0, 1, 10, 2021}},
      {"daily, stamped hour 12, no shift", 1440, 12, 0.0, {12, 1, 10, 2021}},
      {"hourly 0..23, no shift", 60, 0, 0.0, {0, 1, 10, 2021}},
      {"hourly 0..23, shift 60", 60, 0, 60.0, {23, 30, 9, 2021}},
      {"hourly 1..24, no shift", 60, 1, 0.0, {24, 30, 9, 2021}},
      {"hourly 1..24, shift 60", 60, 1, 60.0, {23, 30, 9, 2021}},
  };
  for (const TriggerCase& k : cases) {
    SCOPED_TRACE(k.name);
    int fired = 0;
    ModelDate when{};
    const int days[][2] = {{28, 9}, {29, 9}, {30, 9}, {1, 10}, {2, 10}, {3, 10}};
    for (const auto& [day, month] : days)
      for (int h = k.first_hour; h < k.first_hour + 24; h += k.interval / 60) {
        const ModelDate stamp{h, day, month, 2021};
        if (YearlyUpdateDue(stamp, k.interval, k.shift, 30, 9)) {
          ++fired;
          when = stamp;
        }
      }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(when.hour, k.fires.hour);
    EXPECT_EQ(when.day, k.fires.day);
    EXPECT_EQ(when.month, k.fires.month);
  }
  // A daily step stamped 1 January ends 31 December.
  EXPECT_TRUE(YearlyUpdateDue({0, 1, 1, 2022}, 1440, 0.0, 31, 12));
  EXPECT_FALSE(YearlyUpdateDue({0, 31, 12, 2021}, 1440, 0.0, 31, 12));
}

}  // namespace
}  // namespace torva::snow
