// The potential evapotranspiration of a step on a small grid: the grids and
// statistics the sub-model registers, and per cell the corrected radiation,
// the cloudiness, ETP, EIP and the soil evaporation of each method, worked
// out here from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "etpetr_fixture.h"
#include "evapo/etpetr.h"
#include "evapo/penman_monteith.h"
#include "grids/zones.h"
#include "support/fatal_code.h"
#include "tables/multilayer_landuse.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;

using test::Section;
using test::X;
// Pi rounded at the eleventh decimal, about 2e-13 off. It enters the annual cosines, whose results
// are multiplied by 0.05 or 0.1, so the error stays far below the tolerances of 1e-9 and 1e-12.
constexpr double kPi = 3.14159265359;

// A test first puts its input grids, then calls Build with a control section, then runs a step and
// reads the model's grids. The grid helper is a base class of its own, so that a plain test can
// also create one per case. The domain is 3 rows by 2 columns, counted from 1; cell (3, 2) is
// no-data.
class EvapoStep : public testing::Test, public test::EvapoGrids {
 protected:
  // Runs also after an ASSERT has left a test early, after a test that never built a model, and
  // after one that has reset the model itself.
  void TearDown() override { Release(); }
};

using test::PenmanByHand;
using test::PmParts;

TEST_F(EvapoStep, GridsAndStatisticsOfTheLayers) {
  PutLayers(1);
  PutPenmanInput();
  Put("global_radiation", 300.0);
  // Build returns the fatal code of the construction, and -1 means that it ended without one. The
  // assertion stops the test here, since the lines below use the model.
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  EXPECT_EQ(model_->layer_count(), 1);
  // The number at the end of an id is the layer, and 0 is the total of the layers. Search answers
  // 0 for an id it does not find, so index 0 cannot be a hit.
  for (const char* id :
       {"pot_transpiration0", "pot_transpiration1", "real_transpiration0", "real_transpiration1",
        "potential_InterceptionEvap0", "potential_InterceptionEvap1", "potential_evaporation",
        "real_evaporation", "snow_evaporation", "AspectCorrectedGlobalRadiation", "cloudiness",
        "SSDTemp"})
    EXPECT_NE(fx_->grids.Search(id), 0) << id;
  // The control section names one file for the total; the layer's file name is made from it by
  // putting the layer number before the extension.
  EXPECT_EQ(fx_->grids[fx_->grids.Search("pot_transpiration1")].file_name, "etp_Layer_1.asc");
  EXPECT_EQ(fx_->grids[fx_->grids.Search("pot_transpiration0")].file_name, "etp.asc");
  ASSERT_NE(model_->etp_statistic(1), nullptr);
  EXPECT_NE(model_->etp_statistic(1)->file_name().find("etp_Layer_1.stat"), std::string::npos);
  // Every grid holds 0 in the domain and no-data outside; SSDTemp starts at 0.5.
  const Matrix2& ssd = *model_->grid(verdunstungsmodellklasse::StepGrid::kSunshineAccumulator);
  EXPECT_EQ(ssd[1][1], 0.5);
  EXPECT_EQ(ssd[3][2], X);
  EXPECT_EQ((*model_->etp(0))[2][2], 0.0);
  EXPECT_EQ((*model_->etp(0))[3][2], X);
  // The teardown releases every entry.
  model_->DeleteModule();
  // DeleteModule has to come before the reset, as it is called on the model. The searches below
  // then show that the entries have left the grid table.
  model_.reset();
  EXPECT_EQ(fx_->grids.Search("pot_transpiration0"), 0);
  EXPECT_EQ(fx_->grids.Search("SSDTemp"), 0);
}

// A sunshine sum given as "SSDTemp" (of a run that ended inside a day) is
// taken as it is; a NaN, infinite or negative sum ends the set-up with 22
// naming the grid, the cell and the value.
TEST(EvapoGivenSunshine, AGivenSumMustBeAFiniteSumOfHours) {
  struct Case {
    double value;
    int code;
    std::string text;
  };
  const std::string grid = "the grid SSDTemp.asc holds ";
  const std::string expected = " at row 2, column 1; expected a finite sum of hours, 0 or more";
  // The two accepted sums include the limit 0 itself. The value -1e-300 shows that the check has
  // no tolerance below 0: the smallest negative sum is refused like -0.5.
  const Case cases[] = {
      {0.0, -1, ""},
      {3.5, -1, ""},
      {-0.5, kCodeGridRead, grid + "-0.5" + expected},
      {-1e-300, kCodeGridRead, grid + "-1e-300" + expected},
      {std::nan(""), kCodeGridRead, grid + "nan" + expected},
      {INFINITY, kCodeGridRead, grid + "inf" + expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case gets its own grids, so a set-up that ended with a code leaves nothing behind for
    // the next one.
    test::EvapoGrids g;
    g.PutLayers(1);
    g.PutPenmanInput();
    g.Put("global_radiation", 300.0);
    // The values fill the grid row by row, two to a row. The third is therefore the cell (2, 1)
    // that the expected message names, and the other cells hold valid sums.
    g.Put("SSDTemp", {1.0, 2.0, c.value, 1.0, 0.0, X});
    // The message names the grid by this file name and not by its identifier, so the entry needs
    // one before the model is built.
    g.fx_->grids[g.fx_->grids.Search("SSDTemp")].file_name = "SSDTemp.asc";
    EXPECT_EQ(g.Build(Section(1, 60)), c.code) << g.fx_->screen.str();
    if (c.code == -1) {
      // The model's accumulator must hold the given sum, where a run without a given grid starts
      // at 0.5.
      const Matrix2& own =
          *g.model_->grid(verdunstungsmodellklasse::StepGrid::kSunshineAccumulator);
      EXPECT_EQ(own[2][1], c.value);
    } else {
      EXPECT_TRUE(g.fx_->screen.str().find(c.text) != std::string::npos) << g.fx_->screen.str();
    }
    // This is a plain TEST without a TearDown, so the release is done by hand at the end of each
    // turn.
    g.Release();
  }
}

TEST_F(EvapoStep, LayerFileNames) {
  EXPECT_EQ(LayerFileName("etp.asc", 1), "etp_Layer_1.asc");
  // Without an extension the suffix goes at the end of the name.
  EXPECT_EQ(LayerFileName("etp", 2), "etp_Layer_2");
  // The dot belongs to the directory, so it must not be taken for the start of an extension;
  // otherwise the suffix would land inside the path.
  EXPECT_EQ(LayerFileName("out.d/etp", 1), "out.d/etp_Layer_1");
  // Of several dots in the file name the last one starts the extension.
  EXPECT_EQ(LayerFileName("out.d/etp.a.asc", 3), "out.d/etp.a_Layer_3.asc");
}

TEST_F(EvapoStep, MissingGridsEndWithCode33) {
  PutLayers(1);
  PutPenmanInput();
  Put("global_radiation", 300.0);
  // Renaming the entry hides the grid from the search by identifier while all other input stays
  // complete, so the code can come from this one grid alone.
  fx_->grids[fx_->grids.Search("SurfaceEvaporationResistance")].identifier = "other";
  EXPECT_EQ(Build(Section(1, 60)), kCodeGridMissing);
  EXPECT_NE(fx_->screen.str().find("SurfaceEvaporationResistance"), std::string::npos);
}

TEST_F(EvapoStep, PenmanMonteithWithRadiationAndSunshineAtNoon) {
  PutLayers(1);
  PutPenmanInput();
  Put("global_radiation", {500, 600, 700, 400, 300, X});
  Put("sunshine_duration", {0.8, 0.6, 0.4, 0.2, 0.0, X});
  // One factor above 1, several below or at 1, so that the correction is seen to raise, lower and
  // keep the radiation.
  Put("correction", {1.2, 0.8, 1.0, 1.1, 0.9, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  // The correction grid is handed over as a pointer after construction and before the step that
  // uses it.
  model_->SetRadiationGrid(&Grid("correction"));
  // With an interval of 1 the step is expected to report itself on the screen; the text is checked
  // at the end of this test.
  model_->SetReportInterval(1);
  // The order is hour, day, month, year, as the report "21.6.2020 12. h" shows.
  const ModelDate date{12, 21, 6, 2020};
  model_->PotentialEvapotranspiration(date);
  // The day and night shares are taken from the model after the step has set them. The test
  // therefore checks what is made of the shares, not the course of the sun.
  const solar::Daylight light = model_->daylight();
  ASSERT_EQ(light.night_flag, 0);
  // Radiation and sunshine given: no sub-intervals.
  EXPECT_EQ(model_->sub_intervals(), 0);
  using G = verdunstungsmodellklasse::StepGrid;
  // The inputs are repeated here because the step writes the corrected radiation back into its
  // grid; reading them from there would apply the correction twice.
  const std::vector<double> rad = {500, 600, 700, 400, 300};
  const std::vector<double> ssd = {0.8, 0.6, 0.4, 0.2, 0.0};
  const std::vector<double> f = {1.2, 0.8, 1.0, 1.1, 0.9};
  const std::vector<double> z = {400, 800, 1200, 1600, 2000};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Turns the running number into row and column in the order in which Put fills a grid: i = 3
    // gives row 2, column 2.
    const int r = i / 2 + 1;
    const int c = i % 2 + 1;
    const double s = ssd[std::size_t(i)];
    // The cubic in the sunshine duration with the coefficients 0.25, 0.5, 0.25 and 0. For s = 0.8
    // it gives 0.25 + 0.4 + 0.16 = 0.81.
    const double d = 0.25 + 0.5 * s + 0.25 * s * s;
    // The correction is weighted with the sunshine duration. In the first cell 1 + 0.75 * 0.8 *
    // 0.2 = 1.12 turns 500 into 560; in the last cell s = 0, so the factor 0.9 has no effect and
    // 300 stays. The upper limit of 1260 shrinks with the daylight share of the hour.
    const double rgc = std::min((1 + 0.75 * s * (f[std::size_t(i)] - 1)) * rad[std::size_t(i)],
                                1260.0 * light.day_fraction);
    EXPECT_NEAR((*model_->grid(G::kCorrectedRadiation))[r][c], rgc, 1e-9);
    // The corrected radiation goes back into the radiation grid.
    EXPECT_NEAR(Grid("global_radiation")[r][c], rgc, 1e-9);
    // The limit of 1 is reached in the last cell: s = 0 gives d = 0.25, and the parabola gives
    // 1.021. In the first cell d = 0.81 gives about 0.437.
    EXPECT_NEAR((*model_->grid(G::kCloudiness))[r][c],
                std::min(1.0, 0.4473 * d + 0.997 - 1.4059 * d * d), 1e-12);
    const double t = Grid("temperature")[r][c];
    // Air pressure in hPa from the height of the cell and its temperature, starting from 1013 at
    // height 0.
    const double p = 1013 * std::exp(-z[std::size_t(i)] / (t * 29.33 + 7991));
    // Saturation vapour pressure in hPa by the Magnus formula; at 0 degrees the exponent is 0 and
    // 6.1078 remains. The humidity grid holds a fraction, so the product below is the actual
    // vapour pressure.
    const double es = 6.1078 * std::exp(17.269 * t / (237.3 + t));
    const double e = es * Grid("air_humidity")[r][c];
    const double albedo = Grid("albedo")[r][c];
    PmParts sum{0, 0, 0};
    // A step may lie partly in the night. Both parts are worked out with their own share of the
    // step and then added.
    for (const bool day : {false, true}) {
      const double b = day ? light.day_fraction : light.night_fraction;
      // A part of less than one hundredth of the step is left out. A step wholly in daylight has a
      // night share of 0 and consists of the day part alone.
      if (b < 0.01) continue;
      // The radiation goes in as net of the albedo and already corrected. The share b, the step of
      // 60 minutes and the day flag are what tells the two parts apart in time.
      const PmParts part = PenmanByHand(
          t, p, e, Grid("wind_speed")[r][c], Grid("leaf_area_index1")[r][c],
          Grid("vegetation_coverage_degree1")[r][c], Grid("SurfaceCanopyResistance1")[r][c], 20,
          150, Grid("RoughnessLength1")[r][c], (1 - albedo) * rgc, s, 0.25, b, 60, day);
      sum.etp += part.etp;
      sum.eip += part.eip;
      sum.soil += part.soil;
    }
    // The limit 0 is put on the sum of the two parts and not on each one. A night part of -0.02
    // and a day part of 0.10 give 0.08; limiting them singly would give 0.10.
    EXPECT_NEAR((*model_->etp(1))[r][c], std::max(0.0, sum.etp), 1e-9);
    EXPECT_NEAR((*model_->eip(1))[r][c], std::max(0.0, sum.eip), 1e-9);
    EXPECT_NEAR((*model_->grid(G::kPotentialEvaporation))[r][c], sum.soil, 1e-9);
    // The total is the limited layer value plus the soil evaporation, which enters without a limit
    // of its own. The interception total below has no soil share and equals the layer value.
    EXPECT_NEAR((*model_->etp(0))[r][c], std::max(0.0, sum.etp) + sum.soil, 1e-9);
    EXPECT_NEAR((*model_->eip(0))[r][c], std::max(0.0, sum.eip), 1e-9);
  }
  // Outside the domain: no-data.
  EXPECT_EQ((*model_->etp(0))[3][2], X);
  EXPECT_EQ((*model_->grid(G::kPotentialEvaporation))[3][2], X);
  EXPECT_NE(fx_->screen.str().find("  pot. evaptranspir. 21.6.2020 12. h (time of meteo data)"),
            std::string::npos)
      << fx_->screen.str();
}

TEST_F(EvapoStep, ClearSkyRadiationFromTheSunsCourse) {
  PutLayers(1);
  PutPenmanInput();
  // No sunshine grid is put, so the step has to derive the sunshine duration from the ratio of the
  // measured radiation to that of a clear sky.
  Put("global_radiation", {500, 600, 700, 400, 300, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  const ModelDate date{11, 21, 6, 2020};
  model_->PotentialEvapotranspiration(date);
  const solar::Daylight light = model_->daylight();
  // The number of sub-intervals is the daylight share of the hour, rounded up. Taking off 0.001
  // first keeps a rounding error just above a whole number from adding one more: for a full hour
  // ceil(0.999) is 1.
  const int k = int(std::ceil(light.day_fraction - 0.001));
  ASSERT_EQ(model_->sub_intervals(), k);
  // Counts 30.5 days for each of the five full months, then adds 10 and the day: 183.5. That is
  // half a year, the cosine is close to -1 and the transmissivity about 0.70. The 10 puts the
  // maximum near 21 December.
  const double tau = 0.75 + 0.05 * std::cos((5 * 30.5 + 10 + 21) * 2 * kPi / 365);
  EXPECT_NEAR(model_->transmissivity(), tau, 1e-12);
  const double dh = light.day_fraction / k;
  using G = verdunstungsmodellklasse::StepGrid;
  const std::vector<double> z = {400, 800, 1200, 1600, 2000};
  for (int i = 0; i < 5; ++i) {
    const int r = i / 2 + 1;
    const int c = i % 2 + 1;
    const double t = Grid("temperature")[r][c];
    const double p = 1013 * std::exp(-z[std::size_t(i)] / (t * 29.33 + 7991));
    double r0 = 0;
    // Adds up the clear-sky radiation of the sub-intervals: the solar constant 1367 times the
    // duration, weakened along the path through the air and projected on the horizontal. A lower
    // sun has a smaller sine, hence a longer path and a larger exponent.
    for (int j = 1; j <= k; ++j) {
      // The sine of the sun's height is taken from the model, counted from 1, so this test does
      // not check it. It is also a divisor below and must not be 0.
      const double sine = model_->sun_sine(j);
      r0 += 1367 * dh * std::pow(tau, p / 1013 / sine) * sine;
    }
    // Measured radiation may exceed the clear-sky value; the ratio is then held at 1, where the
    // cubic below gives 0.774.
    const double x = std::min(1.0, Grid("global_radiation")[r][c] / r0);
    const double cs = 0.072 - 0.808 * x + 1.749 * x * x - 0.239 * x * x * x;
    // Below the threshold the cubic must not be used, as it rises again towards x = 0: at x = 0.1
    // it gives about 0.008 and would report sunshine under a dark sky. Above the threshold it can
    // still be slightly negative, which the clamp turns into 0.
    const double s = x > model_->values().sunshine_threshold ? std::clamp(cs, 0.0, 1.0) : 0.0;
    EXPECT_NEAR((*model_->grid(G::kCloudiness))[r][c],
                std::min(1.0, 0.4473 * x + 0.997 - 1.4059 * x * x), 1e-9);
    // After the first step the accumulator holds the sunshine of this step alone and not 0.5 + s,
    // so the starting value must not remain in the sum.
    EXPECT_NEAR((*model_->grid(G::kSunshineAccumulator))[r][c], s, 1e-9);
  }
}

TEST_F(EvapoStep, ThreeLayersFollowTheMultilayerTable) {
  // The table is indexed by the land-use code. Code 1 is used for all cells, so entry 0 stays
  // empty and two entries are needed.
  std::vector<MultilayerLanduseEntry> table(2);
  table[1].layerCount = 3;
  // This value and the 7.0 below appear again as the last two values of the radiation input
  // further down; a change here must be made there too.
  table[1].k_extinct = 0.5;
  table[1].LAI_scale = 7.0;
  fx_->settings.multilayer_table = test::Borrow(table);
  PutLayers(3);
  PutPenmanInput();
  Put("landuse", 1.0);
  Put("global_radiation", 600.0);
  Put("sunshine_duration", 0.7);
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  ASSERT_EQ(model_->layer_count(), 3);
  EXPECT_NE(fx_->grids.Search("pot_transpiration3"), 0);
  model_->PotentialEvapotranspiration(ModelDate{12, 21, 6, 2020});
  const solar::Daylight light = model_->daylight();
  for (int i = 0; i < 5; ++i) {
    const int r = i / 2 + 1;
    const int c = i % 2 + 1;
    SCOPED_TRACE(i);
    // Four places let the index equal the layer number 1 to 3; the loop below fills from 1.
    std::vector<evapo::PenmanMonteithLayer> layers(4);
    bool present[4];
    double etp[4];
    double eip[4];
    for (int m = 1; m <= 3; ++m) {
      const std::string k = std::to_string(m);
      // A layer exists in a cell when its land-use grid holds a value there; no-data marks it as
      // absent.
      present[m] = Grid("landuse" + k)[r][c] != X;
      // The first two flags mark the first and the last of the three layers.
      layers[std::size_t(m)] = {Grid("leaf_area_index" + k)[r][c],
                                Grid("vegetation_coverage_degree" + k)[r][c],
                                Grid("SurfaceCanopyResistance" + k)[r][c],
                                20.0,
                                Grid("RoughnessLength" + k)[r][c],
                                m == 1,
                                m == 3,
                                false};
    }
    const double t = Grid("temperature")[r][c];
    evapo::PenmanMonteithParts parts;
    parts.day_part = light.day_fraction >= 0.01;
    parts.night_part = light.night_fraction >= 0.01;
    evapo::PenmanMonteithAir air{
        t,    1013 * std::exp(-Grid("[elevation_model]")[r][c] / (t * 29.33 + 7991)),
        true, Grid("air_humidity")[r][c],
        0.0,  Grid("wind_speed")[r][c],
        150.0};
    // Day and night part get the same air: an hourly step has a single temperature.
    parts.day_air = air;
    parts.night_air = air;
    // No correction grid is set in this test, so the given 600 is merely held below the limit for
    // the daylight share.
    const double rgc = std::min(600.0, 1260.0 * light.day_fraction);
    evapo::PenmanMonteithRadiation rad{
        true, light.day_fraction, 60, false, 0, (1 - Grid("albedo")[r][c]) * rgc, 0.7, 0.25, 0.5,
        7.0};
    parts.day = rad;
    // The same structure is changed for the night after the day has been stored. Storing the day
    // later would give both parts the night values.
    rad.day = false;
    rad.time_fraction = light.night_fraction;
    parts.night = rad;
    // The expected values come from the cell function itself, so this test checks which layers,
    // air and radiation the model passes to it. The arrays etp and eip are filled per layer, and
    // the result holds the totals.
    const evapo::PenmanMonteithCellResult want =
        evapo::PenmanMonteithCell(3, layers.data(), present, parts, etp, eip);
    for (int m = 1; m <= 3; ++m) {
      EXPECT_NEAR((*model_->etp(m))[r][c], etp[m], 1e-12) << m;
      EXPECT_NEAR((*model_->eip(m))[r][c], eip[m], 1e-12) << m;
    }
    EXPECT_NEAR((*model_->etp(0))[r][c], want.etp, 1e-12);
    EXPECT_NEAR((*model_->eip(0))[r][c], want.eip, 1e-12);
  }
  // The layer 3 of cell (2, 2) has no land use.
  EXPECT_EQ((*model_->etp(3))[2][2], 0.0);
}

struct SingleLayerCase {
  int method;
  // Serves as the identifier of the grid to put and as part of the test name.
  const char* humidity_grid;
};
class EvapoSingleLayer : public EvapoStep, public testing::WithParamInterface<SingleLayerCase> {};
// GoogleTest finds this function by its argument type and uses it to show the parameter in a
// failure, instead of the bytes of the structure.
void PrintTo(const SingleLayerCase& c, std::ostream* out) {
  *out << c.method << " " << c.humidity_grid;
}
// GoogleTest asks for unique names of letters, digits and underscores. Method 4 runs twice, so the
// number alone would not do; the grid makes it for example "Method4_vapor_pressure_14".
std::string CaseName(const testing::TestParamInfo<SingleLayerCase>& info) {
  return "Method" + std::to_string(info.param.method) + "_" + info.param.humidity_grid;
}

TEST_P(EvapoSingleLayer, ByHand) {
  const SingleLayerCase k = GetParam();
  const ModelDate date{12, 10, 7, 2020};
  {
    PutLayers(1);
    // The last cell at -25 degrees lies below the -22 at which the formula of method 3 changes its
    // sign.
    Put("temperature", {18, 12, 8, 4, -25, X});
    Put("temperature_14", {30, 20, 10, 0, -5, X});
    Put(k.humidity_grid, {0.2, 0.5, 0.7, 0.9, 0.4, X});
    Put("albedo", 0.2);
    Put("global_radiation", {5000, 4000, 3000, 2000, 1000, X});
    ASSERT_EQ(Build(Section(k.method, 1440)), -1) << fx_->screen.str();
    model_->PotentialEvapotranspiration(date);
    const double fd = model_->daylight().day_fraction;
    using G = verdunstungsmodellklasse::StepGrid;
    for (int i = 0; i < 5; ++i) {
      const int r = i / 2 + 1;
      const int c = i % 2 + 1;
      const double v = Grid("vegetation_coverage_degree1")[r][c];
      double want = 0;
      if (k.method == 2) {
        const double t = Grid("temperature")[r][c];
        // July 10: between June (1.5) at day -15 and July (1.6) at day 15.
        const double pec = 1.5 + (1.6 - 1.5) * (10 + 15.0) / 30.0;
        // 2 * fd is the day length in units of 12 hours. 216.7 times the vapour pressure over the
        // absolute temperature is the saturated water vapour content in g per cubic metre.
        want = pec * 0.1651 * 2 * fd * 216.7 * 6.1078 * std::exp(17.269 * t / (237.3 + t)) /
               (273.3 + t);
      } else if (k.method == 3) {
        const double t = Grid("temperature")[r][c];
        const double rgc = std::min(Grid("global_radiation")[r][c], 1260.0 * 24 * fd);
        // 0.36 turns Wh per square metre into J per square centimetre. At -25 degrees the factor t
        // + 22 is -3 and the result negative; the limit 0 further down catches it.
        want = (0.36 * rgc * 0.9 + 93 * 0.6) * (t + 22) / (150 * (t + 123));
        EXPECT_NEAR((*model_->grid(G::kCorrectedRadiation))[r][c], rgc, 1e-9);
      } else {
        const double t = Grid("temperature_14")[r][c];
        // Separate constants apply below 0 degrees. Both branches give 6.11 at 0, so the curve has
        // no jump there, and the cell with exactly 0 takes the second one.
        const double es = t < 0 ? 6.11 * std::exp(22.46 * t / (t + 272.46))
                                : 6.11 * std::exp(17.62 * t / (t + 243.12));
        const double h = Grid(k.humidity_grid)[r][c];
        // A relative humidity gives the dryness directly as 1 - h. A vapour pressure must first be
        // divided by the saturation value, and is clamped because the measured pressure can exceed
        // it.
        const double dry = std::string(k.humidity_grid) == "air_humidity_14"
                               ? 1 - h
                               : std::clamp(1 - h / es, 0.0, 1.0);
        // The limit of 7 is reached in the first cell: 30 degrees give es of about 42.3, and with
        // a humidity of 0.2 the product is 42.3 * 0.26 * 0.8 = 8.8.
        want = std::min(7.0, es * 0.26 * dry);
      }
      const double etp = std::max(0.0, want);
      SCOPED_TRACE(i);
      // With the single-layer methods the total equals the layer value. Unlike method 1, the soil
      // evaporation is not added on top; it is the share of the bare ground, 1 - v.
      EXPECT_NEAR((*model_->etp(0))[r][c], etp, 1e-9);
      EXPECT_NEAR((*model_->etp(1))[r][c], etp, 1e-9);
      EXPECT_NEAR((*model_->eip(0))[r][c], etp, 1e-9);
      // Below -22 deg C (Wendling) the soil evaporation is 0 like ETP.
      EXPECT_NEAR((*model_->grid(G::kPotentialEvaporation))[r][c], (1 - v) * etp, 1e-9);
      if (k.method != 3) {
        // Hamon and Haude use no radiation: the step counts as night.
        EXPECT_EQ((*model_->grid(G::kCorrectedRadiation))[r][c], 0.0);
        EXPECT_EQ((*model_->grid(G::kCloudiness))[r][c], 0.5);
      }
    }
  }
}

// The formulas for methods 2 and 3 do not use the humidity, so one grid is enough for them. Method
// 4 runs once with each kind of humidity input.
INSTANTIATE_TEST_SUITE_P(Methods, EvapoSingleLayer,
                         testing::Values(SingleLayerCase{2, "air_humidity"},
                                         SingleLayerCase{3, "air_humidity"},
                                         SingleLayerCase{4, "air_humidity_14"},
                                         SingleLayerCase{4, "vapor_pressure_14"}),
                         CaseName);

TEST_F(EvapoStep, OpenWaterCellsEvaporateWithoutCanopy) {
  PutLayers(1);
  PutPenmanInput();
  Put("global_radiation", 600.0);
  Put("sunshine_duration", 0.5);
  Put("lake_codes", {1, 0, X, 0, 0, X});
  // Cell (1, 2) has the same storage as the lake cell but the lake code 0. It shows that ponded
  // water alone does not make a cell open water.
  Put("ponding_storage", {10, 10, 10, 0, 0, X});
  fx_->WriteControl(Section(1, 60) + "[lake_model]\n1 on\n1 init\n0.08 albedo\n0.001 z0\n");
  ASSERT_EQ(FatalCode([&] {
              model_ = std::make_unique<verdunstungsmodellklasse>(fx_->settings, statistics_);
            }),
            -1)
      << fx_->screen.str();
  // The lake settings are read by a call of their own after construction, and they must be there
  // before the step.
  model_->InitLakeModel("[lake_model]");
  model_->PotentialEvapotranspiration(ModelDate{12, 21, 6, 2020});
  // Cell (1, 1) is open water: no interception, no soil evaporation.
  EXPECT_EQ((*model_->eip(1))[1][1], 0.0);
  EXPECT_EQ((*model_->grid(verdunstungsmodellklasse::StepGrid::kPotentialEvaporation))[1][1], 0.0);
  EXPECT_GT((*model_->etp(1))[1][1], 0.0);
  // Its neighbour without a lake code keeps its canopy.
  EXPECT_GT((*model_->eip(1))[1][2], 0.0);
}

TEST_F(EvapoStep, SpinUpCopiesTheMasterCellOfEachUnit) {
  fx_->settings.spin_up = 1;
  PutLayers(1);
  PutPenmanInput();
  Put("global_radiation", {500, 600, 700, 400, 300, X});
  Put("sunshine_duration", {0.8, 0.6, 0.4, 0.2, 0.0, X});
  Put("HydrologicResponseUnits", {1, 1, 2, 2, 1, X});
  // The master grid carries the unit's number in the master cell alone: (1, 1) for unit 1 and (2,
  // 1) for unit 2.
  Put("MasterHydrologicResponseUnits", {1, X, 2, X, X, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->PotentialEvapotranspiration(ModelDate{12, 21, 6, 2020});
  using G = verdunstungsmodellklasse::StepGrid;
  const std::vector<const Matrix2*> grids = {model_->etp(0),
                                             model_->etp(1),
                                             model_->eip(0),
                                             model_->eip(1),
                                             model_->grid(G::kPotentialEvaporation),
                                             model_->grid(G::kCorrectedRadiation),
                                             model_->grid(G::kCloudiness)};
  struct Copy {
    int r, c, mr, mc;
  };
  // The three cells that are no masters. Their own inputs differ from those of their masters, so
  // equal results can come from the copy.
  for (const Copy& k : {Copy{1, 2, 1, 1}, Copy{2, 2, 2, 1}, Copy{3, 1, 1, 1}})
    for (const Matrix2* g : grids) EXPECT_EQ((*g)[k.r][k.c], (*g)[k.mr][k.mc]) << k.r << k.c;
  // The masters of the two units differ, so the copy is no accident.
  EXPECT_NE((*model_->etp(0))[1][1], (*model_->etp(0))[2][1]);

  // A unit without a master cell ends the step.
  Release();
  // The old entry stays in the table under another name, so that the search finds the new master
  // grid, in which unit 2 has no cell.
  fx_->grids[fx_->grids.Search("MasterHydrologicResponseUnits")].identifier = "unused";
  Put("MasterHydrologicResponseUnits", {1, X, X, X, X, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  // The missing master does not stop the construction above; it is found when the step runs.
  EXPECT_EQ(FatalCode([&] {
              model_->PotentialEvapotranspiration(ModelDate{12, 21, 6, 2020});
            }),
            kCodeHruGridMissing);
  EXPECT_NE(fx_->screen.str().find("cell (row 2, column 1) belongs to the hydrologic response "
                                   "unit 2, whose master cell is not among the cells"),
            std::string::npos)
      << fx_->screen.str();
}

TEST_F(EvapoStep, DailyStepsSpreadTheTemperatureAmplitude) {
  PutLayers(1);
  PutPenmanInput();
  Put("temperature_night", {10, 5, 2, 0, -6, X});
  Put("global_radiation", 5000.0);
  Put("sunshine_duration", 0.5);
  ASSERT_EQ(Build(Section(1, 1440)), -1) << fx_->screen.str();
  // The input temperatures are repeated here because the step overwrites both grids with the
  // spread values.
  const std::vector<double> t = {18, 12, 8, 4, -2};
  const std::vector<double> tn = {10, 5, 2, 0, -6};
  model_->PotentialEvapotranspiration(ModelDate{12, 10, 7, 2020});
  // July 10: between June 16 (9) and July 15 (9) the amplitude is 9.
  const double d = 0.25 + 0.25 + 0.25 * 0.25;
  // Day 191, counted without a leap day, lies just past the middle of the year, so the cosine is
  // about -0.989 and ay about -0.099. It moves part of the amplitude from the day to the night.
  const double ay = std::cos((181 + 10) / 365.0 * 2 * kPi) * 0.1;
  const std::vector<double> z = {400, 800, 1200, 1600, 2000};
  for (int i = 0; i < 5; ++i) {
    const int r = i / 2 + 1;
    const int c = i % 2 + 1;
    // The amplitude fades with height. At 400 m it is 0.5625 * 9 * exp(-0.2) = 4.14.
    const double a = d * 9 * std::exp(-z[std::size_t(i)] / 2000);
    // The shares 0.6 + ay and 0.4 - ay add up to 1, so the gap between day and night grows by
    // exactly a. In the first cell 18 becomes about 20.08 and 10 becomes about 7.93.
    EXPECT_NEAR(Grid("temperature")[r][c], t[std::size_t(i)] + (0.6 + ay) * a, 1e-9);
    EXPECT_NEAR(Grid("temperature_night")[r][c], tn[std::size_t(i)] - (0.4 - ay) * a, 1e-9);
  }
}

}  // namespace
}  // namespace torva
