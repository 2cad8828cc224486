// Both programs with a grid rule of data assimilation on the last four hours
// of the example basin's first day: the precipitation grid of the last step
// is the listed grid file, on 1, 2 and 3 processes of torvavzo alike and in
// torvavcz.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

const char kAssimilationOff[] = "[data_assimilation]\n0   method: off\n60   interval [min]\n";

// The example from hour 20 to hour 23 of 1 May with two grid rules: the
// precipitation of the last step, and a snow cover at the first step that
// is split into its liquid and solid parts (every process its own cells).
std::string WithGridRules(const std::string& control, const std::string& grid_id) {
  return With(With(control, "0   start hour", "20   start hour"), kAssimilationOff,
              "[data_assimilation]\n1   method: on\n60   interval [min]\n2   rules\n"
              "grid {\n  grid-ID = " +
                  grid_id +
                  ";\n  listfilename = observed.txt;\n}\n"
                  "grid {\n  grid-ID = snow_storage_total;\n  listfilename = snow.txt;\n"
                  "  options {\n    split-into-liquid-and-solid = true;\n"
                  "    weighing-by-glacierized-fraction = false;\n"
                  "    default-liquid-percentage = 20;\n  }\n}\n");
}

// Observed precipitation [mm] in the basin's cells, no-data outside: values
// no interpolation of the station data gives.
AsciiGridFile ObservedPrecipitation() {
  AsciiGridFile grid = LoadAsciiGrid(ExampleFile("zones.asc"));
  for (std::size_t i = 0; i < grid.v.size(); ++i)
    if (grid.v[i] != -9999.0) grid.v[i] = 100.0 + 0.25 * double((i * 7) % 13);
  return grid;
}

const char kListHeader[] = "observed\nx 1 y 2 3\nx 1 y 2 4\nx 1 y 2 5\nname a b c grids\n";

void WriteObserved(const fs::path& dir) {
  WriteAsciiGrid((dir / "observed_precipitation.asc").string(), ObservedPrecipitation());
  AsciiGridFile snow = LoadAsciiGrid(ExampleFile("zones.asc"));
  for (std::size_t i = 0; i < snow.v.size(); ++i)
    if (snow.v[i] != -9999.0) snow.v[i] = double(i % 5) * 20.0;
  WriteAsciiGrid((dir / "observed_snow.asc").string(), snow);
  // Before the start (a file that does not exist), then hour 23 of the day.
  WriteFile((dir / "observed.txt").string(),
            std::string(kListHeader) +
                "2020 4 30 23 no_such_grid.asc\n2020 5 1 23 observed_precipitation.asc\n");
  WriteFile((dir / "snow.txt").string(),
            std::string(kListHeader) + "2020 5 1 20 observed_snow.asc\n");
}

TEST(DataAssimilationRun, GridRuleSetsThePrecipitationOfItsDateOnEveryProcessCount) {
  std::map<std::string, std::unique_ptr<TempDir>> dirs;
  const std::map<std::string, std::string> runs{{"np1", Vzo("run.ctl")},
                                                {"np2", MpiVzo(2, "run.ctl")},
                                                {"np3", MpiVzo(3, "run.ctl")},
                                                {"vcz", Vcz("run.ctl")}};
  for (const auto& [name, command] : runs) {
    SCOPED_TRACE(name);
    dirs[name] = std::make_unique<TempDir>();
    const fs::path dir = dirs[name]->path();
    const std::string control = name == "vcz" ? ValleyVczControl(1) : ValleyControl(1);
    PrepareValleyRun(dir, WithGridRules(control, "precipitation"), "run.ctl");
    WriteObserved(dir);
    const RunResult r = RunCommand("OMP_NUM_THREADS=2 TZ=UTC " + command, dir.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "file dataassim, compiled at")) << r.output;
  }
  // The last grid of the run is the observed one, cell for cell.
  const AsciiGridFile observed = ObservedPrecipitation();
  const AsciiGridFile last = LoadAsciiGrid(dirs["np1"]->file("output/precipitation_grid"));
  ASSERT_EQ(last.v.size(), observed.v.size());
  for (std::size_t i = 0; i < observed.v.size(); ++i)
    EXPECT_NEAR(last.v[i], observed.v[i], 1e-6) << "cell " << i;
  const std::string vcz_last = ReadFile(dirs["vcz"]->file("output/precipitation_grid"));
  EXPECT_EQ(vcz_last, ReadFile(dirs["np1"]->file("output/precipitation_grid")));
  // Every grid and table of torvavzo is the same on 2 and 3 processes.
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dirs["np1"]->path() / "output")) {
    const std::string name = e.path().filename().string();
    // The owner grid records the partition itself.
    if (name.rfind("MPIRegions", 0) == 0) continue;
    ++compared;
    const std::string one = ReadFile(e.path().string());
    for (const char* np : {"np2", "np3"})
      EXPECT_EQ(ReadFile(dirs[np]->file("output/" + name)), one) << name << " " << np;
  }
  EXPECT_GT(compared, 10);
}

TEST(DataAssimilationRun, AGridRuleOnAnUnknownGridEndsEveryProcess) {
  TempDir dir;
  PrepareValleyRun(dir.path(), WithGridRules(ValleyControl(1), "snow_depth_observed"), "run.ctl");
  WriteObserved(dir.path());
  const RunResult r = RunCommand("OMP_NUM_THREADS=1 " + MpiVzo(3, "run.ctl"), dir.path().string());
  EXPECT_EQ(r.status, 1210 % 256) << r.output;
  EXPECT_TRUE(Has(r.output,
                  "entity snow_depth_observed not available as grid in the actual model "
                  "configuration"))
      << r.output;
}

}  // namespace
}  // namespace torva::test
