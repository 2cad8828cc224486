// The example basin's files for the end-to-end runs: its control file with an
// earlier end of the period, and a run directory that holds a copy of the
// basin's files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"

namespace torva::test {

// The data assimilation of the example (the radar precipitation of 3 May
// 12 h and 23 h) switched off: the runs of the other sub-models compare with
// the interpolated precipitation. Control files without it stay as they are.
inline std::string WithoutAssimilation(std::string control) {
  const std::string on = ReadFile(ExampleFile("data_assimilation.txt"));
  const std::size_t at = control.find(on);
  if (at != std::string::npos)
    control.replace(at, on.size(), "[data_assimilation]\n0   method: off\n60   interval [min]\n\n");
  return control;
}

// A control file of the example ending at hour 23 of `end_day` (May 2020),
// without its data assimilation.
inline std::string ValleyControlFile(const std::string& name, int end_day) {
  return WithoutAssimilation(With(ReadFile(ExampleFile(name)), "23   end hour\n15   day",
                                  "23   end hour\n" + std::to_string(end_day) + "   day"));
}

// examples/valley/valley.ctl ending at hour 23 of `end_day` (May 2020),
// without its data assimilation.
inline std::string ValleyControl(int end_day = 15) {
  return ValleyControlFile("valley.ctl", end_day);
}

// `control` with the lake of valley.ctl starting with 50000 m3 instead of
// the 1000 m3 it runs at in its first days: enough to give the irrigation
// all it asks from the river in every hour, and a pond deep enough to raise
// the groundwater heads under it.
inline std::string WithFullLake(const std::string& control) {
  return With(control, "V0 = 1000 ", "V0 = 50000 ");
}

// `control` with the surface routing of valley.ctl switched off (it needs
// the Richards soil model's runoff and cannot run with glaciers).
inline std::string WithoutSurfaceRouting(const std::string& control) {
  return With(control, "[SurfaceRoutingModel]\n1   on", "[SurfaceRoutingModel]\n0   off");
}

// `control` with irrigation switched off (it takes water from the routing).
inline std::string WithoutIrrigation(std::string control) {
  const std::string on = "[irrigation]\n1   method: on";
  const std::size_t at = control.find(on);
  if (at != std::string::npos) control.replace(at, on.size(), "[irrigation]\n0   method: off");
  return control;
}

// `control` with the discharge routing of the example (and its reservoir
// rule) switched off, and with it irrigation: it needs the runoff of a soil
// model.
inline std::string WithoutRouting(const std::string& control) {
  const std::size_t start = control.find("[routing_model]\n");
  const std::size_t end = control.find("[special_output]", start);
  EXPECT_NE(end, std::string::npos) << "no routing section before [special_output]";
  if (start == std::string::npos || end == std::string::npos) return control;
  return WithoutIrrigation(control.substr(0, start) +
                           "[routing_model]\n0   method: off\n60   interval [min]\n\n" +
                           control.substr(end));
}

// `control` with the groundwater model of valley.ctl switched off, and with
// it the two sub-steps per hour of the soil model and the surface routing;
// [standard_grids] lists the grids without the aquifers'.
inline std::string WithoutGroundwater(const std::string& control) {
  const std::size_t start = control.find("[soil_surface_groundwater_substeps]\n");
  const std::size_t end = control.find("[routing_model]\n", start);
  EXPECT_NE(start, std::string::npos) << "no groundwater sub-steps";
  EXPECT_NE(end, std::string::npos) << "no routing section after the groundwater model";
  if (start == std::string::npos || end == std::string::npos) return control;
  const std::string text = control.substr(0, start) +
                           "[groundwater_flow]\n0   method: off\n60   interval [min]\n\n" +
                           control.substr(end);
  const std::string header = "[standard_grids]\n";
  const std::size_t grids = text.find(header);
  if (grids == std::string::npos) return text;
  std::istringstream in(text.substr(grids + header.size()));
  std::string line;
  std::getline(in, line);
  const int count = std::stoi(line);
  std::string kept;
  int left = 0;
  for (int k = 0; k < count && std::getline(in, line); ++k) {
    if (line.rfind("aquifer_thickness_", 0) == 0 || line.rfind("gw_", 0) == 0) continue;
    kept += line + "\n";
    ++left;
  }
  std::string rest;
  std::getline(in, rest, '\0');
  return text.substr(0, grids) + header + std::to_string(left) + "\n" + kept + rest;
}

// valley.ctl with every sub-model its control file switches on, from 2 May
// 18 h to 3 May 16 h (which holds the assimilated radar grid of 3 May 12 h),
// with double-precision grids and every state grid written at the end.
inline std::string WholeValleyControl() {
  std::string text = ReadFile(ExampleFile("valley.ctl"));
  text = With(text, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  text = With(text, "0   start hour\n1   day", "18   start hour\n2   day");
  text = With(text, "23   end hour\n15   day", "16   end hour\n3   day");
  // The canopy snow's age and albedo are state the interception reads.
  text = With(text, "scn_age.asc   age of the canopy snow\n0", "scn_age.asc\n3");
  text = With(text, "scn_albedo.asc   albedo of the canopy snow\n0", "scn_albedo.asc\n3");
  for (const char* grid :
       {"hydraulic_heads", "geodetic_heads", "theta_gwlevel", "groundwater_level", "ponding"})
    text = With(text, std::string("\n") + grid + "\n0   write code",
                std::string("\n") + grid + "\n3   write code");
  return text;
}

// The section [heat_transfer] switched on, by `method`, writing the soil
// temperatures, thaw depths and liquid shares.
inline std::string HeatTransferSection(int method) {
  std::string heat = "\n[heat_transfer]\n1   switch: heat transfer on\n" + std::to_string(method) +
                     "   method\n0\n0\n";
  for (const char* value :
       {"12.0", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
        "334000", "1000", "1.22", "0.5", "60", "1800", "1.0", "1.0"})
    heat += std::string(value) + "\n";
  heat +=
      "soil_temper.txt   temperature file of the control point\n"
      "soil_temper.stat 2001   thaw depth statistics\n"
      "soil_temperature\n3   write code\nsoil_thawdepth\n3   write code\nsoil_se\n3   write "
      "code\n";
  return heat;
}

// One day of valley.ctl without its groundwater model (one soil sub-step an
// hour) and with heat transfer on, by `method`.
inline std::string HeatTransferControl(int method = 11) {
  return WithoutGroundwater(ValleyControl(1)) + HeatTransferSection(method);
}

// `control` with the lake of valley.ctl switched off (torvavcz has none):
// its cells are land again for evapotranspiration, snow and soil.
inline std::string WithoutLake(const std::string& control) {
  return With(control, "[lake_model]\n1   lakes on", "[lake_model]\n0   lakes off");
}

// The control file of torvavcz: examples/valley/valley_vcz.ctl (valley.ctl
// with the grids and the section of the TOPMODEL-type soil model) when it
// exists, else valley.ctl.
inline std::string ValleyVczControl(int end_day = 15) {
  const bool own = std::filesystem::exists(ExampleFile("valley_vcz.ctl"));
  return ValleyControlFile(own ? "valley_vcz.ctl" : "valley.ctl", end_day);
}

// The soil model's state as the Richards variants (valley_soil_m2.ctl and
// valley_soil_m3.ctl) write it at the end of a run.
inline const char* const kSoilStateFiles[] = {"theta",
                                              "hydraulic_heads",
                                              "geodetic_heads",
                                              "groundwater_distance",
                                              "groundwater_level",
                                              "theta_gwlevel",
                                              "baseflow",
                                              "ponding"};

// Copies the basin's files into `dir`, makes the output directory output/ and
// writes `control` as `control_name`.
inline void PrepareValleyRun(const std::filesystem::path& dir, const std::string& control,
                             const std::string& control_name) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/valley"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "output");
  WriteFile((dir / control_name).string(), control);
}

// Copies into `dir` every file of the folder `from` (an earlier run's output,
// whose state a run in `dir` goes on from) that `dir` does not hold yet, but
// the one named `but`.
inline void CopyFilesNotThere(const std::filesystem::path& from, const std::filesystem::path& dir,
                              const std::string& but = "") {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file() && e.path().filename() != but && !fs::exists(dir / e.path().filename()))
      fs::copy_file(e.path(), dir / e.path().filename());
}

// A run of torvavzo in a directory of its own, kept for the tests to read.
struct SoilRun {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  std::filesystem::path Output() const { return dir->path() / "output"; }
};

// Runs `control` in a fresh copy of the basin, with the files `prepare`
// writes there (none when empty), on `np` processes with `threads` threads
// each; `state` is the output of an earlier run whose end state (and
// storage file of process 0) the run reads.
inline SoilRun RunSoil(const std::string& control, int np,
                       const std::filesystem::path* state = nullptr,
                       const std::function<void(const std::filesystem::path&)>& prepare = {},
                       int threads = 1) {
  namespace fs = std::filesystem;
  SoilRun run;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "soil.ctl");
  if (prepare) prepare(run.dir->path());
  if (state != nullptr) {
    std::vector<std::string> files(std::begin(kSoilStateFiles), std::end(kSoilStateFiles));
    files.push_back("soil_storage.ftz_0");
    for (const std::string& f : files)
      fs::copy_file(*state / f, run.dir->path() / f, fs::copy_options::overwrite_existing);
  }
  run.result = RunCommand(
      "OMP_NUM_THREADS=" + std::to_string(threads) + " timeout 300 " + MpiVzo(np, "soil.ctl"),
      run.dir->path().string());
  return run;
}

// A run of torvavzo on a control file in a fresh copy of the basin, kept for
// the tests to read.
struct ValleyRun {
  int processes = 1;
  int threads = 1;
  std::unique_ptr<TempDir> dir;
  RunResult result;
  std::filesystem::path Out(const std::string& name) const { return dir->path() / "output" / name; }
};

// Runs `control` on `np` processes with `threads` threads each, after
// `prepare` (when given) has changed the basin's files; `environment` holds
// further variables for every process ("NAME=value " each).
inline ValleyRun RunValley(const std::string& control, int np, int threads,
                           const std::function<void(const std::filesystem::path&)>& prepare = {},
                           const std::string& environment = "") {
  ValleyRun run;
  run.processes = np;
  run.threads = threads;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  if (prepare) prepare(run.dir->path());
  const std::string command = np == 1 ? Vzo("run.ctl") : MpiVzo(np, "run.ctl");
  run.result = RunCommand(
      environment + "OMP_NUM_THREADS=" + std::to_string(threads) + " timeout 900 " + command,
      run.dir->path().string());
  return run;
}

// Every file of the output directory of `run` but the process regions and
// the storage-content sections, which are one per process, by name.
inline std::map<std::string, std::string> RunOutputFiles(const ValleyRun& run) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(run.dir->path() / "output"))
    if (name.rfind("MPIRegions", 0) != 0 && name.rfind("soil_storage.ftz_", 0) != 0)
      files[name] = ReadFile(run.Out(name).string());
  return files;
}

// `other` ended well and wrote the files `expected` holds (RunOutputFiles
// of a reference run), to the byte.
inline void ExpectSameOutput(const std::map<std::string, std::string>& expected,
                             const ValleyRun& other) {
  SCOPED_TRACE(std::to_string(other.processes) + " processes, " + std::to_string(other.threads) +
               " threads");
  ASSERT_EQ(other.result.status, 0) << other.result.output;
  const std::map<std::string, std::string> files = RunOutputFiles(other);
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [name, content] : expected) {
    const auto it = files.find(name);
    ASSERT_NE(it, files.end()) << name;
    EXPECT_TRUE(it->second == content) << name;
  }
}

// A test suite whose set-up runs torvavzo on `Suite::Control()` once per
// configuration: one process with one thread (the reference), and, to show
// that nothing depends on them, one process with four threads and two and
// three processes with one thread each (in this order). The runs go side by
// side: the set-up waits for the slowest, not for their sum.
template <typename Suite>
class SharedValleyRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = Suite::Control();
    std::vector<std::future<ValleyRun>> runs;
    for (const auto& [np, threads] : {std::pair{1, 1}, {1, 4}, {2, 1}, {3, 1}})
      runs.push_back(std::async(std::launch::async, [&control, np = np, threads = threads] {
        return RunValley(control, np, threads);
      }));
    reference_ = runs.front().get();
    for (std::size_t k = 1; k < runs.size(); ++k) others_.push_back(runs[k].get());
  }
  static void TearDownTestSuite() {
    reference_ = ValleyRun();
    others_.clear();
  }

  static inline ValleyRun reference_;
  static inline std::vector<ValleyRun> others_;
};

// Checks the routing's balance table in output/ of the directory it runs in:
// Stored - Stored before - In + Out is 0 to 1e-9 of the four volumes in
// every row and over the run (the first row starts from the volume of line
// 2); prints "N rows, K open, run closed|open, start V0, end V".
inline const char kRoutingBalanceCheck[] =
    "awk -F'\t' 'function a(x) { return x < 0 ? -x : x } "
    "NR == 2 { v = $3; v0 = v } "
    "NR > 2 { r = $7 - v - $5 + $6; s = a($7) + a(v) + a($5) + a($6); "
    "if (a(r) > 1e-9 * s || a($8) > 1e-9 * s) { bad++; print \"row \" NR \": \" r } "
    "si += $5; so += $6; st += a($5) + a($6); v = $7; n++ } "
    "END { R = v - v0 - si + so; printf \"%d rows, %d open, run %s, start %.12g, end %.12g\\n\", "
    "n, bad, (a(R) > 1e-9 * (a(v) + a(v0) + st)) ? \"open\" : \"closed\", v0, v }' "
    "output/routing_balance.txt";

// The data rows of a table of 2020, keyed by their four date fields, as numbers.
inline std::map<std::string, std::vector<double>> DatedRows(const std::string& text) {
  std::map<std::string, std::vector<double>> rows;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("2020\t", 0) != 0) continue;
    std::istringstream in(line);
    std::string date;
    for (int k = 0; k < 4; ++k) {
      std::string part;
      in >> part;
      date += part + " ";
    }
    std::vector<double> row;
    for (double x; in >> x;) row.push_back(x);
    rows[date] = row;
  }
  return rows;
}

// The values of an ASCII grid and the cells of a double-precision binary
// grid, under the names these tests know them by.
inline std::vector<double> AsciiValues(const std::string& path) { return ReadAsciiGrid(path); }
inline std::vector<double> BinaryCells(const std::string& path) { return ReadDoubleGrid(path); }

// For every pair of a run-sum grid (double precision, ".sum") and a table
// of zone statistics with one row per step, the mean of each subbasin 1..3
// over its cells equals the sum of its column of the table, to the rounding
// of its rows; returns the tables' totals over the subbasins.
inline std::vector<double> ExpectRunSumsAreTableSums(
    const std::filesystem::path& output,
    const std::vector<std::pair<std::string, std::string>>& grid_and_table) {
  const std::vector<double> zones = AsciiValues(ExampleFile("zones.asc"));
  std::vector<double> totals;
  for (const auto& [grid_name, table_name] : grid_and_table) {
    SCOPED_TRACE(grid_name + " / " + table_name);
    const std::vector<double> grid = BinaryCells((output / grid_name).string());
    const std::string text = ReadFile((output / table_name).string());
    // Decimals of the last value of the first row.
    const std::size_t row_at = text.find("\n2020\t");
    const std::size_t row_end = std::min(text.find('\n', row_at + 1), text.size());
    const std::size_t point = text.rfind('.', row_end);
    const double half_unit =
        row_at == std::string::npos || point == std::string::npos || point < row_at
            ? 0.0
            : 0.5 * std::pow(10.0, -static_cast<double>(row_end - point - 1));
    std::vector<double> table;
    const auto rows = DatedRows(text);
    for (const auto& [date, row] : rows) {
      table.resize(std::max(table.size(), row.size()), 0.0);
      for (std::size_t j = 0; j < row.size(); ++j) table[j] += row[j];
    }
    totals.push_back(0.0);
    if (grid.size() != zones.size() || table.size() < 3) {
      ADD_FAILURE() << grid.size() << " cells for " << zones.size() << ", " << table.size()
                    << " columns";
      continue;
    }
    for (int z = 1; z <= 3; ++z) {
      double sum = 0.0;
      int cells = 0;
      for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i] != z) continue;
        EXPECT_NE(grid[i], -9999.0) << "cell " << i;
        sum += grid[i];
        ++cells;
      }
      EXPECT_GT(cells, 0);
      const double expected = table[static_cast<std::size_t>(z - 1)];
      EXPECT_NEAR(sum / std::max(cells, 1), expected,
                  half_unit * static_cast<double>(rows.size()) + 1e-9 * std::abs(expected))
          << "subbasin " << z;
      totals.back() += std::abs(expected);
    }
  }
  return totals;
}

}  // namespace torva::test
