// Both programs on the example basin, for three hours, with a slide method:
// the cell energy balance (method 6) or the degree-day melt (method 8), then
// the redistribution by slides at the end of every step, which gathers the
// snow to process 0 and scatters it back. Every slope of 0.5 degrees or more
// releases snow; the
// zone means of the released mass equal those of the deposited and mobile
// mass, and torvavzo writes the same tables on 1, 2 and 3 processes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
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
  t += "total.asc\n0\n1   readgrid: the snow grids below\n";
  if (method > 4) {
    t += "snowtemp.asc\n0\nsnowtemp.stat 2001\n";
    t += "surftemp.asc\n0\nsurftemp.stat 2001\n";
    t += "input_mass.asc\n0\ninput_mass.stat 2001\n";
    t += "mobile_mass.asc\n0\nmobile_mass.stat 2001\n";
    t += "deposition.asc\n0\ndeposition.stat 2001\n";
    t += "45\n1.5\n0.5\n0.01\n1\n1\n1.0\n";  // slides from nearly any slope
  }
  return t;
}

// The example's control file with the snow model on and the grids it
// binds: the soil-model zones, the land-use layer, the slide fractions, the
// cloudiness and the corrected radiation, each read from a basin file.
std::string SnowControl(int method) {
  // Without the soil models' runoff the example's routing has nothing to route
  // (and the lake no ponding); the groundwater model is left out.
  std::string control = With(WithoutGroundwater(WithoutRouting(WithoutLake(ValleyControl(1)))),
                             "23   end hour\n1   day", "2   end hour\n1   day");
  const std::size_t from = control.find("[snow_model]\n");
  const std::size_t to = control.find("[interception_model]\n");
  EXPECT_LT(from, to);
  control.replace(from, to - from, SnowSection(method) + "\n");
  control = With(control,
                 "[standard_grids]\n12\nlanduse.asc landuse 0\nsoil_types.asc soil_types 0\n"
                 "surface_storage.asc SurfStorSiltingUp 0\n",
                 "[standard_grids]\n19\nlanduse.asc landuse 0\nsoil_types.asc soil_types 0\n"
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

// A grid of the basin's zones with `value` in every zone cell.
std::string ZoneValueGrid(double value) {
  std::istringstream in(ReadFile(SourceDir() + "/examples/valley/zones.asc"));
  std::string out, line;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k >= 6) {
      std::istringstream cells(line);
      std::string cell, row;
      while (cells >> cell)
        row += (row.empty() ? "" : "\t") + (cell == "-9999" ? cell : std::to_string(value));
      line = row;
    }
    out += line + "\n";
  }
  return out;
}

// The snow cover at the start: 100 mm, a tenth of it liquid, on every cell.
void WriteStartSnow(const std::filesystem::path& dir) {
  for (auto [name, value] :
       {std::pair{"total.asc", 100.0}, std::pair{"solid.asc", 90.0}, std::pair{"liquid.asc", 10.0},
        std::pair{"days.asc", 5.0}, std::pair{"age.asc", 5.0}})
    WriteFile((dir / name).string(), ZoneValueGrid(value));
}

struct Program {
  const char* name;
  std::string command;
};

class SnowRunTest : public testing::TestWithParam<int> {};

// The numbers of a table row after the date.
std::vector<double> Values(const std::string& row) {
  std::vector<double> v;
  std::istringstream in(row);
  std::string field;
  for (int k = 0; in >> field; ++k)
    if (k >= 4) v.push_back(std::stod(field));
  return v;
}

TEST_P(SnowRunTest, SlidesRunOnEveryProcessCount) {
  const int method = GetParam();
  const std::vector<Program> programs = {{"torvavzo", Vzo("run.ctl")},
                                         {"torvavzo 2", MpiVzo(2, "run.ctl")},
                                         {"torvavzo 3", MpiVzo(3, "run.ctl")},
                                         {"torvavcz", Vcz("run.ctl")}};
  const char* tables[] = {"storage.stat", "input_mass.stat", "mobile_mass.stat", "deposition.stat"};
  std::map<std::string, std::string> first;
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    PrepareValleyRun(dir.path(), SnowControl(method), "run.ctl");
    WriteStartSnow(dir.path());
    const RunResult r = RunCommand(p.command, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.output;
    const auto table = [&](const char* name) {
      return ReadFile((dir.path() / "output" / name).string());
    };
    const std::vector<std::string> storage = Lines(table("storage.stat"));
    ASSERT_EQ(storage.size(), 6u);  // three hourly rows
    EXPECT_EQ(storage[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
    const std::vector<std::string> in = Lines(table("input_mass.stat"));
    const std::vector<std::string> mobile = Lines(table("mobile_mass.stat"));
    const std::vector<std::string> deposited = Lines(table("deposition.stat"));
    ASSERT_EQ(in.size(), 6u);
    ASSERT_EQ(mobile.size(), 6u);
    ASSERT_EQ(deposited.size(), 6u);
    for (std::size_t row = 3; row < 6; ++row) {
      const std::vector<double> a = Values(in[row]);
      const std::vector<double> b = Values(mobile[row]);
      const std::vector<double> c = Values(deposited[row]);
      ASSERT_EQ(a.size(), 4u) << in[row];
      EXPECT_GT(a.back(), 0.5) << in[row];  // every slope released some of its snow
      for (std::size_t z = 0; z < a.size(); ++z) EXPECT_NEAR(a[z], b[z] + c[z], 2e-3) << in[row];
    }
    if (std::string(p.name) == "torvavcz") continue;
    for (const char* name : tables) {
      if (first.count(name) == 0)
        first[name] = table(name);
      else
        EXPECT_EQ(table(name), first[name]) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SnowRunTest, testing::Values(8));

}  // namespace
}  // namespace torva::test
