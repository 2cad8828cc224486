// The winter run of the example basin (examples/valley/valley_winter.ctl,
// daily steps from 1 November 2019 to 30 April 2020, evapotranspiration,
// interception with canopy snow and snow method 1): the water balance of the
// snow and of the canopy per zone from the grids of every step, the hand-over
// from the canopy to the snow cover, the zone tables against the grids, the
// same files on 1, 2 and 3 processes and from torvavcz, and a run split in
// two that goes on from the state grids of its first half exactly as the
// whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_files.h"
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
  return ReadDoubleGrid(path.string(), kCols, kRows);
}

// A command with its thread count and a time limit.
std::string Threads(int n, const std::string& command) {
  return "OMP_NUM_THREADS=" + std::to_string(n) + " timeout 900 " + command;
}

std::string WinterControl() { return ReadFile(ExampleFile("valley_winter.ctl")); }

// The winter run of torvavcz: the same with its soil model on, without which
// it would keep the land-use parameters of the first day.
std::string WinterVczControl() { return ReadFile(ExampleFile("valley_winter_vcz.ctl")); }

// The grids of the fluxes written every step (dated names).
std::string EveryStep(std::string control) {
  for (const char* line : {"snow_rain   rainfall grid\n", "snow_snowfall   snowfall grid\n",
                           "snow_outflow   outflow of the snow cover\n",
                           "evap_snow   Name of the snow evaporation grid for\n",
                           "precipitation_grid   result grid, also its file name\n",
                           "throughfall   throughfall grid (layer 0, the whole cell; layer 1 gets "
                           "\"_Layer_1\")\n",
                           "interception_evaporation   evaporation from the leaves\n",
                           "scn_sublimation   sublimation from the canopy snow\n",
                           "scn_unload   snow falling from the canopy\n"})
    control = With(control, std::string(line) + "3", std::string(line) + "2");
  return control;
}

// Sums per zone 1..3 of a grid.
std::map<int, double> ZoneSums(const std::vector<double>& zones, const std::vector<double>& grid) {
  std::map<int, double> sum;
  for (std::size_t k = 0; k < zones.size(); ++k)
    if (zones[k] != kNoData) sum[static_cast<int>(zones[k])] += grid[k];
  return sum;
}

// The snow storage and the cell count per zone at the end of a run whose
// flux grids were written every step (EveryStep), after the balances of the
// snow cover and of the canopy per zone over the run were checked.
struct ZoneStorage {
  std::map<int, double> storage;
  std::map<int, int> cells;
};

ZoneStorage ExpectBalancesClose(const fs::path& out) {
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  // Sums per zone 1..3 over the run, from the grids of every step: the snow
  // cover's input (snowfall with what the canopy unloads, and rain), its
  // outflow and the evaporation of its solid storage; the canopy's input
  // (precipitation) and what leaves it (throughfall of the leaves, unloaded
  // snow, sublimation of the canopy snow, evaporation from the leaves).
  std::map<int, double> input, outflow, evaporation;
  std::map<int, double> precipitation, throughfall, unload, sublimation, leaves;
  std::map<int, double> storage, canopy;
  std::map<int, int> cells;
  int steps = 0;
  double largest_handover_error = 0.0;
  const auto add = [&](std::map<int, double>& sum, const std::string& grid,
                       const std::string& date) {
    for (const auto& [z, v] : ZoneSums(zones, ReadBinaryGrid(out / (grid + date)))) sum[z] += v;
  };
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("snow_snowfall_", 0) != 0) continue;
    ++steps;
    const std::string date = name.substr(std::string("snow_snowfall").size());
    add(input, "snow_snowfall", date);
    add(input, "snow_rain", date);
    add(outflow, "snow_outflow", date);
    add(evaporation, "evap_snow", date);
    add(precipitation, "precipitation_grid", date);
    add(throughfall, "throughfall", date);
    add(unload, "scn_unload", date);
    add(sublimation, "scn_sublimation", date);
    add(leaves, "interception_evaporation", date);
    // Cell by cell, the snow cover receives what leaves the canopy downwards:
    // the throughfall of the leaves and the unloaded snow.
    const std::vector<double> snow = ReadBinaryGrid(out / ("snow_snowfall" + date));
    const std::vector<double> rain = ReadBinaryGrid(out / ("snow_rain" + date));
    const std::vector<double> through = ReadBinaryGrid(out / ("throughfall" + date));
    const std::vector<double> unloaded = ReadBinaryGrid(out / ("scn_unload" + date));
    for (std::size_t k = 0; k < zones.size(); ++k)
      if (zones[k] != kNoData)
        largest_handover_error = std::max(largest_handover_error,
                                          std::fabs(snow[k] + rain[k] - through[k] - unloaded[k]));
  }
  EXPECT_EQ(steps, 182);
  EXPECT_LT(largest_handover_error, 1e-9);
  const std::vector<double> solid = ReadBinaryGrid(out / "snow_solid");
  const std::vector<double> liquid = ReadBinaryGrid(out / "snow_liquid");
  const std::vector<double> leaf_storage = ReadBinaryGrid(out / "interception_storage");
  const std::vector<double> load = ReadBinaryGrid(out / "scn_load");
  for (std::size_t k = 0; k < zones.size(); ++k) {
    if (zones[k] == kNoData) continue;
    const int z = static_cast<int>(zones[k]);
    storage[z] += solid[k] + liquid[k];
    canopy[z] += leaf_storage[k] + load[k];
    ++cells[z];
  }
  for (int z = 1; z <= 3; ++z) {
    SCOPED_TRACE(z);
    // The run starts without snow and with empty canopies.
    EXPECT_GT(input[z], 0.0);
    EXPECT_GT(outflow[z], 0.0);
    EXPECT_GT(evaporation[z], 0.0);
    EXPECT_NEAR(input[z] - outflow[z] - evaporation[z], storage[z], 1e-9 * input[z]);
    // Every zone has forest, whose canopy holds and sublimates snow.
    EXPECT_GT(unload[z], 0.0);
    EXPECT_GT(sublimation[z], 0.0);
    EXPECT_NEAR(precipitation[z] - throughfall[z] - unload[z] - sublimation[z] - leaves[z],
                canopy[z], 1e-9 * precipitation[z]);
  }
  return {storage, cells};
}

// The winter's runs: torvavzo on one process with two threads and on two
// and three processes with one, and torvavcz with two threads.
struct WinterRuns {
  TempDir one, two, three, vcz;
};

void RunWinter(const WinterRuns& runs, const std::string& control, const std::string& vcz_control) {
  const struct {
    const TempDir* dir;
    const std::string* control;
    std::string command;
  } cases[] = {{&runs.one, &control, Threads(2, Vzo("run.ctl"))},
               {&runs.two, &control, Threads(1, MpiVzo(2, "run.ctl"))},
               {&runs.three, &control, Threads(1, MpiVzo(3, "run.ctl"))},
               {&runs.vcz, &vcz_control, Threads(2, Vcz("run.ctl"))}};
  for (const auto& r : cases) {
    PrepareValleyRun(r.dir->path(), *r.control, "run.ctl");
    const RunResult result = RunCommand(r.command, r.dir->path().string());
    ASSERT_EQ(result.status, 0) << r.command << "\n" << result.output;
  }
}

TEST(SnowWinterRun, ZoneBalanceTablesAndProcesses) {
  const WinterRuns runs;
  ASSERT_NO_FATAL_FAILURE(
      RunWinter(runs, EveryStep(WinterControl()), EveryStep(WinterVczControl())));
  const TempDir &one = runs.one, &two = runs.two, &three = runs.three, &vcz = runs.vcz;

  const fs::path out = one.path() / "output";
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  auto [storage, cells] = ExpectBalancesClose(out);

  // The last row of the storage table holds the zone means of the last grids
  // (printed with three decimals); a row's v[0] to v[2] are zones 1 to 3.
  const std::vector<StatRow> table = DatedStatRows((out / "snow_storage.stat").string());
  ASSERT_EQ(table.size(), 182u);
  for (int z = 1; z <= 3; ++z)
    EXPECT_NEAR(table.back().v[z - 1], storage[z] / cells[z], 0.0005 + 1e-9) << z;

  // Every daily row of the flux tables holds the zone means of that day's
  // grids, to the printed decimals (3 for snowfall and rain, 4 for outflow).
  for (const auto& [table_name, grid_name, half] :
       {std::tuple{"snow_snowfall.stat", "snow_snowfall", 0.0005},
        std::tuple{"snow_rain.stat", "snow_rain", 0.0005},
        std::tuple{"snow_outflow.stat", "snow_outflow", 0.00005}}) {
    SCOPED_TRACE(table_name);
    const std::vector<StatRow> rows = DatedStatRows((out / table_name).string());
    ASSERT_EQ(rows.size(), 182u);
    for (const StatRow& row : rows) {
      char date[32];
      std::snprintf(date, sizeof date, "_%04d%02d%02d.%03d", row.year, row.month, row.day,
                    row.hour);
      const std::vector<double> grid = ReadBinaryGrid(out / (grid_name + std::string(date)));
      std::map<int, double> sum;
      for (std::size_t k = 0; k < zones.size(); ++k)
        if (zones[k] != kNoData) sum[static_cast<int>(zones[k])] += grid[k];
      for (int z = 1; z <= 3; ++z)
        ASSERT_NEAR(row.v[z - 1], sum[z] / cells[z], half + 1e-9) << date << " zone " << z;
    }
  }

  // Every process count writes the same files (but for the partition grid
  // and the set-up's work files); torvavcz the same files of the snow,
  // interception and potential and snow evaporation, but not the real
  // evapotranspiration, which it takes from its soil model's root zone.
  const auto is = [](const std::string& name, const char* part) { return Has(name, part); };
  int compared = 0;
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("MPIRegions", 0) == 0 || is(name, ".intern")) continue;
    const std::string expected = ReadFile((out / name).string());
    for (const TempDir* d : {&two, &three})
      EXPECT_TRUE(ReadFile((d->path() / "output" / name).string()) == expected) << name;
    const bool shared = name.rfind("snow_", 0) == 0 || name.rfind("scn_", 0) == 0 ||
                        name.rfind("interception_", 0) == 0 || name.rfind("throughfall", 0) == 0 ||
                        name.rfind("evap_snow", 0) == 0 || name.rfind("etp", 0) == 0 ||
                        name.rfind("eip", 0) == 0;
    if (!shared) continue;
    ++compared;
    EXPECT_TRUE(ReadFile((vcz.path() / "output" / name).string()) == expected) << name;
  }
  EXPECT_GT(compared, 182 * 9);
}

// The winter with the energy balance of the snow (method 5) and of the canopy
// (interception method 32): the snow cover's balance closes with the snow
// model's own sublimation and deposition as its evaporation, the canopy's as
// before, and 1, 2 and 3 processes write the same files; torvavcz runs it.
TEST(SnowWinterRun, EnergyBalanceVariantClosesOnAnyProcessCount) {
  const WinterRuns runs;
  const std::string control = EveryStep(ReadFile(ExampleFile("valley_winter_energy.ctl")));
  ASSERT_NO_FATAL_FAILURE(RunWinter(runs, control, control));
  const TempDir &one = runs.one, &two = runs.two, &three = runs.three;
  const fs::path out = one.path() / "output";
  ExpectBalancesClose(out);
  // The pack and surface temperatures of the snow-covered cells lie at or
  // below the melting point, the others are nodata.
  const std::vector<double> solid = ReadBinaryGrid(out / "snow_solid");
  const std::vector<double> surface = ReadBinaryGrid(out / "snow_surface_temperature");
  const std::vector<double> pack = ReadBinaryGrid(out / "snow_temperature");
  int covered = 0;
  for (std::size_t k = 0; k < solid.size(); ++k) {
    if (solid[k] == kNoData) continue;
    if (solid[k] > 0.0) {
      ++covered;
      EXPECT_LE(surface[k], 273.16);
      EXPECT_GT(surface[k], 200.0);
      EXPECT_LE(pack[k], 273.16);
      EXPECT_GT(pack[k], 200.0);
    }
  }
  EXPECT_GT(covered, 100);
  // The temperature tables average the snow-covered cells of a zone.
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  for (const auto& [table_name, grid] : {std::pair{"snow_temperature.stat", &pack},
                                         std::pair{"snow_surface_temperature.stat", &surface}}) {
    SCOPED_TRACE(table_name);
    std::map<int, double> sum;
    std::map<int, int> count;
    for (std::size_t k = 0; k < zones.size(); ++k)
      if (zones[k] != kNoData && (*grid)[k] > kNoData + 1.0) {
        sum[static_cast<int>(zones[k])] += (*grid)[k];
        ++count[static_cast<int>(zones[k])];
      }
    const std::vector<StatRow> rows = DatedStatRows((out / table_name).string());
    ASSERT_EQ(rows.size(), 182u);
    for (int z = 1; z <= 3; ++z) {
      if (count[z] == 0) continue;
      EXPECT_NEAR(rows.back().v[z - 1], sum[z] / count[z], 0.0005 + 1e-9) << z;
    }
  }
  int compared = 0;
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("MPIRegions", 0) == 0 || Has(name, ".intern")) continue;
    ++compared;
    const std::string expected = ReadFile((out / name).string());
    for (const TempDir* d : {&two, &three})
      EXPECT_TRUE(ReadFile((d->path() / "output" / name).string()) == expected) << name;
  }
  EXPECT_GT(compared, 182 * 9);
}

// The whole winter, and the same winter in two runs: the second starts from
// the state grids of snow and interception that the first wrote at the end of
// its last day (readgrid 1 in both sections). On 31 January the snow cover
// and the canopy hold snow; on 24 February the leaves hold water too.
TEST(SnowWinterRun, SplitRunContinuesExactly) {
  TempDir whole;
  const std::string control = WinterControl();
  // Snow days and age are state grids too: written at the end.
  PrepareValleyRun(whole.path(), control, "run.ctl");
  ASSERT_EQ(RunCommand(Threads(2, Vzo("run.ctl")), whole.path().string()).status, 0);

  struct Split {
    const char* last_day;   // the first run ends with this day
    const char* first_day;  // the second run starts with this day
    // State grids that must hold water at the split, with their least sum
    // over the cells [mm].
    std::vector<std::pair<const char*, double>> states;
  };
  for (const Split& split : {Split{"31   day\n1   month",
                                   "1   day\n2   month",
                                   {{"snow_solid", 1000.0}, {"scn_load", 100.0}}},
                             Split{"24   day\n2   month",
                                   "25   day\n2   month",
                                   {{"interception_storage", 10.0}, {"scn_load", 100.0}}}}) {
    SCOPED_TRACE(split.last_day);
    TempDir first, second;
    const std::string head =
        With(control, "24   end hour\n30   day\n4   month\n2020   year",
             std::string("24   end hour\n") + split.last_day + "\n2020   year");
    PrepareValleyRun(first.path(), head, "run.ctl");
    const RunResult r1 = RunCommand(Threads(2, Vzo("run.ctl")), first.path().string());
    ASSERT_EQ(r1.status, 0) << r1.output;

    std::string tail = With(control, "24   start hour\n1   day\n11   month\n2019   year",
                            std::string("24   start hour\n") + split.first_day + "\n2020   year");
    tail = With(tail, "0   readgrid: start without snow", "1   readgrid: start without snow");
    tail = With(tail, "0   readgrid: start with empty storages", "1   readgrid: start with empty");
    PrepareValleyRun(second.path(), tail, "run.ctl");
    for (const char* name : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                             "interception_storage", "interception_storage_Layer_1", "scn_load",
                             "scn_age", "scn_albedo", "canopy_temperature_window"})
      fs::copy_file(first.path() / "output" / name, second.path() / name);
    const RunResult r2 = RunCommand(Threads(2, Vzo("run.ctl")), second.path().string());
    ASSERT_EQ(r2.status, 0) << r2.output;

    for (const char* name :
         {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age", "snow_outflow",
          "snow_melt", "interception_storage", "interception_storage_Layer_1", "scn_load",
          "scn_age", "scn_albedo", "throughfall", "scn_sublimation", "evap_snow", "etr"}) {
      SCOPED_TRACE(name);
      const std::vector<double> a = ReadBinaryGrid(whole.path() / "output" / name);
      const std::vector<double> b = ReadBinaryGrid(second.path() / "output" / name);
      EXPECT_EQ(a, b);
    }
    // The first run really left water to go on from.
    for (const auto& [name, least] : split.states) {
      double sum = 0.0;
      for (double v : ReadBinaryGrid(first.path() / "output" / name))
        if (v != kNoData) sum += v;
      EXPECT_GT(sum, least) << name;
    }
  }
}

}  // namespace
}  // namespace torva::test
