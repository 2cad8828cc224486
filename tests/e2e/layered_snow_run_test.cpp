// torvavzo on the example basin with heat transfer and the layered snow
// model: the afternoon of 3 May 2020 made 12 K colder (hours 13 to 18, the
// hours of the afternoon's rain), so that the rain falls as snow on the
// higher zones, and the evening as it was, which melts it. The runs on 1, 2
// and 3 processes and with 4 threads write the same files; the snow stacks
// fill and empty again, each cell's level 0 holding the sum of its layers;
// the snow model's solid storage is the layers' ice; in the dry evening the
// soil of every snow-covered zone gains water, no more than its snow pack
// lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

constexpr int kLevels = 3;
constexpr double kNoData = -9999.0;

std::string LayeredSnowControl() {
  std::string control = ValleyControl(3);
  control = With(control, "[model_time]\n0   start hour\n1   day",
                 "[model_time]\n13   start hour\n3   day");
  std::string heat =
      "\n[heat_transfer]\n1   switch: heat transfer on\n11   method: implicit conduction\n"
      "0\n0\n";
  for (const char* value :
       {"12.0", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
        "334000", "1000", "1.22", "0.5", "60", "1800", "1.0", "1.0"})
    heat += std::string(value) + "\n";
  heat +=
      "soil_temper.txt\nsoil_temper.stat 2001\nsoil_temperature\n3\nsoil_thawdepth\n3\n"
      "soil_se\n3\n";
  const std::string snow =
      "\n[LayeredSnowModel]\n1   on\n0   method\n300\n300\n-2.0   dTOffsetFreshSnow\n"
      "0.0   dDrainageDensitiySnow\n0.1   dWaterHoldingCapacity\n0\n1\n"
      "swes\n2\nswel\n3\nsnow_temper\n3\nsnow_theta\n3\nsnow_hhyd\n0\nsnow_hgeo\n0\n"
      "snow_qu\n0\nsnow_thick\n3\nsnow_dens\n3\nsnow_upper\n3\n"
      "\n[LayeredSnowProperties]\n1\n1 fresh_snow {method = MultipleHorizons; layers = 3; "
      "ksat = 1e-04; theta_sat = 0.9; theta_res = 0.01; alpha = 5; Par_n = 2; thickness = 0.05; "
      "DryDensity = 150; DryHeatCapacity = 2100; DryThermalConduct = 0.2;}\n";
  return control + heat + snow;
}

// The station temperatures of hours 13 to 18 of 3 May lowered by 12 K.
std::string ColdAfternoon() {
  std::istringstream in(ReadFile(ExampleFile("temperature.txt")));
  std::string out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int y = 0, m = 0, d = 0, h = 0;
    if (fields >> y >> m >> d >> h && y == 2020 && m == 5 && d == 3 && h >= 13 && h <= 18) {
      std::ostringstream cold;
      cold << y << '\t' << m << '\t' << d << '\t' << h;
      for (double t = 0.0; fields >> t;) cold << '\t' << t - 12.0;
      line = cold.str();
    }
    out += line + "\n";
  }
  return out;
}

// An ASCII stack: the header, then per cell its levels 0..L.
std::vector<double> ReadStackValues(const fs::path& path) {
  std::istringstream in(ReadFile(path.string()));
  std::string word;
  double value = 0.0;
  for (int k = 0; k < 12; ++k) in >> word >> value;
  std::vector<double> v;
  while (in >> value) v.push_back(value);
  return v;
}

// Rows of a zone statistics file: hour -> the values of its zones.
std::map<int, std::vector<double>> ZoneRows(const fs::path& path) {
  std::istringstream in(ReadFile(path.string()));
  std::map<int, std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("2020", 0) != 0) continue;
    std::istringstream fields(line);
    int y = 0, m = 0, d = 0, h = 0;
    fields >> y >> m >> d >> h;
    std::vector<double>& row = rows[h];
    for (double x = 0.0; fields >> x;) row.push_back(x);
  }
  return rows;
}

class LayeredSnowRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = LayeredSnowControl();
    const std::string temperature = ColdAfternoon();
    const auto run = [&](TempDir& dir, int np, int threads) {
      PrepareValleyRun(dir.path(), control, "snow.ctl");
      WriteFile((dir.path() / "temperature.txt").string(), temperature);
      return RunCommand(
          "OMP_NUM_THREADS=" + std::to_string(threads) + " timeout 900 " + MpiVzo(np, "snow.ctl"),
          dir.path());
    };
    for (int np : {1, 2, 3}) {
      dirs_[np] = std::make_unique<TempDir>();
      results_[np] = run(*dirs_[np], np, 1);
    }
    threads_ = std::make_unique<TempDir>();
    threads_result_ = run(*threads_, 1, 4);
  }
  static void TearDownTestSuite() {
    dirs_.clear();
    results_.clear();
    threads_.reset();
  }
  static fs::path Output(const std::string& name) { return dirs_[1]->path() / "output" / name; }

  static std::map<int, std::unique_ptr<TempDir>> dirs_;
  static std::map<int, RunResult> results_;
  static std::unique_ptr<TempDir> threads_;
  static RunResult threads_result_;
};

std::map<int, std::unique_ptr<TempDir>> LayeredSnowRun::dirs_;
std::map<int, RunResult> LayeredSnowRun::results_;
std::unique_ptr<TempDir> LayeredSnowRun::threads_;
RunResult LayeredSnowRun::threads_result_;

TEST_F(LayeredSnowRun, SameFilesOnEveryProcessAndThreadCount) {
  for (int np : {1, 2, 3}) ASSERT_EQ(results_[np].status, 0) << np << "\n" << results_[np].output;
  ASSERT_EQ(threads_result_.status, 0) << threads_result_.output;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dirs_[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    // Files of one process each.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("T_Lower_Boundary_Condition_", 0) == 0)
      continue;
    const std::string ours = ReadFile(e.path().string());
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile(dirs_[np]->file("output/" + name)), ours) << name << ", " << np;
    EXPECT_EQ(ReadFile((threads_->path() / "output" / name).string()), ours) << name;
    ++compared;
  }
  EXPECT_GT(compared, 50);
  for (const char* name : {"swes", "swel", "snow_thick", "snow_upper", "snow_temper"})
    EXPECT_TRUE(fs::exists(Output(name))) << name;
}

TEST_F(LayeredSnowRun, TheSnowStacksFillAndEmpty) {
  ASSERT_EQ(results_[1].status, 0) << results_[1].output;
  double after_snowfall = 0.0;
  int covered = 0;
  for (const char* hour : {"018", "023"}) {
    const std::vector<double> v = ReadStackValues(Output(std::string("swes_20200503.") + hour));
    ASSERT_EQ(v.size() % (kLevels + 1), 0u);
    double total = 0.0;
    for (std::size_t c = 0; c < v.size(); c += kLevels + 1) {
      if (v[c] == kNoData) continue;
      double sum = 0.0;
      for (int m = 1; m <= kLevels; ++m) sum += v[c + std::size_t(m)];
      // Level 0 holds the sum of the layers (values written with 3
      // decimals at most).
      EXPECT_NEAR(v[c], sum, 2e-3) << hour << " cell " << c / (kLevels + 1);
      total += v[c];
      if (std::string(hour) == "018" && v[c] > 1.0) ++covered;
    }
    if (std::string(hour) == "018") {
      after_snowfall = total;
    } else {
      // The evening melted most of the snow.
      EXPECT_LT(total, 0.5 * after_snowfall);
    }
  }
  EXPECT_GT(covered, 100);
  // The snow model's solid storage is the ice of the layers.
  std::istringstream grid(ReadFile(Output("snow_solid").string()));
  std::string word;
  double value = 0.0;
  for (int k = 0; k < 6; ++k) grid >> word >> value;
  const std::vector<double> end = ReadStackValues(Output("swes"));
  std::size_t cell = 0;
  for (; grid >> value; ++cell) {
    ASSERT_LT(cell * (kLevels + 1), end.size());
    EXPECT_NEAR(value, end[cell * (kLevels + 1)], 1e-3) << "cell " << cell;
  }
  EXPECT_EQ(cell * (kLevels + 1), end.size());
}

TEST_F(LayeredSnowRun, TheMeltWaterReachesTheSoil) {
  ASSERT_EQ(results_[1].status, 0) << results_[1].output;
  // No station records rain in the evening.
  std::istringstream rain(ReadFile(ExampleFile("precipitation.txt")));
  std::string line;
  while (std::getline(rain, line)) {
    std::istringstream fields(line);
    int y = 0, m = 0, d = 0, h = 0;
    if (!(fields >> y >> m >> d >> h) || y != 2020 || m != 5 || d != 3 || h < 19) continue;
    for (double p = 0.0; fields >> p;) ASSERT_EQ(p, 0.0) << line;
  }
  const auto snow = ZoneRows(Output("snow_storage.stat"));
  const auto soil = ZoneRows(Output("soil_sb2.stat"));
  ASSERT_TRUE(snow.count(18) && snow.count(23) && soil.count(18) && soil.count(23));
  int melted = 0;
  for (std::size_t z = 0; z < 3; ++z) {
    const double lost = snow.at(18)[z] - snow.at(23)[z];
    const double gained = soil.at(23)[z] - soil.at(18)[z];
    if (snow.at(18)[z] < 3.0) continue;
    ++melted;
    // The pack is the only source of the soil's water: it gains, and no
    // more than the pack lost (the rest ran off or evaporated).
    EXPECT_GT(gained, 0.1 * lost) << "zone " << z + 1;
    EXPECT_LE(gained, lost + 1e-3) << "zone " << z + 1;
  }
  EXPECT_GT(melted, 0);
}

}  // namespace
}  // namespace torva::test
