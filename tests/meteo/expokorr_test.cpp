// The radiation correction on small grids: the factor of tilted planes
// against the sums of the clear-sky beam recomputed here from the sun vector
// and the plane's normal, the shaded, dull, horizontal and night cells, the
// temperature correction, the computation every N-th step, the night copy of
// the temperature, and the faults of its set-up.
#include "meteo/expokorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/base/solar_geometry.h"
#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::NamedModelObject;
using test::SubModelFixture;

constexpr double X = kNoData;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The section's values after the header.
struct Section {
  int flow = 1;
  double interval = 60.0;  // [min]
  std::string method = "3";
  double scaling = 2.0;  // G [K]
  std::string steps = "1";
  std::string splittings = "4";
};

std::string SectionText(const Section& s) {
  return "[radiation_correction]\n" + std::to_string(s.flow) + "   flow control\n" +
         std::to_string(s.interval) + "   interval\n" + s.method + "   method\n" +
         "tcorr.asc   corrected temperature\n0   write code\n" + std::to_string(s.scaling) +
         "   scaling\nfactor.asc   factor\n0   write code\nshadow.asc   shadow\n0   write code\n" +
         s.steps + "   steps between computations\n" + s.splittings + "   splittings\n";
}

// A grid of `nrows` x `ncols` cells of 100 m at 46.5 N, 8 E (local time of
// 15 E); the hour stamp of a step marks its start. The grids are given row by
// row; the model reads them from the grid table.
class ExpoTest : public testing::Test {
 protected:
  void SetGrid(int nrows, int ncols) {
    // The model and the grids go before the table they are registered in.
    model_.reset();
    registrar_.reset();
    fx_ = std::make_unique<SubModelFixture>(nrows, ncols);
    fx_->settings.latitude = 46.5;
    fx_->settings.longitude = 8.0;
    fx_->settings.reference_meridian = 15.0;
    fx_->settings.min_to_int_end = 60.0;
    registrar_ = std::make_unique<NamedModelObject>(fx_->settings, "defaultini");
    grids_.clear();
    grids_.reserve(16);
  }
  // Registers a grid at the next entry.
  Matrix2& Add(const std::string& id, const std::vector<double>& values) {
    const GridGeometry& g = fx_->settings.geometry;
    grids_.emplace_back(1, g.nrows, g.ncols, g.nrows);
    Matrix2& m = grids_.back();
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c)
        m[r][c] = values.size() == 1 ? values[0] : values[std::size_t((r - 1) * g.ncols + c - 1)];
    const int index = fx_->grids.FirstFreeIndex();
    registrar_->RegisterGrid(
        index, GridSpec{.file = id, .data = &m, .identifier = id, .rows = RowRange{1, g.nrows}});
    return m;
  }
  // Zone, elevation, aspect and slope grids.
  void AddTerrain(const std::vector<double>& zone, const std::vector<double>& elevation,
                  const std::vector<double>& aspect, const std::vector<double>& slope) {
    Add("[zone_grid]", zone);
    Add("[elevation_model]", elevation);
    Add("slope_aspect", aspect);
    Add("slope_angle", slope);
  }
  void Build(const Section& s) {
    fx_->WriteControl(SectionText(s));
    model_ = std::make_unique<expokorrklasse>(fx_->settings, statistics_);
  }
  int BuildCode(const Section& s) {
    return FatalCode([&] { Build(s); });
  }
  const Matrix2& Grid(const std::string& id) const {
    const int i = fx_->grids.Search(id);
    EXPECT_NE(i, 0) << id;
    return *fx_->grids[i].data;
  }
  bool HasGrid(const std::string& id) const { return fx_->grids.Search(id) != 0; }
  std::string Screen() const { return fx_->screen.str(); }

  std::unique_ptr<SubModelFixture> fx_;
  std::unique_ptr<NamedModelObject> registrar_;
  std::vector<Matrix2> grids_;
  StatisticsList statistics_;
  std::unique_ptr<expokorrklasse> model_;
};

solar::SolarSite Site() { return solar::SolarSite{46.5, 8.0, 15.0}; }

// Unit vector toward the sun (east, north, up).
struct Vec {
  double e, n, u;
};
Vec SunVector(const solar::SunAngles& s) {
  return {std::sin(s.azimuth) * std::cos(s.elevation), std::cos(s.azimuth) * std::cos(s.elevation),
          std::sin(s.elevation)};
}
// Normal of a plane of `slope` degrees whose fall line points to `aspect`.
Vec Normal(double aspect, double slope) {
  const double a = aspect * kDegToRad;
  const double b = slope * kDegToRad;
  return {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
}
double Dot(const Vec& x, const Vec& y) { return x.e * y.e + x.n * y.n + x.u * y.u; }

// R of a plane for the hourly step stamped `hour` (it runs from hour to
// hour + 1) in n sub-intervals, every one wholly sunlit: the sums of the
// clear-sky beam on the plane and on the horizontal.
double PlaneFactor(double aspect, double slope, int day, int month, int hour, int n) {
  double on_plane = 0.0;
  double horizontal = 0.0;
  for (int k = 0; k < n; ++k) {
    const double length = 1.0 / n;
    const double centre = hour + (k + 0.5) * length;
    for (double end : {centre - length / 2, centre + length / 2})
      EXPECT_GT(solar::SunPosition(ModelDate{.day = day, .month = month}, Site(), end).elevation,
                0.02)
          << "not all sunlit";
    const solar::SunAngles sun =
        solar::SunPosition(ModelDate{.day = day, .month = month}, Site(), centre);
    const double cos_z = std::sin(sun.elevation);
    const double beam = 1367.0 * std::pow(0.86, 0.9 / cos_z) * length;
    const double incidence = Dot(SunVector(sun), Normal(aspect, slope));
    on_plane += beam * std::min(std::max(incidence, 0.0), 5.0 * cos_z);
    horizontal += beam * cos_z;
  }
  return on_plane / horizontal;
}

TEST_F(ExpoTest, TiltedPlanesTakeTheBeamOnTheirNormal) {
  struct Case {
    double slope, aspect;  // [deg]
    int day, month, hour, splittings;
  };
  const Case cases[] = {
      {30, 180, 21, 6, 11, 4},   // south face at noon in summer
      {30, 180, 21, 12, 11, 4},  // and in winter
      {45, 90, 15, 5, 7, 1},     // east face in the morning
      {45, 270, 15, 5, 7, 3},    // west face in the morning: little sun
      {60, 0, 10, 3, 10, 2},     // steep north face in March: in its own shade
      {20, 225, 1, 8, 15, 6},    // south-west face in the afternoon
      {70, 70, 21, 6, 5, 4},     // facing the low morning sun: the slope gets 5 cos Z at most
      {0, 0, 21, 6, 11, 4},      // the horizontal plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slope << " deg to " << c.aspect << " on " << c.day << "."
                                    << c.month << " " << c.hour << " h, n = " << c.splittings);
    SetGrid(1, 2);
    AddTerrain({1, 1}, {500, 500}, {c.aspect}, {c.slope});
    Section s;
    s.splittings = std::to_string(c.splittings);
    Build(s);
    model_->step(ModelDate{c.hour, c.day, c.month, 2020});
    const double expected = PlaneFactor(c.aspect, c.slope, c.day, c.month, c.hour, c.splittings);
    const Matrix2& factor = Grid("radiation_correction");
    EXPECT_NEAR(factor[1][1], expected, 1e-8 * std::max(1.0, expected));
    EXPECT_EQ(factor[1][2], factor[1][1]);
    EXPECT_GT(model_->horizontal_sum(), 0.0);
  }
}

TEST_F(ExpoTest, OneSubIntervalIsTheCosineOfIncidenceOverThatOfTheZenith) {
  SetGrid(1, 1);
  AddTerrain({1}, {500}, {150}, {35});
  Build(Section{.splittings = "1"});
  model_->step(ModelDate{9, 12, 7, 2020});
  const solar::SunAngles sun = solar::SunPosition(ModelDate{.day = 12, .month = 7}, Site(), 9.5);
  const double expected = Dot(SunVector(sun), Normal(150, 35)) / std::sin(sun.elevation);
  EXPECT_NEAR(Grid("radiation_correction")[1][1], expected, 1e-9);
  // S, the beam on the slope, is kept as "Ieff_max": R H.
  EXPECT_NEAR(Grid("Ieff_max")[1][1], expected * model_->horizontal_sum(), 1e-6);
}

// A 3 x 4 grid: a wall of 1000 m across the southern row shades the two rows
// behind it from the midday sun. Columns: flat (sunshine 0.6), a south face
// of 30 degrees (0.6), the same face in a dull cell (0.05), no zone data.
class ShadedValley : public ExpoTest {
 protected:
  void SetUp() override {
    SetGrid(3, 4);
    AddTerrain({1, 1, 1, X, 1, 1, 1, X, 1, 1, 1, X},
               {0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1000}, {180},
               {0, 30, 30, 0, 0, 30, 30, 0, 0, 30, 30, 0});
    temperature_ = &Add("temperature", {10, 11, 12, X, 13, 14, 15, X, 16, 17, 18, X});
    Add("sunshine_duration", {0.6, 0.6, 0.05, X, 0.6, 0.6, 0.05, X, 0.6, 0.6, 0.05, X});
  }
  Matrix2* temperature_ = nullptr;
};

TEST_F(ShadedValley, ShadowDullCellsAndTheTemperatureCorrection) {
  Build(Section{.method = "2", .scaling = 2.0});
  ASSERT_TRUE(model_->shadow_by_terrain());
  ASSERT_TRUE(model_->corrects_temperature());
  model_->step(ModelDate{12, 21, 6, 2020});
  const Matrix2& factor = Grid("radiation_correction");
  const Matrix2& shadow = Grid("Shadow");
  const Matrix2& corrected = Grid("corr_temperature");
  const double g = 2.0;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      SCOPED_TRACE(testing::Message() << r << " " << c);
      EXPECT_EQ(shadow[r][c], 1.0);
      EXPECT_EQ(factor[r][c], 0.0);
      const double f = c == 3 ? 0.05 : 0.6;
      EXPECT_NEAR(corrected[r][c], (*temperature_)[r][c] - 1.6094 * g * f, 1e-12);
    }
  // The lit row: flat R = 1, no change; the dull face takes the horizontal
  // value; the sunny face R > 1 and T + G F ln R.
  EXPECT_EQ(shadow[3][1], 0.0);
  EXPECT_NEAR(factor[3][1], 1.0, 1e-12);
  EXPECT_NEAR(corrected[3][1], 16.0, 1e-12);
  EXPECT_NEAR(factor[3][3], 1.0, 1e-12);
  const double r_face = PlaneFactor(180, 30, 21, 6, 12, 4);
  EXPECT_NEAR(factor[3][2], r_face, 1e-8);
  EXPECT_GT(r_face, 1.0);
  EXPECT_NEAR(corrected[3][2], 17.0 + g * 0.6 * std::log(r_face), 1e-8);
  // Cells without zone data stay no-data.
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(factor[r][4], X);
    EXPECT_EQ(shadow[r][4], X);
    EXPECT_EQ(corrected[r][4], X);
  }
}

TEST_F(ShadedValley, AWholeStepAtNightGivesFactor0AndTheTemperature) {
  Build(Section{.method = "2"});
  model_->step(ModelDate{1, 21, 6, 2020});
  EXPECT_EQ(model_->horizontal_sum(), 0.0);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(Grid("radiation_correction")[r][c], 0.0);
      EXPECT_EQ(Grid("corr_temperature")[r][c], (*temperature_)[r][c]);
      EXPECT_EQ(Grid("Shadow")[r][c], 0.0);
    }
}

TEST_F(ShadedValley, MethodsSwitchShadowAndTemperature) {
  struct Case {
    std::string method;
    bool shadow, temperature;
  };
  for (const Case& c : {Case{"1", true, false}, Case{"2", true, true}, Case{"3", false, false},
                        Case{"4", false, true}, Case{"5", true, true}, Case{"0", true, true}}) {
    SCOPED_TRACE(c.method);
    SetUp();
    Build(Section{.method = c.method});
    EXPECT_EQ(model_->shadow_by_terrain(), c.shadow);
    EXPECT_EQ(model_->corrects_temperature(), c.temperature);
    EXPECT_EQ(HasGrid("corr_temperature"), c.temperature);
    model_->step(ModelDate{12, 21, 6, 2020});
    // Without the terrain's shadow the cells behind the wall are a flat
    // cell (R = 1) and a sunny face.
    EXPECT_EQ(Grid("radiation_correction")[1][1] == 0.0, c.shadow);
  }
}

TEST_F(ShadedValley, WithoutSunshineGridFIsOneHalf) {
  SetGrid(3, 4);
  AddTerrain({1, 1, 1, X, 1, 1, 1, X, 1, 1, 1, X}, {0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1000},
             {180}, {0});
  Add("temperature_14", {5});
  Build(Section{.method = "4", .scaling = 3.0});
  model_->step(ModelDate{12, 21, 6, 2020});
  // No shadow with method 4: every flat cell has R = 1.
  EXPECT_NEAR(Grid("corr_temperature")[1][1], 5.0, 1e-12);
  EXPECT_EQ(HasGrid("Shadow"), true);

  SetGrid(3, 4);
  AddTerrain({1, 1, 1, X, 1, 1, 1, X, 1, 1, 1, X}, {0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000, 1000},
             {180}, {0});
  Add("temperature_14", {5});
  Build(Section{.method = "2", .scaling = 3.0});
  model_->step(ModelDate{12, 21, 6, 2020});
  EXPECT_NEAR(Grid("corr_temperature")[1][1], 5.0 - 1.6094 * 3.0 * 0.5, 1e-12);
}

TEST_F(ShadedValley, TheCorrectionRunsInTheFirstStepAndEveryNthAfter) {
  Build(Section{.method = "2", .steps = "3"});
  ASSERT_EQ(model_->computation_interval(), 3);
  std::vector<int> computed;
  for (int step = 1; step <= 8; ++step) {
    (*temperature_)[3][1] = 100.0 + step;
    model_->step(ModelDate{6 + step, 21, 6, 2020});
    if (Grid("corr_temperature")[3][1] == 100.0 + step) computed.push_back(step);
  }
  EXPECT_EQ(computed, (std::vector<int>{1, 4, 7}));
}

TEST_F(ShadedValley, OnlyFlowControl1HandsTheFactorOn) {
  for (int flow : {1, 2}) {
    SetUp();
    Build(Section{.flow = flow, .method = "2"});
    EXPECT_EQ(model_->GetCorrectedRadiation() != nullptr, flow == 1);
    if (flow == 1) {
      EXPECT_EQ(model_->GetCorrectedRadiation(), &Grid("radiation_correction"));
    }
    // Computed and written all the same.
    model_->step(ModelDate{12, 21, 6, 2020});
    EXPECT_NEAR(Grid("radiation_correction")[3][1], 1.0, 1e-12);
  }
}

TEST_F(ShadedValley, LongStepsKeepTheTemperatureForTheNightAlsoWhenOff) {
  struct Case {
    int flow;
    double interval;
    bool night_grid;
  };
  for (const Case& c :
       {Case{0, 1440, true}, Case{1, 1440, true}, Case{0, 720, false}, Case{1, 60, false}}) {
    SCOPED_TRACE(testing::Message() << c.flow << " " << c.interval);
    SetUp();
    fx_->settings.min_to_int_end = 0.0;
    Build(Section{.flow = c.flow, .interval = c.interval, .method = "2"});
    ASSERT_EQ(HasGrid("temperature_night"), c.night_grid);
    EXPECT_EQ(HasGrid("radiation_correction"), c.flow != 0);
    EXPECT_EQ(model_->GetCorrectedRadiation() != nullptr, c.flow != 0);
    if (!c.night_grid) continue;
    EXPECT_EQ(fx_->grids[fx_->grids.Search("temperature_night")].file_name,
              "$$temperature_night$$");
    for (int day = 1; day <= 2; ++day) {
      (*temperature_)[2][2] = 20.0 + day;
      model_->step(ModelDate{24, day, 6, 2020});
      EXPECT_EQ(Grid("temperature_night")[2][2], 20.0 + day);
      EXPECT_EQ(Grid("temperature_night")[2][4], X);
    }
  }
}

TEST_F(ShadedValley, DeleteModuleReleasesEveryGrid) {
  fx_->settings.min_to_int_end = 0.0;
  Build(Section{.interval = 1440, .method = "2"});
  const int free_before = fx_->grids.FirstFreeIndex();
  for (const char* id :
       {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"})
    EXPECT_TRUE(HasGrid(id)) << id;
  model_->DeleteModule();
  for (const char* id :
       {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"})
    EXPECT_FALSE(HasGrid(id)) << id;
  EXPECT_LT(fx_->grids.FirstFreeIndex(), free_before);
}

TEST_F(ShadedValley, FaultsOfTheSetUp) {
  struct Case {
    const char* what;
    Section section;
    int code;
    std::string screen;
  };
  const Case cases[] = {
      {"no sub-interval", Section{.splittings = "0"}, kCodeControlFile,
       "number of splittings for radiation_correction has to be 1 or more, not 0"},
      {"a negative count", Section{.splittings = "-2"}, kCodeControlFile,
       "number of splittings for radiation_correction has to be 1 or more, not -2"},
      {"an unreadable count", Section{.steps = "every"}, kCodeControlFile,
       "error in control file, number if timesteps for ; radiation_correctionnot found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_EQ(BuildCode(c.section), c.code);
    EXPECT_NE(Screen().find(c.screen), std::string::npos) << Screen();
  }
  // A missing section.
  SetUp();
  fx_->WriteControl("[other]\n1\n");
  EXPECT_EQ(FatalCode([&] { expokorrklasse m(fx_->settings, statistics_); }), kCodeControlFile);
  EXPECT_NE(Screen().find("[radiation_correction]; (EOF)not found!"), std::string::npos);
}

TEST_F(ExpoTest, MissingTerrainGridsAreFatal33) {
  for (const char* missing : {"[elevation_model]", "slope_aspect", "slope_angle"}) {
    SCOPED_TRACE(missing);
    SetGrid(1, 1);
    for (const char* id : {"[zone_grid]", "[elevation_model]", "slope_aspect", "slope_angle"})
      Add(id == std::string(missing) ? "other" : id, {1});
    EXPECT_EQ(BuildCode(Section{}), kCodeGridMissing);
    EXPECT_NE(Screen().find(std::string(missing) + " not found in memory"), std::string::npos)
        << Screen();
  }
  // Switched off, none is needed.
  SetGrid(1, 1);
  Add("[zone_grid]", {1});
  EXPECT_EQ(BuildCode(Section{.flow = 0}), -1);
}

TEST_F(ExpoTest, EveryGridNeedsAFreeEntryOfItsOwn) {
  // Free entries: the three grids take three, "corr_temperature" a fourth.
  for (int free : {2, 3, 4}) {
    SCOPED_TRACE(free);
    SetGrid(1, 1);
    AddTerrain({1}, {1}, {0}, {0});
    Add("temperature", {1});
    std::vector<Matrix2> fill;
    fill.reserve(kLastGridIndex);
    const int first_free = fx_->grids.FirstFreeIndex();
    // Leave `free` entries free, with a gap among them.
    for (int i = first_free; i <= kLastGridIndex - free; ++i) {
      fill.emplace_back(1, 1, 1, 1);
      registrar_->RegisterGrid(
          i == first_free + 1 ? kLastGridIndex : i,
          GridSpec{.file = "x", .data = &fill.back(), .identifier = "x", .rows = RowRange{1, 1}});
    }
    const int code = BuildCode(Section{.method = "2"});
    if (free < 4) {
      EXPECT_EQ(code, kCodeGridTableFull);
      EXPECT_NE(Screen().find("no free grid left1000"), std::string::npos) << Screen();
    } else {
      EXPECT_EQ(code, -1) << Screen();
      EXPECT_TRUE(HasGrid("corr_temperature"));
    }
    model_.reset();
    fill.clear();
  }
}

}  // namespace
}  // namespace torva
