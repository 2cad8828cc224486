// Land use in the set-up: the layer grids of a multilayer land use, and a
// land-use grid re-read from dated files, which is checked against the
// tables again and carries its layers along.
#include <gtest/gtest.h>

#include <string>

#include "control/defaultini_run.h"
#include "core/fatal.h"
#include "tables/multilayer_landuse.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::ExpectGrid;
using test::FatalCode;
using test::GridRows;
using test::SmallRun;
using test::TestSetUp;
using test::WriteFile;

constexpr double N = -9999.0;

// Stand 20 has the layers 5 and 7 (positions 2 and 1), meadow 30 the layers
// 7 and 9 (positions 1 and 3).
const std::string kMultilayer =
    "[multilayer_landuse]\n2\n"
    "20 stand { Landuse_Layers = 5, 7; k_extinct = 0.4; LAI_scale = 8; }\n"
    "30 meadow { Landuse_Layers = 7, 9; }\n";

const GridRows kLanduse = {{20, 30, N}, {20, 20, 30}, {N, 30, 30}, {20, 30, 20}};

TEST(LanduseLayers, FromTheMultilayerTable) {
  SmallRun run("1\nlu.asc landuse 0 periodicity = 1 D 1\n",
               kMultilayer + test::RecodedLanduseTable());
  WriteFile(run.file("lu.asc"), AsciiGrid(kLanduse));
  const GridRows meadow = {{30, 30, 30}, {30, 30, 30}, {30, 30, 30}, {30, 30, 30}};
  WriteFile(run.file("lu.asc_2020050100"), AsciiGrid(meadow));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;
  EXPECT_EQ(s.landuse_layer_count(), 2);
  EXPECT_EQ(s.parameter_grid_layers, 2);
  ASSERT_EQ(s.landuse_layers().size(), 3u);
  EXPECT_EQ(s.landuse_layers()[0], s.Grid("landuse"));
  EXPECT_EQ(s.landuse_layers()[1], s.Grid("landuse1"));
  ExpectGrid(*s.Grid("landuse"), {{1, 2, N}, {1, 1, 2}, {N, 2, 2}, {1, 2, 1}}, "entries");
  ExpectGrid(*s.Grid("landuse1"), {{2, 1, N}, {2, 2, 1}, {N, 1, 1}, {2, 1, 2}}, "layer 1");
  ExpectGrid(*s.Grid("landuse2"), {{1, 3, N}, {1, 1, 3}, {N, 3, 3}, {1, 3, 1}}, "layer 2");
  ASSERT_TRUE(s.GetSettings().multilayer_table);
  EXPECT_EQ(s.GetSettings().multilayer_table->size(), 3u);

  // Meadow everywhere from the first step on.
  ASSERT_EQ(
      FatalCode([&] { s.UpdatePeriodicGrids({.hour = 0, .day = 1, .month = 5, .year = 2020}); }),
      -1)
      << run.fx.screen.str();
  ExpectGrid(*s.Grid("landuse"), {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, "entries anew");
  ExpectGrid(*s.Grid("landuse1"), {{1, 1, N}, {1, 1, 1}, {N, 1, 1}, {1, 1, 1}}, "layer 1 anew");
  ExpectGrid(*s.Grid("landuse2"), {{3, 3, N}, {3, 3, 3}, {N, 3, 3}, {3, 3, 3}}, "layer 2 anew");
}

// Without a multilayer table the land-use grid is layer 1 itself; re-read, it
// holds table positions again.
TEST(LanduseLayers, SingleLayerReRead) {
  SmallRun run("1\nlu.asc landuse 0 periodicity = 1 D 1\n", test::RecodedLanduseTable());
  WriteFile(run.file("lu.asc"), AsciiGrid({{5, 7, N}, {9, 9, 9}, {N, 7, 7}, {5, 5, 5}}));
  WriteFile(run.file("lu.asc_2020050100"), AsciiGrid({{9, 9, 9}, {7, 7, 7}, {5, 5, 5}, {9, 7, 5}}));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  TestSetUp& s = *run.setup;
  EXPECT_EQ(s.Grid("landuse"), nullptr);
  ExpectGrid(*s.Grid("landuse1"), {{2, 1, N}, {3, 3, 3}, {N, 1, 1}, {2, 2, 2}}, "positions");
  ASSERT_EQ(
      FatalCode([&] { s.UpdatePeriodicGrids({.hour = 0, .day = 1, .month = 5, .year = 2020}); }),
      -1)
      << run.fx.screen.str();
  ExpectGrid(*s.Grid("landuse1"), {{3, 3, 3}, {1, 1, 1}, {2, 2, 2}, {3, 1, 2}}, "anew");
}

// A code of the grid that the table lacks ends the set-up.
TEST(LanduseLayers, MissingCodes) {
  SmallRun run("1\nlu.asc landuse 0\n", kMultilayer + test::RecodedLanduseTable());
  WriteFile(run.file("lu.asc"), AsciiGrid({{20, 30, N}, {20, 21, 30}, {N, 30, 30}, {20, 30, 20}}));
  EXPECT_EQ(FatalCode([&] { run.setup->RunAll(); }), 311) << run.fx.screen.str();
}

}  // namespace
}  // namespace torva
