// The soil-temperature pre-spin-up: its length in years, degree days, the
// conductivities and profiles against hand values, and through the soil
// model the sums of the temperature grids, the written files and the end of
// the working grids.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "soil_model_fixture.h"
#include "support/test_support.h"
#include "unsatzon/soil_pre_spin_up.h"

namespace torva {
namespace {

using test::FatalCode;
using test::MethodTwo;
using test::SoilModelFixture;

TEST(PreSpinUp, AnHourlyYearIsOneYear) {
  EXPECT_EQ(PreSpinUpYears(8760, 60.0), 1.0);
  EXPECT_EQ(PreSpinUpYears(365, 1440.0), 1.0);
}

TEST(PreSpinUp, DailyMeansIntoDegreeDays) {
  double thawing = 2.0;
  double freezing = 3.0;
  AddDailyMean(0.0, thawing, freezing);
  EXPECT_EQ(thawing, 2.0);
  EXPECT_EQ(freezing, 3.0);
  AddDailyMean(-1.5, thawing, freezing);
  AddDailyMean(4.0, thawing, freezing);
  EXPECT_EQ(thawing, 6.0);
  EXPECT_EQ(freezing, 4.5);
}

// The conductivity written out: solid^(a/b) fluid^(theta/b) b + air.
double Lambda(double phi, double theta, double solid, double fluid) {
  const double a = 1.0 - phi;
  const double b = theta + a;
  return std::exp(a / b * std::log(solid) + theta / b * std::log(fluid)) * b +
         0.0262 * (phi - theta);
}

TEST(PreSpinUp, ProfilesConductTheGeothermalFluxDownByHand) {
  // Four layers of 0.4, 0.4, 0.4, 0.8 m: the first metre ends in layer 3,
  // whose third (integer) is the reference layer 1.
  const std::vector<double> thickness = {0.4, 0.4, 0.4, 0.4, 0.8};
  const std::vector<double> sat = {0.4, 0.4, 0.45, 0.3, 0.35};
  const std::vector<double> theta = {0.2, 0.2, 0.3, 0.1, 0.35};
  const std::vector<double> solid = {2.0, 2.0, 2.5, 3.0, 1.5};
  const std::vector<double> heights = {1000.0, 999.6, 999.2, 998.8, 998.0};
  PreSpinUpColumn col;
  col.thickness = thickness;
  col.theta_sat = sat;
  col.theta = theta;
  col.solid = solid;
  col.heights = heights;
  col.lambda_water = 0.6;
  col.lambda_ice = 2.2;
  col.heat_flux = 0.08;
  col.nf = 0.8;
  col.nt = 1.2;
  const double lt = Lambda(0.4, 0.2, 2.0, 0.6);
  const double lf = Lambda(0.4, 0.2, 2.0, 2.2);

  // Permafrost: 900 freezing and 300 thawing degree days in two years.
  std::vector<double> t(5, 99.0);
  const double ttop = PreSpinUpProfile(col, -4.0, 300.0, 900.0, 2.0, t);
  const double expected = (1.2 * lt * 300.0 - 0.8 * lf * 900.0) / (lf * 2.0 * 365.0);
  EXPECT_NEAR(ttop, expected, 1e-12);
  ASSERT_LT(ttop, 0.0);
  EXPECT_NEAR(t[3], ttop, 1e-12);
  // Below: frozen while the layer above is not above 0.
  EXPECT_NEAR(t[4], ttop + 0.08 * 0.8 / Lambda(0.35, 0.35, 1.5, 2.2), 1e-12);
  // Above: linear in height from the mean air at the surface.
  EXPECT_NEAR(t[0], -4.0, 1e-12);
  EXPECT_NEAR(t[1], -4.0 + (ttop + 4.0) * 0.4 / 1.2, 1e-12);
  EXPECT_NEAR(t[2], -4.0 + (ttop + 4.0) * 0.8 / 1.2, 1e-12);

  // No permafrost: the mean air in layer 1, thawed conductivities below.
  std::vector<double> w(5, 99.0);
  EXPECT_GE(PreSpinUpProfile(col, 3.0, 900.0, 300.0, 2.0, w), 0.0);
  EXPECT_EQ(w[0], 99.0);
  EXPECT_EQ(w[1], 3.0);
  double above = 3.0;
  for (std::size_t m = 2; m <= 4; ++m) {
    above += 0.08 * thickness[m] / Lambda(sat[m], theta[m], solid[m], 0.6);
    EXPECT_NEAR(w[m], above, 1e-12) << m;
  }
}

// A soil model with heat transfer whose water and ice conduct alike, on
// hourly steps that end at the end of the interval.
struct PreSpinUpFixture : SoilModelFixture {
  explicit PreSpinUpFixture(int heat) {
    settings.min_to_int_end = 60.0;
    const std::string section = test::HeatSection(heat);
    Write(MethodTwo(), heat ? test::With(section, "\n0.5562\n", "\n2.33\n") : section);
    model = Build();
  }
  // One hourly step at `hour` with the air at `air[r][c]`.
  void Step(int hour, const std::vector<std::vector<double>>& air) {
    Matrix2& t = Grid("temperature");
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) t[r][c] = air[r - 1][c - 1];
    model->PreSpinUpStep(ModelDate{hour, 1, 1, 2001});
  }
  std::unique_ptr<unsatzonmodellklasse> model;
};

TEST(PreSpinUp, WithoutHeatTransferTheRunEnds) {
  PreSpinUpFixture fx(0);
  EXPECT_EQ(FatalCode([&] {
              fx.model->PreSpinUpStep(ModelDate{0, 1, 1, 2001});
            }),
            kCodePreSpinUpNoHeat);
  if (par::Rank() == 0) {
    EXPECT_NE(fx.screen.str().find("heat transfer model not active in unsatzon_model. This is "
                                   "required for pre-SpinUp!"),
              std::string::npos)
        << fx.screen.str();
  }
}

TEST(PreSpinUp, ThreeDaysOfAirGiveTheMeanOfTheirDailyMeansAndTheFiles) {
  PreSpinUpFixture fx(1);
  // Every cell its own air: day means -3 - 0.1 (r + c), exactly 0, and
  // 1 + 0.05 c; the hours swing around them.
  std::vector<double> day_means[3];
  std::vector<std::vector<double>> air(4, std::vector<double>(3));
  double freezing[4][3] = {};
  double thawing[4][3] = {};
  double sum[4][3] = {};
  for (int day = 0; day < 3; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      const double swing = (hour % 2 == 0 ? 1.0 : -1.0) * 2.5;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
          const double mean = day == 0 ? -3.0 - 0.1 * (r + c) : day == 1 ? 0.0 : 1.0 + 0.05 * c;
          air[r][c] = mean + swing;
        }
      fx.Step(hour, air);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) sum[r][c] += air[r][c];
    }
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) {
        const double mean = day == 0 ? -3.0 - 0.1 * (r + c) : day == 1 ? 0.0 : 1.0 + 0.05 * c;
        (mean < 0.0 ? freezing[r][c] : thawing[r][c]) += std::fabs(mean);
      }
  }
  EXPECT_NE(fx.model->FindGrid("FreezingDegreeDays", false), 0);
  EXPECT_NE(fx.model->FindGrid("DailyTemperature", false), 0);
  fx.model->FinishPreSpinUp();
  EXPECT_EQ(fx.model->FindGrid("FreezingDegreeDays", false), 0);
  EXPECT_EQ(fx.model->FindGrid("DailyTemperature", false), 0);
  EXPECT_EQ(fx.model->temperatures_to_initialise(), 0);

  const GridGeometry& g = fx.model->geometry();
  const auto& t = fx.model->own_grids().temperature;
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= 3; ++c) {
      const double f = freezing[r - 1][c - 1];
      const double w = thawing[r - 1][c - 1];
      // Equal n-factors and conductivities: (thawing - freezing) / days.
      const double ttop = (w - f) / 3.0;
      ASSERT_LT(ttop, 0.0);
      // Ten layers of 0.1 m: the first metre is the whole column.
      EXPECT_NEAR(t[r][c][10], ttop, 1e-9) << r << " " << c;
      EXPECT_NEAR(t[r][c][0], sum[r - 1][c - 1] / 72.0, 1e-9) << r << " " << c;
    }
  if (par::Rank() != 0) return;
  int written = 0;
  for (const auto& e : std::filesystem::directory_iterator(fx.dir.path())) {
    const std::string name = e.path().filename().string();
    for (const char* stem :
         {"FreezingDegreeDays", "thawingDegreeDays", "AnnualTemperature", "Soil_Temperature_Stack"})
      written += name.rfind(stem, 0) == 0;
    EXPECT_NE(name.rfind("DailyTemperature", 0), 0u) << name;
  }
  EXPECT_EQ(written, 4);
}

}  // namespace
}  // namespace torva
