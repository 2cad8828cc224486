#include "grids/input_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "grids/grid_reader.h"
#include "grids/grid_writer.h"
#include "grids/stack_file.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Geometry;

// The outcome of CheckNotAnInput: the code (0 when it passes) and the entry.
test::ConsoleRun CheckOutput(const std::string& path, const std::string& use, bool writes_state) {
  test::ConsoleRun run(0);
  run.Capture([&](DiagStream& diag) { CheckNotAnInput(diag, path, use, writes_state); });
  return run;
}

// A state the run read may be written over by the run's own state (a run
// continued in place); nothing else may write over it, and nothing may write
// over an input that is no state.
TEST(InputFiles, AStateIsWrittenOverOnlyByTheState) {
  ForgetInputFiles();
  test::TempDir dir;
  std::ostringstream console;
  DiagStream diag(console);
  const std::string state = dir.file("soil_storage.ftz");
  const std::string grid = dir.file("landuse.asc");
  NoteStateFile(diag, state, "storage content file read by unsatzon_model");
  NoteInputFile(grid, "grid read by defaults");

  EXPECT_EQ(CheckOutput(state, "the state", true).code, 0);
  const test::ConsoleRun table =
      CheckOutput(dir.path().string() + "/./soil_storage.ftz", "statistics table", false);
  EXPECT_EQ(table.code, kCodeOutputOverInput);
  EXPECT_NE(table.screen.find("(statistics table) is the file " + state +
                              " that the run reads (storage content file read by "
                              "unsatzon_model)"),
            std::string::npos)
      << table.screen;
  EXPECT_EQ(CheckOutput(grid, "output of the grid landuse by its write code", true).code,
            kCodeOutputOverInput);
  EXPECT_EQ(CheckOutput(dir.file("other.asc"), "statistics table", false).code, 0);
  // A state that is also read as an input is an input, in either order.
  NoteStateFile(diag, grid, "state grid read by snow_model");
  EXPECT_EQ(CheckOutput(grid, "grid", true).code, kCodeOutputOverInput);
  const std::string both = dir.file("both.asc");
  NoteStateFile(diag, both, "state grid read by snow_model");
  NoteInputFile(both, "grid read by defaults");
  EXPECT_EQ(CheckOutput(both, "grid", true).code, kCodeOutputOverInput);
  ForgetInputFiles();
  EXPECT_EQ(CheckOutput(state, "statistics table", false).code, 0);
}

// Stacks and grids read as a state are noted as states; other grids are not.
TEST(InputFiles, StateReadsAreNotedAsStates) {
  ForgetInputFiles();
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 0, 0, 10);
  Matrix3 stack(1, 2, 3, 2, 0);
  WriteStack(diag, g, dir.file("theta"), stack, 2, {.dbl = true});
  Matrix2 grid(1, 2, 3, 0);
  WriteGrid(diag, g, dir.file("level"), grid, {.ascii = true}, {});
  WriteGrid(diag, g, dir.file("landuse"), grid, {.ascii = true}, {});

  Matrix3 read_stack;
  GridHeader header;
  ReadStack(diag, g, dir.file("theta"), read_stack,
            StackReadOptions{.module_name = "unsatzon_model", .zone_grid_file = ""}, header);
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, g, dir.file("level"), read, {.module_name = "unsatzon_model", .state = true},
           state);
  ReadGrid(diag, g, dir.file("landuse"), read, {.module_name = "defaults"}, state);

  EXPECT_EQ(InputFileUse(dir.file("theta")), "stack read by unsatzon_model");
  EXPECT_EQ(InputFileUse(dir.file("level")), "state grid read by unsatzon_model");
  EXPECT_EQ(CheckOutput(dir.file("theta"), "stack", true).code, 0);
  EXPECT_EQ(CheckOutput(dir.file("level"), "grid", true).code, 0);
  EXPECT_EQ(CheckOutput(dir.file("landuse"), "grid", true).code, kCodeOutputOverInput);
  ForgetInputFiles();
}

// Files the run reads or writes by names it makes as it goes (a periodic
// grid with its date, the dump files) are checked by their names: every
// such name is taken, and no other. An output the run writes only later is
// checked at the end of the set-up with the others, and creates nothing.
TEST(InputFiles, NamesMadeDuringTheRunAreCheckedByTheirPattern) {
  ForgetInputFiles();
  test::TempDir dir;
  const std::string folder = dir.path().string();
  NoteInputNames(
      folder + "/",
      [](std::string_view name) { return name.starts_with("rain.asc_") && name.size() == 19; },
      "grid rain read anew each period");
  const test::ConsoleRun dated =
      CheckOutput(dir.file("sub/../rain.asc_2020050100"), "table", false);
  EXPECT_EQ(dated.code, kCodeOutputOverInput);
  EXPECT_TRUE(test::Has(dated.screen, "(table) is the file " + dir.file("rain.asc_2020050100") +
                                          " that the run reads (grid rain read anew each period)"))
      << dated.screen;
  EXPECT_EQ(CheckOutput(dir.file("rain.asc_20200501"), "table", false).code, 0);
  EXPECT_EQ(CheckOutput(dir.file("rain.asc"), "table", false).code, 0);

  NoteInputFile(dir.file("MPI_0_dump_row_3_col_4.dmp"), "meteorological input");
  NoteInputFile(dir.file("wind.txt"), "meteorological input");
  const auto dump = [](std::string_view name) { return name.find("_dump_row_") != name.npos; };
  test::ConsoleRun named(0);
  named.Capture([&](DiagStream& diag) { CheckNoInputNamed(diag, folder, dump, "dump file"); });
  EXPECT_EQ(named.code, kCodeOutputOverInput);
  EXPECT_TRUE(test::Has(named.screen, "(dump file) is the file " +
                                          dir.file("MPI_0_dump_row_3_col_4.dmp") +
                                          " that the run reads (meteorological input)"))
      << named.screen;
  test::ConsoleRun elsewhere(0);
  elsewhere.Capture(
      [&](DiagStream& diag) { CheckNoInputNamed(diag, dir.file("output"), dump, "dump file"); });
  EXPECT_EQ(elsewhere.code, 0);

  // Held: the check waits for the inputs the set-up reads after the note.
  test::ConsoleRun held(0);
  held.Capture([&](DiagStream& diag) {
    const OutputHold hold;
    NoteOutputFile(diag, dir.file("balance.txt"), "routing balance");
    NoteInputFile(dir.file("balance.txt"), "observed discharge");
    CreateHeldOutputs();
  });
  EXPECT_EQ(held.code, kCodeOutputOverInput);
  EXPECT_TRUE(test::Has(held.screen, "(routing balance) is the file " + dir.file("balance.txt") +
                                         " that the run reads (observed discharge)"))
      << held.screen;
  EXPECT_FALSE(std::filesystem::exists(dir.file("balance.txt")));
  ForgetInputFiles();
}

// "error opening" says why, and where the control file names the file.
TEST(InputFiles, OpenFailuresGiveTheReasonAndThePlace) {
  ForgetInputFiles();
  test::TempDir dir;
  const std::string missing = dir.file("zones.asc");
  EXPECT_EQ(OpenFailureText(missing), " (No such file or directory)");
  NoteNamedIn(missing, "[zone_grid], line 12 of run.ctl");
  EXPECT_EQ(OpenFailureText(missing),
            " (No such file or directory) named in [zone_grid], line 12 of run.ctl");
  EXPECT_EQ(OpenFailureText(missing, "[wind_speed]"),
            " (No such file or directory) named in [wind_speed]");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(OpenFailureText(dir.file("folder")), " (Is a directory)");
  EXPECT_EQ(WriteFailureText(EACCES), " (Permission denied)");
  ForgetInputFiles();
}

}  // namespace
}  // namespace torva
