// The example basin "alpine" (examples/alpine/alpine.ctl): a year of daily
// steps with snow slides, the dynamic glaciers of GlacierizedCells.asc and
// GlacierCodes.asc (yearly update at the end of 15 September), permafrost and
// the Richards soil model. torvavzo runs it on 1, 2 and 3 processes and
// writes the same files; torvavcz writes the same glacier files. The melt
// grids of every day are checked against the station data: ice and firn melt
// only on glacier cells, and only where the day's temperature, a straight line
// in elevation through the stations, lies above the melt threshold, at most
// by the largest melt factor the day's radiation allows. The glacier runoff
// follows its three linear storages from the melt tables. The yearly update
// changes the glacier grids once, on the evaluation day, to the area the
// volume-area relation gives for the year's mass balance; slides start only
// on steep cells and lay down per zone what they release. A torvavcz run split
// in two before the evaluation day, chained through the storage content file
// and the written state grids, ends with the glaciers of the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr int kCols = 20;
constexpr double kNoData = -9999.0;
constexpr int kDays = 366;
// [ice_firn] of alpine.ctl: the melt factor MF [mm/(degC day)], the largest
// radiation factors of ice and firn [mm/(degC Wh/m2)], the melt threshold
// T0 of [snow_model] [degC], the storage constants [steps] and the
// volume-area relation V = c A^gamma (V in 1e6 m3, A in km2).
constexpr double kMF = 2.0;
constexpr double kAiceMax = 0.001;
constexpr double kAfirnMax = 0.0006;
constexpr double kT0 = 0.0;
constexpr double kStorage[3] = {5.0, 10.0, 20.0};  // ice, firn, snow on ice
constexpr double kVAScaling = 28.5;
constexpr double kVAExponent = 1.36;
// Water equivalent to ice thickness.
constexpr double kIceDensity = 0.85;
constexpr double kCellKm2 = 0.04;
// [snow_model]: slides start on slopes of this many degrees or more.
constexpr double kMinSlideSlope = 28.0;
// The yearly update: the day of 15 September 2020 in the period (from 0).
constexpr int kUpdateDay = 350;

std::string AlpineFile(const std::string& name) { return SourceDir() + "/examples/alpine/" + name; }

// Copies the basin's files into `dir` and writes `control` as run.ctl.
void PrepareAlpineRun(const fs::path& dir, const std::string& control) {
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/alpine"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "output");
  WriteFile((dir / "run.ctl").string(), control);
}

// alpine.ctl with the melt grids, the slide grids, the glacierised shares
// and the glacier mass balance written every step.
std::string DailyGridsControl() {
  std::string control = ReadFile(AlpineFile("alpine.ctl"));
  for (const char* grid :
       {"firn_melt   name of the firn melt grid\n", "ice_melt   name of the ice melt grid\n",
        "slide_input   input_mass: snow released by slides [mm]\n",
        "slide_mobile   mobile_mass: snow still moving at the end of the sweep [mm]\n",
        "slide_deposition   deposition: snow laid down by slides [mm]\n"})
    control = With(control, std::string(grid) + "3", std::string(grid) + "2");
  control = With(control, "glacier_mass_balance   mass balance since the last update [mm]\n3",
                 "glacier_mass_balance   mass balance since the last update [mm]\n2");
  return With(control, "GlacierizedCells 0 writecode = 3;", "GlacierizedCells 0 writecode = 2;");
}

// Column `column` (0 the first zone) of the daily rows of a zone table.
std::vector<double> TableColumn(const fs::path& path, int column, int days = kDays) {
  std::vector<double> values;
  for (const std::string& line : Lines(ReadFile(path.string()))) {
    std::istringstream in(line);
    std::vector<double> v;
    double x = 0.0;
    while (in >> x) v.push_back(x);
    if (line.rfind("--", 0) == 0 || v.size() < 7) continue;
    values.push_back(v[static_cast<std::size_t>(4 + column)]);
  }
  EXPECT_EQ(values.size(), static_cast<std::size_t>(days)) << path;
  return values;
}

// The records of a station file: per day the date and the station values;
// the stations' altitudes on the second line.
struct StationDay {
  int year = 0, month = 0, day = 0;
  std::vector<double> values;
};

std::vector<StationDay> StationDays(const std::string& file, std::vector<double>* altitude) {
  const std::vector<std::string> lines = Lines(ReadFile(AlpineFile(file)));
  if (altitude != nullptr) {
    std::istringstream in(lines.at(1));
    std::string word;
    for (int k = 0; k < 4; ++k) in >> word;
    double z = 0.0;
    while (in >> z) altitude->push_back(z);
  }
  std::vector<StationDay> days;
  for (std::size_t k = 5; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    StationDay d;
    int hour = 0;
    in >> d.year >> d.month >> d.day >> hour;
    double v = 0.0;
    while (in >> v) d.values.push_back(v);
    days.push_back(d);
  }
  return days;
}

// Per day the least-squares line through the stations' temperatures over
// their altitudes.
struct Line {
  double a = 0.0;  // [degC] at 0 m
  double b = 0.0;  // [K/m]
  double At(double z) const { return a + b * z; }
};

std::vector<Line> TemperatureLines() {
  std::vector<double> altitude;
  const std::vector<StationDay> days = StationDays("temperature.txt", &altitude);
  const double n = static_cast<double>(altitude.size());
  std::vector<Line> result;
  for (const StationDay& d : days) {
    double sz = 0.0, st = 0.0, szz = 0.0, szt = 0.0;
    for (std::size_t k = 0; k < altitude.size(); ++k) {
      const double z = altitude[k];
      const double t = d.values.at(k);
      sz += z;
      st += t;
      szz += z * z;
      szt += z * t;
    }
    Line line;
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

std::string DatedName(const std::string& grid, const StationDay& d) {
  char name[80];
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

// The numbers that begin the words of a text, in order.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (end != word.c_str()) v.push_back(x);
  }
  return v;
}

// Alike to `relative` of the larger magnitude, at least `absolute`.
bool Near(double a, double b, double relative, double absolute) {
  return std::abs(a - b) <= std::max(absolute, relative * std::max(std::abs(a), std::abs(b)));
}

// The daily tables of the glacier subbasin (the first zone) that its water
// balance reads, from the output directory `out`.
struct SubbasinTables {
  std::vector<double> precipitation, runoff, etr, snow, glacier_parts;
  // Ice melt, firn melt and the water leaving the snow on the glaciers.
  std::vector<double> inputs[3];
};

SubbasinTables ReadSubbasinTables(const fs::path& out, int days = kDays) {
  SubbasinTables t;
  t.precipitation = TableColumn(out / "precipitation.stat", 0, days);
  t.runoff = TableColumn(out / "soil_qg.stat", 0, days);
  t.etr = TableColumn(out / "etr.stat", 0, days);
  t.snow = TableColumn(out / "snow_without_glaciers.stat", 0, days);
  t.glacier_parts = TableColumn(out / "glacier_balance.stat", 0, days);
  t.inputs[0] = TableColumn(out / "qice.stat", 0, days);
  t.inputs[1] = TableColumn(out / "qfirn.stat", 0, days);
  t.inputs[2] = TableColumn(out / "qsnow_on_glacier.stat", 0, days);
  return t;
}

// The glacier runoff: three linear storages per unit of glacier area, fed by
// `inputs` over the glacierised share `share` of each day, start empty and
// keep their water over a changed share (their depth over the glacier part
// follows the share). Per day the outflow over the subbasin and the water
// the storages hold, a storage of outflow Q holding Q e / (1 - e).
struct GlacierStorages {
  std::vector<double> outflow, stored;
};

GlacierStorages RouteGlacierRunoff(const std::vector<double>& share,
                                   const std::vector<double> (&inputs)[3]) {
  GlacierStorages g{std::vector<double>(share.size(), 0.0), std::vector<double>(share.size(), 0.0)};
  double q[3] = {0.0, 0.0, 0.0};
  for (std::size_t d = 0; d < share.size(); ++d)
    for (int x = 0; x < 3; ++x) {
      if (d > 0 && share[d] != share[d - 1]) q[x] *= share[d - 1] / share[d];
      const double e = std::exp(-1.0 / kStorage[x]);
      q[x] = q[x] * e + (1.0 - e) * inputs[x][d] / share[d];
      g.outflow[d] += share[d] * q[x];
      g.stored[d] += share[d] * q[x] * e / (1.0 - e);
    }
  return g;
}

// The soil's runoff storages of subbasin 1 (kelsqd 12 h, kelsqi 120 h, daily
// steps) hold their outflow times e / (1 - e).
double SoilRunoffStored(const std::vector<double>& qd, const std::vector<double>& qi,
                        std::size_t d) {
  const double ed = std::exp(-1440.0 / 720.0);
  const double ei = std::exp(-1440.0 / 7200.0);
  return qd[d] * ed / (1.0 - ed) + qi[d] * ei / (1.0 - ei);
}

// The last day of the first half of the split run and the first of the second.
constexpr const char* kFirstHalfEnd = "24   end hour\n31   day\n3   month\n2020   year\n";
constexpr const char* kSecondHalfStart = "24   start hour\n1   day\n4   month\n2020   year\n";
constexpr int kSecondHalfDays = 183;  // 1 April to 30 September 2020

class AlpineRun : public ::testing::Test {
 protected:
  // One process with the grids of every day, the example as it is on 2 and
  // 3 processes (one thread each: the machine runs other tests beside),
  // torvavcz, and torvavcz split in two halves at the end of March.
  static void SetUpTestSuite() {
    first_ = std::make_unique<TempDir>();
    PrepareAlpineRun(first_->path(), DailyGridsControl());
    first_run_ = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("run.ctl"), first_->path());
    for (int np : {2, 3}) {
      auto& dir = np == 2 ? two_ : three_;
      dir = std::make_unique<TempDir>();
      PrepareAlpineRun(dir->path(), ReadFile(AlpineFile("alpine.ctl")));
      (np == 2 ? two_run_ : three_run_) = RunCommand(
          "OMP_NUM_THREADS=1 timeout 600 " + MpiVzo(np, "run.ctl"), dir->path().string());
    }
    const std::string vcz = ReadFile(AlpineFile("alpine_vcz.ctl"));
    vcz_ = std::make_unique<TempDir>();
    PrepareAlpineRun(vcz_->path(), vcz);
    vcz_run_ = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), vcz_->path());

    half1_ = std::make_unique<TempDir>();
    PrepareAlpineRun(half1_->path(),
                     With(vcz, "24   end hour\n30   day\n9   month\n2020   year\n", kFirstHalfEnd));
    half1_run_ = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), half1_->path());
    half2_ = std::make_unique<TempDir>();
    std::string second =
        With(vcz, "24   start hour\n1   day\n10   month\n2019   year\n", kSecondHalfStart);
    second = With(second, "0   readgrid: start without snow", "1   readgrid: start without snow");
    second = With(second, "0   readgrid: the glaciers of", "1   readgrid: the glaciers of");
    second = With(second, "0   read control parameter", "1   read control parameter");
    PrepareAlpineRun(half2_->path(), second);
    // The state the first half left: its grids and the storage content file.
    for (const std::string& name : FilesIn(half1_->path() / "output"))
      fs::copy_file(half1_->path() / "output" / name, half2_->path() / name,
                    fs::copy_options::overwrite_existing);
    half2_run_ = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), half2_->path());
  }
  static void TearDownTestSuite() {
    for (auto* d : {&first_, &two_, &three_, &vcz_, &half1_, &half2_}) d->reset();
  }
  static fs::path Out(const std::string& name) { return first_->path() / "output" / name; }

  static inline std::unique_ptr<TempDir> first_, two_, three_, vcz_, half1_, half2_;
  static inline RunResult first_run_, two_run_, three_run_, vcz_run_, half1_run_, half2_run_;
};

TEST_F(AlpineRun, EveryProcessCountWritesTheSameFilesAndTorvavczTheSameGlaciers) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::map<std::string, std::string> files = OutputFiles(first_->path());
  ASSERT_GT(files.size(), 5u * kDays);
  for (const auto* dir : {&two_, &three_}) {
    const RunResult& r = dir == &two_ ? two_run_ : three_run_;
    ASSERT_EQ(r.status, 0) << r.output;
    const std::map<std::string, std::string> other = OutputFiles((*dir)->path());
    EXPECT_GT(other.size(), 80u);
    for (const auto& [name, content] : other) {
      // Every process writes the storage content of its own cells.
      if (name.rfind("soil_storage.ftz", 0) == 0) continue;
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << name;
      EXPECT_TRUE(it->second == content) << name << " differs";
    }
  }

  // torvavcz runs the same snow and glacier model.
  ASSERT_EQ(vcz_run_.status, 0) << vcz_run_.output;
  for (const char* name :
       {"qice.stat", "qfirn.stat", "qglac.stat", "qsnow_on_glacier.stat", "firn.stat",
        "glacier_balance.stat", "slide_input.stat", "GlacierizedCells.asc", "GlacierCodes.asc",
        "firn_stack", "glacier_mass_balance", "glacier_mass_balance_old"})
    EXPECT_EQ(ReadFile((vcz_->path() / "output" / name).string()), files.at(name)) << name;
}

TEST_F(AlpineRun, GlaciersMeltOnlyWhereAndWhenTheyCanAndTheirRunoffFollowsTheStorages) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::vector<double> elevation = ReadAsciiGrid(AlpineFile("elevation.asc"));
  const std::vector<double> zones = ReadAsciiGrid(AlpineFile("zones.asc"));
  std::vector<double> fraction = ReadAsciiGrid(AlpineFile("GlacierizedCells.asc"));
  const std::vector<Line> lines = TemperatureLines();
  const std::vector<StationDay> days = StationDays("temperature.txt", nullptr);
  const std::vector<StationDay> radiation = StationDays("global_radiation.txt", nullptr);
  ASSERT_EQ(days.size(), static_cast<std::size_t>(kDays));
  ASSERT_EQ(radiation.size(), static_cast<std::size_t>(kDays));
  double zone1_cells = 0.0;
  for (double z : zones) zone1_cells += z == 1.0 ? 1.0 : 0.0;

  const std::vector<double> ice_table = TableColumn(Out("qice.stat"), 0);
  const std::vector<double> firn_table = TableColumn(Out("qfirn.stat"), 0);
  std::vector<double> share(kDays, 0.0);  // glacierised share of subbasin 1
  int ice_days = 0;
  int firn_days = 0;
  for (std::size_t d = 0; d < days.size(); ++d) {
    SCOPED_TRACE(DatedName("day", days[d]));
    const std::vector<double> ice = ReadAsciiGrid(Out(DatedName("ice_melt", days[d])).string());
    const std::vector<double> firn = ReadAsciiGrid(Out(DatedName("firn_melt", days[d])).string());
    // The interpolated radiation never exceeds the largest station value.
    const double rmax = *std::max_element(radiation[d].values.begin(), radiation[d].values.end());
    double ice_sum = 0.0;
    double firn_sum = 0.0;
    for (std::size_t k = 0; k < ice.size(); ++k) {
      if (zones[k] == kNoData) continue;
      const double f = std::max(fraction[k], 0.0);
      if (zones[k] == 1.0) share[d] += f / zone1_cells;
      const double t = lines[d].At(elevation[k]);
      for (auto [melt, factor] :
           {std::pair{ice[k], kAiceMax * rmax + kMF}, std::pair{firn[k], kAfirnMax * rmax + kMF}}) {
        ASSERT_GE(melt, 0.0) << k;
        if (melt == 0.0) continue;
        ASSERT_GT(f, 0.0) << "melt on cell " << k;
        ASSERT_GT(t, kT0 - 1e-3) << "melt on cell " << k;
        ASSERT_LE(melt, factor * (t - kT0) + 1e-3) << "cell " << k;
      }
      // A cell weighs its glacierised share in the subbasin's mean.
      ice_sum += f * ice[k];
      firn_sum += f * firn[k];
    }
    ice_days += ice_sum > 0.0 ? 1 : 0;
    firn_days += firn_sum > 0.0 ? 1 : 0;
    EXPECT_NEAR(ice_table[d], ice_sum / zone1_cells, 4e-5);
    // The firn table adds the snow outflow on the firn cells.
    EXPECT_GE(firn_table[d], firn_sum / zone1_cells - 4e-5);
    // The shares of the next day are those after this day's update.
    fraction = ReadAsciiGrid(Out(DatedName("GlacierizedCells", days[d])).string());
  }
  // The summer exposes ice and firn.
  EXPECT_GT(ice_days, 30);
  EXPECT_GT(firn_days, 10);

  // Glacier runoff: three linear storages per unit of glacier area fed by
  // the subbasin's ice melt, firn melt and the water leaving the snow on the
  // glaciers over the glacierised share; the storages start empty. Subbasin
  // 2 has no glacier.
  const std::vector<double> inputs[3] = {ice_table, firn_table,
                                         TableColumn(Out("qsnow_on_glacier.stat"), 0)};
  const std::vector<double> glacier = TableColumn(Out("qglac.stat"), 0);
  const std::vector<double> glacier2 = TableColumn(Out("qglac.stat"), 1);
  const GlacierStorages routed = RouteGlacierRunoff(share, inputs);
  const std::size_t last = kUpdateDay - 1;  // the day before the update
  const double stored = routed.stored[last];
  for (std::size_t d = 0; d < glacier.size(); ++d) {
    EXPECT_NEAR(glacier[d], routed.outflow[d], 2e-4) << d;
    EXPECT_EQ(glacier2[d], 0.0) << d;
  }
  // Rain and snow melt on the glaciers run off with the ice.
  EXPECT_GT(Sum(inputs[2]), 20.0);

  // The glacier subbasin up to the day before the update: its precipitation
  // leaves as runoff (the soil model's, which holds the glacier runoff) and
  // evapotranspiration, or stays in
  // the snow outside the glaciers, the soil, the glacier runoff storages and
  // the glacier parts of the cells, whose mass balance books what they
  // gained (snow, firn and ice together). The runoff storages of the soil
  // and the first day's change of soil water are left out: they hold a few
  // millimetres.
  const auto until = [&](const std::vector<double>& v) {
    return Sum(std::vector<double>(v.begin(), v.begin() + kUpdateDay));
  };
  const std::vector<double> balance =
      ReadAsciiGrid(Out(DatedName("glacier_mass_balance", days[last])).string());
  const std::vector<double> before = ReadAsciiGrid(AlpineFile("GlacierizedCells.asc"));
  double glacier_parts = 0.0;
  for (std::size_t k = 0; k < zones.size(); ++k)
    if (zones[k] == 1.0 && before[k] > 0.0) glacier_parts += before[k] * balance[k] / zone1_cells;
  const std::vector<double> soil = TableColumn(Out("soil_sb2.stat"), 0);
  const double precipitation = until(TableColumn(Out("precipitation.stat"), 0));
  const double gone = until(TableColumn(Out("soil_qg.stat"), 0)) +
                      until(TableColumn(Out("etr.stat"), 0)) + stored +
                      TableColumn(Out("snow_without_glaciers.stat"), 0)[last] +
                      (soil[last] - soil.front()) + glacier_parts;
  EXPECT_GT(precipitation, 1000.0);
  EXPECT_NEAR(precipitation, gone, 0.01 * precipitation);
}

// The glacier subbasin from the end of July to the end of the year, over
// the yearly update: its precipitation leaves as runoff (the soil model's,
// which holds the glacier runoff) and evapotranspiration, or stays in the
// snow outside the glaciers, the soil, the soil's runoff storages, the
// glacier runoff storages and the glacier parts (their mass balance); the
// soil that the shrinking glaciers lay open brings the water its columns
// hold, which the soil model books on the update day
// (soil_sb2_immo.stat). Closes to the tables' printed digits.
TEST_F(AlpineRun, TheGlacierSubbasinClosesItsBalanceOverTheUpdate) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::vector<StationDay> days = StationDays("temperature.txt", nullptr);
  const std::vector<double> zones = ReadAsciiGrid(AlpineFile("zones.asc"));
  double zone1_cells = 0.0;
  for (double z : zones) zone1_cells += z == 1.0 ? 1.0 : 0.0;
  // The glacierised share of subbasin 1 in each day's step.
  std::vector<double> share(kDays, 0.0);
  std::vector<double> fraction = ReadAsciiGrid(AlpineFile("GlacierizedCells.asc"));
  for (std::size_t d = 0; d < days.size(); ++d) {
    for (std::size_t k = 0; k < fraction.size(); ++k)
      if (zones[k] == 1.0) share[d] += std::max(fraction[k], 0.0) / zone1_cells;
    fraction = ReadAsciiGrid(Out(DatedName("GlacierizedCells", days[d])).string());
  }
  // Water in the glacier runoff storages and the soil's runoff storages at
  // the end of each day [mm].
  const SubbasinTables t = ReadSubbasinTables(first_->path() / "output");
  const std::vector<double> glacier_stored = RouteGlacierRunoff(share, t.inputs).stored;
  const std::vector<double> qd = TableColumn(Out("soil_qd.stat"), 0);
  const std::vector<double> qi = TableColumn(Out("soil_qi.stat"), 0);
  const auto stored = [&](std::size_t d) {
    return SoilRunoffStored(qd, qi, d) + glacier_stored[d];
  };
  const std::vector<double>& precipitation = t.precipitation;
  const std::vector<double>& runoff = t.runoff;
  const std::vector<double>& etr = t.etr;
  const std::vector<double>& snow = t.snow;
  const std::vector<double> soil = TableColumn(Out("soil_sb2.stat"), 0);
  const std::vector<double>& glacier_parts = t.glacier_parts;
  const std::vector<double> laid_open = TableColumn(Out("soil_sb2_immo.stat"), 0);
  ASSERT_EQ(laid_open.size(), static_cast<std::size_t>(kDays));
  // Only the update changes the shares.
  for (std::size_t d = 0; d < laid_open.size(); ++d)
    if (d != kUpdateDay) {
      EXPECT_EQ(laid_open[d], 0.0) << d;
    }
  EXPECT_GT(laid_open[kUpdateDay], 0.5);

  const std::size_t from = 300;  // the end of 27 July 2020
  const std::size_t to = kDays - 1;
  double in = 0.0, out = 0.0;
  for (std::size_t d = from + 1; d <= to; ++d) {
    in += precipitation[d] + laid_open[d];
    out += runoff[d] + etr[d];
  }
  const double change = (snow[to] - snow[from]) + (soil[to] - soil[from]) +
                        (stored(to) - stored(from)) + (glacier_parts[to] - glacier_parts[from]);
  EXPECT_GT(in, 50.0);
  // Printed with three to six decimals over 65 days.
  EXPECT_NEAR(in, out + change, 0.02);
  // The update day and the next together: the soil table shows the laid-open
  // water a day after its booking, and the update day's evapotranspiration
  // weighs the open parts by the shares the soil computed the day with, not
  // by those the update left. A few of the tables' last digits.
  const auto over = [&](std::size_t first, std::size_t last) {
    double sum = 0.0;
    for (std::size_t d = first; d <= last; ++d)
      sum += precipitation[d] + laid_open[d] - runoff[d] - etr[d];
    return sum - (snow[last] - snow[first - 1]) - (soil[last] - soil[first - 1]) -
           (stored(last) - stored(first - 1)) - (glacier_parts[last] - glacier_parts[first - 1]);
  };
  EXPECT_NEAR(over(kUpdateDay, kUpdateDay + 1), 0.0, 3e-4);
  // The year from the end of its first day: precipitation printed with three
  // decimals, 364 days of rounding by up to 5e-4 mm.
  EXPECT_NEAR(over(1, kDays - 1), 0.0, 0.03);
}

// The glacier subbasin day by day through the spring and summer, when snow
// slides off the steep cells of partly glacierized cells and onto them: the
// glacier parts' mass balance books what their own snow released and what
// they took up, the open parts' snow what is left, so every day closes.
TEST_F(AlpineRun, TheGlacierSubbasinClosesItsBalanceOnTheSlideDays) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::vector<double> input = TableColumn(Out("slide_input.stat"), 0);
  const SubbasinTables t = ReadSubbasinTables(first_->path() / "output");
  const std::vector<double>& precipitation = t.precipitation;
  const std::vector<double>& runoff = t.runoff;
  const std::vector<double>& etr = t.etr;
  const std::vector<double>& snow = t.snow;
  const std::vector<double> soil = TableColumn(Out("soil_sb2.stat"), 0);
  const std::vector<double>& glacier_parts = t.glacier_parts;
  const std::vector<double> qd = TableColumn(Out("soil_qd.stat"), 0);
  const std::vector<double> qi = TableColumn(Out("soil_qi.stat"), 0);
  const std::vector<double> glacier = TableColumn(Out("qglac.stat"), 0);
  // The glacier shares stay as they are until the update and the glacier
  // runoff storages keep their water within a step, so what they hold over
  // the subbasin grows by their inflow (the three melt tables) less their
  // outflow; the soil's runoff storages hold their outflow times e / (1 - e).
  const std::vector<double>(&inputs)[3] = t.inputs;
  std::vector<double> glacier_stored(kDays, 0.0);
  double held = 0.0;
  for (std::size_t d = 0; d < kUpdateDay; ++d) {
    held += inputs[0][d] + inputs[1][d] + inputs[2][d] - glacier[d];
    glacier_stored[d] = held;
  }
  const auto stored = [&](std::size_t d) {
    return SoilRunoffStored(qd, qi, d) + glacier_stored[d];
  };
  int slide_days = 0;
  double leftover = 0.0;
  for (std::size_t d = 150; d <= 250; ++d) {
    slide_days += input[d] > 0.0 ? 1 : 0;
    const double change = (snow[d] - snow[d - 1]) + (soil[d] - soil[d - 1]) +
                          (stored(d) - stored(d - 1)) + (glacier_parts[d] - glacier_parts[d - 1]);
    const double day = precipitation[d] - runoff[d] - etr[d] - change;
    leftover += day;
    EXPECT_NEAR(day, 0.0, 2e-3) << d;
  }
  EXPECT_GT(slide_days, 50);
  // Tables printed with three to six decimals: a day closes to a few of
  // their last digits, the period to their sum.
  EXPECT_NEAR(leftover, 0.0, 0.02);
}

TEST_F(AlpineRun, TheYearlyUpdateFitsEachGlacierToItsVolumeOnceOnTheEvaluationDay) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::vector<StationDay> days = StationDays("temperature.txt", nullptr);
  const std::vector<double> start = ReadAsciiGrid(AlpineFile("GlacierizedCells.asc"));
  const std::vector<double> start_codes = ReadAsciiGrid(AlpineFile("GlacierCodes.asc"));
  // The shares change on the evaluation day and on no other.
  std::vector<double> before = start;
  for (std::size_t d = 0; d < days.size(); ++d) {
    const std::vector<double> now =
        ReadAsciiGrid(Out(DatedName("GlacierizedCells", days[d])).string());
    EXPECT_EQ(now != before, d == kUpdateDay) << DatedName("day", days[d]);
    before = now;
  }
  const std::vector<double> end = ReadAsciiGrid(Out("GlacierizedCells.asc").string());
  const std::vector<double> codes = ReadAsciiGrid(Out("GlacierCodes.asc").string());
  const std::vector<double> reference = ReadAsciiGrid(Out("glacier_mass_balance_old").string());
  EXPECT_EQ(end, before);

  // Per glacier (no glacier starts on a cell in this year): the volume of
  // its first area plus the mass balance of the year, which the update keeps in the reference
  // balance of its new cells (the balance of lost area spread over them), gives the area (V / c)^(1
  // / gamma); the update reaches it to a hundred-thousandth of a cell, the written shares hold six
  // digits.
  int changed = 0;
  for (int code : {1, 2}) {
    SCOPED_TRACE(code);
    double a0 = 0.0;
    double a1 = 0.0;
    double balance = 0.0;  // [mm km2]
    for (std::size_t k = 0; k < end.size(); ++k) {
      if (start_codes[k] == code) a0 += start[k] * kCellKm2;
      if (codes[k] == code && end[k] > 0.0) {
        a1 += end[k] * kCellKm2;
        balance += end[k] * reference[k] * kCellKm2;
      }
      changed += start[k] != end[k] ? 1 : 0;
    }
    const double volume = kVAScaling * std::pow(a0, kVAExponent) + balance / kIceDensity / 1000.0;
    const double area = std::pow(volume / kVAScaling, 1.0 / kVAExponent);
    EXPECT_NEAR(a1, area, 1e-5) << a0;
    // The summer's melt outweighs the winter's snow on these low glaciers.
    EXPECT_LT(balance, 0.0);
    EXPECT_LT(a1, a0);
  }
  EXPECT_GT(changed, 0);
}

TEST_F(AlpineRun, SlidesStartOnSteepCellsAndLayDownWhatTheyReleasePerZone) {
  ASSERT_EQ(first_run_.status, 0) << first_run_.output;
  const std::vector<double> zones = ReadAsciiGrid(AlpineFile("zones.asc"));
  const std::vector<double> slope = ReadAsciiGrid(Out("elevation.intern.sl").string());
  const std::vector<StationDay> days = StationDays("temperature.txt", nullptr);
  double released_year = 0.0;
  std::set<std::size_t> sources;
  for (const StationDay& day : days) {
    SCOPED_TRACE(DatedName("day", day));
    const std::vector<double> input = ReadAsciiGrid(Out(DatedName("slide_input", day)).string());
    const std::vector<double> mobile = ReadAsciiGrid(Out(DatedName("slide_mobile", day)).string());
    const std::vector<double> deposition =
        ReadAsciiGrid(Out(DatedName("slide_deposition", day)).string());
    for (double zone : {1.0, 2.0}) {
      double released = 0.0;
      double laid = 0.0;
      for (std::size_t k = 0; k < input.size(); ++k) {
        if (zones[k] != zone) continue;
        ASSERT_GE(input[k], 0.0);
        ASSERT_GE(mobile[k], 0.0);
        ASSERT_GE(deposition[k], 0.0);
        if (input[k] > 0.0) {
          ASSERT_GE(slope[k], kMinSlideSlope) << "release from cell " << k;
          sources.insert(k);
        }
        released += input[k];
        laid += mobile[k] + deposition[k];
      }
      // The grids hold six significant digits.
      EXPECT_NEAR(released, laid, 1e-5 * released + 1e-9) << zone;
      released_year += released;
    }
  }
  EXPECT_GT(released_year, 100.0);
  EXPECT_GT(sources.size(), 5u);
}

TEST_F(AlpineRun, ARunSplitBeforeTheEvaluationDayEndsWithTheGlaciersOfTheWholeRun) {
  ASSERT_EQ(vcz_run_.status, 0) << vcz_run_.output;
  ASSERT_EQ(half1_run_.status, 0) << half1_run_.output;
  ASSERT_EQ(half2_run_.status, 0) << half2_run_.output;
  const fs::path whole = vcz_->path() / "output";
  const fs::path half = half2_->path() / "output";
  // The grids of the glaciers. They hold six significant digits; read back
  // in the middle, the values of some thousand millimetres carry their last
  // digit into the smaller ones.
  for (const char* name :
       {"GlacierizedCells.asc", "GlacierCodes.asc", "glacier_mass_balance",
        "glacier_mass_balance_old", "firn_stack", "solid_on_glacier", "total_on_glacier"}) {
    SCOPED_TRACE(name);
    const std::vector<double> a = Numbers(ReadFile((whole / name).string()));
    const std::vector<double> b = Numbers(ReadFile((half / name).string()));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_TRUE(Near(a[k], b[k], 1e-4, 0.02)) << k;
  }
  // The glacier tables of the second half are the last rows of the whole
  // run's, to their printed decimals; so is the glacier runoff that leaves
  // the storages the first half handed over.
  for (const char* table : {"qice.stat", "qfirn.stat", "qglac.stat", "firn.stat"}) {
    SCOPED_TRACE(table);
    const std::vector<double> a = TableColumn(whole / table, 0);
    const std::vector<double> b = TableColumn(half / table, 0, kSecondHalfDays);
    for (int d = 0; d < kSecondHalfDays; ++d)
      EXPECT_TRUE(Near(a[static_cast<std::size_t>(kDays - kSecondHalfDays + d)],
                       b[static_cast<std::size_t>(d)], 1e-4, 2e-4))
          << d;
  }
  // The storage content files end alike.
  const std::string a = ReadFile((whole / "soil_state.ftz").string());
  const std::string b = ReadFile((half / "soil_state.ftz").string());
  const std::vector<double> sa = Numbers(a.substr(a.find("snow_model")));
  const std::vector<double> sb = Numbers(b.substr(b.find("snow_model")));
  ASSERT_EQ(sa.size(), sb.size());
  for (std::size_t k = 0; k < sa.size(); ++k) EXPECT_TRUE(Near(sa[k], sb[k], 1e-4, 5e-6)) << k;
}

// torvavcz split after 31 July, both halves with grids in double precision
// and the second reading every state of the first: the thaw depth of the
// permafrost grows with the square root of the snow-free days the first half
// counted, so its table, and the snow and glacier tables, go on as in the
// whole run, to the last printed digit.
TEST_F(AlpineRun, ARunSplitAfterJulyGoesOnWithTheThawDepth) {
  ASSERT_EQ(vcz_run_.status, 0) << vcz_run_.output;
  std::string vcz = With(ReadFile(AlpineFile("alpine_vcz.ctl")), "WriteAsciiGrids = 1",
                         "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  TempDir first, second;
  PrepareAlpineRun(first.path(), With(vcz, "24   end hour\n30   day\n9   month\n2020   year\n",
                                      "24   end hour\n31   day\n7   month\n2020   year\n"));
  const RunResult r1 = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), first.path());
  ASSERT_EQ(r1.status, 0) << r1.output;
  std::string tail = With(vcz, "24   start hour\n1   day\n10   month\n2019   year\n",
                          "24   start hour\n1   day\n8   month\n2020   year\n");
  tail = With(tail, "0   readgrid: start without snow", "1   readgrid: start without snow");
  tail = With(tail, "0   readgrid: the glaciers of", "1   readgrid: the glaciers of");
  tail = With(tail, "0   read control parameter", "1   read control parameter");
  PrepareAlpineRun(second.path(), tail);
  for (const std::string& name : FilesIn(first.path() / "output"))
    fs::copy_file(first.path() / "output" / name, second.path() / name,
                  fs::copy_options::overwrite_existing);
  const RunResult r2 = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), second.path());
  ASSERT_EQ(r2.status, 0) << r2.output;

  const fs::path whole = vcz_->path() / "output";
  const fs::path half = second.path() / "output";
  for (const char* table : {"thaw_depth.stat", "snow_storage.stat", "qice.stat", "qglac.stat"}) {
    SCOPED_TRACE(table);
    int rows = 0;
    const std::vector<std::string> unlike = RowsUnlikeTheWholeRun(
        ReadFile((whole / table).string()), ReadFile((half / table).string()), rows);
    EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
    EXPECT_EQ(rows, 61);  // 1 August to 30 September
  }
  // The thaw depth had grown: at the end of July some subbasin is thawed
  // deeper than 0.5 m.
  double deepest = 0.0;
  for (const std::string& line :
       Lines(ReadFile((first.path() / "output" / "thaw_depth.stat").string()))) {
    std::istringstream in(line);
    int year = 0, month = 0, day = 0, hour = 0;
    if (!(in >> year >> month >> day >> hour) || month != 7 || day != 31) continue;
    for (double v; in >> v;) deepest = std::max(deepest, v);
  }
  EXPECT_GT(deepest, 0.5);
}

// torvavcz's glacier subbasin day by day through August and September 2020,
// over the yearly update, which shrinks the glaciers. The TOPMODEL-type soil
// holds the water of whole cells and takes the open part's share of the
// snow outflow, so a changed share lays no soil open; the real
// evapotranspiration draws on it with the open part's rates times the
// open share. The subbasin's precipitation leaves as runoff (the soil's
// with the glacier runoff) and evapotranspiration or stays in the snow
// outside the glaciers, the glacier parts (their mass balance), the glacier
// runoff storages and the soil: root zone SB nFK, inactive zone SBia nFKia,
// SUZ and SIF from the double-precision grids, the saturated zone as minus
// the mean deficit. The root depths are held, so nFK stays as written at
// the end. Every day closes to the tables' printed digits.
TEST(AlpineVczRun, TheGlacierSubbasinClosesEveryDayAlsoOverTheUpdate) {
  std::string control = ReadFile(AlpineFile("alpine_vcz.ctl"));
  control = With(control, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  control = With(control, "24   start hour\n1   day\n10   month\n2019   year\n",
                 "24   start hour\n1   day\n8   month\n2020   year\n");
  control = With(control, "GlacierizedCells 0 writecode = 3;", "GlacierizedCells 0 writecode = 2;");
  control = With(control, "(torvavcz's real evapotranspiration reads it)\n0",
                 "(torvavcz's real evapotranspiration reads it)\n2");
  for (const char* grid : {"soil_suz", "soil_sif", "soil_sbia", "soil_nfkia"}) {
    const std::size_t at = control.find(std::string(grid) + "   ");
    ASSERT_NE(at, std::string::npos) << grid;
    const std::size_t code = control.find('\n', at) + 1;
    ASSERT_EQ(control.substr(code, 2), "3 ") << grid;
    control[code] = '2';
  }
  control = With(control, "RootDepth = 0.25 0.25 0.40 0.45 0.40 0.30 0.25;",
                 "RootDepth = 0.40 0.40 0.40 0.40 0.40 0.40 0.40;");
  control =
      With(control, "RootDepth = 1.0 1.0 1.1 1.1 1.0 1.0;", "RootDepth = 1.0 1.0 1.0 1.0 1.0 1.0;");
  TempDir dir;
  PrepareAlpineRun(dir.path(), control);
  const RunResult run = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vcz("run.ctl"), dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path out = dir.path() / "output";

  constexpr int kRunDays = 61;       // 1 August to 30 September 2020
  constexpr int kRunUpdateDay = 45;  // 15 September
  std::vector<std::string> dates;
  for (int month : {8, 9})
    for (int day = 1; day <= (month == 8 ? 31 : 30); ++day) {
      char date[16];
      std::snprintf(date, sizeof date, "_2020%02d%02d.024", month, day);
      dates.emplace_back(date);
    }
  const auto grid = [&](const std::string& name) {
    return ReadDoubleGrid((out / name).string(), kCols, kRows);
  };
  const std::vector<double> zones = ReadAsciiGrid(AlpineFile("zones.asc"));
  double cells = 0.0;
  for (double z : zones) cells += z == 1.0 ? 1.0 : 0.0;
  const auto mean = [&](const std::vector<double>& v) {
    double sum = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k)
      if (zones[k] == 1.0) sum += v[k];
    return sum / cells;
  };

  // The glacierised share of subbasin 1 in each day's step.
  std::vector<double> share(kRunDays, 0.0);
  std::vector<double> fraction = ReadAsciiGrid(AlpineFile("GlacierizedCells.asc"));
  for (int d = 0; d < kRunDays; ++d) {
    for (double& f : fraction) f = std::clamp(f, 0.0, 1.0);
    share[d] = mean(fraction);
    fraction = grid("GlacierizedCells" + dates[d]);
  }
  ASSERT_LT(share[kRunUpdateDay + 1], share[kRunUpdateDay] - 1e-3);
  // The glacier runoff storages start empty and keep their water over a
  // changed share; one of outflow Q holds Q e / (1 - e).
  const SubbasinTables t = ReadSubbasinTables(out, kRunDays);
  const std::vector<double> glacier_stored = RouteGlacierRunoff(share, t.inputs).stored;
  const std::vector<double> available = grid("available_soil_moisture");
  const std::vector<double> deficit = TableColumn(out / "soil_sd.stat", 0, kRunDays);
  const auto soil = [&](int d) {
    const std::vector<double> sb = grid("soil_storage" + dates[d]);
    const std::vector<double> sbia = grid("soil_sbia" + dates[d]);
    const std::vector<double> nfkia = grid("soil_nfkia" + dates[d]);
    const std::vector<double> suz = grid("soil_suz" + dates[d]);
    const std::vector<double> sif = grid("soil_sif" + dates[d]);
    std::vector<double> water(sb.size(), 0.0);
    for (std::size_t k = 0; k < water.size(); ++k)
      water[k] = sb[k] * available[k] + sbia[k] * nfkia[k] + suz[k] + sif[k];
    return mean(water) - deficit[static_cast<std::size_t>(d)];
  };
  const std::vector<double>& precipitation = t.precipitation;
  const std::vector<double>& runoff = t.runoff;
  const std::vector<double>& etr = t.etr;
  const std::vector<double>& snow = t.snow;
  const std::vector<double>& glacier_parts = t.glacier_parts;
  // The first days fill the soil's flow-time records, which no grid holds.
  double previous = soil(3);
  double evaporated = 0.0;
  for (int d = 4; d < kRunDays; ++d) {
    SCOPED_TRACE(dates[static_cast<std::size_t>(d)]);
    const std::size_t i = static_cast<std::size_t>(d);
    const double now = soil(d);
    const double change = (now - previous) + (snow[i] - snow[i - 1]) +
                          (glacier_stored[i] - glacier_stored[i - 1]) +
                          (glacier_parts[i] - glacier_parts[i - 1]);
    previous = now;
    evaporated += etr[i];
    // Tables of three to five decimals.
    EXPECT_NEAR(precipitation[i] - runoff[i] - etr[i] - change, 0.0, 1e-3);
  }
  EXPECT_GT(evaporated, 10.0);
  // Had the soil held the water of the open parts only, the update would
  // have laid open (share before - share after) x the column's water, which
  // no table books: its root zone and upper storage alone are ten times what
  // the update day's balance may leave over, so the whole-cell soil has
  // nothing to book.
  const std::vector<double> before = grid("GlacierizedCells" + dates[kRunUpdateDay - 1]);
  const std::vector<double> after = grid("GlacierizedCells" + dates[kRunUpdateDay]);
  const std::vector<double> sb = grid("soil_storage" + dates[kRunUpdateDay]);
  const std::vector<double> suz = grid("soil_suz" + dates[kRunUpdateDay]);
  std::vector<double> laid_open(sb.size(), 0.0);
  for (std::size_t k = 0; k < sb.size(); ++k)
    if (zones[k] == 1.0)
      laid_open[k] = (std::clamp(before[k], 0.0, 1.0) - std::clamp(after[k], 0.0, 1.0)) *
                     (sb[k] * available[k] + suz[k]);
  EXPECT_GT(mean(laid_open), 0.01);
}

}  // namespace
}  // namespace torva::test
