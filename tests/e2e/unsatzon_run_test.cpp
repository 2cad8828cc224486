// torvavzo on the example basin with the Richards soil model of valley.ctl
// (method 2, flow travel times from flow_times_seconds.asc), one day, on 1,
// 2 and 3 processes: the runs end normally and write the same files; the
// flow-time shares follow from the grid, the total runoff of every subbasin
// is routed direct runoff + interflow + base flow, and the detail files of
// the control point hold a line per step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

int Fields(const std::string& line) {
  int n = 1;
  for (char ch : line) n += ch == '\t';
  return n;
}

class UnsatzonRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int np : {1, 2, 3}) {
      dirs_[np] = std::make_unique<TempDir>();
      // One soil sub-step per hour: the groundwater model is off.
      PrepareValleyRun(dirs_[np]->path(), WithoutGroundwater(ValleyControl(1)), "valley.ctl");
      results_[np] = RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(np, "valley.ctl"),
                                dirs_[np]->path());
    }
  }
  static void TearDownTestSuite() {
    dirs_.clear();
    results_.clear();
  }
  static std::string Out(const std::string& name) { return dirs_[1]->file("output/" + name); }

  static std::map<int, std::unique_ptr<TempDir>> dirs_;
  static std::map<int, RunResult> results_;
};

std::map<int, std::unique_ptr<TempDir>> UnsatzonRun::dirs_;
std::map<int, RunResult> UnsatzonRun::results_;

TEST_F(UnsatzonRun, EndsNormallyWithTheSameFilesOnEveryProcessCount) {
  for (int np : {1, 2, 3}) {
    EXPECT_EQ(results_[np].status, 0) << np << "\n" << results_[np].output;
    EXPECT_TRUE(Has(results_[np].output, "unsatzon_model 1.5.2020 23. h (time of meteo data)+ft,"))
        << results_[np].output;
  }
  for (const auto& e : fs::directory_iterator(dirs_[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0) continue;
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile(dirs_[np]->file("output/" + name)), ReadFile(e.path().string()))
          << name << ", " << np;
  }
  for (const char* table : {"soil_qd.stat", "soil_qi.stat", "soil_qb.stat", "soil_qg.stat"})
    EXPECT_EQ(StatRows(Out(table)).size(), 24u) << table;
}

// Hourly steps: a cell's zone is its travel time in whole hours, at least 1;
// the shares are the zones' cell counts over the subbasin's (no cell
// weights in the example).
TEST_F(UnsatzonRun, FlowTimeSharesFollowFromTheGrid) {
  const std::vector<double> times = ReadAsciiGrid(ExampleFile("flow_times_seconds.asc"));
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  ASSERT_EQ(times.size(), zones.size());
  std::vector<std::vector<double>> cells(4);
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (zones[k] < 1.0) continue;
    const int zone = std::max(1, int(std::ceil(times[k] / 3600.0)));
    std::vector<double>& z = cells[std::size_t(zones[k])];
    if (z.size() < std::size_t(zone) + 1) z.resize(std::size_t(zone) + 1, 0.0);
    z[std::size_t(zone)] += 1.0;
  }
  std::string expected = "flow time distribution:\n";
  for (int j = 1; j <= 3; ++j) {
    const std::vector<double>& z = cells[std::size_t(j)];
    double total = 0.0;
    for (double n : z) total += n;
    char text[64];
    std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", j, int(z.size()) - 1);
    expected += text;
    for (std::size_t k = 1; k < z.size(); ++k) {
      std::snprintf(text, sizeof text, "\t%5.3f", z[k] / total);
      expected += text;
    }
    expected += "\n";
  }
  for (int np : {1, 3})
    EXPECT_TRUE(Has(ReadFile(dirs_[np]->file("modell_0.log")), expected))
        << ReadFile(dirs_[np]->file("modell_0.log"));
}

TEST_F(UnsatzonRun, TotalRunoffIsDirectRunoffPlusInterflowPlusBaseFlow) {
  const auto qd = StatRows(Out("soil_qd.stat"));
  const auto qi = StatRows(Out("soil_qi.stat"));
  const auto qb = StatRows(Out("soil_qb.stat"));
  const auto qg = StatRows(Out("soil_qg.stat"));
  ASSERT_EQ(qg.size(), 24u);
  bool runoff = false;
  for (std::size_t s = 0; s < qg.size(); ++s)
    for (std::size_t j = 0; j < 3; ++j) {
      // Six decimals in each table.
      EXPECT_NEAR(qg[s][j], qd[s][j] + qi[s][j] + qb[s][j], 2e-6) << s << " " << j;
      EXPECT_GE(qd[s][j], 0.0);
      EXPECT_GE(qb[s][j], 0.0);
      runoff = runoff || qg[s][j] > 0.0;
    }
  EXPECT_TRUE(runoff);
}

TEST_F(UnsatzonRun, TheControlPointsDetailFilesHoldALinePerStep) {
  const std::string layers = "[1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t";
  // The basin's soil types have 3 + 4 + 3 layers; one vegetation layer.
  const struct {
    const char* file;
    std::string header;
    int values;
  } files[] = {
      {"soil_theta.txt", "YY\tMM\tDD\tHH\ttheta[25][20]" + layers, 10},
      {"soil_q_bottom.txt", "YY\tMM\tDD\tHH\tq_bottom[25][20]" + layers, 10},
      {"soil_hhyd.txt", "YY\tMM\tDD\tHH\thhyd[25][20]" + layers, 10},
      {"soil_interflow.txt", "YY\tMM\tDD\tHH\tinterflow_per_layer[25][20]" + layers, 10},
      {"soil_etr.txt",
       "YY\tMM\tDD\tHH\tetr[25][20](etr[0] is evaporation from first layer)[0]\t" + layers, 11},
      {"soil_other.txt",
       "YY\tMM\tDD\tHH\totherdata[25][20]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE"
       "\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\t"
       "VCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1",
       24},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::vector<std::string> lines = Lines(ReadFile(Out(f.file)));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], f.header);
    for (int h = 0; h < 24; ++h) {
      const std::string& line = lines[std::size_t(h) + 1];
      EXPECT_EQ(line.rfind("2020\t5\t1\t" + std::to_string(h) + "\t", 0), 0u) << line;
      EXPECT_EQ(Fields(line), 4 + f.values) << line;
    }
    // Written once, at the end: (L + 4) * 24 records * 8 bytes.
    EXPECT_TRUE(Has(results_[1].output, "write output/" + std::string(f.file) + "(" +
                                            std::to_string(14 * 24 * 8) +
                                            " of 2097152 buffer-bytes)"))
        << results_[1].output;
  }
}

}  // namespace
}  // namespace torva::test
