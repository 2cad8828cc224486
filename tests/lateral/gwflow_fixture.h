// A groundwater model on a small grid held whole by every process: the zone
// and elevation grids, the grids of the soil model that it looks up (until
// the soil model registers them itself), one soil type whose profile is
// 10 x 0.1 m deep, and per layer the aquifer grids; the control file is
// written by the test.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "lateral/gwflow.h"
#include "support/test_support.h"
#include "tables/soil_table.h"

namespace torva::test {

// Depth of the soil profile of soil type 1 [m].
inline constexpr double kProfileDepth = 1.0;

// The values of [groundwater_flow] after the module header.
struct GwSection {
  int method = 1;
  int solver = 1;
  int max_iterations = 100;
  double max_error = 1e-6;
  double alpha = 1.0;
  double sor = 1.0;
  int layers = 1;
  int grid_read = 0;  // 1: the start heads come from the heads files
  std::string control_cell = "0 0";
  std::string pond_line;  // with its line break; empty: no Use-Pond-Flag line
  std::string more;       // sections after it

  std::string Text() const {
    std::ostringstream t;
    t.precision(17);
    t << "[groundwater_flow]\n"
      << method << " method\n60 interval [min]\n"
      << solver << " solver\n"
      << max_iterations << " maxiter\n"
      << max_error << " maxerror_allowed\n"
      << alpha << " alpha\n"
      << sor << " sor\n"
      << grid_read << " grid read\n"
      << layers << " layers\n"
      << control_cell << " control cell\ncp.txt control point file\n"
      << pond_line;
    for (int n = 1; n <= layers; ++n) {
      t << "head" << n << ".asc heads\n1\nqx" << n << ".asc\n0\nqy" << n << ".asc\n0\nbal" << n
        << ".asc\n0\n";
    }
    return t.str() + "\n" + more;
  }
};

inline SoilEntry ProfileSoil() {
  SoilEntry e;
  std::ostringstream console;
  DiagStream diag(console);
  e.ParseBlock(diag,
               "1 loam {method = MultipleHorizons; layers = 10; ksat = 2e-06; theta_sat = 0.4; "
               "theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;}",
               "MultipleHorizons");
  return e;
}

struct GwFixture : ModelFixture {
  GwFixture(int nrows, int ncols, int layers, double cellsize = 100.0)
      : ModelFixture(nrows, ncols), layers(layers) {
    settings.geometry.cellsize = cellsize;
    settings.control_file = dir.file("control.txt");
    settings.output_directory = dir.path().string() + "/";
    settings.input_directory = dir.path().string() + "/";
    soil = {SoilEntry{}, ProfileSoil()};
    soil[0].code = 1;
    settings.soil_table = Borrow(soil);
    registrar = std::make_unique<NamedModelObject>(settings, "defaultini");
    zone = &Add("[zone_grid]", 1.0);
    elevation = &Add("[elevation_model]", 100.0);
    distance = &Add("groundwater_distance", -2.0);
    Add("baseflow", 0.0);
    Add("groundwater_recharge", 0.0);
    Add("soil_types", 1.0);
    for (int n = 1; n <= layers; ++n) {
      const std::string k = std::to_string(n);
      Add("aquifer_thickness_" + k, 5.0);
      Add("gw_k_x_" + k, 1e-4);
      Add("gw_k_y_" + k, 1e-4);
      Add("gw_storage_coeff_" + k, 0.1);
      Add("gw_boundary_fix_h_" + k, kNoData);
      Add("gw_boundary_fix_q_" + k, kNoData);
      if (n < layers) Add("gw_kolmation_" + k, 1e-6);
    }
  }

  // A whole grid of `value` registered at the next entry.
  Matrix2& Add(const std::string& id, double value) {
    const GridGeometry& g = settings.geometry;
    owned.push_back(std::make_unique<Matrix2>(1, g.nrows, g.ncols, g.nrows));
    owned.back()->Fill(value);
    registrar->RegisterGrid(next_index++, GridSpec{.file = id + ".asc",
                                                   .data = owned.back().get(),
                                                   .identifier = id,
                                                   .rows = RowRange{1, g.nrows}});
    return *owned.back();
  }
  Matrix2& Grid(const std::string& id) { return *grids[grids.Search(id)].data; }

  void Write(const GwSection& s) const { WriteFile(settings.control_file, s.Text()); }
  std::unique_ptr<gwflowclass> Build() {
    return std::make_unique<gwflowclass>(settings, statistics, 1);
  }
  // Builds the model on the section and returns the code it ended with (-1
  // when none) and what it wrote.
  ConsoleRun TryBuild(const GwSection& s) {
    Write(s);
    ConsoleRun run;
    run.code = FatalCode([&] { model = Build(); });
    run.screen = screen.str();
    return run;
  }

  int layers;
  TempDir dir;
  std::vector<SoilEntry> soil;
  std::vector<std::unique_ptr<Matrix2>> owned;
  std::unique_ptr<NamedModelObject> registrar;
  StatisticsList statistics;
  int next_index = 1;
  Matrix2* zone = nullptr;
  Matrix2* elevation = nullptr;
  Matrix2* distance = nullptr;
  std::unique_ptr<gwflowclass> model;
};

}  // namespace torva::test
