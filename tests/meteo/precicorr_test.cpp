// The precipitation correction on real interpolators: which variables it
// finds, the station values it corrects in place (temperature and wind taken
// at each station), the regression it refits and the grid cells it corrects,
// each compared with the factor worked by hand.
#include "meteo/precicorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "grids/zones.h"
#include "meteo/meteointerpol.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ModelFixture;
using test::NamedModelObject;

// One column of a station file: x and y in metres of the grid system, z the elevation. StationText
// writes the value into both of its records.
struct Station {
  double x, y, z;
  double value;  // one record, 1 May 2020 0 h
};

// Builds a station file with one column per station: rows for elevation, x and y, then the heading
// and two hourly records. The columns follow the order of the vector, so kRain gives the record
// "2020 5 1 0 2 4 8" and the headings s1 to s3.
std::string StationText(const std::vector<Station>& stations) {
  std::ostringstream out;
  out << "stations\naltitude m above sealevel";
  for (const Station& s : stations) out << " " << s.z;
  out << "\nx m grid system";
  for (const Station& s : stations) out << " " << s.x;
  out << "\ny m grid system";
  for (const Station& s : stations) out << " " << s.y;
  out << "\nYY MM DD HH";
  for (std::size_t i = 0; i < stations.size(); ++i) out << " s" << i + 1;
  out << "\n2020 5 1 0";
  for (const Station& s : stations) out << " " << s.value;
  // The second hour repeats the values, so the file covers the fixture's whole period, from 0 h to
  // 1 h.
  out << "\n2020 5 1 1";
  for (const Station& s : stations) out << " " << s.value;
  out << "\n";
  return out.str();
}

// One interpolator section: `method` on station (or grid-list) file `file`.
std::string Section(const std::string& name, int method, const std::string& file,
                    const std::string& parameters = "none") {
  // The entries are told apart by their order, one per line, so a line must not be dropped or
  // moved. Only the name, method, file and parameters vary; the tests for methods 9 and 10 pass
  // parameters, the others keep "none".
  std::ostringstream out;
  out << "[" << name << "]\n"
      << method << "\n"
      << file << "\n"
      << parameters << "\n"
      << name << "_grid\n0\n1.0\nnone.stat 0\n9000\n2\n0.5\n1e6\n0\n1\n-100\n-100\n1e6\n1e6\n0\n";
  return out.str();
}

// Threshold 0.5 degC; rain 1.1 + 0.05 u, snow 1.5 + 0.1 u.
constexpr char kCorrection[] = "[precipitation_correction]\n1\n0.5\n1.1\n0.05\n1.5\n0.1\n";
// Rain and Snow repeat the numbers in kCorrection, so the two must be changed together. Examples:
// Rain(4) = 1.1 + 0.2 = 1.3 and Snow(2) = 1.5 + 0.2 = 1.7.
double Rain(double u) { return 1.1 + 0.05 * u; }
double Snow(double u) { return 1.5 + 0.1 * u; }

// Three stations on a 3 x 3 grid of 100 m cells at (0, 0); each is also the
// position of a temperature and a wind station, read by the nearest station.
const std::vector<Station> kRain = {{50, 250, 100, 2.0}, {150, 150, 200, 4.0}, {250, 50, 300, 8.0}};
// Gives the positions of kRain new values, in station order. It reads one value for each station
// of kRain, so `values` must hold at least three.
std::vector<Station> At(std::vector<double> values) {
  std::vector<Station> s = kRain;
  for (std::size_t i = 0; i < s.size(); ++i) s[i].value = values[i];
  return s;
}

// Holds a 3 x 3 model domain with its grids registered. A test writes station files with Stations,
// wraps their paths with Section, hands the sections to Build and then calls the correction
// directly, without the time loop.
class PrecicorrTest : public testing::Test {
 protected:
  PrecicorrTest() {
    GridGeometry& g = fx_.settings.geometry;
    g.xllcorner = 0;
    g.yllcorner = 0;
    g.nodata = -9999;
    fx_.settings.control_file = dir_.file("control.txt");
    fx_.settings.output_directory = dir_.path().string() + "/";
    // Hour, day, month, year: 0 h to 1 h on 1 May 2020, matching the two records of StationText.
    fx_.settings.start = ModelDate{0, 1, 5, 2020};
    fx_.settings.end = ModelDate{1, 1, 5, 2020};
    // One value in every cell makes the whole domain a single zone. The fill has to come before
    // RankZones, which takes this grid.
    zones_.Fill(1.0);
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &zones_,
                                                     .levels = 0,
                                                     .identifier = "zones",
                                                     .rows = RowRange{1, 3}});
    registrar_.RegisterGrid(kElevationGridIndex, GridSpec{.file = "elevation.asc",
                                                          .data = &elevation_,
                                                          .levels = 0,
                                                          .identifier = "elevation",
                                                          .rows = RowRange{1, 3}});
    areas_.Fill(1.0);
    registrar_.RegisterGrid(3, GridSpec{.file = "RelCellArea",
                                        .data = &areas_,
                                        .levels = 0,
                                        .identifier = "RelCellArea",
                                        .rows = RowRange{1, 3}});
    zone_data_ = RankZones(g, zones_, nullptr, "zones.asc", "test", fx_.diag);
    fx_.settings.zones = test::Borrow(zone_data_);
  }

  // Writes the station file into the test's temporary directory and returns its path, which goes
  // into the file line of Section. Using a name again replaces the earlier file, as the loop over
  // cases does.
  std::string Stations(const std::string& name, const std::vector<Station>& stations) {
    test::WriteFile(dir_.file(name), StationText(stations));
    return dir_.file(name);
  }
  // Builds the interpolators of `sections` (name, text) and the correction.
  int Build(const std::vector<std::pair<std::string, std::string>>& sections,
            const std::string& correction = kCorrection) {
    // The correction was given raw pointers to the interpolators, so it is dropped before they are
    // destroyed. Clearing everything lets one test call Build several times.
    correction_.reset();
    interpolators_.clear();
    pointers_.clear();
    names_.clear();
    std::string text;
    for (const auto& s : sections) text += s.second;
    // The control file must be complete before the constructors below run, because they take their
    // sections from it.
    test::WriteFile(fx_.settings.control_file, text + correction);
    // Yields 0 when everything was built, otherwise the code of the fatal error. If a constructor
    // fails, correction_ stays null, so tests check the result before using it.
    return test::FatalCode(
        [&] {
          // Grid numbers start at 5 to stay clear of 3, taken by the cell areas, and 4, which one
          // test registers itself.
          int index = 5;
          for (const auto& s : sections) {
            names_.push_back(s.first);
            interpolators_.push_back(
                std::make_unique<meteointerpol>(fx_.settings, statistics_, s.first, index++));
            // The pointer stays valid while interpolators_ grows: the vector moves the
            // unique_ptrs, not the objects they own.
            pointers_.push_back(interpolators_.back().get());
          }
          // pointers_ and names_ are parallel: entry i of one belongs to entry i of the other, in
          // the order of the sections.
          correction_ = std::make_unique<precicorrclass>(fx_.settings, pointers_, names_);
          // 300 is the elevation of the highest station in kRain.
          correction_->SetMaxElevation(300);
        },
        0);
  }
  // Finds an interpolator by its section name. An unknown name throws, so a mistyped name fails
  // the test instead of returning a wrong object.
  meteointerpol& Named(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return *interpolators_[i];
    throw std::runtime_error(name);
  }
  // Copies the station values without element 0, which belongs to no station, so index j of the
  // result is station j + 1.
  std::vector<double> StationValues() {
    const std::vector<double>& v = Named("precipitation").input().station_file(0).station_values();
    return {v.begin() + 1, v.end()};
  }

  test::TempDir dir_;
  ModelFixture fx_{3, 3};
  NamedModelObject registrar_{fx_.settings, "grids"};
  Matrix2 zones_{1, 3, 3, 0};
  Matrix2 elevation_{1, 3, 3, 0};
  Matrix2 areas_{1, 3, 3, 0};
  ZoneData zone_data_;
  StatisticsList statistics_;
  std::vector<std::string> names_;
  // Owns the objects behind pointers_. Being declared before correction_, it is destroyed after
  // it.
  std::vector<std::unique_ptr<meteointerpol>> interpolators_;
  std::vector<meteointerpol*> pointers_;
  std::unique_ptr<precicorrclass> correction_;
};

TEST_F(PrecicorrTest, StationValuesTakeTheFactorOfTheirTemperatureAndWind) {
  struct Case {
    const char* what;
    bool temperature;
    bool wind;
    std::vector<double> expected;
  };
  // Temperatures: the threshold itself (snow), 5 and 7 (rain); winds 2, 0
  // and 4. (A missing value at a station is filled by the interpolation
  // from the others; missing results are covered by the catch-factor table.)
  const Case cases[] = {
      {"temperature and wind", true, true, {2 * Snow(2), 4 * Rain(0), 8 * Rain(4)}},
      {"no wind: the constants", true, false, {2 * Snow(0), 4 * Rain(0), 8 * Rain(0)}},
      {"no temperature: rain everywhere", false, true, {2 * Rain(2), 4 * Rain(0), 8 * Rain(4)}},
  };
  // The correction changes the station values in place, so each case builds fresh interpolators;
  // otherwise the factors would multiply from case to case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> sections = {
        {"precipitation", Section("precipitation", 1, Stations("p.txt", kRain))}};
    // Without its section the variable has no interpolator and no registered grid, which is how a
    // case leaves it out.
    if (c.temperature)
      sections.push_back(
          {"temperature", Section("temperature", 4, Stations("t.txt", At({0.5, 5, 7})))});
    if (c.wind)
      sections.push_back(
          {"wind_speed", Section("wind_speed", 4, Stations("u.txt", At({2, 0, 4})))});
    ASSERT_EQ(Build(sections), 0) << fx_.screen.str();
    // Temperature and wind read from stations can be evaluated at a rain station. A variable that
    // is absent altogether does not force the grid correction either.
    EXPECT_FALSE(correction_->grid_only());
    correction_->CorrectStations();
    const std::vector<double> v = StationValues();
    ASSERT_EQ(v.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(v[j], c.expected[j], 1e-12) << j;
    // The grid correction is not the time loop's choice here; the grid
    // interpolated from the corrected values is the distance weighting of
    // them: cell (2, 2) at (100, 100).
    meteointerpol& p = Named("precipitation");
    // Interpolating for the date of the record already held keeps the corrected values in use,
    // which the comparison with v depends on.
    p.Interpolate(p.GetDataDate());
    // Squared distances from (100, 100) to the stations: 25000, 5000 and 25000, so the weights are
    // 1 : 5 : 1. In the first case the values 3.4, 4.4 and 10.4 give 35.8 / 7, about 5.11.
    const double d1 = 50.0 * 50 + 150.0 * 150, d2 = 50.0 * 50 + 50 * 50, d3 = d1;
    const double idw = (v[0] / d1 + v[1] / d2 + v[2] / d3) / (1 / d1 + 1 / d2 + 1 / d3);
    EXPECT_NEAR(p.result_grid()[2][2], idw, 1e-9);
  }
}

TEST_F(PrecicorrTest, UniformRecordIsNoLongerUniformOnceCorrected) {
  // Every station 3 mm, but station 1 is snow: the cells must not all take
  // station 1's corrected value.
  ASSERT_EQ(Build({{"precipitation", Section("precipitation", 1, Stations("p.txt", At({3, 3, 3})))},
                   {"temperature", Section("temperature", 4, Stations("t.txt", At({-2, 5, 5})))}}),
            0)
      << fx_.screen.str();
  correction_->CorrectStations();
  meteointerpol& p = Named("precipitation");
  p.Interpolate(p.GetDataDate());
  // Without wind, station 1 becomes 3 * 1.5 = 4.5 and the others 3 * 1.1 = 3.3. Cell (1, 1) lies
  // near station 1 and gets about 4.25, cell (3, 3) about 3.36. Spreading station 1's value over
  // the grid would give 4.5 in both and fail both checks.
  EXPECT_GT(p.result_grid()[1][1], p.result_grid()[3][3]);
  EXPECT_LT(p.result_grid()[3][3], 4.0);
}

TEST_F(PrecicorrTest, ReadyGridsOrGridsWithoutInterpolatorMakeItGridOnly) {
  test::WriteFile(dir_.file("a.asc"),
                  "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                  "NODATA_value -9999\n1 1 1\n1 1 1\n1 1 1\n");
  test::WriteFile(dir_.file("list.txt"),
                  "grids\ncellsize a b c 100\nx a b c 50\ny a b c 250\nYY MM DD HH name\n"
                  "2020 5 1 0 " +
                      dir_.file("a.asc") + "\n2020 5 1 1 " + dir_.file("a.asc") + "\n");
  const std::string ready =
      Section("temperature", 9, dir_.file("list.txt"), "8.9e-5 0.077 127 6e-6 0.098");
  ASSERT_EQ(Build({{"precipitation", Section("precipitation", 1, Stations("p.txt", kRain))},
                   {"temperature", ready}}),
            0)
      << fx_.screen.str();
  // One ready grid is enough: precipitation still comes from stations, but temperature has no
  // station file to evaluate at their positions.
  EXPECT_TRUE(correction_->grid_only());
  correction_->CorrectStations();
  // The values stay as read from the file. A temperature of 1 is above the threshold, so
  // correcting them would have given 2.2, 4.4 and 8.8.
  EXPECT_EQ(StationValues(), (std::vector<double>{2, 4, 8}));
}

TEST_F(PrecicorrTest, TemperatureGridWithoutInterpolatorMakesItGridOnly) {
  Matrix2 temperature(1, 3, 3, 0);
  // The grid is registered under the identifier "temperature" but has no control file section, so
  // the correction can find its cells but no interpolator for it.
  registrar_.RegisterGrid(4, GridSpec{.file = "t.asc",
                                      .data = &temperature,
                                      .levels = 0,
                                      .identifier = "temperature",
                                      .rows = RowRange{1, 3}});
  ASSERT_EQ(Build({{"precipitation", Section("precipitation", 1, Stations("p.txt", kRain))}}), 0)
      << fx_.screen.str();
  EXPECT_TRUE(correction_->grid_only());
  // The registration points to the local matrix, so it is released before that goes out of scope.
  registrar_.ReleaseGrid(4);
}

TEST_F(PrecicorrTest, RegressionMethodsChangeOnlyTheRegression) {
  // Method 10 on the stations: one line through them; a uniform 8 degC and
  // 2 m/s make the factor 1.2 at every elevation.
  ASSERT_EQ(Build({{"precipitation",
                    Section("precipitation", 10, Stations("p.txt", kRain), "1000 1000 100 0 10")},
                   {"temperature", Section("temperature", 4, Stations("t.txt", At({8, 8, 8})))},
                   {"wind_speed", Section("wind_speed", 4, Stations("u.txt", At({2, 2, 2})))}}),
            0)
      << fx_.screen.str();
  meteointerpol& p = Named("precipitation");
  // The regression must exist before it is copied into `before`; CorrectStations then refits it.
  p.ComputeRegression(0);
  const RegressionSet before = p.GetRegressionSet();
  correction_->CorrectStations();
  const RegressionSet after = p.GetRegressionSet();
  // With a regression method the station values stay untouched; the factor goes into the lines
  // alone.
  EXPECT_EQ(StationValues(), (std::vector<double>{2, 4, 8}));
  const double f = Rain(2);
  // A constant factor must scale the line as a whole, so the slope and the intercept both show up
  // here: at sea level, between two stations and at the highest one.
  for (double z : {0.0, 150.0, 300.0})
    EXPECT_NEAR(RegressionValue(after, StationNoData{9000}, -9999, -9999, -9999, z),
                f * RegressionValue(before, StationNoData{9000}, -9999, -9999, -9999, z), 1e-9)
        << z;
}

TEST_F(PrecicorrTest, GridCellsTakeTheFactorOfTheirCells) {
  ASSERT_EQ(Build({{"precipitation", Section("precipitation", 1, Stations("p.txt", kRain))},
                   {"temperature", Section("temperature", 4, Stations("t.txt", kRain))},
                   {"wind_speed", Section("wind_speed", 4, Stations("u.txt", kRain))}}),
            0)
      << fx_.screen.str();
  // The references are taken after Build, which creates new interpolators. The sections only serve
  // to make the three grids exist; their contents are overwritten below.
  Matrix2& p = Named("precipitation").result_grid();
  Matrix2& t = Named("temperature").result_grid();
  Matrix2& u = Named("wind_speed").result_grid();
  // Row 1: threshold (snow), above it, missing temperature (rain); row 2:
  // winds missing and 0; row 3: a missing precipitation cell.
  const double T[3][3] = {{0.5, 0.6, -9999}, {-3, 10, 10}, {10, 10, 10}};
  const double U[3][3] = {{2, 2, 2}, {-9999, 0, 3}, {1, 1, 1}};
  const double P[3][3] = {{1, 2, 3}, {4, 5, 6}, {-9999, 8, 0}};
  // Examples: cell (2, 1) is snow with missing wind taken as calm, 4 * 1.5 = 6; cell (1, 3) has no
  // temperature and counts as rain, 3 * 1.2 = 3.6. The missing precipitation cell keeps -9999
  // instead of being multiplied, and 0 stays 0.
  const double E[3][3] = {{1 * Snow(2), 2 * Rain(2), 3 * Rain(2)},
                          {4 * Snow(0), 5 * Rain(0), 6 * Rain(3)},
                          {-9999, 8 * Rain(1), 0}};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      // The grids count rows and columns from 1, the tables from 0.
      t[r][c] = T[r - 1][c - 1];
      u[r][c] = U[r - 1][c - 1];
      p[r][c] = P[r - 1][c - 1];
    }
  correction_->CorrectGrid();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(p[r][c], E[r - 1][c - 1], 1e-12) << r << " " << c;
}

TEST_F(PrecicorrTest, SwitchedOffOrWithoutPrecipitationGrid) {
  // Switched off: no grid needs to exist and nothing changes.
  ASSERT_EQ(Build({}, "[precipitation_correction]\n0\n0\n0\n0\n0\n0\n"), 0) << fx_.screen.str();
  // With no interpolators built, both calls must return without looking for a grid.
  correction_->CorrectStations();
  correction_->CorrectGrid();
  // Switched on without a precipitation grid: FATAL 33.
  EXPECT_EQ(Build({}), kCodeGridMissing);
  // A value missing from the section: FATAL 17 naming it.
  EXPECT_EQ(Build({}, "[precipitation_correction]\n1\n0.5\n1.1\n"), kCodeControlFile);
  // The section ends after the rain constant 1.1, so the rain slope is the value not found, and
  // the message has to name it. Precipitation has no grid here either; getting the control file
  // code shows that the section is read before the grid is looked up.
  EXPECT_NE(fx_.screen.str().find("Anstieg Regen fuer "), std::string::npos);
}

}  // namespace
}  // namespace torva
