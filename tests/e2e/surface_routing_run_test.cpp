// torvavzo on the example basin with the surface routing of valley.ctl
// (method 3) and with the diffusion wave (method 6, the control text changed
// here), 1 to 7 May (the rain of 6 and 7 May makes direct runoff), on 1, 2
// and 3 processes: the runs end normally, the five
// surface-routing tables are written with a row per step and are the same on
// every process count, and the written tables hold total runoff = direct
// runoff + interflow + base flow, the base flow being the soil model's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kLastDay = 7;
constexpr std::size_t kSteps = 24 * kLastDay;

constexpr const char* kTables[] = {"surfrout_qd.stat", "surfrout_qi.stat", "surfrout_qb.stat",
                                   "surfrout_qg.stat", "surfrout_storage.stat"};

std::string WithMethod(int method) {
  const std::string control = ValleyControl(kLastDay);
  if (method == 3) return control;
  return With(control, "\n3   method for flowpath-calculation ",
              "\n" + std::to_string(method) + "   method for flowpath-calculation ");
}

class SurfaceRoutingRun : public ::testing::TestWithParam<int> {
 protected:
  // Each method's three runs, once per test program whichever test needs
  // them first.
  void SetUp() override {
    const int method = GetParam();
    if (runs_.count({method, 1}) != 0) return;
    for (int np : {1, 2, 3}) {
      Run& run = runs_[{method, np}];
      run.dir = std::make_unique<TempDir>();
      PrepareValleyRun(run.dir->path(), WithMethod(method), "valley.ctl");
      run.result =
          RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(np, "valley.ctl"), run.dir->path());
    }
  }
  static void TearDownTestSuite() { runs_.clear(); }

  struct Run {
    std::unique_ptr<TempDir> dir;
    RunResult result;
  };
  static const Run& At(int np) { return runs_.at({GetParam(), np}); }
  static std::string Out(int np, const std::string& name) {
    return At(np).dir->file("output/" + name);
  }

  static std::map<std::pair<int, int>, Run> runs_;
};

std::map<std::pair<int, int>, SurfaceRoutingRun::Run> SurfaceRoutingRun::runs_;

TEST_P(SurfaceRoutingRun, EndsNormallyWithTheSameTablesOnEveryProcessCount) {
  for (int np : {1, 2, 3}) {
    EXPECT_EQ(At(np).result.status, 0) << np << "\n" << At(np).result.output;
    EXPECT_FALSE(Has(At(np).result.output, "FATAL")) << At(np).result.output;
  }
  for (const char* table : kTables) {
    SCOPED_TRACE(table);
    const std::string one = ReadFile(Out(1, table));
    EXPECT_TRUE(Has(one, "Surface")) << one;
    EXPECT_EQ(StatRows(Out(1, table)).size(), kSteps);
    for (int np : {2, 3}) EXPECT_EQ(ReadFile(Out(np, table)), one) << np;
  }
  // Every other output file too, apart from the partition itself.
  for (const auto& e : fs::directory_iterator(At(1).dir->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0) continue;
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile(Out(np, name)), ReadFile(e.path().string())) << name << ", " << np;
  }
}

TEST_P(SurfaceRoutingRun, TotalRunoffIsDirectRunoffPlusInterflowPlusTheSoilsBaseFlow) {
  const auto qd = StatRows(Out(1, "surfrout_qd.stat"));
  const auto qi = StatRows(Out(1, "surfrout_qi.stat"));
  const auto qb = StatRows(Out(1, "surfrout_qb.stat"));
  const auto qg = StatRows(Out(1, "surfrout_qg.stat"));
  const auto soil_qb = StatRows(Out(1, "soil_qb.stat"));
  const auto storage = StatRows(Out(1, "surfrout_storage.stat"));
  ASSERT_EQ(qg.size(), kSteps);
  ASSERT_EQ(soil_qb.size(), kSteps);
  double direct = 0.0, stored = 0.0;
  for (std::size_t s = 0; s < qg.size(); ++s) {
    ASSERT_GE(qg[s].size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << "step " << s << ", subbasin " << j + 1);
      // Five decimals in the surface-routing tables, six in the soil's.
      EXPECT_NEAR(qg[s][j], qd[s][j] + qi[s][j] + qb[s][j], 2.1e-5);
      EXPECT_NEAR(qb[s][j], soil_qb[s][j], 5.6e-6);
      EXPECT_GE(qd[s][j], 0.0);
      EXPECT_GE(qi[s][j], 0.0);
      EXPECT_GE(storage[s][j], 0.0);
      EXPECT_TRUE(std::isfinite(qg[s][j]));
      direct += qd[s][j];
      stored = std::max(stored, storage[s][j]);
    }
  }
  // The rain reaches the rivers over the ground and some of it stands on
  // the surface on the way.
  EXPECT_GT(direct, 0.0);
  EXPECT_GT(stored, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, SurfaceRoutingRun, ::testing::Values(3, 6),
                         [](const auto& info) { return "Method" + std::to_string(info.param); });

}  // namespace
}  // namespace torva::test
