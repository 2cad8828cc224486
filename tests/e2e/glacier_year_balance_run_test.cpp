// The water balance of the glacier subbasin of the example basin "alpine"
// over a whole year with its yearly glacier update, from outputs that carry
// every digit: torvavzo writes grids and the storage content file in double
// precision, and with double grids the soil model's tables write 98
// decimals. From the end of the first day to the end of the year the
// subbasin's precipitation (the run sums of the precipitation grid) leaves
// as evapotranspiration (the open parts' grid and the glacier parts' snow
// evaporation, each day over the shares of its step), as runoff (the soil
// model's total, which holds the glacier runoff), or stays in the snow of
// the open parts, the glacier parts (their mass balance: snow, firn and ice),
// the glacier runoff storages (their outflows in the storage content file),
// the soil water and the soil's runoff storages; the soil that shrinking
// glaciers lay open brings the water its columns hold, which the soil model
// books on the update day. A cold, snowy year makes both glaciers grow, the
// example's own weather makes them shrink; that year on three processes
// writes the same tables and grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "alpine_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kCells = 25 * 20;
constexpr int kDays = 366;  // 1 October 2019 to 30 September 2020
// Storage constants of the glacier runoff [steps] (ice, firn, snow on ice)
// and of the soil's direct runoff and interflow in subbasin 1 [min].
constexpr double kGlacierStorage[3] = {5.0, 10.0, 20.0};
constexpr double kDirectStorage = 720.0;
constexpr double kInterflowStorage = 7200.0;
constexpr double kStep = 1440.0;

// Sets the write code on the line after `name` (a line of its own).
std::string WithCode(const std::string& control, const std::string& name, const char* code) {
  const std::size_t at = control.find("\n" + name);
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return control;
  const std::size_t line = control.find('\n', at + 1) + 1;
  const std::size_t end = control.find_first_of(" \n", line);
  return control.substr(0, line) + code + control.substr(end);
}

// Runs the example in `dir` up to `end` (the lines of [model_time] after
// the start), temperatures shifted by `warmer`, precipitation scaled by
// `wetter`, on `processes` processes.
RunResult RunYear(const TempDir& dir, const std::string& end, double warmer, double wetter,
                  int processes = 1) {
  std::string control = PrepareAlpineRun(dir, warmer, wetter);
  control = With(control, "24   end hour\n30   day\n9   month\n2020   year", end);
  // The run sum of the precipitation; every day's evapotranspiration and
  // glacier shares.
  control = WithCode(control, "precipitation_grid   result grid", "13");
  control = WithCode(control, "etr   Name of the ETR-Grids", "2");
  control = WithCode(control, "evap_on_glacier   snow evaporation", "2");
  control = With(control, "GlacierizedCells 0 writecode = 3;", "GlacierizedCells 0 writecode = 2;");
  WriteFile(dir.file("run.ctl"), control);
  if (processes > 1)
    return RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(processes, "run.ctl"),
                      dir.path().string());
  return RunCommand("OMP_NUM_THREADS=2 timeout 900 " + Vzo("run.ctl"), dir.path().string());
}

// Column 0 (subbasin 1) of the daily rows of a zone table.
std::vector<double> Subbasin1(const fs::path& path) {
  std::vector<double> values;
  for (const std::string& line : Lines(ReadFile(path.string()))) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    if (line.rfind("--", 0) == 0 || v.size() < 7) continue;
    values.push_back(v[4]);
  }
  return values;
}

struct Subbasin {
  std::vector<double> zones;
  double cells = 0.0;
  double Mean(const std::vector<double>& v) const {
    double sum = 0.0;
    for (std::size_t k = 0; k < zones.size() && k < v.size(); ++k)
      if (zones[k] == 1.0) sum += v[k];
    return sum / cells;
  }
};

std::vector<double> Grid(const fs::path& path) {
  std::vector<double> v = BinaryCells(path.string());
  EXPECT_EQ(v.size(), static_cast<std::size_t>(kCells)) << path;
  v.resize(kCells, 0.0);
  return v;
}

std::vector<double> Shares(const std::vector<double>& fraction) {
  std::vector<double> f(fraction.size());
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = std::clamp(fraction[k], 0.0, 1.0);
  return f;
}

// The water of the snow model at the end of a run over subbasin 1 [mm]:
// the open parts' snow, the glacier parts' mass balance and the glacier
// runoff storages, which hold outflow x e / (1 - e) over the glacier share.
struct SnowWater {
  double snow = 0.0, glacier_parts = 0.0, storages = 0.0;
};

SnowWater SnowWaterAtEnd(const fs::path& out, const Subbasin& s) {
  const std::vector<double> f = Shares(Grid(out / "GlacierizedCells.asc"));
  const std::vector<double> snow = Grid(out / "snow_total");
  const std::vector<double> balance = Grid(out / "glacier_mass_balance");
  std::vector<double> open(kCells), glacier(kCells);
  for (std::size_t k = 0; k < open.size(); ++k) {
    open[k] = (1.0 - f[k]) * snow[k];
    glacier[k] = f[k] > 0.0 ? f[k] * balance[k] : 0.0;
  }
  SnowWater w;
  w.snow = s.Mean(open);
  w.glacier_parts = s.Mean(glacier);
  const std::string state = ReadFile((out / "soil_storage.ftz_0").string());
  std::istringstream in(state.substr(std::min(state.find("[snow_model]"), state.size())));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  for (double k : kGlacierStorage) {
    std::getline(in, line);
    std::istringstream fields(line);
    int subbasin = 0;
    double q = 0.0;
    fields >> subbasin >> q;
    EXPECT_EQ(subbasin, 1);
    const double e = std::exp(-1.0 / k);
    w.storages += s.Mean(f) * q * e / (1.0 - e);
  }
  return w;
}

struct Weather {
  double warmer;
  double wetter;
};

class GlacierYearBalanceRun : public ::testing::TestWithParam<Weather> {};

TEST_P(GlacierYearBalanceRun, TheGlacierSubbasinClosesOverTheYearToRoundOff) {
  const Weather w = GetParam();
  TempDir day, year;
  const RunResult first =
      RunYear(day, "24   end hour\n1   day\n10   month\n2019   year", w.warmer, w.wetter);
  ASSERT_EQ(first.status, 0) << first.output;
  const RunResult whole =
      RunYear(year, "24   end hour\n30   day\n9   month\n2020   year", w.warmer, w.wetter);
  ASSERT_EQ(whole.status, 0) << whole.output;
  const fs::path out1 = day.path() / "output";
  const fs::path out = year.path() / "output";

  Subbasin s;
  s.zones = AsciiValues(AlpineFile("zones.asc"));
  for (double z : s.zones) s.cells += z == 1.0 ? 1.0 : 0.0;

  // Precipitation from the end of the first day on.
  const std::vector<double> p_year = Grid(out / "precipitation_grid.sum");
  const std::vector<double> p_day = Grid(out1 / "precipitation_grid.sum");
  std::vector<double> p(kCells);
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = p_year[k] - p_day[k];
  const double precipitation = s.Mean(p);

  // Evapotranspiration of each day over the shares its step had, those
  // the day before left.
  std::vector<std::string> dates;
  for (int d = 0; d < kDays; ++d) {
    int y = 2019, m = 10, dd = 1 + d;
    const int lengths[12] = {31, 30, 31, 31, 29, 31, 30, 31, 30, 31, 31, 30};  // from October
    for (int k = 0; dd > lengths[k]; ++k) {
      dd -= lengths[k];
      m = m == 12 ? 1 : m + 1;
      y = m == 1 ? 2020 : y;
    }
    char date[40];
    std::snprintf(date, sizeof date, "_%04d%02d%02d.024", y, m, dd);
    dates.emplace_back(date);
  }
  double evaporation = 0.0;
  std::vector<double> f = Shares(Grid(out / ("GlacierizedCells" + dates[0])));
  const std::vector<double> f_start = f;
  for (int d = 1; d < kDays; ++d) {
    const std::vector<double> open = Grid(out / ("etr" + dates[d]));
    const std::vector<double> glacier = Grid(out / ("evap_on_glacier" + dates[d]));
    std::vector<double> e(kCells);
    for (std::size_t k = 0; k < e.size(); ++k) e[k] = f[k] * glacier[k] + (1.0 - f[k]) * open[k];
    evaporation += s.Mean(e);
    f = Shares(Grid(out / ("GlacierizedCells" + dates[d])));
  }

  // The soil model's runoff, soil water and runoff storages (outflow x
  // e / (1 - e)), and the water laid open by the update.
  const std::vector<double> runoff = Subbasin1(out / "soil_qg.stat");
  const std::vector<double> soil = Subbasin1(out / "soil_sb2.stat");
  const std::vector<double> qd = Subbasin1(out / "soil_qd.stat");
  const std::vector<double> qi = Subbasin1(out / "soil_qi.stat");
  const std::vector<double> laid_open = Subbasin1(out / "soil_sb2_immo.stat");
  for (const auto* v : {&runoff, &soil, &qd, &qi, &laid_open})
    ASSERT_EQ(v->size(), static_cast<std::size_t>(kDays));
  const double ed = std::exp(-kStep / kDirectStorage);
  const double ei = std::exp(-kStep / kInterflowStorage);
  const auto soil_water = [&](std::size_t d) {
    return soil[d] + qd[d] * ed / (1.0 - ed) + qi[d] * ei / (1.0 - ei);
  };
  double run_off = 0.0, opened = 0.0;
  for (std::size_t d = 1; d < kDays; ++d) {
    run_off += runoff[d];
    opened += laid_open[d];
  }
  const SnowWater before = SnowWaterAtEnd(out1, s);
  const SnowWater after = SnowWaterAtEnd(out, s);
  const double change = (after.snow - before.snow) + (after.glacier_parts - before.glacier_parts) +
                        (after.storages - before.storages) +
                        (soil_water(kDays - 1) - soil_water(0));

  // Both glaciers changed, as the weather makes them.
  const bool grows = w.wetter > 1.0;
  const std::vector<double> codes_start = AsciiValues(AlpineFile("GlacierCodes.asc"));
  const std::vector<double> codes_end = Grid(out / "GlacierCodes.asc");
  for (double code : {1.0, 2.0}) {
    double area_start = 0.0, area_end = 0.0;
    for (std::size_t k = 0; k < f.size(); ++k) {
      area_start += codes_start[k] == code ? f_start[k] : 0.0;
      area_end += codes_end[k] == code ? f[k] : 0.0;
    }
    EXPECT_EQ(area_end > area_start, grows) << code << ": " << area_start << " " << area_end;
  }
  if (!grows) {
    EXPECT_GT(opened, 0.5);
  }
  EXPECT_GT(precipitation, 1000.0);
  EXPECT_GT(run_off, 100.0);
  EXPECT_GT(evaporation, 10.0);
  EXPECT_NEAR(precipitation + opened, evaporation + run_off + change, 1e-9 * precipitation)
      << "P " << precipitation << " laid open " << opened << " E " << evaporation << " R "
      << run_off << " change " << change;

  // Three processes write the same tables, every digit of them, and the
  // same grids.
  if (grows) return;
  TempDir three;
  const RunResult split =
      RunYear(three, "24   end hour\n30   day\n9   month\n2020   year", w.warmer, w.wetter, 3);
  ASSERT_EQ(split.status, 0) << split.output;
  for (const char* name :
       {"soil_qg.stat", "soil_qd.stat", "soil_qi.stat", "soil_sb2.stat", "soil_sb2_immo.stat",
        "precipitation_grid.sum", "snow_total", "glacier_mass_balance", "GlacierizedCells.asc"})
    EXPECT_TRUE(ReadFile((out / name).string()) ==
                ReadFile((three.path() / "output" / name).string()))
        << name;
}

// 6 K colder with twice the precipitation: both glaciers grow; the
// example's weather: they shrink.
INSTANTIATE_TEST_SUITE_P(Years, GlacierYearBalanceRun,
                         ::testing::Values(Weather{-6.0, 2.0}, Weather{0.0, 1.0}),
                         [](const ::testing::TestParamInfo<Weather>& info) {
                           return info.param.wetter > 1.0 ? std::string("Growing")
                                                          : std::string("Shrinking");
                         });

}  // namespace
}  // namespace torva::test
