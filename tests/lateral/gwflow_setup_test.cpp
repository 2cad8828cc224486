// Set-up of the groundwater model: the grids it registers and their order,
// the start heads, the top layer's thickness from the soil table, the pond
// and tuning settings, the control-point header, the lakes and the failures
// of the construction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "gwflow_fixture.h"

namespace torva {
namespace {

using test::GwFixture;
using test::GwSection;

// The internal names of the model's grids in the order of registration.
std::vector<std::string> ExpectedIds(int layers) {
  // Registration runs in two passes: first the two head grids of every layer, then nine further
  // grids per layer, 11 per layer in all. With two layers the heads take offsets 0 to 3 and the
  // nine of layer 1 start at offset 4.
  std::vector<std::string> ids;
  for (int n = 1; n <= layers; ++n) {
    const std::string k = std::to_string(n);
    ids.push_back("gw_head_" + k);
    ids.push_back("gw_head_old_" + k);
  }
  for (int n = 1; n <= layers; ++n) {
    const std::string k = std::to_string(n);
    for (const char* name :
         {"gw_head_old_old_", "gw_head_old_old_", "gw_transmissivity_x_", "gw_transmissivity_y_",
          "gw_flow_x_", "gw_flow_y_", "gw_balance", "gw_leakage_", "aquifer_upper_limit"})
      ids.push_back(name + k);
  }
  return ids;
}

// Each case builds a model on a 3 x 4 grid and follows it from the pond message through the grid
// table and the start values to the removal of its grids.
TEST(GroundwaterSetUp, RegistersItsGridsInOrderAndSetsTheStartHeads) {
  struct Case {
    const char* what;
    int layers;
    std::string pond_line;
    bool pond_grid;
    // Text put behind the groundwater section; the line ends of LF and CR LF must give the same
    // reading.
    std::string tuning;
    double scaling;
    // Ponds are used only when the flag is 1 and a pond grid exists; the cases cover each of the
    // two missing on its own.
    bool pond_used;
    std::string info;
  } cases[] = {
      {"one layer, no flag", 1, "", false, "", 1.0, false,
       "no POND-Grid will be used because Use-Pond-Flag is not present"},
      {"two layers, ponds on, tuning in LF", 2, "1 ponds\n", true,
       "[groundwater_tuning]\nfrozenDepthScaling = 0.5\n", 0.5, true,
       "Use-Pond-Flag is 1\n POND-Grid was found --> PONDs will be used in GW-Model"},
      {"two layers, ponds off", 2, "0 no ponds\n", true, "", 1.0, false,
       "Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model"},
      {"one layer, flag without grid, tuning in CR LF", 1, "1\n", false,
       "[groundwater_tuning]\r\nfrozenDepthScaling = 0.25\r\n", 0.25, false,
       "Use-Pond-Flag is 1\n POND-Grid was not found --> no PONDs will be used in GW-Model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GwFixture fx(3, 4, c.layers);
    (*fx.distance)[2][3] = 0.0;  // water table at the surface
    if (c.pond_grid) fx.Add("ponding_storage", 30.0);
    // Taken after the pond grid is added, so that it is the index of the model's own first grid
    // and not of an input grid.
    const int first = fx.next_index;
    GwSection s;
    s.layers = c.layers;
    s.pond_line = c.pond_line;
    s.more = c.tuning;
    const test::ConsoleRun run = fx.TryBuild(s);
    ASSERT_EQ(run.code, -1) << run.screen;
    EXPECT_TRUE(test::Has(run.screen, "in modul groundwater_flow: " + c.info)) << run.screen;
    gwflowclass& m = *fx.model;
    EXPECT_EQ(m.frozen_depth_scaling(), c.scaling);
    EXPECT_EQ(m.pond_in_use(), c.pond_used);

    const std::vector<std::string> ids = ExpectedIds(c.layers);
    // Guards the count itself: 2 head grids plus 9 others for each layer, so 11 for one layer and
    // 22 for two.
    ASSERT_EQ(ids.size(), std::size_t(11 * c.layers));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const GridTableEntry& e = fx.grids[first + static_cast<int>(i)];
      EXPECT_TRUE(e.in_use) << i;
      EXPECT_EQ(e.identifier, ids[i]) << i;
      ASSERT_NE(e.data, nullptr) << i;
    }
    // The entry behind the last expected grid must still be free, which shows that the model
    // registered nothing beyond the list.
    EXPECT_FALSE(fx.grids[first + 11 * c.layers].in_use);
    // A lookup by name finds the first of the two "gw_head_old_old_" entries.
    EXPECT_EQ(fx.grids.Search("gw_head_old_old_1"), first + 2 * c.layers);
    EXPECT_EQ(fx.grids[first].file_name, "head1.asc");
    EXPECT_EQ(fx.grids[first + 1].file_name, "head1_old.asc");

    // Start heads: elevation 100 m plus the distance of -2 m; where the
    // water table is at the surface the ponded 30 mm join it.
    for (int n = 1; n <= c.layers; ++n) {
      GroundwaterLayer& l = m.layer(n);
      for (int r = 1; r <= 3; ++r)
        for (int col = 1; col <= 4; ++col) {
          // At cell (2, 3) the distance is 0, so the head is 100 m plus 30 mm / 1000 = 100.03 m
          // with ponds in use, and 100 m without. All other cells have 100 - 2 = 98 m, ponded or
          // not, and both layers start alike.
          const double expected = (r == 2 && col == 3) ? (c.pond_used ? 100.03 : 100.0) : 98.0;
          EXPECT_DOUBLE_EQ(l.head[r][col], expected) << n << " " << r << " " << col;
          // The current, old and older heads start equal, so the first step sees no earlier change
          // of head.
          EXPECT_EQ(l.head_old[r][col], l.head[r][col]);
          EXPECT_EQ(l.head_old_old[r][col], l.head[r][col]);
          EXPECT_EQ(l.qx[r][col], 0.0);
          EXPECT_EQ(l.leakage[r][col], 0.0);
        }
    }
    // The top layer is the soil profile, 1 m; a second layer keeps its 5 m
    // and starts 1 m below the surface.
    EXPECT_DOUBLE_EQ(fx.Grid("aquifer_thickness_1")[1][1], test::kProfileDepth);
    EXPECT_EQ(m.layer(1).upper[1][1], 100.0);
    // The second layer's upper limit is 100 - 1 = 99 m. Its transmissivity starts from 5 m of
    // thickness and a distance of -2 m, which leaves 3 m times 1e-4.
    if (c.layers == 2) {
      EXPECT_EQ(fx.Grid("aquifer_thickness_2")[1][1], 5.0);
      EXPECT_EQ(m.layer(2).upper[1][1], 99.0);
      // (thickness + distance) x conductivity until the solver recomputes it.
      EXPECT_DOUBLE_EQ(m.layer(2).tx[1][1], 3.0 * 1e-4);
    }
    // The model's grids must leave the table with it; Search gives 0 for a name it does not find.
    m.DeleteModule();
    EXPECT_EQ(fx.grids.Search("gw_head_1"), 0);
  }
}

// Two ways to an inactive model: method 0 in a normal run, and method 1 during spin-up, where the
// spin-up setting wins. In both, step must return without a fatal error although no grids exist.
TEST(GroundwaterSetUp, SwitchedOffOrInSpinUpItRegistersNothing) {
  for (const bool spin_up : {false, true}) {
    SCOPED_TRACE(spin_up);
    GwFixture fx(3, 4, 1);
    fx.settings.spin_up = spin_up ? 1 : 0;
    GwSection s;
    s.method = spin_up ? 1 : 0;
    const test::ConsoleRun run = fx.TryBuild(s);
    ASSERT_EQ(run.code, -1) << run.screen;
    EXPECT_EQ(fx.model->IsActive(), 0);
    EXPECT_EQ(fx.grids.Search("gw_head_1"), 0);
    EXPECT_EQ(test::FatalCode([&] { fx.model->step(ModelDate{1, 1, 5, 2020}); }), -1);
  }
}

TEST(GroundwaterSetUp, AnActiveModelRunsItsFirstStep) {
  GwFixture fx(3, 4, 1);
  ASSERT_EQ(fx.TryBuild(GwSection{}).code, -1) << fx.screen.str();
  // BeginStep comes before step for the same date, as the order of calls in a running model.
  fx.model->BeginStep(ModelDate{1, 1, 5, 2020});
  EXPECT_EQ(test::FatalCode([&] { fx.model->step(ModelDate{1, 1, 5, 2020}); }), -1);
  EXPECT_FALSE(test::Has(fx.screen.str(), "not available yet")) << fx.screen.str();
}

// The file exists only when the row is not 0, so "0 2" writes none in spite of its column. The
// cell "5 4" is the last one of this 5 x 4 grid.
TEST(GroundwaterSetUp, ControlPointFileHoldsItsHeader) {
  struct Case {
    std::string cell;
    bool file;
  } cases[] = {{"2 3", true}, {"5 4", true}, {"0 0", false}, {"0 2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    GwFixture fx(5, 4, 2);
    GwSection s;
    s.layers = 2;
    s.control_cell = c.cell;
    ASSERT_EQ(fx.TryBuild(s).code, -1) << fx.screen.str();
    const std::string path = fx.dir.file("cp.txt");
    ASSERT_EQ(std::filesystem::exists(path), c.file);
    if (!c.file) continue;
    // The cuts work for a one-digit row, one blank and the column: "2 3" gives "[2][3]".
    std::string expected = "YY\tMM\tDD\tHH\tcontrol_point_fluxes[" + c.cell.substr(0, 1) + "][" +
                           c.cell.substr(2) + "]";
    // Six columns for each of the two layers. The first label follows the cell without a tab, and
    // each label ends with one, so the line has a tab before its end.
    for (const char* n : {"1", "2"})
      for (const char* col : {"1", "2", "3", "4", "up", "down"})
        expected += std::string("[lr: ") + n + ", " + col + "]\t";
    EXPECT_EQ(test::ReadFile(path), expected + "\n");
  }
}

// A lake grid makes the model read [lake_model]: the first value is the switch, the second the
// initialisation method, where 2 stands for kAdjustTerrain.
TEST(GroundwaterSetUp, LakeSettingsAreKeptWithPonds) {
  GwFixture fx(3, 4, 1);
  fx.Add("lake_codes", kNoData);
  fx.Add("ponding_storage", 0.0);
  GwSection s;
  s.pond_line = "1\n";
  s.more = "[lake_model]\n1 lakes on\n2 initialisation\n";
  ASSERT_EQ(fx.TryBuild(s).code, -1) << fx.screen.str();
  EXPECT_EQ(fx.model->lake_switch(), 1);
  EXPECT_EQ(fx.model->lake_init_method(), LakeInitMethod::kAdjustTerrain);

  // Without a lake grid the build succeeds without a [lake_model] section and reports that lakes
  // are switched off.
  GwFixture none(3, 4, 1);
  ASSERT_EQ(none.TryBuild(GwSection{}).code, -1);
  EXPECT_TRUE(test::Has(none.screen.str(),
                        "no LAKE-grid was found in groundwater_flow\nLake modelling is "
                        "switched off for groundwater_flow.\n"));
}

// Each case breaks one condition of the construction and checks both the code and a part of the
// message, since several cases share a code. The lake cases with kCodeGroundwaterLake, for
// example, differ only in their text.
TEST(GroundwaterSetUp, FailuresEndWithTheirCodes) {
  struct Case {
    const char* what;
    int rows;
    std::string cell;
    // An empty line leaves the flag out, which counts as no ponds; a switched-on lake model then
    // fails.
    std::string pond_line;
    std::string more;
    std::vector<std::string> grids;  // registered before the model
    int code;
    std::string entry;
  } cases[] = {
      {"row below 0",
       5,
       "-1 1",
       "",
       "",
       {},
       kCodeControlPointRow,
       "row index (-1) for output-cell must be between 1 and 5 (Input as row col) or 0 0 "},
      {"row beyond the grid", 5, "6 1", "", "", {}, kCodeControlPointRow, "row index (6)"},
      {"column beyond the grid",
       5,
       "2 5",
       "",
       "",
       {},
       kCodeControlPointColumn,
       "column index (5) for output-cell must be between 1 and 4 (Input as row col) "},
      {"column 0 with a row", 5, "5 0", "", "", {}, kCodeControlPointColumn, "column index (0)"},
      {"tuning line without =",
       3,
       "0 0",
       "",
       "[groundwater_tuning]\nfrozenDepthScaling 2\n",
       {},
       kCodeControlFile,
       "frozenDepthScaling"},
      {"lakes without the pond flag",
       3,
       "0 0",
       "",
       "[lake_model]\n1\n1\n",
       {"lake_codes"},
       kCodeGroundwaterLake,
       "pond_use must be set in groundwater_flow\nfor using the [lake_model]"},
      {"lake method 3",
       3,
       "0 0",
       "1\n",
       "[lake_model]\n1\n3\n",
       {"lake_codes", "ponding_storage"},
       kCodeGroundwaterLake,
       "Lake initialization method (3) not valid."},
      {"lakes without a pond grid",
       3,
       "0 0",
       "1\n",
       "[lake_model]\n1\n1\n",
       {"lake_codes"},
       kCodeControlOpen,
       "LAKE-grid was found, but no POND-Grid."},
      {"lake section missing",
       3,
       "0 0",
       "1\n",
       "",
       {"lake_codes"},
       kCodeControlFile,
       "[lake_model]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GwFixture fx(c.rows, 4, 1);
    // These grids have to be there before TryBuild, because the construction decides by their
    // presence whether lakes and ponds come into play.
    for (const std::string& id : c.grids) fx.Add(id, 0.0);
    GwSection s;
    s.control_cell = c.cell;
    s.pond_line = c.pond_line;
    s.more = c.more;
    const test::ConsoleRun run = fx.TryBuild(s);
    EXPECT_EQ(run.code, c.code) << run.screen;
    EXPECT_TRUE(test::Has(run.screen, c.entry)) << run.screen;
  }
}

// The control file is overwritten by hand and Build called directly, so that the section can be
// absent or cut at a chosen place.
TEST(GroundwaterSetUp, MissingSectionValueOrGridEnds) {
  GwFixture fx(3, 4, 2);
  test::WriteFile(fx.settings.control_file, "[other]\n1\n");
  EXPECT_EQ(test::FatalCode([&] { fx.Build(); }), kCodeControlFile);
  // The section ends before the balance write code of layer 2.
  std::string text = [] {
    // The lambda keeps this section apart from the one of the same name further down.
    GwSection s;
    s.layers = 2;
    return s.Text();
  }();
  // "bal2.asc" has 8 characters, so adding 9 keeps the name and the one character behind it and
  // drops the write code that should follow.
  test::WriteFile(fx.settings.control_file, text.substr(0, text.rfind("bal2.asc") + 9));
  EXPECT_EQ(test::FatalCode([&] { fx.Build(); }), kCodeControlFile);
  EXPECT_TRUE(test::Has(fx.screen.str(), "Writegrid balances in "));

  // Two layers need the leakage coefficient between them.
  GwFixture one(3, 4, 1);
  // The fixture is set up for one layer; the thickness of a second is added by hand, while the
  // section below asks for two layers.
  one.Add("aquifer_thickness_2", 5.0);
  GwSection s;
  s.layers = 2;
  EXPECT_EQ(one.TryBuild(s).code, kCodeGridMissing);
}

TEST(GroundwaterSetUp, FullGridTableAndUnwritableControlPointFile) {
  // Fillers take every index up to kLastGridIndex, so the model's first registration finds no free
  // entry.
  GwFixture full(3, 4, 1);
  while (full.next_index <= kLastGridIndex) full.Add("filler" + std::to_string(full.next_index), 0);
  const test::ConsoleRun run = full.TryBuild(GwSection{});
  EXPECT_EQ(run.code, kCodeGridTableFull);
  EXPECT_TRUE(test::Has(run.screen, "no free grid (gridmaxanzahl must be larger than 1000)!"));

  GwFixture fx(3, 4, 1);
  // The directory is never created, so opening the control point file in it fails, and the message
  // ends with the system's reason.
  fx.settings.output_directory = fx.dir.file("missing") + "/";
  GwSection s;
  // A valid cell is needed here, since without one no file would be opened and the build would not
  // fail.
  s.control_cell = "1 1";
  const test::ConsoleRun unwritable = fx.TryBuild(s);
  EXPECT_EQ(unwritable.code, kCodeDetailFileOpen);
  EXPECT_TRUE(test::Has(unwritable.screen,
                        "error opening file for gw-fluxes (single point) \n-> check disk space "
                        "or user rights (No such file or directory)\n"))
      << unwritable.screen;
}

// The lake settings are read from the control file anew on each call of InitLakeModel: the build
// succeeds while the file is there, and the same reading fails with kCodeControlOpen once it is
// removed.
TEST(GroundwaterSetUp, LakeSettingsNeedTheControlFile) {
  GwFixture fx(3, 4, 1);
  fx.Add("lake_codes", 0.0);
  GwSection s;
  // With the switch at 0 the build passes without a pond flag or a pond grid; those are asked for
  // only when lakes are on.
  s.more = "[lake_model]\n0 off\n";
  ASSERT_EQ(fx.TryBuild(s).code, -1) << fx.screen.str();
  std::filesystem::remove(fx.settings.control_file);
  EXPECT_EQ(test::FatalCode([&] { fx.model->InitLakeModel("[lake_model]"); }), kCodeControlOpen);
}

}  // namespace
}  // namespace torva
