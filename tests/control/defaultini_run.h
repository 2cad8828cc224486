// A default-initialisation object run through all its steps on a control
// file written into a temporary directory. The land-use parameter grids are
// built by another module; here the land-use step only makes the root depth
// of layer 1 (0.5 m in every domain cell), which the TOPMODEL-type soil grids
// need.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "control/defaultini.h"
#include "control/domain.h"
#include "support/test_support.h"

namespace torva::test {

inline constexpr double kTestRootDepth = 0.5;  // [m]

class TestSetUp : public defaultini {
 public:
  TestSetUp(ModelFixture& fx, const std::string& control_file, ProgramVariant variant,
            StatisticsList* statistics = nullptr)
      : defaultini(fx.diag, control_file, statistics, 200, variant, fx.grids) {}

  int parameter_grid_calls = 0;
  int parameter_grid_layers = 0;
  // The time of this process for the load balance, in place of a speed file
  // or the benchmark.
  double process_time = 1.0;

  double ProcessTime() override { return process_time; }

  void generateMultiLayerParameterGrids(int layers) override {
    ++parameter_grid_calls;
    parameter_grid_layers = layers;
    const GridGeometry& g = geometry();
    const RowRange rows = FullRowRange(g, rank());
    Matrix2& depth = OwnedMatrix(rows);
    const Matrix2& zone = *ZoneGrid();
    for (int r = rows.first; r <= rows.last; ++r)
      for (int c = 1; c <= g.ncols; ++c)
        depth[r][c] = zone[r][c] != g.nodata ? kTestRootDepth : g.nodata;
    const int index = grid_table().FirstFreeIndex();
    RegisterGrid(index, GridSpec{.file = "root_depth1",
                                 .data = &depth,
                                 .identifier = "root_depth1",
                                 .rows = RowRange{rows.first, rows.last}});
    ++settings_.grid_count;
  }

  // Runs the remaining steps until the set-up is done.
  void RunAll() {
    bool done = false;
    for (int calls = 0; !done && calls < 100; ++calls) InitStep(done);
  }
  // The grid with this identifier (found also among entries after one
  // without data); null when there is none.
  const Matrix2* Grid(const std::string& identifier) const {
    const int index = grid_table().Search(identifier);
    return index != 0 ? grid_table()[index].data : nullptr;
  }
  using defaultini::DistributionLayout;
  using defaultini::GridData;
  using defaultini::ReadReinfiltrationSwitch;
};

// The example's land-use table with the codes 7, 5, 9 in place of 1, 2, 3:
// table positions 1, 2, 3 then differ from the codes.
inline std::string RecodedLanduseTable() {
  std::string text = ReadFile(SourceDir() + "/examples/valley/landuse_table.txt");
  for (const auto& [from, to] : {std::pair{"\n1 grassland", "\n7 grassland"},
                                 std::pair{"\n2 coniferous_forest", "\n5 coniferous_forest"},
                                 std::pair{"\n3 bare_rock", "\n9 bare_rock"}}) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, std::string(from).size(), to);
  }
  return text;
}

// An ASCII grid file of the given rows (row 1 first), cell size 100, lower
// left corner (1000, 2000), no-data -9999.
inline std::string AsciiGrid(const std::vector<std::vector<double>>& rows) {
  std::ostringstream out;
  out.precision(12);
  out << "ncols " << rows.front().size() << "\nnrows " << rows.size()
      << "\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) out << (c ? " " : "") << row[c];
    out << "\n";
  }
  return out.str();
}

// The general sections of a run: output of ASCII grids into `output_dir`,
// inputs from `input_dir` (may be empty), no meteorological variables, May
// 2020.
inline std::string GeneralSections(const std::string& output_dir, const std::string& input_dir) {
  std::string text =
      "[output_interval]\n1\n0\n0\n0\nWriteAsciiGrids = 1\nDefaultOutputDirectory = " + output_dir +
      "\n";
  if (!input_dir.empty()) text += "InitialStateDirectory = " + input_dir + "\n";
  text +=
      "\n[output_list]\n0\n"
      "[coordinates]\n46.5\n8.0\n15.0\n0\n"
      "[meteo_data_count]\n0\n[meteo_names]\n"
      "[model_time]\n0\n1\n5\n2020\n23\n15\n5\n2020\n";
  return text;
}

// A small domain in `dir`: zones.asc (by default 4 rows and 3 columns with
// the codes 5, 3, 9 met in that order), elevation.asc and values.asc (for
// the default zones the values 1..13 below, else 1 in every cell); a control
// file "run.ini" naming them with the given [standard_grids] and further
// sections. Grid files are named relative to `dir`, the input and output
// directory.
using GridRows = std::vector<std::vector<double>>;
inline const GridRows kSmallZones = {{5, 5, -9999}, {5, 3, 3}, {-9999, 3, 9}, {9, 9, 9}};
inline const GridRows kSmallValues = {{1, 2, 7}, {3, 4, 5}, {8, 6, 10}, {11, 12, 13}};

// Compares the grid cell by cell with `rows` (row 1 first).
inline void ExpectGrid(const Matrix2& grid, const GridRows& rows, const std::string& what) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      EXPECT_EQ(grid[static_cast<int>(r) + 1][static_cast<int>(c) + 1], rows[r][c])
          << what << " row " << r + 1 << " col " << c + 1;
}

struct SmallRun {
  explicit SmallRun(const std::string& standard_grids, const std::string& extra = "",
                    ProgramVariant variant = ProgramVariant::kRichards,
                    const GridRows& zones = kSmallZones) {
    const std::string d = dir.path().string() + "/";
    GridRows elevation = zones;
    GridRows values = zones;
    for (std::size_t r = 0; r < zones.size(); ++r)
      for (std::size_t c = 0; c < zones[r].size(); ++c) {
        elevation[r][c] = 500.0 - 10.0 * static_cast<double>(r) + 10.0 * static_cast<double>(c);
        values[r][c] = 1.0;
      }
    if (zones == kSmallZones) values = kSmallValues;
    WriteFile(d + "zones.asc", AsciiGrid(zones));
    WriteFile(d + "elevation.asc", AsciiGrid(elevation));
    WriteFile(d + "values.asc", AsciiGrid(values));
    control = d + "run.ini";
    WriteFile(control, GeneralSections(d, d) +
                           "[zone_grid]\nzones.asc\n[elevation_model]\nelevation.asc\n"
                           "[standard_grids]\n" +
                           standard_grids + Defaults(extra) + extra);
    setup = std::make_unique<TestSetUp>(fx, control, variant, &statistics);
  }
  std::string file(const std::string& name) const { return dir.file(name); }

  // The sections a run needs that `extra` does not give.
  static std::string Defaults(const std::string& extra) {
    std::string text;
    for (const char* section :
         {"[variable_grids]\n0\n", "[landuse_table]\n0\n", "[soil_table]\n0\n", "[irrigation]\n0\n",
          "[radiation_correction]\n0\n", "[region_transition_distance]\n100\n"}) {
      const std::string s(section);
      if (extra.find(s.substr(0, s.find('\n'))) == std::string::npos) text += s;
    }
    return text;
  }

  TempDir dir;
  ModelFixture fx;
  StatisticsList statistics;
  std::string control;
  std::unique_ptr<TestSetUp> setup;
};

}  // namespace torva::test
