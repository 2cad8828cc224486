// The example basin for the potential evapotranspiration: its set-up with
// zones, elevations and land use, and the meteorological and vegetation
// grids laid over it, varying with the cell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "etpetr_fixture.h"

namespace torva::test {

inline std::string ValleyControl(const std::string& output_dir) {
  const std::string valley = SourceDir() + "/examples/valley/";
  return GeneralSections(output_dir, valley) +
         "[zone_grid]\nzones.asc\n"
         "[elevation_model]\nelevation.asc\n"
         "[standard_grids]\n3\n"
         "landuse.asc landuse 0\n"
         "soil_types.asc soil_types 0\n"
         "landuse.asc landuse1 0\n"
         "[variable_grids]\n0\n" +
         ReadFile(valley + "landuse_table.txt") + ReadFile(valley + "soil_table.txt") +
         "[irrigation]\n0\n"
         "[radiation_correction]\n1\n"
         "[region_transition_distance]\n500\n" +
         Section(1, 60);
}

// Values of the grids laid over the basin, varying with the cell.
inline double Temperature(int r, int c) { return 20.0 - 0.3 * r + 0.1 * c; }  // [deg C]
inline double Humidity(int r, int c) { return 0.4 + 0.02 * ((r + c) % 20); }  // [-]
inline double Wind(int r, int c) { return 1.0 + 0.1 * ((r * 3 + c) % 30); }   // [m/s]
inline double Radiation(int r, int c) { return 600.0 + 5.0 * ((r + 2 * c) % 40); }
inline double Sunshine(int r, int c) { return 0.05 * ((r * c) % 20); }
inline double LeafArea(int r, int c) { return 0.5 + 0.2 * ((r + c) % 15); }
inline double Cover(int r, int c) { return 0.3 + 0.05 * ((2 * r + c) % 12); }

// Lays the grids above over the basin of the set-up's geometry; `own` keeps
// them.
inline void LayValleyGrids(ModelFixture& fx, const GridGeometry& g,
                           std::vector<std::unique_ptr<Matrix2>>& own) {
  const auto put = [&](const std::string& id, double (*f)(int, int)) {
    auto m = std::make_unique<Matrix2>(1, g.nrows, g.ncols, g.nrows);
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) (*m)[r][c] = f(r, c);
    const int index = fx.grids.FirstFreeIndex();
    fx.grids[index].identifier = id;
    fx.grids[index].data = m.get();
    fx.grids[index].in_use = true;
    own.push_back(std::move(m));
  };
  put("temperature", Temperature);
  put("air_humidity", Humidity);
  put("wind_speed", Wind);
  put("global_radiation", Radiation);
  put("sunshine_duration", Sunshine);
  put("leaf_area_index1", LeafArea);
  put("vegetation_coverage_degree1", Cover);
  put("root_depth1", [](int, int) { return 0.5; });
  put("SurfaceCanopyResistance1", [](int r, int) { return 50.0 + r; });
  put("SurfaceIntercepResistance1", [](int, int) { return 20.0; });
  put("RoughnessLength1", [](int, int c) { return 0.05 + 0.02 * c; });
  put("SurfaceEvaporationResistance", [](int, int) { return 150.0; });
  put("albedo", [](int, int) { return 0.2; });
}

// The step's grids at cell (r, c) against the formulas worked out here from
// the grids laid over the basin; `elevation` is the cell's.
inline void ExpectCellByHand(verdunstungsmodellklasse& model, const solar::Daylight& light,
                             double elevation, int r, int c) {
  using G = verdunstungsmodellklasse::StepGrid;
  const double s = Sunshine(r, c);
  const double d = 0.25 + 0.5 * s + 0.25 * s * s;
  const double rgc = std::min(Radiation(r, c), 1260.0 * light.day_fraction);
  EXPECT_NEAR((*model.grid(G::kCorrectedRadiation))[r][c], rgc, 1e-9);
  EXPECT_NEAR((*model.grid(G::kCloudiness))[r][c],
              std::min(1.0, 0.4473 * d + 0.997 - 1.4059 * d * d), 1e-12);
  const double t = Temperature(r, c);
  const double p = 1013 * std::exp(-elevation / (t * 29.33 + 7991));
  const double e = 6.1078 * std::exp(17.269 * t / (237.3 + t)) * Humidity(r, c);
  PmParts sum{0, 0, 0};
  for (const bool day : {false, true}) {
    const double b = day ? light.day_fraction : light.night_fraction;
    if (b < 0.01) continue;
    const PmParts part = PenmanByHand(t, p, e, Wind(r, c), LeafArea(r, c), Cover(r, c), 50.0 + r,
                                      20, 150, 0.05 + 0.02 * c, 0.8 * rgc, s, 0.25, b, 60, day);
    sum.etp += part.etp;
    sum.eip += part.eip;
    sum.soil += part.soil;
  }
  EXPECT_NEAR((*model.etp(1))[r][c], std::max(0.0, sum.etp), 1e-9);
  EXPECT_NEAR((*model.eip(0))[r][c], std::max(0.0, sum.eip), 1e-9);
  EXPECT_NEAR((*model.grid(G::kPotentialEvaporation))[r][c], sum.soil, 1e-9);
  EXPECT_NEAR((*model.etp(0))[r][c], std::max(0.0, sum.etp) + sum.soil, 1e-9);
}

}  // namespace torva::test
