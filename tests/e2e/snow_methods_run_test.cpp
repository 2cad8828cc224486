// Every snow method in a run: a fortnight of the example basin's winter
// (examples/valley/valley_winter*.ctl, 5 to 18 February 2020 in daily steps:
// snow, then a thaw with rain) for each method the two winter variants do
// not run. The energy-balance methods take the canopy energy balance of
// valley_winter_energy.ctl, the others the canopy snow of valley_winter.ctl
// with the settings of the slide and energy-balance methods added. The grids
// a method needs beyond the example are filled in the run's control file:
// slide shares, the deposition index and the vapour pressure. Per zone, the
// snow cover's input (snowfall, raised by the deposition index, and rain)
// less its outflow and evaporation is the snow it holds at the end, slides
// moving snow only within a zone; 1 and 3 processes write the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr double kNoData = -9999.0;
constexpr int kSteps = 14;

bool EnergyBalance(int method) { return method == 5 || method == 6 || method == 7 || method == 11; }
bool Slides(int method) {
  return method == 6 || method == 7 || method == 8 || method == 9 || method == 12 || method == 14;
}

// The settings that [snow_model] reads after its output grids for methods
// above 4, as the energy-balance variant gives them; slides start on
// slopes of 5 degrees, so that the basin's slopes release snow.
std::string SecondBlock(const std::string& energy) {
  const std::string first = "snow_temperature   temperature of the snow pack [K]\n";
  const std::string last = "EnBalScaling: scaling of the energy balance of melt\n";
  const std::size_t from = energy.find(first);
  const std::size_t to = energy.find(last);
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return energy.substr(from, to + last.size() - from);
}

std::string MethodControl(int method) {
  const std::string energy = ReadFile(ExampleFile("valley_winter_energy.ctl"));
  std::string control = EnergyBalance(method) ? energy : ReadFile(ExampleFile("valley_winter.ctl"));
  control = With(control, "24   start hour\n1   day\n11   month\n2019   year",
                 "24   start hour\n5   day\n2   month\n2020   year");
  control = With(control, "24   end hour\n30   day\n4   month\n2020   year",
                 "24   end hour\n18   day\n2   month\n2020   year");
  const std::string number = std::to_string(method) + "   method";
  if (EnergyBalance(method)) {
    control = With(control, "5   method: energy balance of the snow surface", number);
  } else {
    control = With(control, "1   method: temperature index", number);
    if (method > 4) {
      const std::string readgrid =
          "0   readgrid: start without snow (1: read the state grids above)\n";
      control = With(control, readgrid, readgrid + SecondBlock(energy));
    }
  }
  if (method > 4) control = With(control, "30   minSlideSlope", "5   minSlideSlope");
  // The grids of the methods, filled with one value each.
  std::string grids;
  for (const auto& [name, value] :
       {std::pair{"slidefraction1", 0.25}, std::pair{"slidefraction2", 0.25},
        std::pair{"slidefraction3", 0.25}, std::pair{"slidefraction4", 0.25},
        std::pair{"deposition_index", 0.1}, std::pair{"vapor_pressure", 5.0}})
    grids += std::string(name) + " " + name + " 0 " + std::to_string(value) +
             "\n0   write code\n2   read code: filled, not read\n";
  control = With(control, "[variable_grids]\n2\n", "[variable_grids]\n8\n" + grids);
  // The snow cover's fluxes of every step.
  for (const char* line : {"snow_rain   rainfall grid\n", "snow_snowfall   snowfall grid\n",
                           "snow_outflow   outflow of the snow cover\n",
                           "evap_snow   Name of the snow evaporation grid for\n"})
    control = With(control, std::string(line) + "3", std::string(line) + "2");
  if (Slides(method))
    control = With(control, "snow_input_mass   input mass of slides (methods 6 and 7 only)\n0",
                   "snow_input_mass   input mass of slides (methods 6 and 7 only)\n2");
  return control;
}

class SnowMethodRun : public ::testing::TestWithParam<int> {};

TEST_P(SnowMethodRun, ZoneBalanceClosesAndProcessesAgree) {
  const int method = GetParam();
  TempDir one, three;
  const std::string control = MethodControl(method);
  for (const auto& [dir, command] :
       {std::pair{&one, "OMP_NUM_THREADS=2 timeout 600 " + Vzo("run.ctl")},
        std::pair{&three, "OMP_NUM_THREADS=1 timeout 600 " + MpiVzo(3, "run.ctl")}}) {
    PrepareValleyRun(dir->path(), control, "run.ctl");
    const RunResult result = RunCommand(command, dir->path().string());
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
  }

  const fs::path out = one.path() / "output";
  const std::vector<double> zones = AsciiValues(ExampleFile("zones.asc"));
  std::map<int, double> input, outflow, evaporation, storage;
  double released = 0.0;
  int steps = 0;
  const auto add = [&](std::map<int, double>& sum, const fs::path& file) {
    const std::vector<double> grid = BinaryCells(file.string());
    ASSERT_EQ(grid.size(), zones.size()) << file;
    for (std::size_t k = 0; k < zones.size(); ++k)
      if (zones[k] != kNoData) sum[static_cast<int>(zones[k])] += grid[k];
  };
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("snow_snowfall_", 0) != 0) continue;
    ++steps;
    const std::string date = name.substr(std::string("snow_snowfall").size());
    add(input, out / ("snow_snowfall" + date));
    add(input, out / ("snow_rain" + date));
    add(outflow, out / ("snow_outflow" + date));
    add(evaporation, out / ("evap_snow" + date));
    if (Slides(method)) {
      for (double v : BinaryCells((out / ("snow_input_mass" + date)).string()))
        if (v != kNoData) released += v;
    }
  }
  EXPECT_EQ(steps, kSteps);
  add(storage, out / "snow_solid");
  add(storage, out / "snow_liquid");
  for (int z = 1; z <= 3; ++z) {
    SCOPED_TRACE(z);
    // The fortnight snows and thaws in every zone.
    EXPECT_GT(input[z], 0.0);
    EXPECT_GT(outflow[z], 0.0);
    EXPECT_GT(storage[z], 0.0);
    EXPECT_NEAR(input[z] - outflow[z] - evaporation[z], storage[z], 1e-9 * input[z]);
  }
  if (Slides(method)) {
    EXPECT_GT(released, 0.0);
  }

  int compared = 0;
  for (const std::string& name : FilesIn(out)) {
    if (name.rfind("MPIRegions", 0) == 0 || Has(name, ".intern")) continue;
    ++compared;
    EXPECT_TRUE(ReadFile((three.path() / "output" / name).string()) ==
                ReadFile((out / name).string()))
        << name;
  }
  EXPECT_GT(compared, 4 * kSteps);
}

// The methods that no other run exercises.
INSTANTIATE_TEST_SUITE_P(Methods, SnowMethodRun,
                         ::testing::Values(2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Method" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace torva::test
