// Runs of both programs on the example basin with input files that are not
// what they should be: a directory in place of a file, an empty station file,
// station records with more on their lines than their values.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alpine_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Threads(const std::string& command) { return "OMP_NUM_THREADS=2 " + command; }

// A directory named as the control file is a file that cannot be opened:
// the FATAL entry and its code, not an abort by a signal.
TEST(InputFilesRun, DirectoryAsControlFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "run.ctl");
  for (const std::string& command : {Vzo("run.ctl"), MpiVzo(2, "run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    const RunResult r = RunCommand(Threads(command), dir.path().string());
    EXPECT_EQ(r.status, 28) << r.output;
    EXPECT_TRUE(Has(r.output, "error opening run.ctl (Is a directory)\n")) << r.output;
  }
}

// A directory in place of one of the basin's input files: each reader ends
// the run with its code for a file that cannot be opened.
TEST(InputFilesRun, DirectoryAsInputFile) {
  struct Case {
    const char* file;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"temperature.txt", 49, "error opening temperature.txt"},
      {"global_radiation.txt", 49, "error opening global_radiation.txt"},
      {"zones.asc", 21, "error opening zones.asc"},
      {"landuse.asc", 21, "still error opening landuse.asc - no retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    PrepareValleyRun(dir.path(), ValleyControl(1), "run.ctl");
    fs::remove(dir.path() / c.file);
    fs::create_directories(dir.path() / c.file);
    for (const std::string& command : {Vzo("run.ctl"), Vcz("run.ctl")}) {
      SCOPED_TRACE(command);
      const RunResult r = RunCommand(Threads(command), dir.path().string());
      EXPECT_EQ(r.status, c.code) << r.output;
      EXPECT_TRUE(Has(r.output, c.text)) << r.output;
    }
  }
}

// An empty station file holds no record of the start date: code 51.
TEST(InputFilesRun, EmptyStationFile) {
  TempDir dir;
  PrepareValleyRun(dir.path(), ValleyControl(1), "run.ctl");
  WriteFile((dir.path() / "wind_speed.txt").string(), "");
  for (const std::string& command : {Vzo("run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    const RunResult r = RunCommand(Threads(command), dir.path().string());
    EXPECT_EQ(r.status, 51) << r.output;
    EXPECT_TRUE(Has(r.output, "file wind_speed.txt dosnt contain date 1.5.2020, hour 0(feof)!"))
        << r.output;
  }
}

// Every record line of a station file (line 6 on) with `tail` appended.
std::string WithTail(const std::string& text, const std::string& tail) {
  std::string out;
  int line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at, end - at);
    if (line >= 6 && end > at) out += tail;
    if (end < text.size()) out += '\n';
    at = end + 1;
    ++line;
  }
  return out;
}

// Station records that carry a comment, or 3000 more characters, after their
// values run like the clean files and give the same grids and tables.
TEST(InputFilesRun, RestOfStationRecordsIsSkipped) {
  const std::vector<std::string> stations = {"temperature.txt", "precipitation.txt",
                                             "air_humidity.txt", "wind_speed.txt",
                                             "global_radiation.txt"};
  std::string long_tail = "\t7.5 -9999 12";
  while (long_tail.size() < 3000) long_tail += " and more words after the values";
  long_tail.resize(3000);
  const std::vector<std::string> tails = {"  # checked on site", long_tail};

  // valley.ctl runs no soil model in torvavcz: its routing and its lake
  // (the ponding of torvavzo's soil model) are off here.
  for (const std::string& command : {Vzo("run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    TempDir clean;
    PrepareValleyRun(clean.path(), WithoutRouting(WithoutLake(ValleyControl(2))), "run.ctl");
    const RunResult reference = RunCommand(Threads(command), clean.path().string());
    ASSERT_EQ(reference.status, 0) << reference.output;
    std::vector<fs::path> outputs;
    for (const auto& e : fs::directory_iterator(clean.path() / "output"))
      if (!e.path().filename().string().starts_with("MPIRegions")) outputs.push_back(e.path());
    ASSERT_GE(outputs.size(), 10u);

    for (const std::string& tail : tails) {
      SCOPED_TRACE(tail.substr(0, 20));
      TempDir dir;
      PrepareValleyRun(dir.path(), WithoutRouting(WithoutLake(ValleyControl(2))), "run.ctl");
      for (const std::string& name : stations) {
        const std::string path = (dir.path() / name).string();
        WriteFile(path, WithTail(ReadFile(path), tail));
      }
      EXPECT_TRUE(Has(ReadFile((dir.path() / "temperature.txt").string()), tail + "\n"));
      const RunResult r = RunCommand(Threads(command), dir.path().string());
      ASSERT_EQ(r.status, 0) << r.output;
      for (const fs::path& file : outputs)
        EXPECT_EQ(ReadFile((dir.path() / "output" / file.filename()).string()),
                  ReadFile(file.string()))
            << file.filename();
    }
  }
}

// A big-endian word of a classic netCDF header.
std::string Word(unsigned v) {
  return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// A classic netCDF file (CDF-1) with a record variable "elevation"(t, y, x)
// of floats over the valley's 50 rows and 40 columns: its header declares
// one record of 50 * 40 * 4 = 8000 bytes from byte 120, the file holds
// 7900 bytes of it (8020 bytes in all).
std::string CutRecordFile() {
  const auto name = [](const std::string& n) {
    return Word(unsigned(n.size())) + n + std::string((4 - n.size() % 4) % 4, '\0');
  };
  const std::string none = Word(0) + Word(0);
  // Magic and record count (bytes 0 to 7); the dimensions t (the records),
  // y and x (8 to 51); no attributes (52 to 59); one variable (60 to 119):
  // name, dimension ids, no attributes, type float (5), record size and,
  // at byte 116, where its data begin.
  std::string bytes = std::string("CDF\x01", 4) + Word(1) + Word(10) + Word(3) + name("t") +
                      Word(0) + name("y") + Word(50) + name("x") + Word(40) + none + Word(11) +
                      Word(1) + name("elevation") + Word(3) + Word(0) + Word(1) + Word(2) + none +
                      Word(5) + Word(8000) + Word(120);
  EXPECT_EQ(bytes.size(), 120u);
  return bytes + std::string(7900, '\0');
}

// Values no run can start from, put into a copy of the example basin: the
// run ends at its set-up or in its first step with the code of the value's
// reader, naming it; the later torvavzo rows also on two (three) processes.
TEST(InputFilesRun, ImpossibleValuesEndTheRunWithTheirCode) {
  const std::vector<std::string> vzo = {Vzo("run.ctl")};
  const std::vector<std::string> vcz = {Vcz("run.ctl")};
  const std::vector<std::string> vzo_mpi = {Vzo("run.ctl"), MpiVzo(2, "run.ctl")};
  const std::vector<std::string> vzo_three = {Vzo("run.ctl"), MpiVzo(2, "run.ctl"),
                                              MpiVzo(3, "run.ctl")};
  const std::vector<std::string> both = {Vzo("run.ctl"), MpiVzo(2, "run.ctl"), Vcz("run.ctl")};
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    std::string control;
    std::string file;  // a basin file to change, or empty
    // In `file`, the first `from` becomes `to`; with `from` empty, `to` is
    // the whole file.
    std::string from, to;
    int code;
    std::string text;
  };
  const std::string fcap = "FCap = 22; mSB = 38;";
  const std::string sealing_method = "1   method: the built-in formulas and parameters";
  const std::string sealing_start = "0   storage grids start at 0\n";
  const Case cases[] = {
      {"field capacity above the pore volume", vzo,
       With(ValleyControl(1), fcap, "FCap = 45; mSB = 38;"), "", "", "", 29,
       "soil type 1 (alluvial_loam): FCap = 45 is impossible; allowed: <= mSB (38)"},
      {"field capacity above the pore volume (torvavcz)", vcz,
       With(ValleyVczControl(1), fcap, "FCap = 45; mSB = 38;"), "", "", "", 29,
       "soil type 1 (alluvial_loam): FCap = 45 is impossible; allowed: <= mSB (38)"},
      {"a tuning that could hold the run for ever", vzo,
       ValleyControl(1) + "\n[unsatzon_tuning]\nmax_error = 0\nmax_iterations = 1e12\n", "", "", "",
       17, "[unsatzon_tuning]: max_iterations = 1e+12 is out of range; allowed: 1 to 10000"},
      {"a negative leakage coefficient", vzo, ValleyControl(1), "gw_kolmation_1.asc", "1e-06",
       "-1e-06", 233, "the grid gw_kolmation_1 holds -1e-06 at row "},
      // Horizon 3 of soil type 1 begins with layer 8 (horizons of 3, 4 and 3 layers).
      {"an explicit Par_m of 0", vzo,
       With(ValleyControl(1), "Par_n = 1.50 1.56 1.45;",
            "Par_n = 1.50 1.56 1.45; Par_m = 0.3 0.35 0;"),
       "", "", "", 29,
       "soil type 1 (alluvial_loam), layer 8: Par_m = 0 is impossible; allowed: > 0 and < 1"},
      {"a negative TOPMODEL conductivity (torvavcz)", vcz,
       With(ValleyVczControl(1), "ksat_topmodel = 5e-06", "ksat_topmodel = -5e-06"), "", "", "", 29,
       "soil type 1 (alluvial_loam): ksat_topmodel = -5e-06 is impossible; allowed: >= 0 m/s"},
      // The first cell of the basin (zones.asc) is row 4, column 10.
      {"a NaN conductivity", vzo_mpi, ValleyControl(1), "gw_k_x_1.asc", "1e-05", "nan", 233,
       "the grid gw_k_x_1 holds nan at row 4, column 10; storage coefficients, conductivities "
       "and leakage coefficients must be finite and 0 or more"},
      // The lower aquifer's (the upper one's comes from the soil table).
      {"an aquifer thickness of 0", vzo_mpi, ValleyControl(1), "aquifer_thickness_2.asc", "\t20\t",
       "\t0\t", 233,
       "the grid aquifer_thickness_2 holds 0 at row 4, column 10; aquifer thicknesses must be "
       "more than 0"},
      // The statement divides by 0 where the sand share is 0.70: soil type 3,
      // rows 4 to 20, first at row 4, column 10; on two and three processes
      // these rows are not process 0's. The exit status is the code modulo 256.
      {"a sealing statement that divides by 0", vzo_three,
       With(With(ValleyControl(1), sealing_method, "3   method: statements"), sealing_start,
            sealing_start + "SiltingUpExpressions {\nZ=1/(L-0.70);\nV=1;\n}\n"),
       "", "", "", 403 % 256,
       "the value of the statement \"Z=1/(L-0.70)\" of the cell at row 4, column 10 is not a "
       "finite number"},
      {"a netCDF elevation whose record is cut", both,
       With(ValleyControl(1), "[elevation_model]\nelevation.asc",
            "[elevation_model]\nelevation.nc<elevation>0"),
       "elevation.nc", "", CutRecordFile(), 26,
       "elevation.nc: damaged classic header at byte 116: the 1 records of variable elevation of "
       "8000 bytes each from byte 120, expected them inside the file's 8020 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareValleyRun(dir.path(), c.control, "run.ctl");
    if (!c.file.empty()) {
      const std::string path = (dir.path() / c.file).string();
      WriteFile(path, c.from.empty() ? c.to : With(ReadFile(path), c.from, c.to));
    }
    for (const std::string& command : c.commands) {
      SCOPED_TRACE(command);
      const RunResult r = RunCommand(Threads(command), dir.path().string());
      EXPECT_EQ(r.status, c.code) << r.output;
      EXPECT_TRUE(Has(r.output, c.text)) << r.output;
    }
  }
}

// Values of a state no run can go on from, put into a copy of the storage
// content file that a run of torvavcz on the example basin over hours 0 to 2
// wrote (without its state manifest, so that the values reach their
// readers), and into a copy of a state grid it wrote: the run that goes on
// from hour 3 ends at its set-up with the reader's code, naming the file, the
// item and the line or cell.
TEST(InputFilesRun, ImpossibleStateValuesEndTheContinuedRunWithTheirCode) {
  const std::string control = ValleyVczControl(1);
  TempDir first;
  PrepareValleyRun(first.path(), With(control, "23   end hour\n1   day", "2   end hour\n1   day"),
                   "run.ctl");
  const RunResult written = RunCommand(Threads(Vcz("run.ctl")), first.path().string());
  ASSERT_EQ(written.status, 0) << written.output;
  const fs::path state = first.path() / "output";
  const std::vector<std::string> lines = Lines(ReadFile((state / "soil_state.ftz").string()));
  // The number (from 1) of the first line that holds `label`, and the state
  // with the first word of that line replaced by `word`.
  const auto line_of = [&](const std::string& label) {
    std::size_t i = 0;
    while (i < lines.size() && !Has(lines[i], label)) ++i;
    EXPECT_LT(i, lines.size()) << label;
    return i + 1;
  };
  const auto edited = [&](const std::string& label, const std::string& word) {
    const std::size_t at = line_of(label) - 1;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      out += (i == at ? word + lines[i].substr(lines[i].find(' ')) : lines[i]) + "\n";
    return out;
  };
  const std::string reservoir = " (reservoir 1)";
  const std::string volume =
      "error reading the volume and contents of reservoir 1 of the routing "
      "element of subbasin 3 in file soil_state.ftz, line " +
      std::to_string(line_of(reservoir)) + ": ";
  const std::string impossible = " is not a finite number of 0 or more";
  // An ASCII state grid the run wrote with the value at row 4, column 10 (the
  // basin's first cell) set to `value`, or with a cell size of 50 m.
  TempDir grids;
  const auto grid = [&](const std::string& name, std::optional<double> value) {
    AsciiGridFile g = LoadAsciiGrid((state / name).string());
    double& cell = g.v[static_cast<std::size_t>(3 * g.ncols + 9)];
    EXPECT_NE(cell, g.nodata) << name;
    if (value) {
      cell = *value;
    } else {
      g.cellsize = 50.0;
    }
    WriteAsciiGrid(grids.file(name), g);
    return ReadFile(grids.file(name));
  };
  struct Case {
    const char* what;
    std::string file, content;
    int code;
    std::string text;
  };
  const std::string ftz = "soil_state.ftz";
  const Case cases[] = {
      {"a word for the reservoir volume", ftz, edited(reservoir, "full"), 71,
       volume + "no number where it stands (\"full\")"},
      {"a NaN reservoir volume", ftz, edited(reservoir, "nan"), 71,
       volume + "the value nan" + impossible},
      {"a negative reservoir volume", ftz, edited(reservoir, "-1e9"), 71,
       volume + "the value -1e+09" + impossible},
      // Subbasin 1's first travel-time record: count, outflow, time, share, cells.
      {"a NaN travel-time record", ftz, edited("(zoneFZT", "nan"), 71,
       "error in storage file content: travel-time record 1 of subbasin 1, value 1 is nan in "
       "soil_state.ftz (section [soil_model]); expected a finite number, 0 or more"},
      {"a negative usable field capacity", "available_soil_moisture",
       grid("available_soil_moisture", -1.0), 22,
       "the grid available_soil_moisture holds -1 at row 4, column 10; expected a finite "
       "capacity, 0 mm or more"},
      // The sunshine of the day so far, which the evapotranspiration takes
      // back with the soil model's state.
      {"a negative sunshine sum", "SSDTemp", grid("SSDTemp", -1.0), 22,
       "the grid SSDTemp holds -1 at row 4, column 10; expected a finite sum of hours, 0 or "
       "more"},
      {"a soil state grid of another cell size", "soil_deficit", grid("soil_deficit", std::nullopt),
       24,
       "the state grid soil_deficit has 40 columns, 50 rows, corner 423000 5148000 and cell size "
       "50; a state is not resampled"},
  };
  const std::string continued =
      With(With(With(control, "23   end hour\n1   day", "5   end hour\n1   day"),
                "0   start hour\n1   day", "3   start hour\n1   day"),
           "0   read control parameter: start from this section", "1   read control");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareValleyRun(dir.path(), continued, "run.ctl");
    CopyFilesNotThere(state, dir.path(), "state_manifest.txt");
    WriteFile(dir.file(c.file), c.content);
    const RunResult r = RunCommand(Threads(Vcz("run.ctl")), dir.path().string());
    EXPECT_EQ(r.status, c.code) << r.output;
    EXPECT_TRUE(Has(r.output, c.text)) << r.output;
  }
}

// The same on a copy of the example basin "alpine": a soil table value, a
// NaN elevation, a permafrost counter of the snow model's state and a state
// grid of another geometry of the snow model, the glaciers and the soil model
// (the state read with read code 1, its grids and stacks written here as the
// run before would have left them).
TEST(InputFilesRun, ImpossibleValuesInTheAlpineBasinEndTheRunWithTheirCode) {
  // A grid of the basin's geometry holding `value` everywhere and `cell` at
  // row 3, column 5.
  const std::vector<std::string> elevation = Lines(ReadFile(AlpineFile("elevation.asc")));
  const auto grid = [&](const std::string& value, const std::string& cell) {
    std::string text;
    for (std::size_t i = 0; i < 6; ++i) text += elevation[i] + "\n";
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 20; ++c) text += (r == 3 && c == 5 ? cell : value) + " ";
      text += "\n";
    }
    return text;
  };
  const std::string zeros = grid("0", "0");
  const std::string coarse = With(zeros, "cellsize\t200.000000", "cellsize\t100.000000");
  // An ASCII stack of the basin's geometry, `levels` levels above level 0,
  // every value 0.
  const auto stack = [](int levels) {
    std::string text =
        "stack_ncols 20\nnrows 25\nxll 612000\nyll 5162000\ncs 200\nnodata -9999\n"
        "cnt 0\nmin 0\nmax 0\nsum 0\naverage 0\nnumlevels " +
        std::to_string(levels) + "\n";
    for (int i = 0; i < 20 * 25 * (levels + 1); ++i) text += "0\n";
    return text;
  };
  // The soil table's columns hold 10 layers.
  const std::string soil_stack = stack(10);
  const std::string read_state = "0   readgrid: start without snow";
  const std::string read_glaciers = "0   readgrid: the glaciers of";
  const std::string read_soil = "0   storage grids start from ini_gw_level";
  struct Case {
    const char* what;
    bool vcz;
    std::string from, to;  // the change to the control file
    // State grids and stacks put in place: file and content.
    std::vector<std::pair<std::string, std::string>> files;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"a water content at saturation above 1",
       false,
       "theta_sat = 0.46 0.43",
       "theta_sat = 1.2 0.43",
       {},
       29,
       "soil type 1 (alluvial_loam), layer 1: theta_sat = 1.2 is impossible; allowed: <= 1"},
      {"a negative residual water content (torvavcz)",
       true,
       "theta_res = 0.08 0.078",
       "theta_res = -0.01 0.078",
       {},
       29,
       "soil type 1 (alluvial_loam), layer 1: theta_res = -0.01 is impossible; allowed: >= 0"},
      {"a negative snow-free day count",
       false,
       read_state,
       "1   readgrid:",
       {{"SnowFreeDaysGrid", grid("4", "-1")}},
       22,
       "the grid SnowFreeDaysGrid holds -1 at row 3, column 5; expected a finite number of days, "
       "0 or more"},
      {"a NaN snow-cover day count (torvavcz)",
       true,
       read_state,
       "1   readgrid:",
       {{"SnowCoverDaysGrid", grid("4", "nan")}},
       22,
       "the grid SnowCoverDaysGrid holds nan at row 3, column 5"},
      {"a NaN elevation (torvavcz)",
       true,
       "[model_time]",
       "[model_time]",
       {{"elevation.asc", With(ReadFile(AlpineFile("elevation.asc")), "3183.7", "nan")}},
       22,
       "holds nan at row 1, column 7; expected a finite elevation in m"},
      {"a NaN elevation",
       false,
       "[model_time]",
       "[model_time]",
       {{"elevation.asc", With(ReadFile(AlpineFile("elevation.asc")), "3183.7", "nan")}},
       22,
       "holds nan at row 1, column 7; expected a finite elevation in m"},
      {"a snow state grid of another cell size",
       false,
       read_state,
       "1   readgrid:",
       {{"snow_solid", coarse}},
       24,
       "snow_solid has 20 columns, 25 rows, corner 612000 5162000 and cell size 100; a state is "
       "not resampled: expected the model's 20 columns, 25 rows, corner 612000 5162000 and cell "
       "size 200"},
      {"a glacier state grid of another cell size",
       false,
       read_glaciers,
       "1   readgrid: the",
       {{"firn_stack", stack(3)}, {"glacier_mass_balance", coarse}},
       24,
       "the state grid glacier_mass_balance has 20 columns, 25 rows, corner 612000 5162000 and "
       "cell size 100; a state is not resampled"},
      {"a soil state grid of another cell size",
       false,
       read_soil,
       "1   storage grids",
       {{"theta", soil_stack},
        {"hydraulic_heads", soil_stack},
        {"geodetic_heads", soil_stack},
        {"groundwater_distance", coarse}},
       24,
       "the state grid groundwater_distance has 20 columns, 25 rows, corner 612000 5162000 and "
       "cell size 100; a state is not resampled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareAlpineRun(dir, 0.0, 1.0);
    const std::string control = ReadFile(AlpineFile(c.vcz ? "alpine_vcz.ctl" : "alpine.ctl"));
    WriteFile(dir.file("run.ctl"), With(control, c.from, c.to));
    for (const char* state : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                              "snowtemp", "SnowFreeDaysGrid", "SnowCoverDaysGrid"})
      WriteFile(dir.file(state), zeros);
    for (const auto& [file, content] : c.files) WriteFile(dir.file(file), content);
    // torvavzo also on two processes: process 0 reads, every one ends.
    std::vector<std::string> commands = {c.vcz ? Vcz("run.ctl") : Vzo("run.ctl")};
    if (!c.vcz) commands.push_back(MpiVzo(2, "run.ctl"));
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const RunResult r = RunCommand(Threads(command), dir.path().string());
      EXPECT_EQ(r.status, c.code) << r.output;
      EXPECT_TRUE(Has(r.output, c.text)) << r.output;
    }
  }
}

}  // namespace
}  // namespace torva::test
