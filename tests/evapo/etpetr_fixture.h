// A small grid for the evapotranspiration sub-model: zones, elevations,
// the grids a test puts into the grid table by name, and the section.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "evapo/etpetr.h"
#include "grids/zones.h"
#include "support/fatal_code.h"
#include "support/grid_bench.h"

namespace torva::test {

// The constructor of EvapoGrids makes this the geometry's nodata value, so an X in a test's value
// list marks a cell without data. Both must stay the same number.
inline constexpr double X = -9999.0;

// Builds the section text in the fixed line order, with `c` as its own line of four coefficients.
// Tests switch tables on by replacing pieces such as "etr.stat 1001" or "esnow.stat 0", so a
// change to these literals also has to be made in those tests.
inline std::string Section(int method, double interval,
                           const std::string& c = "0.25 0.5 0.25 0.0") {
  return "[evapotranspiration]\n1 on\n" + std::to_string(interval) + " interval\n" +
         std::to_string(method) +
         " Methode fuer\n"
         "1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 2.0 2.1\n"
         "0.20 0.21 0.22 0.23 0.24 0.25 0.26 0.27 0.28 0.29 0.30 0.31\n"
         "0.6   fk\n"
         "etp.asc\n0\netp.stat 1001\netr.asc\n0\netr.stat 1001\nevap.asc\n0\nevap.stat 1001\n"
         "ereal.asc\n0\nereal.stat 0\nesnow.asc\n0\nesnow.stat 0\neip.asc\n0\neip.stat 1001\n"
         "rgex.stat 1001\n" +
         c +
         "\n0.072 -0.808 1.749 -0.239\n0.75 0.05\n2000\n4 5 6 7 8 9 9 8 7 6 5 4\n0.6 0.1\n"
         "cloud.stat 1001\nHamonCorrectionOpenWater = 1.25\n";
}

// Three rows of two cells; the cell (3, 2) lies outside the domain. The
// process holds the rows of `first`..`last`.
struct EvapoGrids : GridBench {
  // The geometry spans all three rows whatever the strip; only first_row and last_row narrow it.
  // Value lists run row by row, so zone 1 holds (1,1), (1,2) and (3,1), zone 2 holds (2,1) and
  // (2,2).
  explicit EvapoGrids(int first = 1, int last = 3) {
    NewBench(3, 2);
    GridGeometry& g = fx_->settings.geometry;
    g.nodata = X;
    g.first_row = first;
    g.last_row = last;
    fx_->settings.output_directory = fx_->dir.path().string() + "/";
    fx_->settings.latitude = 47.0;
    fx_->settings.longitude = 8.0;
    fx_->settings.reference_meridian = 15.0;
    PutZones({1, 1, 2, 2, 1, X}, {400, 800, 1200, 1600, 2000, X}, "[elevation_model]");
  }
  // The parameter grids of layers 1..n.
  void PutLayers(int n) {
    for (int l = 1; l <= n; ++l) {
      const std::string k = std::to_string(l);
      // With three layers the cell (2,2) has no land use in the third, so one cell has fewer
      // layers than its neighbours.
      Put("landuse" + k, {1, 1, 1, l == 3 ? X : 1.0, 1, 1});
      Put("leaf_area_index" + k, {4.0 / l, 3.0 / l, 2.0, 1.0, 0.5 * l, 1});
      Put("root_depth" + k, 1.0);
      Put("vegetation_coverage_degree" + k, {0.9, 0.7, 0.5, 0.3, 0.8, 1});
      Put("SurfaceCanopyResistance" + k, {60.0 + 10 * l, 80, 0, 100, 70, 1});
      Put("SurfaceIntercepResistance" + k, 20.0);
      Put("RoughnessLength" + k, {1.5 / l, 0.3, 3.0, 0.05, 0.8, 1});
    }
  }
  void PutPenmanInput() {
    Put("temperature", {18, 12, 8, 4, -2, X});
    Put("air_humidity", {0.5, 0.6, 0.7, 0.8, 0.9, X});
    Put("wind_speed", {2, 3, 1, 5, 0.5, X});
    Put("SurfaceEvaporationResistance", 150.0);
    Put("albedo", {0.2, 0.25, 0.15, 0.3, 0.6, X});
  }
  // Returns -1 when the model was built, otherwise the fatal code. Settings that the constructor
  // needs have to be set before this call.
  int Build(const std::string& section) {
    fx_->WriteControl(section);
    return FatalCode(
        [&] { model_ = std::make_unique<verdunstungsmodellklasse>(fx_->settings, statistics_); },
        -1);
  }
  // DeleteModule runs before the object is destroyed. A second call does nothing, since model_ is
  // null by then.
  void Release() {
    if (model_) model_->DeleteModule();
    model_.reset();
  }

  // Declared before model_, so it is destroyed after the model that was built with it.
  StatisticsList statistics_;
  std::unique_ptr<verdunstungsmodellklasse> model_;
};

// Penman-Monteith of one layer from the equations: the day part of a step
// with radiation R_s, or the night part; returns ETP, EIP and soil
// evaporation.
struct PmParts {
  double etp, eip, soil;
};
inline PmParts PenmanByHand(double t, double p, double e, double u, double lai, double v,
                            double rsc, double ri, double re, double z0, double rs_short, double s,
                            double c0, double b, double dt, bool day) {
  const double es = 6.1078 * std::exp(17.269 * t / (237.3 + t));
  const double lambda = 694.67 - 0.6589 * t;
  const double ln = (0.48 - 0.065 * std::sqrt(e)) * (c0 + (1 - c0) * s) * b * (dt / 60 * 5.67e-8) *
                    std::pow(t + 273.15, 4);
  // At night only the longwave loss counts, so with a positive ln the energy r is negative and
  // `rest` below becomes 0.
  const double r = day ? 0.9 * (rs_short - ln) / lambda : -ln / lambda;
  // The canopy's share of r: v = 0.9 and lai = 4 give 0.9 (1 - exp(-1.2)) = 0.629.
  const double a = v * r * (1 - std::exp(-0.3 * lai));
  const double rest = std::max(0.0, r - a);
  const double dg = (25029 * std::exp(17.26 * t / (237.3 + t)) / std::pow(237.3 + t, 2)) /
                    (1.6158 * p / (2500.8 - 2.372 * t));
  const double ra =
      z0 > 2 ? 25 / (1 + 0.54 * u) : 4.72 * std::pow(std::log(20 / z0), 2) / (1 + 0.54 * u);
  // Without leaves or cover the formulas below would divide by zero, hence the fixed value. For
  // rsc = 70, lai = 4, v = 0.9 the day gives 70 / (1 - 0.6^3.6) = 83.2, the night 1 / 0.00144 =
  // 694.4.
  double rs = rsc > 0 ? 2500 : 0;
  if (lai > 0 && v > 0)
    rs = rsc <= 0 ? 0 : (day ? rsc / (1 - std::pow(0.6, lai * v)) : 1 / (0.0004 * lai * v));
  const double q = b * dt * 60 * 0.216876 * std::max(0.0, es - e) / (t + 273.15) / ra;
  const double n = dg * a + q;
  // ETP and EIP share the numerator and differ in the surface resistance, rs against ri; the soil
  // takes the energy the canopy left and re.
  return {n / (dg + 1 + rs / ra), n / (1 + dg + ri / ra), (dg * rest + q) / (dg + 1 + re / ra)};
}

}  // namespace torva::test
