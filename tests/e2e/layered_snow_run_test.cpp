// torvavzo on the example basin's variant with heat transfer and the layered
// snow model, examples/valley/valley_frost.ctl: 3 May 2020 from hour 13 with
// the afternoon 12 K colder (frost_temperature.txt: hours 13 to 18, the hours
// of the afternoon's rain), so that the rain falls as snow on the higher
// zones, and the evening as it was, which melts it. The runs on 1, 2 and 3
// processes and with 4 threads write the same files; the snow stacks fill and
// empty again, each cell's level 0 holding the sum of its layers; the snow
// model's solid storage is the layers' ice; in the dry evening the soil of
// every snow-covered zone gains water, no more than its snow pack lost.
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

// The station rows of a temperature file: date -> the stations' values.
std::map<std::string, std::vector<double>> StationRows(const std::string& name) {
  return DatedRows(ReadFile(ExampleFile(name)));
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

class LayeredSnowRun : public SharedValleyRuns<LayeredSnowRun> {
 public:
  static std::string Control() { return ReadFile(ExampleFile("valley_frost.ctl")); }

 protected:
  static fs::path Output(const std::string& name) { return reference_.Out(name); }
};

// The example's cold temperatures are those of temperature.txt, the hours 13
// to 18 of 3 May lowered by 12 K.
TEST(LayeredSnowExample, TheAfternoonIsTwelveKelvinColder) {
  const auto warm = StationRows("temperature.txt");
  const auto cold = StationRows("frost_temperature.txt");
  ASSERT_EQ(cold.size(), warm.size());
  int lowered = 0;
  for (const auto& [date, values] : warm) {
    ASSERT_TRUE(cold.count(date)) << date;
    std::istringstream fields(date);
    int y = 0, m = 0, d = 0, h = 0;
    fields >> y >> m >> d >> h;
    const double drop = m == 5 && d == 3 && h >= 13 && h <= 18 ? 12.0 : 0.0;
    if (drop > 0.0) ++lowered;
    ASSERT_EQ(cold.at(date).size(), values.size()) << date;
    for (std::size_t k = 0; k < values.size(); ++k)
      EXPECT_NEAR(cold.at(date)[k], values[k] - drop, 1e-9) << date << " station " << k;
  }
  EXPECT_EQ(lowered, 6);
}

TEST_F(LayeredSnowRun, SameFilesOnEveryProcessAndThreadCount) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
  for (const ValleyRun& run : others_)
    ASSERT_EQ(run.result.status, 0) << run.processes << "x" << run.threads << "\n"
                                    << run.result.output;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(reference_.Out(""))) {
    const std::string name = e.path().filename().string();
    // Files of one process each.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("T_Lower_Boundary_Condition_", 0) == 0)
      continue;
    const std::string ours = ReadFile(e.path().string());
    for (const ValleyRun& run : others_)
      EXPECT_EQ(ReadFile(run.Out(name).string()), ours)
          << name << ", " << run.processes << "x" << run.threads;
    ++compared;
  }
  EXPECT_GT(compared, 50);
  for (const char* name : {"swes", "swel", "snow_thick", "snow_upper", "snow_temper"})
    EXPECT_TRUE(fs::exists(Output(name))) << name;
}

TEST_F(LayeredSnowRun, TheSnowStacksFillAndEmpty) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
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
  const std::vector<double> solid = ReadAsciiGrid(Output("snow_solid").string());
  const std::vector<double> end = ReadStackValues(Output("swes"));
  std::size_t cell = 0;
  for (; cell < solid.size(); ++cell) {
    ASSERT_LT(cell * (kLevels + 1), end.size());
    EXPECT_NEAR(solid[cell], end[cell * (kLevels + 1)], 1e-3) << "cell " << cell;
  }
  EXPECT_EQ(cell * (kLevels + 1), end.size());
}

TEST_F(LayeredSnowRun, TheMeltWaterReachesTheSoil) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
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

// Snow falls on the lake's cells in the cold hours and melts in the evening:
// the lake books as its precipitation the water that reached its ponds
// through the snow layers, so its own rows (V - V_before = Qin + QGW + PREC
// - ETR - Irrig - Abstr - Qout) and the routing network close every hour.
TEST_F(LayeredSnowRun, TheLakeAndTheNetworkCloseWhileSnowLiesOnTheLake) {
  ASSERT_EQ(reference_.result.status, 0) << reference_.result.output;
  const RunResult routing = RunCommand(kRoutingBalanceCheck, reference_.dir->path().string());
  EXPECT_TRUE(Has(routing.output, "11 rows, 0 open, run closed")) << routing.output;
  const auto rows = DatedRows(ReadFile(Output("reservoir_3.txt").string()));
  ASSERT_EQ(rows.size(), 11u);
  // Columns after the date: W A V, then Qin Qout Irrig QGW ETR PREC dV Abstr
  // Err, each in m3, mm and m3/s.
  const auto m3 = [](const std::vector<double>& r, int column) {
    return r.at(std::size_t(3 + 3 * column));
  };
  double before = 0.0;
  bool first = true;
  for (const auto& [date, r] : rows) {
    const double v = r.at(2);
    if (!first) {
      const double change =
          m3(r, 0) - m3(r, 1) - m3(r, 2) + m3(r, 3) - m3(r, 4) + m3(r, 5) - m3(r, 7);
      // The file prints six digits.
      double scale = std::fabs(v) + std::fabs(before);
      for (int column = 0; column <= 7; ++column) scale += std::fabs(m3(r, column));
      EXPECT_NEAR(v - before, change, 2e-6 * scale) << date;
    }
    EXPECT_EQ(m3(r, 8), 0.0) << date;
    before = v;
    first = false;
  }
}

}  // namespace
}  // namespace torva::test
