// Both programs on the example basin with a snow method whose physics is not
// part of the program yet: the snow model is built and linked on 1, 2 and 3
// processes and the run ends at the step that needs the missing part (FATAL
// 990): the redistribution by slides at the end of the step, after the cell
// energy balance (method 6) or the degree-day melt (method 8); the statistics
// tables carry their headers by then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

// [snow_model] of `method` with every statistics table on (one row per hour,
// each zone and the basin).
std::string SnowSection(int method) {
  std::string t = "[snow_model]\n1   on\n60   interval [min]\n" + std::to_string(method) +
                  "   method\n0.5\n0.0\n0.0\n0.1\n0.05\n2.0\n0.1\n0.2\n0.01\n1\n3\n0.4\n0.9\n";
  t += "rain.asc\n0\nrain.stat 2001\n";
  t += "snowfall.asc\n0\nsnowfall.stat 2001\n";
  t += "days.asc\n0\ndays.stat 2001\n";
  t += "age.asc\n0\nage.stat 2001\n";
  t += "albedo.stat 2001\n";
  t += "outflow.asc\n0\noutflow.stat 2001\n";
  t += "melt.asc\n0\nmelt.stat 2001\n";
  t += "solid.asc\n0\nliquid.asc\n0\nstorage.stat 2001\n";
  t += "total.asc\n0\n0   readgrid\n";
  if (method > 4) {
    t += "snowtemp.asc\n0\nsnowtemp.stat 2001\n";
    t += "surftemp.asc\n0\nsurftemp.stat 2001\n";
    t += "input_mass.asc\n0\ninput_mass.stat 2001\n";
    t += "mobile_mass.asc\n0\nmobile_mass.stat 2001\n";
    t += "deposition.asc\n0\ndeposition.stat 2001\n";
    t += "45\n1.5\n30\n0.01\n1\n1\n1.0\n";
  }
  return t;
}

// The example's control file with the snow model on and the grids it
// binds: the soil-model zones, the land-use layer, the slide fractions, the
// cloudiness and the corrected radiation, each read from a basin file.
std::string SnowControl(int method) {
  std::string control = ValleyControl(1);
  const std::size_t from = control.find("[snow_model]\n");
  const std::size_t to = control.find("[interception_model]\n");
  EXPECT_LT(from, to);
  control.replace(from, to - from, SnowSection(method) + "\n");
  control = With(control,
                 "[standard_grids]\n9\nlanduse.asc landuse 0\nsoil_types.asc soil_types 0\n"
                 "surface_storage.asc SurfStorSiltingUp 0\n",
                 "[standard_grids]\n16\nlanduse.asc landuse 0\nsoil_types.asc soil_types 0\n"
                 "surface_storage.asc SurfStorSiltingUp 0\n"
                 "landuse.asc slidefraction1 0\n"
                 "landuse.asc slidefraction2 0\n"
                 "landuse.asc slidefraction3 0\n"
                 "landuse.asc slidefraction4 0\n"
                 "landuse.asc cloudiness 0\n"
                 "elevation.asc AspectCorrectedGlobalRadiation 0\n"
                 "elevation.asc deposition_index 0\n");
  return control;
}

struct Program {
  const char* name;
  std::string command;
};

class SnowRunTest : public testing::TestWithParam<int> {};

TEST_P(SnowRunTest, BuildsLinksAndEndsWhereTheMissingPartIsNeeded) {
  const int method = GetParam();
  const std::vector<Program> programs = {{"torvavzo", Vzo("run.ctl")},
                                         {"torvavzo 2", MpiVzo(2, "run.ctl")},
                                         {"torvavzo 3", MpiVzo(3, "run.ctl")},
                                         {"torvavcz", Vcz("run.ctl")}};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    PrepareValleyRun(dir.path(), SnowControl(method), "run.ctl");
    const RunResult r = RunCommand(p.command, dir.path().string());
    EXPECT_EQ(r.status, 990 % 256) << r.output;
    // Under mpirun the first process to stop ends the others, so the entries
    // of the process that wrote them may be cut off; the exit status holds.
    if (p.command.find("-np ") == std::string::npos) {
      const std::string missing =
          "the redistribution by slides and deposition of snow method " + std::to_string(method);
      EXPECT_TRUE(Has(r.output, missing + " (section [snow_model], method " +
                                    std::to_string(method) + ") is not available yet"))
          << r.output;
      EXPECT_TRUE(Has(r.output, "Program aborted with exit code 990")) << r.output;
    }
    const std::vector<std::string> storage =
        Lines(ReadFile((dir.path() / "output" / "storage.stat").string()));
    // No row is closed: the end of the first step stops the run first.
    ASSERT_EQ(storage.size(), 3u);
    EXPECT_EQ(storage[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
    EXPECT_EQ(storage[1], "snow_storage_in_mm____submodel:snow_model");
    EXPECT_EQ(Lines(ReadFile((dir.path() / "output" / "deposition.stat").string())).size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SnowRunTest, testing::Values(6, 8));

}  // namespace
}  // namespace torva::test
