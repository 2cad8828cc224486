// The snow step on the small grid of the fixture: uniform forcing worked by
// hand, the night and day parts of long steps, snow age, albedo and days,
// the water balance of the step, and the end of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lateral/landuse_entry.h"
#include "snowmod_fixture.h"
#include "support/fatal_code.h"
#include "tables/landuse_table.h"

namespace torva::test {
namespace {

class SnowStepTest : public SnowFixture {
 protected:
  void SetUp() override {
    InitSmall();
    std::istringstream lu("[landuse_table]\n1\n" + ConstantLanduseEntry(1, "meadow"));
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
    // What the radiation correction registers for steps above 720 minutes.
    Put("temperature_night", 1.0);
    Put("wind_speed", 0.0);
  }
  std::unique_ptr<schneemodellklasse> Make(SnowSection s) {
    s.dir = dir();
    auto model = Build(s);
    model->SetInterceptionBeforeSnow(false);
    return model;
  }
  // Sets every cell of a grid of the table.
  void Fill(const std::string& id, double v) {
    Matrix2& m = *Entry(id)->data;
    const GridGeometry& g = fx_->settings.geometry;
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) m[r][c] = v;
  }
  static double At(const schneemodellklasse& m, SnowGrid g, int r = 2, int c = 2) {
    return (*m.grid(g))[r][c];
  }
  // One step of the model and its end.
  static void Step(schneemodellklasse& m, const ModelDate& d) {
    m.SnowStep(d);
    m.EndOfStep(d);
  }

  std::vector<LanduseEntry> landuse_;
};

// 100 mm of snow, then 3 degC every day: C0 = 3 melts 9 mm a day; the snow
// holds CWH = 0.1 of its ice as liquid water, the rest flows out.
TEST_F(SnowStepTest, UniformMeltAndOutflowOfDailySteps) {
  SnowSection s;
  s.interval = 1440;
  s.C0 = 3.0;
  s.CWH = 0.1;
  auto model = Make(s);
  Fill("temperature", -5.0);
  Fill("temperature_night", -5.0);
  Fill("precipitation", 100.0);
  Step(*model, {12, 1, 2, 2020});
  EXPECT_NEAR(At(*model, SnowGrid::kSolid), 100.0, 1e-9);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 100.0, 1e-9);
  EXPECT_EQ(At(*model, SnowGrid::kRainFraction), 0.0);
  EXPECT_EQ(At(*model, SnowGrid::kOutflow), 0.0);

  Fill("temperature", 3.0);
  Fill("temperature_night", 3.0);
  Fill("precipitation", 0.0);
  // Day by day: solid after the day, liquid after the day, outflow of the day.
  struct Day {
    double solid, liquid, outflow;
  } days[] = {{91, 9, 0},     {82, 8.2, 9.8}, {73, 7.3, 9.9}, {64, 6.4, 9.9}, {55, 5.5, 9.9},
              {46, 4.6, 9.9}, {37, 3.7, 9.9}, {28, 2.8, 9.9}, {19, 1.9, 9.9}, {10, 1.0, 9.9},
              {1, 0.1, 9.9},  {0, 0, 1.1},    {0, 0, 0}};
  double out = 0.0;
  for (int k = 0; k < 13; ++k) {
    SCOPED_TRACE(k);
    Step(*model, {12, 2 + k, 2, 2020});
    for (int r : {1, 2, 4})
      for (int c : {1, 2}) {
        EXPECT_NEAR(At(*model, SnowGrid::kSolid, r, c), days[k].solid, 1e-9);
        EXPECT_NEAR(At(*model, SnowGrid::kLiquid, r, c), days[k].liquid, 1e-9);
        EXPECT_NEAR(At(*model, SnowGrid::kOutflow, r, c), days[k].outflow, 1e-9);
        // Every outflow of these days comes with melt.
        EXPECT_NEAR(At(*model, SnowGrid::kMeltOnly, r, c), days[k].outflow, 1e-9);
      }
    out += At(*model, SnowGrid::kOutflow);
  }
  EXPECT_NEAR(out, 100.0, 1e-9);
  // A cell outside the zones keeps its no-data.
  EXPECT_EQ(At(*model, SnowGrid::kSolid, 1, 3), X);
}

// Up to 720 minutes a step is one part at the day temperature; from 721
// minutes on a night part at the night temperature and a day part.
TEST_F(SnowStepTest, StepsLongerThan720MinutesHaveANightAndADayPart) {
  for (int interval : {720, 721}) {
    SCOPED_TRACE(interval);
    SnowSection s;
    s.interval = interval;
    s.C0 = 3.0;
    s.CWH = 0.0;
    auto model = Make(s);
    Fill("temperature", 4.0);
    Fill("temperature_night", -6.0);  // all snow at night, no melt
    Fill("precipitation", 10.0);
    // 50 mm of snow to melt from.
    Matrix2& solid = *const_cast<Matrix2*>(model->grid(SnowGrid::kSolid));
    solid[2][2] = 50.0;
    model->SnowStep({12, 1, 3, 2020});
    const double nd = 1440.0 / interval;
    if (interval == 720) {
      // All rain at 4 degC; melt (4 - 0) 3 / 2.
      EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 0.0, 1e-12);
      EXPECT_NEAR(At(*model, SnowGrid::kRainFraction), 10.0, 1e-12);
      EXPECT_NEAR(At(*model, SnowGrid::kOutflow), 10.0 + 4.0 * 3.0 / nd, 1e-9);
    } else {
      const double night = model->daylight().night_fraction;
      const double day = model->daylight().day_fraction;
      ASSERT_NEAR(night + day, 1.0, 1e-12);
      ASSERT_GT(night, 0.0);
      EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 10.0 * night, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kRainFraction), 10.0 * day, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kOutflow), 10.0 * day + day * 4.0 * 3.0 / nd, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kSolid), 50.0 + 10.0 * night - day * 4.0 * 3.0 / nd, 1e-9);
    }
  }
}

// The deposition index raises the precipitation grid once per step, by the
// snowfall of both parts.
TEST_F(SnowStepTest, DepositionRaisesThePrecipitationOncePerStep) {
  SnowSection s;
  s.method = 10;
  s.interval = 1440;
  auto model = Make(s);
  Fill("temperature", -6.0);
  Fill("temperature_night", -6.0);
  Fill("precipitation", 10.0);
  Fill("deposition_index", 0.5);
  model->SnowStep({12, 1, 1, 2020});
  EXPECT_NEAR((*Entry("precipitation")->data)[2][2], 15.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 15.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSolid), 15.0, 1e-12);
}

// Snow age resets with more than 1 mm of snow on a cover above 5 mm; the
// albedo of a cover decays with its age, that of a cover of 5 mm or less is
// the land use's (0.2).
TEST_F(SnowStepTest, AgeAlbedoAndSnowDays) {
  SnowSection s;  // hourly: 24 steps a day; ALBsnow 0.4 .. 0.9
  auto model = Make(s);
  Fill("temperature", -2.0);
  Fill("precipitation", 0.0);
  Matrix2& solid = *const_cast<Matrix2*>(model->grid(SnowGrid::kSolid));
  Matrix2& age = *const_cast<Matrix2*>(model->grid(SnowGrid::kSnowAge));
  solid[2][2] = 20.0;
  solid[2][3] = 5.0;  // exactly 5 mm: snow-free for age, albedo and days
  solid[4][1] = 3.0;  // above 2.5 mm before the step
  age[2][2] = age[2][3] = age[4][1] = 2.0;
  (*Entry("precipitation")->data)[2][2] = 1.0;  // not above 1 mm: no fresh snow
  (*Entry("precipitation")->data)[4][1] = 1.5;
  Step(*model, {5, 10, 1, 2020});
  const double a1 = 2.0 + 1.0 / 24.0;
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.4 + 0.5 * std::exp(-0.12 * a1), 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kDaysSnow), 1.0 / 24.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge, 2, 3), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[2][3], 0.2, 1e-12);
  EXPECT_EQ(At(*model, SnowGrid::kDaysSnow, 2, 3), 0.0);
  // 3 + 1.5 mm is not above 5 mm: no fresh snow, land-use albedo.
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge, 4, 1), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[4][1], 0.2, 1e-12);

  // Fresh snow: 2 mm on 20 mm resets the age; above 0 degC the decay is 0.05.
  (*Entry("precipitation")->data)[2][2] = 2.0;
  Step(*model, {6, 10, 1, 2020});
  EXPECT_EQ(At(*model, SnowGrid::kSnowAge), 0.0);
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.9, 1e-12);
  Fill("temperature", 0.5);  // at T0R + transzone still snow for the age
  Fill("precipitation", 0.0);
  Step(*model, {7, 10, 1, 2020});
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.4 + 0.5 * std::exp(-0.05 / 24.0), 1e-12);
}

// Every step: snowfall + rainfall - outflow = change of solid + liquid, per
// cell and summed over the grid.
TEST_F(SnowStepTest, StepsCloseTheWaterBalance) {
  for (int method : {1, 2, 3, 4}) {
    SCOPED_TRACE(method);
    SnowSection s;
    s.method = method;
    s.interval = 1440;
    s.C0 = 3.0;
    s.CWH = 0.2;
    if (method == 4) Put("vapor_pressure", 6.0);
    auto model = Make(s);
    Fill("wind_speed", 2.0);
    double balance = 0.0;
    double stored = 0.0;
    const double temperatures[] = {-5, -3, 1, 0.6, 4, -1, -8, 2, 6, 0.2, 3, 8};
    for (int k = 0; k < 12; ++k) {
      const double t = temperatures[k];
      Fill("temperature", t);
      Fill("temperature_night", t - 4.0);
      Fill("precipitation", k % 3 == 0 ? 0.0 : 6.0 + k);
      model->SnowStep({12, 1 + k, 12, 2019});
      double now = 0.0;
      ForEachOwnCell(model->cells(), [&](int r, int c) {
        now += At(*model, SnowGrid::kSolid, r, c) + At(*model, SnowGrid::kLiquid, r, c);
        balance += At(*model, SnowGrid::kSnowFraction, r, c) +
                   At(*model, SnowGrid::kRainFraction, r, c) - At(*model, SnowGrid::kOutflow, r, c);
      });
      EXPECT_NEAR(balance, now, 1e-9 * std::max(1.0, now));
      stored = now;
    }
    EXPECT_GT(stored, 0.0);
  }
}

TEST_F(SnowStepTest, EnergyBalanceAndSlideMethodsAreNotAvailableYet) {
  Put("air_humidity", 60.0);
  Put("AspectCorrectedGlobalRadiation", 100.0);
  SnowSection s;
  s.method = 5;
  auto eb = Make(s);
  EXPECT_EQ(FatalCode([&] { eb->SnowStep({1, 1, 1, 2020}); }), kCodeNotAvailable);
  EXPECT_NE(Screen().find("energy balance of snow method 5"), std::string::npos);
  s.method = 8;
  auto slides = Make(s);
  slides->SnowStep({1, 1, 1, 2020});
  EXPECT_EQ(FatalCode([&] { slides->EndOfStep({1, 1, 1, 2020}); }), kCodeNotAvailable);
  EXPECT_NE(Screen().find("redistribution by slides and deposition of snow method 8"),
            std::string::npos);
}

}  // namespace
}  // namespace torva::test
