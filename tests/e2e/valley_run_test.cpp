// Both programs on the example basin's control files examples/valley/valley.ctl
// (torvavzo) and valley_vcz.ctl (torvavcz):
// the run ends normally, and the interpolated grids, the daily sums and means
// and the zone statistics agree with values computed here from the station
// files, the zone grid and the elevation grid alone (the precipitation with
// the catch correction of the control file applied to the station values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
constexpr double kMissingBound = 9000.0;  // the no-data bound of the interpolator sections
constexpr double kIdwShare = 0.25;        // temperature: share of the distance weighting

using Grid = AsciiGridFile;

struct Stations {
  std::vector<double> altitude, x, y;
  struct Record {
    int month, day, hour;
    std::vector<double> values;
  };
  std::vector<Record> records;
  const Record& at(int day, int hour) const {
    for (const Record& r : records)
      if (r.month == 5 && r.day == day && r.hour == hour) return r;
    ADD_FAILURE() << "no record for 5/" << day << " " << hour;
    return records.front();
  }
};

Stations LoadStations(const std::string& name) {
  Stations s;
  std::istringstream in(ReadFile(ExampleFile(name)));
  std::string line;
  std::getline(in, line);
  const auto row = [&](std::vector<double>& out) {
    std::getline(in, line);
    std::istringstream words(line);
    std::string label;
    for (int k = 0; k < 4; ++k) words >> label;
    for (double v; words >> v;) out.push_back(v);
  };
  row(s.altitude);
  row(s.x);
  row(s.y);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Stations::Record r;
    int year = 0;
    words >> year >> r.month >> r.day >> r.hour;
    for (double v; words >> v;) r.values.push_back(v);
    if (!r.values.empty()) s.records.push_back(r);
  }
  return s;
}

// The basin as the test sees it: zone and elevation grids and the cell
// coordinates (the lower-left corner of a cell).
// The outputs of the soil-surface sealing, which only torvavzo has.
bool IsSealingOutput(const std::string& name) {
  for (const char* own : {"sdisp", "rainpause", "ekin", "tsbb", "qdsu", "sdisp.stat", "qdsu.stat",
                          "qdsu_surface_storage.stat"})
    if (name == own) return true;
  return false;
}

// The real evapotranspiration, which torvavcz takes from its soil model's
// root zone and torvavzo from its soil columns.
bool IsRealEvapotranspirationOutput(const std::string& name) {
  return name.rfind("etr", 0) == 0 || name.rfind("evap_real", 0) == 0;
}

// The outputs of the Richards soil model of torvavzo: its tables, detail
// files and grids, with those of the surface routing and the groundwater
// model below it.
bool IsRichardsOutput(const std::string& name) {
  for (const char* prefix : {"soil_", "theta", "groundwater_", "directflow", "interflow",
                             "surfrout_", "gw_", "baseflow"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

struct Basin {
  Grid zones = LoadAsciiGrid(ExampleFile("zones.asc"));
  Grid elevation = LoadAsciiGrid(ExampleFile("elevation.asc"));
  double x(int c) const { return zones.xll + (c - 1) * zones.cellsize; }
  double y(int r) const { return zones.yll + (zones.nrows - r) * zones.cellsize; }
  bool inside(int r, int c) const { return zones.at(r, c) != kNodata; }
};

bool Valid(double v) { return std::fabs(v) <= kMissingBound; }

// Inverse squared distances over the valid stations (all within the search radius).
double Idw(const Stations& s, const Stations::Record& rec, double x, double y) {
  double sum = 0, weights = 0;
  for (std::size_t j = 0; j < s.x.size(); ++j) {
    if (!Valid(rec.values[j])) continue;
    double d2 = (s.x[j] - x) * (s.x[j] - x) + (s.y[j] - y) * (s.y[j] - y);
    if (d2 == 0) d2 = 1;
    sum += rec.values[j] / d2;
    weights += 1 / d2;
  }
  return sum / weights;
}

// The temperature model of a step: the least-squares line of the valid
// station values on altitude and, with all four stations, the least-squares
// plane through the residuals v - b z over the station positions (computed
// about the stations' mean position, which keeps the sums small).
struct ElevationRegression {
  double a = 0, b = 0;  // v = a + b z
  bool plane = false;
  double c0 = 0, cx = 0, cy = 0;  // residual = c0 + cx (x - xm) + cy (y - ym)
  double xm = 0, ym = 0;

  ElevationRegression(const Stations& s, const Stations::Record& rec) {
    std::vector<std::size_t> used;
    for (std::size_t j = 0; j < s.x.size(); ++j)
      if (Valid(rec.values[j])) used.push_back(j);
    const auto n = static_cast<double>(used.size());
    double sz = 0, sv = 0, szz = 0, szv = 0;
    for (std::size_t j : used) {
      sz += s.altitude[j];
      sv += rec.values[j];
      szz += s.altitude[j] * s.altitude[j];
      szv += s.altitude[j] * rec.values[j];
    }
    b = (szv - sz * sv / n) / (szz - sz * sz / n);
    a = (sv - b * sz) / n;
    if (used.size() <= 3) return;
    plane = true;
    for (std::size_t j : used) {
      xm += s.x[j] / n;
      ym += s.y[j] / n;
    }
    // Centred normal equations: c0 is the mean residual, (cx, cy) solve a 2 x 2 system.
    double sxx = 0, sxy = 0, syy = 0, sxr = 0, syr = 0;
    for (std::size_t j : used) {
      const double dx = s.x[j] - xm, dy = s.y[j] - ym;
      const double r = rec.values[j] - b * s.altitude[j];
      c0 += r / n;
      sxx += dx * dx;
      sxy += dx * dy;
      syy += dy * dy;
      sxr += dx * r;
      syr += dy * r;
    }
    const double det = sxx * syy - sxy * sxy;
    cx = (sxr * syy - syr * sxy) / det;
    cy = (syr * sxx - sxr * sxy) / det;
  }
  double operator()(double x, double y, double z) const {
    return plane ? b * z + c0 + cx * (x - xm) + cy * (y - ym) : a + b * z;
  }
};

using Field = std::vector<std::vector<double>>;  // [row][column], 1-based, NaN outside

Field Compute(const Basin& b, const auto& value) {
  Field f(static_cast<std::size_t>(b.zones.nrows + 1),
          std::vector<double>(static_cast<std::size_t>(b.zones.ncols + 1), std::nan("")));
  for (int r = 1; r <= b.zones.nrows; ++r)
    for (int c = 1; c <= b.zones.ncols; ++c)
      if (b.inside(r, c)) f[r][c] = value(r, c);
  return f;
}

// The catch correction of [precipitation_correction]: rain above 1 degC,
// factor 1.05 + 0.01 u for rain and 1.15 + 0.08 u for snow (u wind [m/s]).
double CatchFactor(double temperature, double wind) {
  return temperature > 1.0 ? 1.05 + 0.01 * wind : 1.15 + 0.08 * wind;
}

// The station precipitation of a record as the correction leaves it: each
// valid value times the factor of the temperature and wind interpolated at
// the station (temperature as the temperature grid is made, wind by inverse
// squared distances).
Stations::Record CorrectedRain(const Stations& s, int day, int hour) {
  static const Stations temperature = LoadStations("temperature.txt");
  static const Stations wind = LoadStations("wind_speed.txt");
  Stations::Record rec = s.at(day, hour);
  const Stations::Record& t = temperature.at(day, hour);
  const Stations::Record& u = wind.at(day, hour);
  const ElevationRegression regression(temperature, t);
  for (std::size_t j = 0; j < rec.values.size(); ++j) {
    if (!Valid(rec.values[j])) continue;
    const double x = s.x[j], y = s.y[j], z = s.altitude[j];
    const double tj = kIdwShare * Idw(temperature, t, x, y) + (1 - kIdwShare) * regression(x, y, z);
    rec.values[j] *= CatchFactor(tj, Idw(wind, u, x, y));
  }
  return rec;
}

Field Precipitation(const Basin& b, const Stations& s, int day, int hour) {
  const Stations::Record rec = CorrectedRain(s, day, hour);
  return Compute(b, [&](int r, int c) { return Idw(s, rec, b.x(c), b.y(r)); });
}

Field Temperature(const Basin& b, const Stations& s, int day, int hour) {
  const Stations::Record& rec = s.at(day, hour);
  const ElevationRegression regression(s, rec);
  return Compute(b, [&](int r, int c) {
    const double x = b.x(c), y = b.y(r);
    return kIdwShare * Idw(s, rec, x, y) + (1 - kIdwShare) * regression(x, y, b.elevation.at(r, c));
  });
}

// Every domain cell of the file equals the field, every other cell is no-data.
void ExpectGrid(const Basin& b, const std::string& path, const Field& expected) {
  SCOPED_TRACE(path);
  const Grid g = LoadAsciiGrid(path);
  ASSERT_EQ(g.ncols, b.zones.ncols);
  ASSERT_EQ(g.nrows, b.zones.nrows);
  EXPECT_EQ(g.xll, b.zones.xll);
  EXPECT_EQ(g.yll, b.zones.yll);
  int wrong = 0;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      const double want = b.inside(r, c) ? expected[r][c] : kNodata;
      if (std::fabs(g.at(r, c) - want) > 1e-4 * std::max(1.0, std::fabs(want)) && ++wrong <= 5)
        ADD_FAILURE() << "row " << r << " column " << c << ": " << g.at(r, c) << ", expected "
                      << want;
    }
}

// Zone means (codes 1..3) and the basin mean of a field, every cell weighing
// the same (metric grid: the relative cell areas are all 1).
std::vector<double> ZoneMeans(const Basin& b, const Field& f) {
  std::vector<double> sum(5, 0.0), cells(5, 0.0);
  for (int r = 1; r <= b.zones.nrows; ++r)
    for (int c = 1; c <= b.zones.ncols; ++c)
      if (b.inside(r, c)) {
        const auto z = static_cast<std::size_t>(b.zones.at(r, c));
        sum[z] += f[r][c];
        cells[z] += 1;
        sum[4] += f[r][c];
        cells[4] += 1;
      }
  return {sum[1] / cells[1], sum[2] / cells[2], sum[3] / cells[3], sum[4] / cells[4]};
}

// The row of a zone statistics table for 2020-05-day hour: zones 1, 2, 3 and the total.
std::vector<double> StatRow(const std::string& path, int day, int hour) {
  std::istringstream in(ReadFile(path));
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    long yy = 0, mm = 0, dd = 0, hh = 0;
    words >> yy >> mm >> dd >> hh;
    if (yy != 2020 || mm != 5 || dd != day || hh != hour) continue;
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    return values;
  }
  ADD_FAILURE() << path << ": no row for 5/" << day << " " << hour;
  return {};
}

// One run of each program on the whole period, shared by the tests.
// torvavzo runs without its irrigation, which torvavcz does not have: both
// take the same water (irrigation in the example: irrigation_run_test.cpp).
class ValleyRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vzo_dir_ = std::make_unique<TempDir>();
    vcz_dir_ = std::make_unique<TempDir>();
    // Both programs run the same basin: torvavcz has no lake and no irrigation.
    PrepareValleyRun(vzo_dir_->path(), WithoutIrrigation(WithoutLake(ValleyControl())),
                     "valley.ctl");
    PrepareValleyRun(vcz_dir_->path(), ValleyVczControl(), "valley.ctl");
    vzo_ = RunCommand("OMP_NUM_THREADS=2 timeout 900 " + Vzo("valley.ctl"), vzo_dir_->path());
    vcz_ = RunCommand("OMP_NUM_THREADS=2 timeout 900 " + Vcz("valley.ctl"), vcz_dir_->path());
  }
  static void TearDownTestSuite() {
    vzo_dir_.reset();
    vcz_dir_.reset();
  }
  static std::string VzoOut(const std::string& name) { return vzo_dir_->file("output/" + name); }

  static std::unique_ptr<TempDir> vzo_dir_, vcz_dir_;
  static RunResult vzo_, vcz_;
  Basin basin_;
};

std::unique_ptr<TempDir> ValleyRun::vzo_dir_;
std::unique_ptr<TempDir> ValleyRun::vcz_dir_;
RunResult ValleyRun::vzo_;
RunResult ValleyRun::vcz_;

TEST_F(ValleyRun, BothProgramsRunThePeriodAndEndNormally) {
  struct Case {
    const RunResult* run;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {&vzo_,
       {"end of initialization reached...", "temperature 15.5.2020 23. h",
        "reached end of simulation sucessfully", "deleting modules...", "exitcode 0"}},
      {&vcz_,
       {"initializing module data_assimilation", "end of simulation reached successfully!",
        "now removing modules...o.k.\n\nthe end.", "exitcode 0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run->status, 0) << c.run->output;
    for (const std::string& entry : c.entries) EXPECT_TRUE(Has(c.run->output, entry)) << entry;
    EXPECT_FALSE(Has(c.run->output, "FATAL"));
  }
}

// Write code 3: the grid of the last step (15 May, hour 23) at the end.
TEST_F(ValleyRun, GridsOfTheLastStepFollowTheStations) {
  ExpectGrid(basin_, VzoOut("precipitation_grid"),
             Precipitation(basin_, LoadStations("precipitation.txt"), 15, 23));
  ExpectGrid(basin_, VzoOut("temperature_grid"),
             Temperature(basin_, LoadStations("temperature.txt"), 15, 23));
}

// Write codes 40 and 80: the sum and the mean of the 24 records of a day. On
// 9 May station west_alp is missing from hour 10 to 15; 7 May is the rain day.
TEST_F(ValleyRun, DailySumsAndMeansOfTheHours) {
  const Stations rain = LoadStations("precipitation.txt");
  const Stations temperature = LoadStations("temperature.txt");
  ASSERT_FALSE(Valid(rain.at(9, 12).values[2]));
  ASSERT_FALSE(Valid(temperature.at(9, 12).values[2]));
  for (int day : {7, 9}) {
    Field sum = Precipitation(basin_, rain, day, 0);
    Field mean = Temperature(basin_, temperature, day, 0);
    for (int hour = 1; hour <= 23; ++hour) {
      const Field p = Precipitation(basin_, rain, day, hour);
      const Field t = Temperature(basin_, temperature, day, hour);
      for (std::size_t r = 0; r < sum.size(); ++r)
        for (std::size_t c = 0; c < sum[r].size(); ++c) {
          sum[r][c] += p[r][c];
          mean[r][c] += t[r][c];
        }
    }
    for (auto& row : mean)
      for (double& v : row) v /= 24;
    const std::string date = "_2005." + std::string(day < 10 ? "0" : "") + std::to_string(day);
    ExpectGrid(basin_, VzoOut("precipitation_grid" + date + "s"), sum);
    ExpectGrid(basin_, VzoOut("temperature_grid" + date + "m"), mean);
  }
  // A daily file for every day of the period, none beyond.
  for (int day = 1; day <= 15; ++day) {
    const std::string date = "_2005." + std::string(day < 10 ? "0" : "") + std::to_string(day);
    EXPECT_TRUE(fs::exists(VzoOut("precipitation_grid" + date + "s"))) << day;
  }
  EXPECT_FALSE(fs::exists(VzoOut("precipitation_grid_2005.16s")));
}

// The real evapotranspiration of torvavzo is what the snow cover and the
// leaves gave off and what the soil columns transpired and evaporated:
// every day's sum of "etr" equals the sums of the snow evaporation, the
// interception evaporation, the transpiration of the vegetation layer and
// the soil evaporation; the leaves gave off water somewhere every day after
// the first rain, and the soil columns every day.
TEST_F(ValleyRun, RealEvapotranspirationIsSnowInterceptionAndSoilEvapotranspiration) {
  int wet_days = 0;
  for (int day = 1; day <= 15; ++day) {
    SCOPED_TRACE(day);
    const std::string date = "_2005." + std::string(day < 10 ? "0" : "") + std::to_string(day);
    const Grid etr = LoadAsciiGrid(VzoOut("etr" + date + "s"));
    const Grid snow = LoadAsciiGrid(VzoOut("evap_snow" + date + "s"));
    const Grid leaves = LoadAsciiGrid(VzoOut("interception_evaporation" + date + "s"));
    const Grid roots = LoadAsciiGrid(VzoOut("etr_Layer_1" + date + "s"));
    const Grid ground = LoadAsciiGrid(VzoOut("evap_real" + date + "s"));
    ASSERT_EQ(etr.v.size(), snow.v.size());
    ASSERT_EQ(etr.v.size(), leaves.v.size());
    ASSERT_EQ(etr.v.size(), roots.v.size());
    ASSERT_EQ(etr.v.size(), ground.v.size());
    double from_leaves = 0.0;
    double from_soil = 0.0;
    for (std::size_t k = 0; k < etr.v.size(); ++k) {
      if (etr.v[k] == kNodata) continue;
      // Six significant digits in each grid.
      EXPECT_NEAR(etr.v[k], snow.v[k] + leaves.v[k] + roots.v[k] + ground.v[k],
                  1e-5 * etr.v[k] + 2e-5)
          << k;
      from_leaves += leaves.v[k];
      from_soil += roots.v[k] + ground.v[k];
    }
    if (from_leaves > 0.0) ++wet_days;
    EXPECT_GT(from_soil, 0.0);
  }
  EXPECT_GT(wet_days, 5);
}

// Statistics code 2001: one row per hour with the means of zones 1, 2, 3 and
// of the basin, three decimals.
TEST_F(ValleyRun, ZoneStatisticsAreTheZoneMeans) {
  const std::string table = ReadFile(VzoOut("temperature.stat"));
  EXPECT_EQ(table.substr(0, table.find('\n')), "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
  // Area shares: 367, 315 and 389 of 1071 cells.
  EXPECT_TRUE(Has(table, "--\t--\t--\t--\t0.3426704\t0.2941176\t0.3632120\t1.0000\n"));
  EXPECT_EQ(CountOf(table, "\n"), 3u + 360u);

  const Stations rain = LoadStations("precipitation.txt");
  const Stations temperature = LoadStations("temperature.txt");
  struct Case {
    std::string table;
    int day, hour;
    Field field;
  };
  const std::vector<Case> cases = {
      {"temperature.stat", 1, 0, Temperature(basin_, temperature, 1, 0)},
      {"temperature.stat", 9, 12, Temperature(basin_, temperature, 9, 12)},
      {"precipitation.stat", 7, 6, Precipitation(basin_, rain, 7, 6)},
      {"precipitation.stat", 9, 12, Precipitation(basin_, rain, 9, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " day " + std::to_string(c.day) + " hour " + std::to_string(c.hour));
    const std::vector<double> row = StatRow(VzoOut(c.table), c.day, c.hour);
    const std::vector<double> want = ZoneMeans(basin_, c.field);
    ASSERT_EQ(row.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(row[k], want[k], 0.0006) << k;
  }
  // A field that is the same everywhere: air humidity at the hours with the
  // same value at every station has that value, scaled from percent to a
  // fraction, as every zone mean.
  const Stations humidity = LoadStations("air_humidity.txt");
  int uniform = 0;
  for (const Stations::Record& rec : humidity.records) {
    if (std::count(rec.values.begin(), rec.values.end(), rec.values[0]) != 4) continue;
    ++uniform;
    for (double v : StatRow(VzoOut("air_humidity.stat"), rec.day, rec.hour))
      EXPECT_NEAR(v, 0.01 * rec.values[0], 0.0006) << rec.day << " " << rec.hour;
  }
  EXPECT_GT(uniform, 0);
}

// torvavcz sets up and interpolates the same: every file torvavzo writes
// (derived grids, interpolated grids, tables) is equal in torvavcz's output.
TEST_F(ValleyRun, BothProgramsWriteTheSameGridsAndTables) {
  int compared = 0;
  for (const auto& e : fs::directory_iterator(vzo_dir_->path() / "output")) {
    const std::string name = e.path().filename().string();
    // The owner grid records the partition itself.
    if (name.rfind("MPIRegions", 0) == 0) continue;
    if (IsSealingOutput(name)) continue;  // torvavzo only
    if (IsRealEvapotranspirationOutput(name)) continue;
    if (IsRichardsOutput(name)) continue;  // torvavzo only
    // Each program routes the runoff of its own soil model.
    if (name == "discharge.stat" || name == "reservoir_3.txt" || name == "abstraction_3.txt" ||
        name == "routing_balance.txt")
      continue;
    // Each program lists the state of its own soil model.
    if (name == "state_manifest.txt") continue;
    ++compared;
    EXPECT_EQ(ReadFile(e.path().string()), ReadFile(vcz_dir_->file("output/" + name))) << name;
  }
  EXPECT_GE(compared, 2 + 2 * 15 + 5);
}

// Each program's routing network closes its balance every hour of the
// fifteen days and over the run.
TEST_F(ValleyRun, TheRoutingBalanceClosesEveryHour) {
  for (const TempDir* dir : {vzo_dir_.get(), vcz_dir_.get()}) {
    const RunResult r = RunCommand(kRoutingBalanceCheck, dir->path().string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "360 rows, 0 open, run closed")) << r.output;
  }
}

// The soil-surface sealing (method 1) on the last step, 15 May hour 23:
// grassland (land use 1) was tilled on day 120, 16 days before; its silting
// disposition follows from the grain sizes of the soil table. No rain fell
// since 14 May hour 5, so the rain pause has grown and no energy is left.
TEST_F(ValleyRun, SealingWritesItsGridsAndStatistics) {
  const Grid landuse = LoadAsciiGrid(ExampleFile("landuse.asc"));
  const Grid soil = LoadAsciiGrid(ExampleFile("soil_types.asc"));
  // Sand, silt, clay, stones 1..4 of the three soils; class bounds in um.
  const double fractions[4][7] = {{},
                                  {0.42, 0.38, 0.20, 0, 0, 0, 0},
                                  {0.55, 0.25, 0.12, 0.05, 0.03, 0, 0},
                                  {0.70, 0.15, 0.05, 0.05, 0.05, 0, 0}};
  const double bounds[7][2] = {{63, 2000},    {2, 63},        {0.04, 2},      {2000, 6300},
                               {6300, 20000}, {20000, 63000}, {63000, 200000}};
  const auto disposition = [&](int soil_code, double tsbb) {
    double log_dg = 0;
    for (int k = 0; k < 7; ++k)
      log_dg += 0.5 * fractions[soil_code][k] * std::log10(bounds[k][0] * bounds[k][1]);
    const double dg = std::pow(10.0, log_dg);
    return 0.013 * std::pow(100 * fractions[soil_code][0], -1.03) * std::pow(dg, 0.7) *
           std::pow(tsbb, -0.19);
  };
  const Stations rain = LoadStations("precipitation.txt");
  std::vector<Field> hours;  // 15 May hour 23 backwards to 14 May hour 0
  for (int day : {15, 14})
    for (int hour = 23; hour >= 0; --hour) hours.push_back(Precipitation(basin_, rain, day, hour));

  const Field sdisp = Compute(basin_, [&](int r, int c) {
    return landuse.at(r, c) == 1 ? disposition(int(soil.at(r, c)), 16) : 0.0;
  });
  const Field tsbb = Compute(basin_, [&](int r, int c) { return landuse.at(r, c) == 1 ? 16 : 0; });
  const Field pause = Compute(basin_, [&](int r, int c) {
    int dry = 0;
    while (dry < int(hours.size()) && hours[std::size_t(dry)][r][c] <= 0.05) ++dry;
    return dry * 60.0 / 1440.0;
  });
  const Field zero = Compute(basin_, [](int, int) { return 0.0; });
  struct Case {
    const char* grid;
    const Field* field;
  };
  for (const Case& c : {Case{"sdisp", &sdisp}, Case{"tsbb", &tsbb}, Case{"rainpause", &pause},
                        Case{"ekin", &zero}, Case{"qdsu", &zero}}) {
    SCOPED_TRACE(c.grid);
    const Grid g = LoadAsciiGrid(VzoOut(c.grid));
    int wrong = 0;
    for (int r = 1; r <= g.nrows; ++r)
      for (int col = 1; col <= g.ncols; ++col) {
        const double want = basin_.inside(r, col) ? (*c.field)[r][col] : kNodata;
        if (std::fabs(g.at(r, col) - want) > 3e-5 * std::fabs(want) && ++wrong <= 5)
          ADD_FAILURE() << "row " << r << " column " << col << ": " << g.at(r, col) << ", expected "
                        << want;
      }
  }

  const std::vector<double> row = StatRow(VzoOut("sdisp.stat"), 15, 23);
  const std::vector<double> want = ZoneMeans(basin_, sdisp);
  ASSERT_EQ(row.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(row[k], want[k], 0.00006) << k;
  const std::string qdsu = ReadFile(VzoOut("qdsu.stat"));
  EXPECT_EQ(qdsu.substr(0, qdsu.find('\n')), "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
  EXPECT_EQ(CountOf(qdsu, "\n"), 3u + 360u);
}

// torvavzo on 2 and 3 processes writes every output (the set-up's derived
// grids, the interpolated grids and the zone statistics) byte for byte as on
// one process (the period up to 9 May, which holds the outage of station
// west_alp).
TEST(ValleyMpiRun, ProcessCountsWriteIdenticalOutputs) {
  std::map<int, std::unique_ptr<TempDir>> dirs;
  for (int np : {1, 2, 3}) {
    SCOPED_TRACE(np);
    dirs[np] = std::make_unique<TempDir>();
    PrepareValleyRun(dirs[np]->path(), ValleyControl(9), "valley.ctl");
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(np, "valley.ctl"), dirs[np]->path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "exitcode 0"));
  }
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dirs[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    // The owner grid records the partition itself.
    if (name.rfind("MPIRegions", 0) == 0) continue;
    ++compared;
    const std::string one = ReadFile(e.path().string());
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile(dirs[np]->file("output/" + name)), one) << name << ", " << np;
  }
  EXPECT_GE(compared, 2 + 2 * 9 + 5);
}

// Rows weighed by a cost file: on 3 processes the costly north rows go to
// fewer cells of the last process, and every output stays that of one
// process.
TEST(ValleyMpiRun, RowsWeighedByTheirCostWriteTheSameOutputs) {
  std::map<int, std::unique_ptr<TempDir>> dirs;
  for (int np : {1, 3}) {
    SCOPED_TRACE(np);
    dirs[np] = std::make_unique<TempDir>();
    PrepareValleyRun(dirs[np]->path(), ValleyControl(3), "valley.ctl");
    WriteFile(dirs[np]->file("MpiSpeedFactor.dat"), "1\n");
    // The first 20 rows cost ten times as much a row as the others.
    std::string costs;
    for (int r = 1; r <= 50; ++r) costs += std::to_string(r) + (r <= 20 ? " 10\n" : " 1\n");
    WriteFile(dirs[np]->file("MpiRowCost.dat"), costs);
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(np, "valley.ctl"), dirs[np]->path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "exitcode 0"));
  }
  // By cells each process would take a third; the last one (the north)
  // takes far less, the others more.
  const AsciiGridFile owners = LoadAsciiGrid(dirs[3]->file("output/MPIRegions_0"));
  std::map<int, int> cells;
  for (double v : owners.v)
    if (v != owners.nodata) ++cells[static_cast<int>(v)];
  const int all = cells[0] + cells[1] + cells[2];
  EXPECT_LT(3 * cells[2], all / 2) << cells[0] << " " << cells[1] << " " << cells[2];
  EXPECT_GT(3 * cells[0], all) << cells[0] << " " << cells[1] << " " << cells[2];
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dirs[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    // The owner grid records the partition, the soil state file a process's
    // own cells.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz_", 0) == 0) continue;
    ++compared;
    EXPECT_EQ(ReadFile(dirs[3]->file("output/" + name)), ReadFile(e.path().string())) << name;
  }
  EXPECT_GE(compared, 2 + 2 * 3 + 5);
}

}  // namespace
}  // namespace torva::test
