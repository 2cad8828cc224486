// Fixture for the snow model: a small grid with the grids the snow model
// binds, a [snow_model] section written by the test and the settings of a
// run with the zones of the zone grid.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "grids/zones.h"
#include "snow/snowmod.h"
#include "support/grid_bench.h"

namespace torva::test {

inline constexpr double X = kNoData;

// The values of [snow_model] that the tests change; every other line holds
// a fixed value.
struct SnowSection {
  int active = 1;
  int method = 1;
  double T0R = 0.5;
  double T0 = 0.0;
  double CWH = 0.1;
  double C0 = 2.0;
  int interval = 60;  // [min]
  int readgrid = 0;
  int statcode = 0;
  // Directory of the grid and statistics files, with its '/'.
  std::string dir;
  // Line 42 as written, with its line break.
  std::string snowtemp_line = "snowtemp.asc   snow pack temperature\n";
  std::string max_deposition_slope = "55";
  std::string max_deposition_factor = "1.5";
  std::string min_slide_slope = "30";
  std::string slide_mass_fraction = "0.01";
  std::string lw_in = "1";
  std::string lw_out = "1";
  // Line 63 as written; empty for none.
  std::string en_bal_line = "1.25   EnBalScaling\n";
  // What follows the section.
  std::string after = "[interception_model]\n0\n60\n";

  std::string Text() const {
    const std::string st = " " + std::to_string(statcode) + "\n";
    std::string t = "[snow_model]\n" + std::to_string(active) + "   active\n" +
                    std::to_string(interval) + "   interval\n" + std::to_string(method) +
                    "   method\n0.5\n" + std::to_string(T0R) + "   T0R\n" + std::to_string(T0) +
                    "   T0\n" + std::to_string(CWH) + "\n0.05\n" + std::to_string(C0) +
                    "\n0.1\n0.2\n0.01\n1\n3\n0.4\n0.9\n";
    t += dir + "rain.asc\n0\n" + dir + "rain.stat" + st;
    t += dir + "snow.asc\n0\n" + dir + "snow.stat" + st;
    t += dir + "days.asc\n0\n" + dir + "days.stat" + st;
    t += dir + "age.asc\n0\n" + dir + "age.stat" + st;
    t += dir + "albedo.stat" + st;
    t += dir + "outflow.asc\n0\n" + dir + "outflow.stat" + st;
    t += dir + "melt.asc\n0\n" + dir + "melt.stat" + st;
    t += dir + "solid.asc\n0\n" + dir + "liquid.asc\n0\n" + dir + "storage.stat" + st;
    t += dir + "total.asc\n0\n";
    t += std::to_string(readgrid) + "   readgrid\n";
    if (method > 4) {
      t += snowtemp_line + "0\n" + dir + "snowtemp.stat" + st;
      t += dir + "surftemp.asc\n0\n" + dir + "surftemp.stat" + st;
      t += dir + "input_mass.asc\n0\n" + dir + "input_mass.stat" + st;
      t += dir + "mobile_mass.asc\n0\n" + dir + "mobile_mass.stat" + st;
      t += dir + "deposition.asc\n0\n" + dir + "deposition.stat" + st;
      for (const std::string* v : {&max_deposition_slope, &max_deposition_factor, &min_slide_slope,
                                   &slide_mass_fraction, &lw_in, &lw_out})
        t += *v + "\n";
      t += en_bal_line;
    }
    return t + after;
  }
};

// A grid of `nrows` x `ncols` cells: the zone grid (entry 1), the elevation
// grid (entry 2) and, under their names, the grids a snow model of any method
// binds, each filled with one value in every cell.
class SnowFixture : public testing::Test, public GridBench {
 public:
  // Zones and elevations row by row. A model of an earlier set-up goes
  // first, while its grid table still exists.
  void Init(int nrows, int ncols, const std::vector<double>& zones,
            const std::vector<double>& elevation) {
    model_.reset();
    NewBench(nrows, ncols);
    PutZones(zones, elevation);
    Put("zonegrid_soilmodel", zones);
    for (const char* id : {"albedo", "landuse1", "precipitation", "temperature", "cloudiness"})
      Put(id, 1.0);
    for (const char* id : {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4",
                           "slope_angle", "deposition_index"})
      Put(id, 0.0);
  }
  // The 4 x 3 grid used by most tests.
  void InitSmall() {
    Init(4, 3,
         {1, 1, X,  //
          1, 2, 2,  //
          X, 2, 2,  //
          1, 1, 2},
         {500, 520, X,    //
          510, 500, 480,  //
          X, 470, 500,    //
          450, 500, 460});
  }

  void Write(const SnowSection& section) const { fx_->WriteControl(section.Text()); }
  std::unique_ptr<schneemodellklasse> Build(const SnowSection& section) {
    Write(section);
    return std::make_unique<schneemodellklasse>(fx_->settings, statistics_);
  }
  // The code that building ends with (-1 for none) and the model built.
  int BuildCode(const SnowSection& section) {
    Write(section);
    return FatalCode(
        [&] { model_ = std::make_unique<schneemodellklasse>(fx_->settings, statistics_); });
  }
  std::string dir() const { return fx_->dir.path().string() + "/"; }

  StatisticsList statistics_;
  std::unique_ptr<schneemodellklasse> model_;
};

}  // namespace torva::test
