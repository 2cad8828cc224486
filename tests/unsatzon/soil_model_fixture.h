// A soil model on a 4 x 3 grid of two subbasins (rows 1-3 zone 1, row 4
// zone 2) at 1000 m, one soil type of ten layers of 0.1 m, and the grids of
// the evapotranspiration and land-use set-up that the model links.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "grids/distribution.h"
#include "grids/grid_writer.h"
#include "grids/stack_file.h"
#include "unsatzon/unsatzon.h"
#include "unsatzon_section_text.h"

namespace torva::test {

inline const std::vector<RiverLink> kNoChains;
inline const RiverGroups kNoGroups;

// Van Genuchten parameters of the soil below.
inline constexpr double kAlpha = 5.0;
inline constexpr double kParN = 2.0;
inline constexpr double kThetaSat = 0.4;
inline constexpr double kThetaRes = 0.05;

inline SoilEntry SoilOfLayers(int code, int layers, const std::string& thickness = "0.1") {
  SoilEntry e;
  std::ostringstream console;
  DiagStream diag(console);
  e.ParseBlock(diag,
               std::to_string(code) +
                   " loam {method = MultipleHorizons; layers = " + std::to_string(layers) +
                   "; ksat = 2e-06; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; "
                   "thickness = " +
                   thickness + ";}",
               "MultipleHorizons");
  return e;
}

inline SoilEntry TenLayers(int code) { return SoilOfLayers(code, 10); }

inline const std::string kSnowSection =
    "[LayeredSnowModel]\n1\n0\n300\n300\n-2.5 offset\n1\n0.1\n0\n1\n"
    "swes\n0\nswel\n0\ntsnow\n0\nthsnow\n0\nhsnow\n0\nhgsnow\n0\nqsnow\n0\nthick\n0\n"
    "dens\n0\nupper\n0\n"
    "[LayeredSnowProperties]\n1\n1 snow {method = MultipleHorizons; layers = 3; ksat = 1e-04; "
    "theta_sat = 0.9; theta_res = 0.01; alpha = 5; Par_n = 2; thickness = 0.1;}\n";

inline std::string HeatSection(int on) {
  std::string t = "[heat_transfer]\n" + std::to_string(on) + "\n11\n0\n0\n";
  for (double v : {12.0, -0.007, 800.0, 1500.0, 0.58, 1e-10, 0.5562, 2.33, 4187.0, 1940.0, 2090.0,
                   334000.0, 1000.0, 1.22, 0.5, 60.0, 1800.0, 1.0, 1.0}) {
    std::ostringstream value;
    value << v;
    t += value.str() + "\n";
  }
  return t + "temper.txt\ntemper.stat 0\ntemper\n0\nthaw\n0\nse\n0\n";
}

// The grids that the model links from other modules, by name.
inline std::vector<std::string> LinkedGridNames(int vegetation_layers) {
  std::vector<std::string> names;
  for (int j = 1; j <= vegetation_layers; ++j)
    for (const char* n :
         {"landuse", "root_depth", "vegetation_coverage_degree", "leaf_area_index",
          "SurfaceCanopyResistance", "SurfaceIntercepResistance", "RoughnessLength"})
      names.push_back(n + std::to_string(j));
  for (int j = 0; j <= vegetation_layers; ++j) {
    names.push_back("pot_transpiration" + std::to_string(j));
    names.push_back("real_transpiration" + std::to_string(j));
  }
  for (const char* n : {"SurfaceEvaporationResistance", "albedo", "potential_evaporation",
                        "real_evaporation", "slope_angle"})
    names.push_back(n);
  return names;
}

struct SoilModelFixture : SubModelFixture {
  SoilModelFixture() : SubModelFixture(4, 3) {
    settings.output_directory = dir.path().string() + "/";
    settings.input_directory = dir.path().string() + "/";
    zones.Fill(1.0);
    for (int c = 1; c <= 3; ++c) zones[4][c] = 2.0;
    registrar.RegisterGrid(1, GridSpec{.file = "soilzones.asc",
                                       .data = &zones,
                                       .identifier = "zonegrid_soilmodel",
                                       .rows = RowRange{1, 4}});
    elevation.Fill(1000.0);
    registrar.RegisterGrid(
        2, GridSpec{
               .file = "dem.asc", .data = &elevation, .identifier = "dem", .rows = RowRange{1, 4}});
    soil = {SoilEntry{}, TenLayers(1)};
    soil[0].code = 1;
    settings.soil_table = Borrow(soil);
    int index = 40;
    for (const std::string& name : LinkedGridNames(1)) AddGrid(index++, name, 0.0);
    AddGrid(index++, "soil_types", 1.0);
    AddGrid(index++, "max_ponding_storage", 0.05);
    AddGrid(index++, "clay_depth", 0.5);
    AddGrid(index++, "temperature", 0.0);
  }
  // [unsatzon_model] switched on, then the given sections.
  void Write(const UnsatzonBodyOptions& o, const std::string& more = "") const {
    WriteControl("[unsatzon_model]\n" + std::to_string(o.method) + " method\n60 interval\n" +
                 UnsatzonBody(o) + "\n" + more);
  }
  std::unique_ptr<unsatzonmodellklasse> Build() {
    return std::make_unique<unsatzonmodellklasse>(settings, statistics, kNoChains, kNoGroups, 1);
  }
  // A grid of the given value under `identifier` at grid-table entry
  // `index`.
  Matrix2& AddGrid(int index, const std::string& identifier, double value) {
    extra.push_back(std::make_unique<Matrix2>(1, 4, 3, 4));
    extra.back()->Fill(value);
    registrar.RegisterGrid(index, GridSpec{.file = identifier,
                                           .data = extra.back().get(),
                                           .identifier = identifier,
                                           .rows = RowRange{1, 4}});
    return *extra.back();
  }
  // "MPIRegions" at entry 5: row r belongs to process (r - 1) modulo the
  // process count; and "precipitation" (0) at entry 6.
  void DealRowsToProcesses() {
    Matrix2& owners = AddGrid(5, "MPIRegions", 0.0);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) owners[r][c] = (r - 1) % par::Size();
    AddGrid(6, "precipitation", 0.0);
  }
  bool OwnsRow(int r) const { return (r - 1) % par::Size() == par::Rank(); }
  // The groundwater model's grids at entries 7 to 12 and a river in column
  // 2, its bed `depth` below the surface, 5 m wide, of link 1 in rows 1-3
  // and link 2 in row 4, with the bed conductance `kolmation` [1/s].
  void AddRiverGrids(double depth, double kolmation) {
    AddGrid(7, "aquifer_thickness_1", 10.0);
    AddGrid(8, "gw_storage_coeff_1", 0.0);
    Matrix2& depths = AddGrid(9, "river_depth", -9999.0);
    Matrix2& width = AddGrid(10, "river_width", -9999.0);
    Matrix2& links = AddGrid(11, "river_links", -9999.0);
    AddGrid(12, "kolmation", kolmation);
    for (int r = 1; r <= 4; ++r) {
      depths[r][2] = depth;
      width[r][2] = 5.0;
      links[r][2] = r <= 3 ? 1.0 : 2.0;
    }
  }
  // The grid registered under `identifier`.
  Matrix2& Grid(const std::string& identifier) { return *grids[grids.Search(identifier)].data; }
  bool Exists(const std::string& file) const { return std::filesystem::exists(dir.file(file)); }

  NamedModelObject registrar{settings, "defaultini"};
  Matrix2 zones{1, 4, 3, 4};
  Matrix2 elevation{1, 4, 3, 4};
  std::vector<SoilEntry> soil;
  std::vector<std::unique_ptr<Matrix2>> extra;
  StatisticsList statistics;
};

// Method 2 with a computed start (ini_gw_level 2.5).
inline UnsatzonBodyOptions MethodTwo() {
  UnsatzonBodyOptions o;
  o.method = 2;
  o.method3_lines = false;
  o.readgrid = 0;
  return o;
}

// Writes the soil state `o` into the directory of `fx` under the names of
// MethodTwo(), as a model with read control parameter 1 or 3 reads it (the
// soil temperatures too when `temperature`).
inline void WriteSoilState(SoilModelFixture& fx, const UnsatzonOwnGrids& o, bool temperature) {
  const GridGeometry& g = fx.settings.geometry;
  const OutputFormat format{.dbl = true};
  std::vector<std::pair<std::string, const Matrix3*>> stacks = {
      {"theta", &o.theta}, {"hgeo", &o.geodetic_heads}, {"hh", &o.hydraulic_heads}};
  if (temperature) stacks.emplace_back("temper", &o.temperature);
  for (const auto& [name, stack] : stacks)
    WriteStack(fx.diag, g, fx.dir.file(name), *stack, 10, format);
  for (const auto& [name, grid] : {std::pair{"gwstand", &o.groundwater_distance},
                                   {"gwlevel", &o.groundwater_level},
                                   {"gwtheta", &o.theta_in_gwlevel},
                                   {"deltagw", &o.baseflow},
                                   {"pond", &o.ponding_storage}})
    WriteGrid(fx.diag, g, fx.dir.file(name), *grid, format, GridWriteContext{});
}

}  // namespace torva::test
