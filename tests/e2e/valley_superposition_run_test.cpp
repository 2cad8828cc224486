// The example variant examples/valley/valley_superposition.ctl: two regression
// regions and one entity of the regional superposition. The entity's grid is
// the interpolated precipitation weighted by region and border weight, its
// table holds the zone means of that grid, the precipitation grid is
// corrected cell by cell, and 1, 2 and 3 processes and torvavcz write the
// same files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr double kNodata = -9999.0;
constexpr int kLastDay = 7;  // rain, snow on the high ground

using Grid = AsciiGridFile;

// Station positions and the values of the last record (kLastDay May 2020, hour 23).
struct LastRecord {
  std::vector<double> x, y, values;
};

LastRecord LoadLast(const std::string& name) {
  LastRecord s;
  const std::vector<std::string> lines = Lines(ReadFile(ExampleFile(name)));
  const auto row = [&](const std::string& line, std::vector<double>& out) {
    std::istringstream words(line);
    std::string label;
    for (int k = 0; k < 4; ++k) words >> label;
    for (double v; words >> v;) out.push_back(v);
  };
  row(lines[2], s.x);
  row(lines[3], s.y);
  for (const std::string& line : lines) {
    std::istringstream words(line);
    int yy = 0, mm = 0, dd = 0, hh = 0;
    words >> yy >> mm >> dd >> hh;
    // The date stands where the header rows hold their four labels.
    if (yy == 2020 && mm == 5 && dd == kLastDay && hh == 23) row(line, s.values);
  }
  return s;
}

// Inverse squared distances over the valid stations.
double Idw(const LastRecord& s, double x, double y) {
  double sum = 0, weights = 0;
  for (std::size_t j = 0; j < s.x.size(); ++j) {
    if (std::fabs(s.values[j]) > 9000) continue;
    double d2 = (s.x[j] - x) * (s.x[j] - x) + (s.y[j] - y) * (s.y[j] - y);
    if (d2 == 0) d2 = 1;
    sum += s.values[j] / d2;
    weights += 1 / d2;
  }
  return sum / weights;
}

std::string VariantControl() {
  return With(ReadFile(ExampleFile("valley_superposition.ctl")), "23   end hour\n15   day",
              "23   end hour\n" + std::to_string(kLastDay) + "   day");
}

class SuperpositionRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int np : {1, 2, 3}) {
      dirs_[np] = std::make_unique<TempDir>();
      PrepareValleyRun(dirs_[np]->path(), VariantControl(), "valley.ctl");
      results_[np] = RunCommand("OMP_NUM_THREADS=2 timeout 900 " + MpiVzo(np, "valley.ctl"),
                                dirs_[np]->path());
    }
    dirs_[0] = std::make_unique<TempDir>();
    PrepareValleyRun(dirs_[0]->path(), VariantControl(), "valley.ctl");
    results_[0] =
        RunCommand("OMP_NUM_THREADS=2 timeout 900 " + Vcz("valley.ctl"), dirs_[0]->path());
  }
  static void TearDownTestSuite() { dirs_.clear(); }
  static std::string Out(const std::string& name, int run = 1) {
    return dirs_[run]->file("output/" + name);
  }

  static std::map<int, std::unique_ptr<TempDir>> dirs_;  // 1..3 processes; 0: torvavcz
  static std::map<int, RunResult> results_;
};

std::map<int, std::unique_ptr<TempDir>> SuperpositionRun::dirs_;
std::map<int, RunResult> SuperpositionRun::results_;

TEST_F(SuperpositionRun, EntityGridIsTheRegionWeightedPrecipitation) {
  for (const auto& [run, r] : results_) ASSERT_EQ(r.status, 0) << run << "\n" << r.output;
  const Grid zones = LoadAsciiGrid(ExampleFile("zones.asc"));
  const Grid regions = LoadAsciiGrid(ExampleFile("regions.asc"));
  const LastRecord rain = LoadLast("precipitation.txt");
  const Grid out = LoadAsciiGrid(Out("rain_adjusted"));
  // Cells in the middle of a region, more than the transition distance of
  // 1000 m from the border between columns 20 and 21, weigh 1 in their own
  // region: 0.9 of the interpolated precipitation west, 1.2 east.
  int checked = 0;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c) {
      if (zones.at(r, c) == kNodata) {
        EXPECT_EQ(out.at(r, c), kNodata);
        continue;
      }
      if (c > 9 && c < 32) continue;
      const double weight = regions.at(r, c) == 1 ? 0.9 : 1.2;
      EXPECT_NEAR(out.at(r, c), weight * Idw(rain, zones.x(c), zones.y(r)), 1e-4) << r << " " << c;
      ++checked;
    }
  EXPECT_GT(checked, 50);
  // Near the border both regions weigh, between the two pure values.
  int between = 0;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 18; c <= 23; ++c) {
      if (zones.at(r, c) == kNodata) continue;
      const double p = Idw(rain, zones.x(c), zones.y(r));
      if (p <= 0) continue;
      EXPECT_GE(out.at(r, c), 0.9 * p - 1e-4) << r << " " << c;
      EXPECT_LE(out.at(r, c), 1.2 * p + 1e-4) << r << " " << c;
      between += out.at(r, c) > 0.9 * p + 1e-3 && out.at(r, c) < 1.2 * p - 1e-3;
    }
  EXPECT_GT(between, 0);
}

TEST_F(SuperpositionRun, ZoneTableHoldsTheZoneMeansOfTheGrid) {
  const Grid zones = LoadAsciiGrid(ExampleFile("zones.asc"));
  const Grid out = LoadAsciiGrid(Out("rain_adjusted"));
  std::vector<double> sum(5, 0.0), cells(5, 0.0);
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c) {
      if (zones.at(r, c) == kNodata) continue;
      const auto z = static_cast<std::size_t>(zones.at(r, c));
      sum[z] += out.at(r, c);
      cells[z] += 1;
      sum[4] += out.at(r, c);
      cells[4] += 1;
    }
  const std::vector<std::string> lines = Lines(ReadFile(Out("rain_adjusted.stat")));
  ASSERT_EQ(lines.size(), 3u + 24u * kLastDay);
  std::istringstream last(lines.back());
  double yy, mm, dd, hh;
  last >> yy >> mm >> dd >> hh;
  EXPECT_EQ(dd, kLastDay);
  EXPECT_EQ(hh, 23);
  for (std::size_t z : {1u, 2u, 3u, 4u}) {
    double v = 0;
    last >> v;
    EXPECT_NEAR(v, sum[z] / cells[z], 1e-3) << z;
  }
}

TEST_F(SuperpositionRun, PrecipitationGridIsCorrectedCellByCell) {
  // With the superposition on, the station values stay raw and the grid is
  // corrected: rain above 1 degC by 1.05 + 0.01 u, snow by 1.15 + 0.08 u.
  const Grid zones = LoadAsciiGrid(ExampleFile("zones.asc"));
  const LastRecord rain = LoadLast("precipitation.txt");
  const LastRecord wind = LoadLast("wind_speed.txt");
  const Grid p = LoadAsciiGrid(Out("precipitation_grid"));
  const Grid t = LoadAsciiGrid(Out("temperature_grid"));
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c) {
      if (zones.at(r, c) == kNodata) continue;
      const double u = Idw(wind, zones.x(c), zones.y(r));
      const double f = t.at(r, c) > 1.0 ? 1.05 + 0.01 * u : 1.15 + 0.08 * u;
      EXPECT_NEAR(p.at(r, c), f * Idw(rain, zones.x(c), zones.y(r)), 1e-4) << r << " " << c;
    }
}

TEST_F(SuperpositionRun, ProcessCountsAndProgramsWriteIdenticalOutputs) {
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dirs_[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0) continue;
    ++compared;
    const std::string one = ReadFile(e.path().string());
    for (int run : {2, 3, 0}) {
      // The state manifest names its program and the files each program writes.
      if (run == 0 && name == "state_manifest.txt") continue;
      EXPECT_EQ(ReadFile(dirs_[run]->file("output/" + name)), one) << name << ", " << run;
    }
  }
  EXPECT_TRUE(fs::exists(Out("rain_adjusted")));
  EXPECT_GE(compared, 10);
}

}  // namespace
}  // namespace torva::test
