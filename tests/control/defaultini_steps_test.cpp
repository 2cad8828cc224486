// The order of the staged set-up, what the steps decide themselves, the
// steps that wait for code not in the build, and the helpers of the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/defaultini.h"
#include "control/defaultini_fake.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::RecordingSetUp;
using test::TempDir;
using test::WriteFile;

// Runs the staged set-up on a small control file and checks what it called, kept and printed.
// SequenceRun writes the text and builds a RecordingSetUp; a test first sets the results that the
// recorded steps should give, then runs everything with RunAll or single steps with InitStep.
// FatalCode wraps these runs and gives -1 when none ends fatally, otherwise the code of the fatal
// end. The recorded calls are compared as text, so order, arguments and suffix all count. The last
// tests call single operations directly, without the sequence.
const std::string kControl =
    "[output_interval]\n6\n1\n0\n60\n\n"
    "[output_list]\n0\n"
    "[coordinates]\n47\n8\n15\n0\n"
    "[meteo_data_count]\n0\n[meteo_names]\n"
    "[model_time]\n0\n1\n1\n2000\n24\n31\n12\n2000\n"
    "[radiation_correction]\n1\n";

// Construction only writes the file and builds the set-up; no step runs yet, so a test can still
// change the inputs of the recorded steps.
struct SequenceRun {
  explicit SequenceRun(ProgramVariant variant, const std::string& text = kControl) {
    file = dir.file("steps.ini");
    WriteFile(file, text);
    setup = std::make_unique<RecordingSetUp>(fx, file, variant);
  }
  TempDir dir;
  ModelFixture fx;
  std::string file;
  // Declared last so that it is destroyed first, while the fixture and the directory it was built
  // on still exist.
  std::unique_ptr<RecordingSetUp> setup;
};

// The calls every run makes up to the land-use layers (steps 1 to 12).
std::vector<std::string> CallsUpToStep12(ProgramVariant variant) {
  // The variant is recorded as its number, so the table readers of the kTopmodel run appear with
  // "(1)".
  const std::string v = "(" + std::to_string(static_cast<int>(variant)) + ")";
  std::vector<std::string> calls = {"ReadStandardGrids open",
                                    "ReadModelTime open",
                                    "ReadMultilayerLanduse" + v + " open",
                                    "ReadLanduseTable" + v + " open",
                                    "ReadSoilTable" + v + " open",
                                    "ReadIrrigationTable" + v + " open",
                                    "ReadRadiationCorrection open",
                                    "ReadDomainHeader",
                                    "ReadBaseGrids",
                                    "BalanceMpiLoad",
                                    "RankZones"};
  // One process without MPI writes no owner grid and sends no rows.
  if (par::IsParallelBuild()) {
    calls.push_back("WriteRegionGrid");
    calls.push_back("DistributeBaseGrids");
  }
  for (const char* c : {"LoadStandardGrids", "ReadVariableGrids", "CheckCellSizes",
                        "MakeCoordinateGrids", "GridMaximum(2)"})
    calls.push_back(c);
  return calls;
}

TEST(DefaultSteps, FullSequenceWithoutOptionalGrids) {
  SequenceRun r(ProgramVariant::kRichards);
  // An arbitrary value: it must come back unchanged from GetGridMaximum, which shows that the
  // result of the GridMaximum step is kept.
  r.setup->maximum = 3456.5;
  int calls = 0;
  ASSERT_EQ(FatalCode([&] { calls = r.setup->RunAll(); }), -1) << r.fx.screen.str();
  // Steps 0 to 22 and the closing call.
  EXPECT_EQ(calls, 24);
  std::vector<std::string> expected = CallsUpToStep12(ProgramVariant::kRichards);
  // Index 0 stands for a grid that was not found. The land-use and soil checks are called even so,
  // while the layer generation and the irrigation check are left out.
  for (const char* c :
       {"check_Landuse_Codes(0)", "check_SOIL_Codes(0)", "make_Slope_and_Aspect",
        "check_ice_firn_grid", "MakeRegionWeightGrids", "GetCouplingParameters open"})
    expected.push_back(c);
  EXPECT_EQ(r.setup->calls, expected);

  EXPECT_FALSE(r.setup->control_open());
  // The set-up's own interval is 1, while the settings below carry 6, the first value of
  // [output_interval]. The two are separate values and must not be exchanged.
  EXPECT_EQ(r.setup->GetReportInterval(), 1);
  EXPECT_EQ(r.setup->GetGridMaximum(), 3456.5);
  EXPECT_EQ(r.setup->radiation_correction(), 1);
  EXPECT_TRUE(r.setup->landuse_layers().empty());
  EXPECT_EQ(r.setup->landuse_layer_count(), 0);
  EXPECT_EQ(r.setup->cell_weights(), nullptr);

  // The hand-over carries what the steps read; sub-models report every 6 steps.
  const ModelSettings m = r.setup->GetSettings();
  // The 6, 1 and 60 checked here are the first, second and fourth values of [output_interval] in
  // kControl.
  EXPECT_EQ(m.report_interval, 6);
  EXPECT_EQ(m.station_warnings, 1);
  EXPECT_EQ(m.min_to_int_end, 60.0);
  EXPECT_EQ(m.end.year, 2000);
  // The settings name the copy that step 0 writes, not the file the test wrote.
  EXPECT_EQ(m.control_file, r.file + ".intern");

  // The logged steps frame their operation.
  const std::string screen = r.fx.screen.str();
  // Label and "...ok" are searched as one piece of text, so output printed between them, or a step
  // that never finishes, fails the check.
  for (const char* label :
       {"check_SOIL_Codes...", "make_Slope_and_Aspect...", "check_ice_firn_grid...",
        "MakeRegionWeightGrids...", "GetCouplingParameters..."})
    EXPECT_NE(screen.find(std::string(label) + "\n...ok\n"), std::string::npos) << label;
  EXPECT_NE(screen.find("before reading variable grids0\n"), std::string::npos);
  // Steps that do not apply must not even print their label: this variant derives no such soil
  // grids, and no irrigation grid is registered.
  EXPECT_EQ(screen.find("make_nFK_kWert_and_Na"), std::string::npos);
  EXPECT_EQ(screen.find("check_irrig_Codes"), std::string::npos);
}

TEST(DefaultSteps, TopmodelVariantDerivesItsSoilGrids) {
  SequenceRun r(ProgramVariant::kTopmodel);
  ASSERT_EQ(FatalCode([&] { r.setup->RunAll(); }), -1) << r.fx.screen.str();
  const std::vector<std::string>& calls = r.setup->calls;
  // Gives the position of a call in the record, or the size of the record when the call was never
  // made.
  const auto at = [&](const std::string& c) {
    return std::find(calls.begin(), calls.end(), c) - calls.begin();
  };
  EXPECT_EQ(at("ReadIrrigationTable(1) open"), 5);
  // Must come before the comparisons of neighbouring positions. A missing call gets the size of
  // the record as its position, which would pass for "directly after" if the soil check were the
  // last call.
  ASSERT_LT(at("make_nFK_kWert_and_Na"), static_cast<long>(calls.size()));
  EXPECT_EQ(at("make_nFK_kWert_and_Na"), at("check_SOIL_Codes(0)") + 1);
  EXPECT_EQ(at("make_Slope_and_Aspect"), at("make_nFK_kWert_and_Na") + 1);
  EXPECT_NE(r.fx.screen.str().find("make_nFK_kWert_and_Na...\n...ok\n"), std::string::npos);
}

// Registers the grids that steps 9 to 16 look for.
struct OptionalGrids {
  // A deque keeps its elements in place when it grows at the end. The registered grids point to
  // these matrices, and a vector could move them and leave the earlier pointers dangling.
  std::deque<Matrix2> storage;
  void Register(RecordingSetUp& s, int index, const char* id) {
    storage.emplace_back(1, 2, 2, 2);
    s.RegisterGrid(index, GridSpec{.file = std::string(id) + ".asc",
                                   .data = &storage.back(),
                                   .identifier = id,
                                   .rows = RowRange{1, 2}});
  }
};

TEST(DefaultSteps, LandUseAsItsOwnSingleLayer) {
  SequenceRun r(ProgramVariant::kRichards);
  OptionalGrids grids;
  // Both the switch and the table are needed for the table to be kept; with the switch at 0 it is
  // dropped, even when it was read.
  r.setup->irrigation_switch = 1;
  r.setup->irrigation_table = true;
  r.setup->load_grids = [&](RecordingSetUp& s) {
    grids.Register(s, kZoneGridIndex, "[zone_grid]");
    grids.Register(s, kElevationGridIndex, "[elevation_model]");
    // The order of registration fixes the place in storage: grid index 3 is storage[2] and index 6
    // is storage[5]. A grid inserted before these shifts the places used in the checks below.
    grids.Register(s, 3, "landuse");
    grids.Register(s, 4, "soil_types");
    grids.Register(s, 5, "irrigation_codes");
    grids.Register(s, 6, "RelCellArea");
    // The count leaves out the zone and elevation grids, so entries 3 to 6 give 4.
    s.SetGridCount(4);
  };
  ASSERT_EQ(FatalCode([&] { r.setup->RunAll(); }), -1) << r.fx.screen.str();

  std::vector<std::string> expected = CallsUpToStep12(ProgramVariant::kRichards);
  // No multilayer table: the land-use grid is layer 1 of the parameter grids.
  for (const char* c :
       {"check_Landuse_Codes(3)", "generateMultiLayerParameterGrids(1)", "check_irrig_Codes(5)",
        "check_SOIL_Codes(4)", "make_Slope_and_Aspect", "check_ice_firn_grid",
        "MakeRegionWeightGrids", "GetCouplingParameters open"})
    expected.push_back(c);
  EXPECT_EQ(r.setup->calls, expected);

  // Layers are numbered from 1, so a single layer takes two entries. Entry 0 points to the
  // land-use grid as well.
  ASSERT_EQ(r.setup->landuse_layers().size(), 2u);
  EXPECT_EQ(r.setup->landuse_layers()[0], &grids.storage[2]);
  EXPECT_EQ(r.setup->landuse_layers()[1], &grids.storage[2]);
  EXPECT_EQ(r.setup->landuse_layer_count(), 1);
  // The grid is renamed when it becomes layer 1, so a later search for "landuse" finds nothing and
  // gives 0. Code after this step has to use the layer list or the new name.
  EXPECT_EQ(r.fx.grids[3].identifier, "landuse1");
  EXPECT_EQ(r.setup->FindGrid("landuse", false), 0);
  EXPECT_EQ(r.setup->cell_weights(), &grids.storage[5]);
  EXPECT_TRUE(r.setup->keeps_irrigation_table());
  // This label is printed without the three dots that the other steps put after theirs.
  EXPECT_NE(r.fx.screen.str().find("check_irrig_Codes\n...ok\n"), std::string::npos);
  EXPECT_EQ(r.setup->GetSettings().grid_count, 4);

  // The teardown releases the grids of the set-up (entries 1 to 6).
  r.setup->DeleteModule();
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(r.fx.grids[i].in_use) << i;
  EXPECT_TRUE(r.setup->landuse_layers().empty());
  EXPECT_NE(r.fx.screen.str().find("deleting module defaults\n"), std::string::npos);
}

TEST(DefaultSteps, MultilayerLandUse) {
  SequenceRun r(ProgramVariant::kRichards);
  OptionalGrids grids;
  r.setup->multilayer_layers = 3;
  r.setup->load_grids = [&](RecordingSetUp& s) { grids.Register(s, 3, "landuse"); };
  ASSERT_EQ(FatalCode([&] { r.setup->RunAll(); }), -1) << r.fx.screen.str();
  const std::vector<std::string>& calls = r.setup->calls;
  const auto it = std::find(calls.begin(), calls.end(), "check_Landuse_Codes(3)");
  ASSERT_NE(it, calls.end());
  // The matched call and the two after it make three entries; with fewer, the reads of it + 1 and
  // it + 2 would pass the end of the record.
  ASSERT_GE(calls.end() - it, 3);
  EXPECT_EQ(*(it + 1), "MakeLanduseLayerGrids");
  EXPECT_EQ(*(it + 2), "generateMultiLayerParameterGrids(3)");
  EXPECT_EQ(r.setup->landuse_layer_count(), 3);
  // With a multilayer table the layers get grids of their own, so the land-use grid keeps its
  // identifier, unlike in the single-layer case.
  EXPECT_EQ(r.fx.grids[3].identifier, "landuse");
  EXPECT_NE(r.fx.screen.str().find("generateMultiLayerParameterGrids...\n...ok\n"),
            std::string::npos);
}

TEST(DefaultSteps, IrrigationTableDroppedWhenSwitchedOff) {
  SequenceRun r(ProgramVariant::kRichards);
  r.setup->irrigation_switch = 0;
  r.setup->irrigation_table = true;
  ASSERT_EQ(FatalCode([&] { r.setup->RunAll(); }), -1) << r.fx.screen.str();
  EXPECT_FALSE(r.setup->keeps_irrigation_table());
}

TEST(DefaultSteps, ControlFileFaultsOfTheSteps) {
  // Step 1 cannot open the copy: code 28, after step 0 has written it.
  {
    SequenceRun r(ProgramVariant::kRichards);
    bool done = false;
    // One call runs one step. This one writes the copy, which has to exist before it can be
    // removed for step 1.
    r.setup->InitStep(done);
    std::filesystem::remove(r.file + ".intern");
    EXPECT_EQ(FatalCode([&] { r.setup->InitStep(done); }), 28);
    EXPECT_NE(
        r.fx.screen.str().find("error opening " + r.file + ".intern (No such file or directory)\n"),
        std::string::npos);
    // The run ends before the first reader is called, so nothing is recorded.
    EXPECT_TRUE(r.setup->calls.empty());
  }
  // Step 5 needs [radiation_correction].
  {
    // The section is the last one in kControl, so the cut removes nothing else. A section added
    // after it would be lost here too.
    const std::string text = kControl.substr(0, kControl.find("[radiation_correction]"));
    SequenceRun r(ProgramVariant::kRichards, text);
    EXPECT_EQ(FatalCode([&] { r.setup->RunAll(); }), 17);
    EXPECT_NE(
        r.fx.screen.str().find("error in control file, [radiation_correction]; (EOF)not found!\n"),
        std::string::npos);
  }
  // A switch that cannot be read stays 0.
  {
    SequenceRun r(ProgramVariant::kRichards,
                  kControl.substr(0, kControl.find("[radiation_correction]")) +
                      "[radiation_correction]\non\n");
    ASSERT_EQ(FatalCode([&] { r.setup->RunAll(); }), -1) << r.fx.screen.str();
    EXPECT_EQ(r.setup->radiation_correction(), 0);
  }
}

// The coupling settings are read at their step; a section that switches the
// coupling on must give its values.
TEST(DefaultSteps, OperationsOfOtherModulesEndTheRun) {
  TempDir dir;
  ModelFixture fx;
  const std::string file = dir.file("run.ini");
  WriteFile(file, kControl);
  // This is the class itself, not the recording one, so the calls below run the real operations.
  defaultini setup(fx.diag, file, nullptr, 200, ProgramVariant::kRichards, fx.grids);
  // Without [ExternalCoupling] the coupling is off and the step succeeds.
  EXPECT_EQ(FatalCode([&] { setup.GetCouplingParameters(); }), -1) << fx.screen.str();
  EXPECT_FALSE(setup.coupling().IsCouplingActive());
  // The file is read again at the next call. The section switches the coupling on and then ends,
  // so the first value missing is the name of the semaphore file.
  WriteFile(file, kControl + "[ExternalCoupling]\n1\n");
  EXPECT_EQ(FatalCode([&] { setup.GetCouplingParameters(); }), 17);
  EXPECT_NE(fx.screen.str().find("name of the semaphore file"), std::string::npos);

  // Nothing to do: no irrigation table in torvavcz, no grid to check.
  defaultini topmodel(fx.diag, file, nullptr, 200, ProgramVariant::kTopmodel, fx.grids);
  EXPECT_EQ(FatalCode([&] { topmodel.ReadIrrigationTable(); }), -1);
  EXPECT_EQ(FatalCode([&] { setup.check_Landuse_Codes(0); }), -1);
  EXPECT_EQ(FatalCode([&] { setup.check_irrig_Codes(0); }), -1);
  EXPECT_EQ(FatalCode([&] { setup.check_SOIL_Codes(0); }), -1);
}

TEST(DefaultSteps, StatisticsOfTheSetUpGrids) {
  SequenceRun r(ProgramVariant::kRichards);
  OptionalGrids grids;
  grids.Register(*r.setup, kZoneGridIndex, "[zone_grid]");
  grids.Register(*r.setup, kElevationGridIndex, "[elevation_model]");
  grids.Register(*r.setup, 3, "landuse");
  r.setup->SetGridCount(1);
  // No grid names a statistics file: nothing to make.
  EXPECT_EQ(FatalCode([&] { r.setup->CreateStatistics(); }), -1);
  // Before the zones are ranked there is no table to sum into.
  r.fx.grids[3].statistics_file_name = "landuse.stat";
  // Naming a statistics file is what makes the grid count here, and this test never runs the
  // ranking step that the sums depend on.
  EXPECT_EQ(FatalCode([&] { r.setup->CreateStatistics(); }), kCodeAlloc);
}

TEST(DefaultSteps, FillFromNeighbours) {
  constexpr double X = -9999.0;
  struct Case {
    std::vector<std::vector<double>> rows;  // rows 1 to 3, columns 1 to 3
    int row;
    int col;
    double expected;
    const char* what;
  };
  // The target's own value never enters the mean. In the last case the cell holds a valid 2 and is
  // still overwritten with 19 / 5 = 3.8; counting it would give 21 / 6 = 3.5. The caller therefore
  // has to choose which cells to fill. Without a valid neighbour there is nothing to divide by,
  // and the cell stays as it is.
  const std::vector<Case> cases = {
      {{{1, 2, 3}, {4, X, 6}, {7, 8, 9}}, 2, 2, 5.0, "eight neighbours: 40 / 8"},
      {{{X, 2, 3}, {4, X, 6}, {7, 8, 9}}, 1, 1, 3.0, "corner: (2 + 4) / 2, nodata left out"},
      {{{1, 2, 3}, {4, X, X}, {7, X, X}}, 3, 3, X, "corner without valid neighbours keeps"},
      {{{1, 2, 3}, {4, 5, 6}, {7, 8, 0}}, 1, 2, 3.8, "edge: (3 + 6 + 5 + 4 + 1) / 5"},
  };
  for (const Case& c : cases) {
    SequenceRun r(ProgramVariant::kRichards);
    GridGeometry g;
    g.nrows = 3;
    g.ncols = 3;
    g.last_row = 3;
    r.setup->SetGeometry(g);
    Matrix2 grid(1, 3, 3, 3);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) grid[i][j] = c.rows[i - 1][j - 1];
    r.setup->FillFromNeighbours(c.row, c.col, grid);
    EXPECT_DOUBLE_EQ(grid[c.row][c.col], c.expected) << c.what;
  }
}

// A process that holds rows 2 and 3 only passes over the rows it lacks.
TEST(DefaultSteps, FillFromNeighboursOnAStrip) {
  SequenceRun r(ProgramVariant::kRichards);
  GridGeometry g;
  g.nrows = 3;
  g.ncols = 3;
  r.setup->SetGeometry(g);
  // Row 1 belongs to the geometry but not to this matrix, so the neighbours must be limited to the
  // rows the matrix holds.
  Matrix2 strip(2, 3, 3, 3);
  strip[2][1] = -9999.0;
  strip[2][2] = 5.0;
  // Two columns from the target and so no neighbour. If it were counted, the mean would be 120 / 4
  // = 30 instead of 20 / 3.
  strip[2][3] = 100.0;
  strip[3][1] = 7.0;
  strip[3][2] = 8.0;
  r.setup->FillFromNeighbours(2, 1, strip);
  EXPECT_DOUBLE_EQ(strip[2][1], (5.0 + 7.0 + 8.0) / 3.0);
}

}  // namespace
}  // namespace torva
