// The winter run of the example basin (examples/valley/valley_winter.ctl,
// daily steps from 1 November 2019 to 30 April 2020, snow method 1): the
// water balance of the snow per zone from the grids of every step, the zone
// tables against the grids, the same files on 1, 2 and 3 processes and from
// torvavcz, and a run split in two that goes on from the state grids of its
// first half exactly as the whole run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 50;
constexpr int kCols = 40;
constexpr double kNoData = -9999.0;

// A double-precision binary grid: twelve header doubles, then the rows.
std::vector<double> ReadBinaryGrid(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<double> v(12 + kRows * kCols);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 8));
  EXPECT_TRUE(in.good()) << path;
  EXPECT_EQ(v[0], kCols);
  EXPECT_EQ(v[1], kRows);
  return {v.begin() + 12, v.end()};
}

std::vector<double> ReadAsciiGrid(const fs::path& path) {
  std::istringstream in(ReadFile(path.string()));
  std::string word;
  double value = 0.0;
  for (int k = 0; k < 6; ++k) in >> word >> value;
  std::vector<double> v(kRows * kCols);
  for (double& x : v) in >> x;
  return v;
}

// A command with its thread count and a time limit.
std::string Threads(int n, const std::string& command) {
  return "OMP_NUM_THREADS=" + std::to_string(n) + " timeout 900 " + command;
}

std::string WinterControl() { return ReadFile(ExampleFile("valley_winter.ctl")); }

// The grids of the fluxes written every step (dated names).
std::string EveryStep(std::string control) {
  control = With(control, "snow_rain   rainfall grid\n3", "snow_rain   rainfall grid\n2");
  control = With(control, "snow_snowfall   snowfall grid\n3", "snow_snowfall   snowfall grid\n2");
  control = With(control, "snow_outflow   outflow of the snow cover\n3",
                 "snow_outflow   outflow of the snow cover\n2");
  return control;
}

// Rows of a zone table: date and the zone columns "1", "2", "3".
std::vector<std::vector<double>> TableRows(const fs::path& path) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : Lines(ReadFile(path.string()))) {
    std::istringstream in(line);
    std::vector<double> v;
    double x = 0.0;
    while (in >> x) v.push_back(x);
    if (v.size() == 8 && line.rfind("--", 0) != 0) rows.push_back(v);
  }
  return rows;
}

TEST(SnowWinterRun, ZoneBalanceTablesAndProcesses) {
  TempDir one, two, three, vcz;
  const std::string control = EveryStep(WinterControl());
  struct RunCase {
    const TempDir* dir;
    std::string command;
  } runs[] = {{&one, Threads(2, Vzo("run.ctl"))},
              {&two, Threads(1, MpiVzo(2, "run.ctl"))},
              {&three, Threads(1, MpiVzo(3, "run.ctl"))},
              {&vcz, Threads(2, Vcz("run.ctl"))}};
  for (const RunCase& r : runs) {
    PrepareValleyRun(r.dir->path(), control, "run.ctl");
    const RunResult result = RunCommand(r.command, r.dir->path().string());
    ASSERT_EQ(result.status, 0) << r.command << "\n" << result.output;
  }

  const fs::path out = one.path() / "output";
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  // Sums per zone 1..3 over the run, from the grids of every step.
  std::map<int, double> input, outflow, storage;
  std::map<int, int> cells;
  int steps = 0;
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("snow_snowfall_", 0) != 0) continue;
    ++steps;
    const std::string date = name.substr(std::string("snow_snowfall").size());
    const std::vector<double> snow = ReadBinaryGrid(out / ("snow_snowfall" + date));
    const std::vector<double> rain = ReadBinaryGrid(out / ("snow_rain" + date));
    const std::vector<double> flow = ReadBinaryGrid(out / ("snow_outflow" + date));
    for (std::size_t k = 0; k < zones.size(); ++k) {
      if (zones[k] == kNoData) continue;
      const int z = static_cast<int>(zones[k]);
      input[z] += snow[k] + rain[k];
      outflow[z] += flow[k];
    }
  }
  EXPECT_EQ(steps, 182);
  const std::vector<double> solid = ReadBinaryGrid(out / "snow_solid");
  const std::vector<double> liquid = ReadBinaryGrid(out / "snow_liquid");
  for (std::size_t k = 0; k < zones.size(); ++k) {
    if (zones[k] == kNoData) continue;
    const int z = static_cast<int>(zones[k]);
    storage[z] += solid[k] + liquid[k];
    ++cells[z];
  }
  for (int z = 1; z <= 3; ++z) {
    SCOPED_TRACE(z);
    // Snow evaporation is 0: evapotranspiration is off in this run.
    EXPECT_GT(input[z], 0.0);
    EXPECT_GT(outflow[z], 0.0);
    EXPECT_NEAR(input[z] - outflow[z], storage[z], 1e-9 * input[z]);
  }

  // The last row of the storage table holds the zone means of the last grids
  // (printed with three decimals).
  const std::vector<std::vector<double>> table = TableRows(out / "snow_storage.stat");
  ASSERT_EQ(table.size(), 182u);
  for (int z = 1; z <= 3; ++z)
    EXPECT_NEAR(table.back()[3 + z], storage[z] / cells[z], 0.0005 + 1e-9) << z;

  // Every daily row of the flux tables holds the zone means of that day's
  // grids, to the printed decimals (3 for snowfall and rain, 4 for outflow).
  for (const auto& [table_name, grid_name, half] :
       {std::tuple{"snow_snowfall.stat", "snow_snowfall", 0.0005},
        std::tuple{"snow_rain.stat", "snow_rain", 0.0005},
        std::tuple{"snow_outflow.stat", "snow_outflow", 0.00005}}) {
    SCOPED_TRACE(table_name);
    const std::vector<std::vector<double>> rows = TableRows(out / table_name);
    ASSERT_EQ(rows.size(), 182u);
    for (const std::vector<double>& row : rows) {
      char date[32];
      std::snprintf(date, sizeof date, "_%04d%02d%02d.%03d", static_cast<int>(row[0]),
                    static_cast<int>(row[1]), static_cast<int>(row[2]), static_cast<int>(row[3]));
      const std::vector<double> grid = ReadBinaryGrid(out / (grid_name + std::string(date)));
      std::map<int, double> sum;
      for (std::size_t k = 0; k < zones.size(); ++k)
        if (zones[k] != kNoData) sum[static_cast<int>(zones[k])] += grid[k];
      for (int z = 1; z <= 3; ++z)
        ASSERT_NEAR(row[3 + z], sum[z] / cells[z], half + 1e-9) << date << " zone " << z;
    }
  }

  // Every process count and torvavcz write the same snow files.
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("snow_", 0) != 0) continue;
    const std::string expected = ReadFile((out / name).string());
    for (const TempDir* d : {&two, &three, &vcz})
      EXPECT_EQ(ReadFile((d->path() / "output" / name).string()), expected) << name;
  }
}

// The whole winter, and the same winter in two runs: the second starts on
// 1 February from the state grids that the first wrote at the end of
// 31 January (readgrid 1).
TEST(SnowWinterRun, SplitRunContinuesExactly) {
  TempDir whole, first, second;
  const std::string control = WinterControl();
  // Snow days and age are state grids too: written at the end.
  PrepareValleyRun(whole.path(), control, "run.ctl");
  ASSERT_EQ(RunCommand(Threads(2, Vzo("run.ctl")), whole.path().string()).status, 0);

  std::string head = With(control, "24   end hour\n30   day\n4   month\n2020   year",
                          "24   end hour\n31   day\n1   month\n2020   year");
  PrepareValleyRun(first.path(), head, "run.ctl");
  const RunResult r1 = RunCommand(Threads(2, Vzo("run.ctl")), first.path().string());
  ASSERT_EQ(r1.status, 0) << r1.output;

  std::string tail = With(control, "24   start hour\n1   day\n11   month\n2019   year",
                          "24   start hour\n1   day\n2   month\n2020   year");
  tail = With(tail, "0   readgrid: start without snow", "1   readgrid: start without snow");
  PrepareValleyRun(second.path(), tail, "run.ctl");
  for (const char* name : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age"})
    fs::copy_file(first.path() / "output" / name, second.path() / name);
  const RunResult r2 = RunCommand(Threads(2, Vzo("run.ctl")), second.path().string());
  ASSERT_EQ(r2.status, 0) << r2.output;

  for (const char* name : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                           "snow_outflow", "snow_melt"}) {
    SCOPED_TRACE(name);
    const std::vector<double> a = ReadBinaryGrid(whole.path() / "output" / name);
    const std::vector<double> b = ReadBinaryGrid(second.path() / "output" / name);
    EXPECT_EQ(a, b);
  }
  // The first half really left snow to go on from.
  double snow = 0.0;
  for (double v : ReadBinaryGrid(first.path() / "output" / "snow_solid"))
    if (v != kNoData) snow += v;
  EXPECT_GT(snow, 1000.0);
}

}  // namespace
}  // namespace torva::test
