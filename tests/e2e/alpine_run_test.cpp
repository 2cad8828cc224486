// The example basin "alpine" (examples/alpine/alpine.ctl): a year of daily
// steps with the static glaciers of ice_firn.asc, permafrost and the Richards
// soil model. torvavzo runs it on 1, 2 and 3 processes and writes the same
// files; torvavcz writes the same glacier tables. The melt grids of every day
// are checked against the station data: ice melts only on ice cells, firn
// only on firn cells, and only where the day's temperature, a straight line in
// elevation through the stations, lies above the melt threshold, at most by
// the degree-day factor. The glacier runoff follows its three linear storages
// from the melt tables, and the glacier subbasin closes its water balance
// over the year.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kCols = 20;
constexpr double kNoData = -9999.0;
constexpr int kDays = 366;
// [ice_firn] of alpine.ctl: degree-day factors [mm/(degC day)], the melt
// threshold T0 of [snow_model] [degC] and the storage constants [steps].
constexpr double kDdfIce = 7.0;
constexpr double kDdfFirn = 5.0;
constexpr double kT0 = 0.0;
constexpr double kStorage[3] = {5.0, 10.0, 20.0};  // ice, firn, snow on ice

std::string AlpineFile(const std::string& name) { return SourceDir() + "/examples/alpine/" + name; }

std::vector<double> ReadAsciiGrid(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string word;
  double value = 0.0;
  for (int k = 0; k < 6; ++k) in >> word >> value;
  std::vector<double> v(kRows * kCols, kNoData);
  for (double& x : v) in >> x;
  EXPECT_TRUE(in) << path;
  return v;
}

// A directory that holds the basin's files and `control_file` as run.ctl;
// with `daily_melt` the ice and firn melt grids are written every step.
void PrepareAlpineRun(const fs::path& dir, const std::string& control_file, bool daily_melt) {
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/alpine"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "output");
  std::string control = ReadFile(AlpineFile(control_file));
  if (daily_melt)
    for (const char* grid :
         {"firn_melt   name of the firn melt grid\n", "ice_melt   name of the ice melt grid\n"})
      control = With(control, std::string(grid) + "3", std::string(grid) + "2");
  WriteFile((dir / "run.ctl").string(), control);
}

// Column `column` (0 the first zone) of the daily rows of a zone table.
std::vector<double> TableColumn(const fs::path& path, int column) {
  std::vector<double> values;
  for (const std::string& line : Lines(ReadFile(path.string()))) {
    std::istringstream in(line);
    std::vector<double> v;
    double x = 0.0;
    while (in >> x) v.push_back(x);
    if (line.rfind("--", 0) == 0 || v.size() < 7) continue;
    values.push_back(v[static_cast<std::size_t>(4 + column)]);
  }
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kDays)) << path;
  return values;
}

// The station records of temperature.txt: per day the least-squares line
// through the stations' values over their altitudes.
struct Line {
  double a = 0.0;  // [degC] at 0 m
  double b = 0.0;  // [K/m]
  int year = 0, month = 0, day = 0;
  double At(double z) const { return a + b * z; }
};

std::vector<Line> TemperatureLines() {
  const std::vector<std::string> lines = Lines(ReadFile(AlpineFile("temperature.txt")));
  std::vector<double> altitude;
  {
    std::istringstream in(lines.at(1));
    std::string word;
    for (int k = 0; k < 4; ++k) in >> word;
    double z = 0.0;
    while (in >> z) altitude.push_back(z);
  }
  const double n = static_cast<double>(altitude.size());
  std::vector<Line> result;
  for (std::size_t k = 5; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    Line line;
    int hour = 0;
    in >> line.year >> line.month >> line.day >> hour;
    double sz = 0.0, st = 0.0, szz = 0.0, szt = 0.0;
    for (double z : altitude) {
      double t = 0.0;
      in >> t;
      sz += z;
      st += t;
      szz += z * z;
      szt += z * t;
    }
    line.b = (n * szt - sz * st) / (n * szz - sz * sz);
    line.a = (st - line.b * sz) / n;
    result.push_back(line);
  }
  return result;
}

double Sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

std::string DatedName(const std::string& grid, const Line& d) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%04d%02d%02d.024", grid.c_str(), d.year, d.month, d.day);
  return name;
}

// Every file of the output directory, by name (the process regions differ).
std::map<std::string, std::string> OutputFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(dir / "output"))
    if (name.rfind("MPIRegions", 0) != 0) files[name] = ReadFile((dir / "output" / name).string());
  return files;
}

TEST(AlpineRunTest, StaticGlaciersMeltWhereAndWhenTheyCanAndTheBasinKeepsItsWater) {
  // One process with the melt grids of every day, then the example as it
  // is on 2 and 3 processes (one thread each: the machine runs other tests
  // beside): every file they write is the same as the first run's.
  TempDir first;
  PrepareAlpineRun(first.path(), "alpine.ctl", true);
  const RunResult r1 =
      RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("run.ctl"), first.path().string());
  ASSERT_EQ(r1.status, 0) << r1.output;
  const std::map<std::string, std::string> files = OutputFiles(first.path());
  ASSERT_GT(files.size(), 2u * kDays);
  for (int np : {2, 3}) {
    SCOPED_TRACE(np);
    TempDir dir;
    PrepareAlpineRun(dir.path(), "alpine.ctl", false);
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 600 " + MpiVzo(np, "run.ctl"), dir.path().string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::map<std::string, std::string> other = OutputFiles(dir.path());
    EXPECT_GT(other.size(), 60u);
    for (const auto& [name, content] : other) {
      // Every process writes the storage content of its own cells.
      if (name.rfind("soil_storage.ftz", 0) == 0) continue;
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << name;
      EXPECT_TRUE(it->second == content) << name << " differs";
    }
  }

  // torvavcz runs the same snow and glacier model.
  TempDir vcz;
  PrepareAlpineRun(vcz.path(), "alpine_vcz.ctl", false);
  const RunResult rv =
      RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), vcz.path().string());
  ASSERT_EQ(rv.status, 0) << rv.output;
  for (const char* table : {"qice.stat", "qfirn.stat", "qglac.stat", "qglac_qsgl_.stat"})
    EXPECT_EQ(ReadFile((vcz.path() / "output" / table).string()), files.at(table)) << table;

  const fs::path out = first.path() / "output";
  const std::vector<double> elevation = ReadAsciiGrid(AlpineFile("elevation.asc"));
  const std::vector<double> zones = ReadAsciiGrid(AlpineFile("zones.asc"));
  const std::vector<double> codes = ReadAsciiGrid(AlpineFile("ice_firn.asc"));
  const std::vector<Line> days = TemperatureLines();
  ASSERT_EQ(days.size(), static_cast<std::size_t>(kDays));
  double zone1_cells = 0.0;
  for (double z : zones) zone1_cells += z == 1.0 ? 1.0 : 0.0;

  const std::vector<double> ice_table = TableColumn(out / "qice.stat", 0);
  const std::vector<double> firn_table = TableColumn(out / "qfirn.stat", 0);
  int ice_days = 0;
  int firn_days = 0;
  for (std::size_t d = 0; d < days.size(); ++d) {
    SCOPED_TRACE(DatedName("day", days[d]));
    const std::vector<double> ice = ReadAsciiGrid((out / DatedName("ice_melt", days[d])).string());
    const std::vector<double> firn =
        ReadAsciiGrid((out / DatedName("firn_melt", days[d])).string());
    double ice_sum = 0.0;
    double firn_sum = 0.0;
    for (std::size_t k = 0; k < ice.size(); ++k) {
      if (zones[k] == kNoData) continue;
      const double t = days[d].At(elevation[k]);
      for (auto [melt, code, ddf] :
           {std::tuple{ice[k], 1.0, kDdfIce}, std::tuple{firn[k], 2.0, kDdfFirn}}) {
        ASSERT_GE(melt, 0.0) << k;
        if (melt == 0.0) continue;
        ASSERT_EQ(codes[k], code) << "melt on cell " << k;
        ASSERT_GT(t, kT0 - 1e-3) << "melt on cell " << k;
        ASSERT_LE(melt, ddf * (t - kT0) + 1e-3) << "cell " << k;
      }
      // Static glaciers cover their cells whole: the weight of a cell is 1
      // (the grids hold six significant digits, the tables five decimals).
      ice_sum += ice[k];
      firn_sum += firn[k];
    }
    ice_days += ice_sum > 0.0 ? 1 : 0;
    firn_days += firn_sum > 0.0 ? 1 : 0;
    EXPECT_NEAR(ice_table[d], ice_sum / zone1_cells, 4e-5);
    EXPECT_NEAR(firn_table[d], firn_sum / zone1_cells, 4e-5);
  }
  // The summer exposes ice and firn.
  EXPECT_GT(ice_days, 30);
  EXPECT_GT(firn_days, 10);

  // Glacier runoff: three linear storages fed by the subbasin's ice melt,
  // firn melt and the water leaving the snow on the glaciers; the storages
  // start empty. Subbasin 2 has no glacier.
  const std::vector<double> inputs[3] = {ice_table, firn_table,
                                         TableColumn(out / "qglac_qsgl_.stat", 0)};
  const std::vector<double> glacier = TableColumn(out / "qglac.stat", 0);
  const std::vector<double> glacier2 = TableColumn(out / "qglac.stat", 1);
  double q[3] = {0.0, 0.0, 0.0};
  double melt_sum = 0.0;
  double runoff_sum = 0.0;
  for (std::size_t d = 0; d < glacier.size(); ++d) {
    double total = 0.0;
    for (int x = 0; x < 3; ++x) {
      const double e = std::exp(-1.0 / kStorage[x]);
      q[x] = q[x] * e + (1.0 - e) * inputs[x][d];
      total += q[x];
      melt_sum += inputs[x][d];
    }
    EXPECT_NEAR(glacier[d], total, 1e-4) << d;
    EXPECT_EQ(glacier2[d], 0.0) << d;
    runoff_sum += glacier[d];
  }
  // Rain and snow melt on the glaciers run off with the ice.
  EXPECT_GT(Sum(inputs[2]), 100.0);
  double stored = 0.0;  // a storage of outflow Q holds Q e / (1 - e)
  for (int x = 0; x < 3; ++x) {
    const double e = std::exp(-1.0 / kStorage[x]);
    stored += q[x] * e / (1.0 - e);
  }
  EXPECT_NEAR(melt_sum, runoff_sum + stored, 0.01);

  // The year of the glacier subbasin: precipitation and the melt of ice and
  // firn leave as runoff (soil and glacier) and evapotranspiration, or stay
  // in the snow, the soil and the glacier storages. The runoff storages of
  // the soil and the first day's change of soil water are left out: they
  // hold a few millimetres.
  const double precipitation = Sum(TableColumn(out / "precipitation.stat", 0));
  const std::vector<double> snow = TableColumn(out / "snow_storage.stat", 0);
  const std::vector<double> soil = TableColumn(out / "soil_sb2.stat", 0);
  const double in = precipitation + Sum(ice_table) + Sum(firn_table);
  const double gone = Sum(TableColumn(out / "soil_qg.stat", 0)) +
                      Sum(TableColumn(out / "etr.stat", 0)) + snow.back() +
                      (soil.back() - soil.front()) + stored;
  EXPECT_GT(precipitation, 1000.0);
  EXPECT_NEAR(in, gone, 0.01 * precipitation);
}

}  // namespace
}  // namespace torva::test
