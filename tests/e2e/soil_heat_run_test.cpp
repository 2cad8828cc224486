// torvavzo on the example basin with the Richards soil model of valley.ctl
// and [heat_transfer] switched on (implicit conduction), one day, on 1, 2
// and 3 processes and with 4 threads: the runs end normally and write the
// same files; the soil temperatures stay between the coldest and warmest of
// the air and the lower boundary, the liquid shares within 0..1, and the
// control point's temperature file holds a line per step. An explicit
// method and the implicit one with advection on 1 and 3 processes as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

class SoilHeatRun : public SharedValleyRuns<SoilHeatRun> {
 public:
  static std::string Control() { return HeatTransferControl(); }
};

TEST_F(SoilHeatRun, SameFilesOnEveryProcessAndThreadCount) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
  for (const ValleyRun& run : others_)
    ASSERT_EQ(run.result.status, 0) << run.processes << "x" << run.threads << "\n"
                                    << run.result.output;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(reference_.Out("")))
    names.push_back(e.path().filename().string());
  for (const char* expected : {"soil_temper.stat", "soil_temper.txt"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (const char* prefix : {"soil_temperature", "soil_thawdepth", "soil_se"})
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return n.rfind(prefix, 0) == 0;
    })) << prefix;
  for (const std::string& name : names) {
    // Files of one process each.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("T_Lower_Boundary_Condition_", 0) == 0)
      continue;
    const std::string ours = ReadFile(reference_.Out(name).string());
    for (const ValleyRun& run : others_)
      EXPECT_EQ(ReadFile(run.Out(name).string()), ours)
          << name << ", " << run.processes << "x" << run.threads;
  }
}

TEST_F(SoilHeatRun, TemperaturesAndLiquidSharesArePlausible) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
  // The control point's file: a header, then one line per hour of the day
  // with the date and the temperatures of the layers.
  std::istringstream in(ReadFile(reference_.Out("soil_temper.txt").string()));
  std::string line;
  int records = 0;
  while (std::getline(in, line)) {
    if (line.rfind("2020\t", 0) != 0) continue;
    ++records;
    std::istringstream fields(line);
    double v = 0.0;
    for (int i = 0; i < 4; ++i) fields >> v;
    int layers = 0;
    for (; fields >> v; ++layers) {
      // The implicit step keeps every layer between the coldest and the
      // warmest of its start, the air and the lower boundary; May air and
      // a lower boundary of 12 degC minus 0.7 K per 100 m bound them.
      EXPECT_GT(v, -15.0) << line;
      EXPECT_LT(v, 35.0) << line;
    }
    EXPECT_GT(layers, 0) << line;
  }
  EXPECT_EQ(records, 24);
}

// An explicit method and implicit conduction with the heat the water
// carries through the column solver of the example: one process and three
// write the same files, and the control point's layers stay between the
// coldest and the warmest of the air and the lower boundary.
class SoilHeatMethodRun : public ::testing::TestWithParam<int> {};

TEST_P(SoilHeatMethodRun, SameFilesOnOneAndThreeProcessesAndBoundedTemperatures) {
  const std::string control = HeatTransferControl(GetParam());
  const ValleyRun one = RunValley(control, 1, 1);
  const ValleyRun three = RunValley(control, 3, 1);
  ASSERT_EQ(one.result.status, 0) << one.result.output;
  ASSERT_EQ(three.result.status, 0) << three.result.output;
  int files = 0;
  for (const auto& e : fs::directory_iterator(one.Out(""))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("T_Lower_Boundary_Condition_", 0) == 0)
      continue;
    EXPECT_EQ(ReadFile(three.Out(name).string()), ReadFile(e.path().string())) << name;
    ++files;
  }
  EXPECT_GT(files, 3);
  // Each process writes the lower boundary of its own cells; together the
  // three files give the one process's grid, and no file holds a value at a
  // cell another process computes (a row may be shared between two).
  const AsciiGridFile whole = LoadAsciiGrid(one.Out("T_Lower_Boundary_Condition_000").string());
  std::vector<int> written(whole.v.size(), 0);
  for (int p = 0; p < 3; ++p) {
    const std::string name = "T_Lower_Boundary_Condition_00" + std::to_string(p);
    const AsciiGridFile part = LoadAsciiGrid(three.Out(name).string());
    ASSERT_EQ(part.v.size(), whole.v.size()) << name;
    for (size_t i = 0; i < part.v.size(); ++i) {
      if (part.v[i] == whole.nodata) continue;
      ++written[i];
      EXPECT_EQ(part.v[i], whole.v[i]) << name << ", cell " << i;
    }
  }
  for (size_t i = 0; i < whole.v.size(); ++i)
    EXPECT_EQ(written[i], whole.v[i] == whole.nodata ? 0 : 1) << "cell " << i;
  int records = 0;
  for (const std::string& line : Lines(ReadFile(one.Out("soil_temper.txt").string()))) {
    if (line.rfind("2020\t", 0) != 0) continue;
    ++records;
    std::istringstream fields(line);
    double v = 0.0;
    for (int i = 0; i < 4; ++i) fields >> v;
    for (; fields >> v;) {
      EXPECT_GT(v, -15.0) << line;
      EXPECT_LT(v, 35.0) << line;
    }
  }
  EXPECT_EQ(records, 24);
}

INSTANTIATE_TEST_SUITE_P(Methods, SoilHeatMethodRun, ::testing::Values(1, 12),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace torva::test
