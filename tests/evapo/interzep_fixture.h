// A small grid for the interception sub-model: zones, elevations, the
// grids of the other sub-models that a test puts into the grid table by
// name, a land-use table with three interception capacities, and the
// section.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "evapo/interzep.h"
#include "grids/zones.h"
#include "support/fatal_code.h"
#include "support/grid_bench.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva::test {

// Also set as the geometry's nodata below, so the value lists and the settings agree on which
// cells lie outside.
inline constexpr double kNoData = -9999.0;

// Outputs of the section: grid file, write code, statistics file and code.
inline std::string OutputLines(const std::string& stem) {
  return stem + ".asc\n0\n" + stem + ".stat 1001\n";
}

// [interception_model] with every line of the method.
inline std::string InterceptionSection(int method, double interval, int read_grids = 0,
                                       double thickness = 0.2, double min_lai = 0.5,
                                       double min_z0 = 0.1) {
  std::ostringstream s;
  s << "[interception_model]\n1 on\n"
    << interval << " interval\n"
    << method << " method\n"
    << OutputLines("through") << OutputLines("ievap") << OutputLines("istor") << thickness
    << " thickness\n"
    << read_grids << " readgrid\n";
  // The blocks add up: a method above 30 gets the scn lines first and then the ceb lines. At 20 or
  // less the section ends with readgrid, and min_lai and min_z0 go unused.
  if (method > 20) {
    s << OutputLines("scn_t") << OutputLines("scn_rh") << OutputLines("scn_rad")
      << OutputLines("scn_wind") << OutputLines("scn_load") << OutputLines("scn_age")
      << OutputLines("scn_albedo") << OutputLines("scn_sublim") << OutputLines("scn_unload")
      << OutputLines("scn_liquid") << min_lai << " min LAI\n"
      << min_z0 << " min z0\n1.0 LAI scaling\n";
  }
  if (method > 30) {
    s << OutputLines("ceb") << OutputLines("ceb_t") << OutputLines("ceb_told")
      << OutputLines("ceb_dummy");
  }
  return s.str();
}

// Land-use entries 1..3: "IntercepCap" 0.5, none given (the section's
// thickness counts), and 0.
inline std::vector<LanduseEntry> InterceptionLanduse() {
  // Shared by all three entries, so they differ only in number, name and IntercepCap.
  const std::string core =
      " RootDist = 1.5; TReduWet = 0.9; HReduDry = 2.5;\n JulDays = 1, 90, 180, 365;\n"
      " Albedo = 0.2 0.25 0.3 0.15; rsc = 80 60 50 70; LAI = 1 3 4 2;\n"
      " Z0 = 0.02 0.05 0.06 0.03; VCF = 0.5 0.8 0.9 0.6; RootDepth = 0.1 0.3 0.4 0.2;\n"
      " AltDep = 0.01 0.02 -0.01 -0.02;\n";
  const std::string text = "3\n1 forest { method = VariableDayCount;\n" + core +
                           " IntercepCap = 0.5;\n}\n2 meadow { method = VariableDayCount;\n" +
                           core + "}\n3 rock { method = VariableDayCount;\n" + core +
                           " IntercepCap = 0;\n}\n";
  std::istringstream in(text);
  std::ostringstream console;
  // Messages from reading the table go to this local stream and are dropped on return.
  DiagStream diag(console);
  return ReadLanduseTable(diag, in, ProgramVariant::kRichards);
}

// Three rows of two cells; the cell (3, 2) lies outside the domain.
struct InterceptionGrids : GridBench {
  static constexpr int kRows = 3;
  static constexpr int kCols = 2;
  // Value lists hold one number per cell, row by row, so the sixth belongs to (3, 2).
  static constexpr int kCells = kRows * kCols;

  // The process holds the rows first..last.
  explicit InterceptionGrids(int first = 1, int last = kRows) {
    // The bench has the full 3 x 2 size whichever rows the process holds; only first_row and
    // last_row narrow it, so value lists keep six numbers.
    NewBench(kRows, kCols);
    GridGeometry& g = fx_->settings.geometry;
    g.nodata = kNoData;
    g.first_row = first;
    g.last_row = last;
    fx_->settings.output_directory = fx_->dir.path().string() + "/";
    fx_->settings.input_directory = fx_->dir.path().string() + "/";
    PutZones({1, 1, 2, 2, 1, kNoData}, {400, 800, 1200, 1600, 2000, kNoData}, "[elevation_model]");
    // The settings borrow this member, so it must stay in place as long as a model uses them.
    landuse_ = InterceptionLanduse();
    fx_->settings.landuse_table = Borrow(landuse_);
  }
  bool Has(const std::string& id) const { return Entry(id) != nullptr; }

  // Layers 1..n with their land use, parameters and demands; the demands
  // of layer 0 as the sum of the layers'.
  void PutLayers(int n) {
    for (int l = 1; l <= n; ++l) {
      const std::string k = std::to_string(l);
      Put("landuse" + k, {1, 2, 3, 1, 2, kNoData});
      // Some cells change with the layer so that mixed-up layers show: for layers 1 and 2, (1, 1)
      // gets 4 and 2 while (2, 2) gets 1 and 2.
      Put("leaf_area_index" + k, {4.0 / l, 3.0, 2.0, 1.0 * l, 5.0, kNoData});
      Put("vegetation_coverage_degree" + k, {0.9, 0.7, 0.5, 0.3, 0.8, kNoData});
      Put("RoughnessLength" + k, {1.5 / l, 0.3, 0.05, 0.8, 2.0, kNoData});
      Put("SurfaceCanopyResistance" + k, {60.0 + 10 * l, 80, 50, 100, 70, kNoData});
      Put("SurfaceIntercepResistance" + k, {20.0, 30, 40, 50, 60.0 * l, kNoData});
    }
    // Starts at 0 to include the total. With zeros the sum holds by itself; a test that gives a
    // layer a demand has to update layer 0 too.
    for (int l = 0; l <= n; ++l) {
      const std::string k = std::to_string(l);
      Put("pot_transpiration" + k, 0.0);
      Put("potential_InterceptionEvap" + k, 0.0);
      Put("real_transpiration" + k, 0.0);
    }
  }
  void PutMeteo() {
    // The cells combine different weather: (1, 2) is dry at -3, (2, 2) has precipitation at -8,
    // and (2, 1) and (3, 1) lie just above freezing.
    Put("precipitation", {2.0, 0.0, 5.0, 1.0, 3.0, kNoData});
    Put("temperature", {5.0, -3.0, 1.0, -8.0, 0.5, kNoData});
    Put("AspectCorrectedGlobalRadiation", {300, 50, 0, 120, 600, kNoData});
    Put("wind_speed", {2.0, 4.0, 1.0, 6.0, 0.5, kNoData});
    Put("air_humidity", {0.7, 0.9, 0.95, 0.6, 0.8, kNoData});
    Put("cloudiness", {0.2, 0.8, 1.0, 0.4, 0.0, kNoData});
  }
  void UseMultilayer(int n) {
    // Entry 0 keeps its defaults and entry 1 carries the layer count. The grids of those layers
    // come from PutLayers, which takes its own n.
    multilayer_.assign(2, MultilayerLanduseEntry{});
    multilayer_[1].layerCount = n;
    fx_->settings.multilayer_table = Borrow(multilayer_);
  }
  int Build(const std::string& section) {
    fx_->WriteControl(section);
    // The model is built inside the call so that a fatal error comes back as a code for the test
    // to compare. If the constructor throws, model_ keeps what it held before.
    return FatalCode(
        [&] { model_ = std::make_unique<interzeptionsmodellklasse>(fx_->settings, statistics_); },
        -1);
  }
  void Release() {
    // Does nothing without a model, so it can follow a failed first Build or a second Release. The
    // module's own clean-up has to run while the object still exists, hence before the reset.
    if (model_) {
      model_->FreeTracers();
      model_->DeleteModule();
    }
    model_.reset();
  }

  StatisticsList statistics_;
  std::vector<LanduseEntry> landuse_;
  std::vector<MultilayerLanduseEntry> multilayer_;
  // Declared last and so destroyed first, while the statistics list and the tables above, which it
  // may still refer to, are alive.
  std::unique_ptr<interzeptionsmodellklasse> model_;
};

}  // namespace torva::test
