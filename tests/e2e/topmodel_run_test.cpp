// torvavcz on the example basin with the TOPMODEL-type soil model and the
// infiltration model switched on (examples/valley/valley_vcz.ctl, method 1):
// - the set-up writes the shares of the flow travel time zones into
//   modell.log, worked out here from the travel time and zone grids;
// - the run writes the statistics tables of method 1, the peak flow grid and
//   the state section, and its water balance closes per subbasin to the
//   printed precision of the outputs;
// - a dry run recedes as TOPMODEL says: QB(t+1) = QB(t) exp(-QB(t)/m);
// - a run equals two runs chained by the state grids and the state section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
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
constexpr int kSubbasins = 3;
constexpr double kDt = 60.0;  // [min]
// Recession parameter m [mm] and k_ELS_QD [min] of subbasins 1..3 in
// valley_vcz.ctl.
constexpr std::array<double, 4> kM = {0, 25.0, 25.0, 20.0};
constexpr std::array<double, 4> kQd = {0, 120.0, 120.0, 90.0};

// The records and QDout of every subbasin in the section "[soil_model]".
struct SoilState {
  std::vector<std::vector<std::array<double, 5>>> records;  // [j][k - 1]
  std::vector<double> qd_out;                               // [j]
};
SoilState ReadSoilState(const std::string& path) {
  SoilState s;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line) && line != "[soil_model]") {
  }
  EXPECT_EQ(line, "[soil_model]") << path;
  // The count, the codes and the eleven parameter lines.
  for (int k = 0; k < 13; ++k) std::getline(in, line);
  s.records.resize(kSubbasins + 1);
  s.qd_out.resize(kSubbasins + 1);
  for (int j = 1; j <= kSubbasins; ++j) {
    int zone = 0, maxzeit = 0;
    in >> zone >> maxzeit;
    std::getline(in, line);
    EXPECT_EQ(zone, j);
    for (int k = 1; k <= maxzeit; ++k) {
      std::array<double, 5> r{};
      for (double& x : r) in >> x;
      std::getline(in, line);
      s.records[std::size_t(j)].push_back(r);
    }
    in >> s.qd_out[std::size_t(j)];
    std::getline(in, line);
  }
  EXPECT_FALSE(in.fail()) << path;
  return s;
}

// The grids of the basin: the subbasin of every cell (0 outside) and the
// cell weights (relative cell areas).
struct Basin {
  std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  std::vector<int> subbasin;
  Basin() {
    for (double z : zones) subbasin.push_back(z == kNodata ? 0 : int(z));
  }
  // Weighted mean of f(cell) over the cells of subbasin j.
  template <typename F>
  double Mean(int j, const std::vector<double>& weights, F f) const {
    double sum = 0.0, weight = 0.0;
    for (std::size_t k = 0; k < subbasin.size(); ++k) {
      if (subbasin[k] != j) continue;
      sum += weights[k] * f(k);
      weight += weights[k];
    }
    return sum / weight;
  }
};

std::string RunVcz(const fs::path& dir, const std::string& control) {
  WriteFile((dir / "run.ctl").string(), control);
  const RunResult r = RunCommand("OMP_NUM_THREADS=2 timeout 900 " + Vcz("run.ctl"), dir.string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "FATAL")) << r.output;
  return r.output;
}

// The example period, run once for the tests of the fixture, with root
// depths that stay the same all year: the daily vegetation update moves the
// capacity that the root zone gains or loses with its depth to or from the
// inactive zone, and the water held below counts the root zone with the
// soil's whole available moisture, which holds only while the root zone
// stays as deep as at the start (evapotranspiration draws it below full).
std::string BalanceControl() {
  std::string text = ValleyVczControl();
  text = With(text, "RootDepth = 0.25 0.25 0.40 0.45 0.40 0.30 0.25;",
              "RootDepth = 0.3 0.3 0.3 0.3 0.3 0.3 0.3;");
  return With(text, "RootDepth = 1.0 1.0 1.1 1.1 1.0 1.0;", "RootDepth = 1.0 1.0 1.0 1.0 1.0 1.0;");
}

class TopmodelRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    PrepareValleyRun(dir_->path(), BalanceControl(), "run.ctl");
    output_ = RunVcz(dir_->path(), BalanceControl());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string Out(const std::string& name) { return dir_->file("output/" + name); }

  static std::unique_ptr<TempDir> dir_;
  static std::string output_;
  Basin basin_;
};
std::unique_ptr<TempDir> TopmodelRun::dir_;
std::string TopmodelRun::output_;

TEST_F(TopmodelRun, SetUpWritesTheTravelTimeZones) {
  if (!fs::exists(ExampleFile("valley_vcz.ctl"))) GTEST_SKIP() << "no valley_vcz.ctl";
  // Hourly steps: a cell's zone is its travel time in whole hours, at least 1.
  const std::vector<double> times = ReadAsciiGrid(ExampleFile("flow_times_seconds.asc"));
  ASSERT_EQ(basin_.zones.size(), times.size());
  std::vector<std::vector<double>> cells(kSubbasins + 1);
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (basin_.subbasin[k] == 0) continue;
    const int zone = times[k] <= 3600.0 ? 1 : int(std::ceil(times[k] / 3600.0));
    std::vector<double>& z = cells[std::size_t(basin_.subbasin[k])];
    if (z.size() < std::size_t(zone) + 1) z.resize(std::size_t(zone) + 1, 0.0);
    z[std::size_t(zone)] += 1.0;
  }
  std::string expected = "Fliesszeitverteilung:\n";
  for (int j = 1; j <= kSubbasins; ++j) {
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
  EXPECT_EQ(ReadFile(dir_->file("modell.log")), expected);
}

// Method 1: eight statistics tables (no QBB) with a row per step, the INFEX
// table, the peak flow grid and the state section, the only one of the file
// (routing is off).
TEST_F(TopmodelRun, WritesTheStatisticsThePeakFlowAndTheState) {
  for (const char* table :
       {"soil_qd.stat", "soil_qi.stat", "soil_qb.stat", "soil_qg.stat", "soil_sb.stat",
        "soil_suz.stat", "soil_sif.stat", "soil_sd.stat", "infex.stat"})
    EXPECT_EQ(DatedStatRows(Out(table)).size(), 15u * 24u) << table;
  EXPECT_FALSE(fs::exists(Out("soil_qbb.stat")));
  EXPECT_TRUE(Has(output_, "infiltration_model 15.5.2020 23. h")) << output_;

  // The peak flow of a cell is at least its direct runoff of the last step.
  const std::vector<double> peak = ReadAsciiGrid(Out("peakflow"));
  ASSERT_EQ(peak.size(), basin_.zones.size());
  double largest = 0.0;
  for (std::size_t k = 0; k < peak.size(); ++k) {
    EXPECT_EQ(peak[k] == kNodata, basin_.subbasin[k] == 0) << k;
    if (basin_.subbasin[k] != 0) largest = std::max(largest, peak[k]);
  }
  EXPECT_GT(largest, 0.0);

  // The routing writes its section first; the soil model's follows once.
  const std::string state = ReadFile(Out("soil_state.ftz"));
  EXPECT_EQ(state.rfind("[routing_model]\n", 0), 0u) << state;
  const std::size_t soil = state.find("\n[soil_model]\n3 (number of subasins)\n1\t2\t3\t(code)\n");
  ASSERT_NE(soil, std::string::npos) << state;
  EXPECT_EQ(state.find("[soil_model]", soil + 2), std::string::npos);
}

// Per subbasin: precipitation - sum of Qg - sum of the real
// evapotranspiration = change of the water held. Without snow, interception
// and lakes the real evapotranspiration ETR_0 is what the layers and the soil
// evaporation took from the root zone. Held: mean(SB nFK + SUZ + SIF + nFKia (SBia - 1)) - SDmean,
// the direct runoff waiting in the travel time records 2.. and the content of the direct-runoff
// reservoir QDout e / (1 - e). The start is known: SB 0.5, SUZ 0, SIF = SUZini 0.5, nFKia 0, SDmean
// = SDini 0.2 of the mean nFK.
TEST_F(TopmodelRun, WaterBalanceClosesPerSubbasin) {
  const std::vector<double> w = ReadAsciiGrid(Out("zones.intern.rca"));
  const std::vector<double> nfk = ReadAsciiGrid(Out("soil_types.intern.fk"));
  const auto grid = [&](const char* name) { return ReadAsciiGrid(Out(name)); };
  const std::vector<double> sb = grid("soil_storage"), suz = grid("soil_suz"),
                            sif = grid("soil_sif"), sbia = grid("soil_sbia"),
                            nfkia = grid("soil_nfkia");
  std::vector<double> rain(basin_.zones.size(), 0.0);
  for (int day = 1; day <= 15; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "precipitation_grid_2005.%02ds", day);
    const std::vector<double> sums = ReadAsciiGrid(Out(name));
    ASSERT_EQ(sums.size(), rain.size()) << name;
    for (std::size_t k = 0; k < rain.size(); ++k) rain[k] += sums[k];
  }
  const std::vector<StatRow> qg = DatedStatRows(Out("soil_qg.stat"));
  const std::vector<StatRow> sd = DatedStatRows(Out("soil_sd.stat"));
  const std::vector<StatRow> etr = DatedStatRows(Out("etr.stat"));
  ASSERT_EQ(etr.size(), 360u);
  // Snow sublimating from the canopy leaves the basin outside the total
  // evapotranspiration.
  const std::vector<StatRow> sublimation = DatedStatRows(Out("scn_sublimation.stat"));
  ASSERT_EQ(sublimation.size(), 360u);
  const SoilState state = ReadSoilState(Out("soil_state.ftz"));
  ASSERT_EQ(qg.size(), 360u);

  for (int j = 1; j <= kSubbasins; ++j) {
    SCOPED_TRACE(j);
    const std::size_t i = std::size_t(j);
    const double input = basin_.Mean(j, w, [&](std::size_t k) { return rain[k]; });
    double out = 0.0;
    for (const StatRow& r : qg) out += r.v[i - 1];
    double evapotranspiration = 0.0;
    for (const StatRow& r : etr) evapotranspiration += r.v[i - 1];
    EXPECT_GT(evapotranspiration, 1.0);
    out += evapotranspiration;
    for (const StatRow& r : sublimation) out += r.v[i - 1];
    const double mean_nfk = basin_.Mean(j, w, [&](std::size_t k) { return nfk[k]; });
    const double start = 0.5 * mean_nfk + 0.5 - 0.2 * mean_nfk;
    const auto& records = state.records[i];
    double waiting = 0.0;
    for (std::size_t k = 1; k < records.size(); ++k) waiting += records[k][1];
    const double weight = records[0][4];  // record 1: the weights of all zones
    const double e = std::exp(-kDt / kQd[i]);
    const double end =
        basin_.Mean(j, w,
                    [&](std::size_t k) {
                      return sb[k] * nfk[k] + suz[k] + sif[k] + nfkia[k] * (sbia[k] - 1.0);
                    }) -
        sd.back().v[i - 1] + waiting / weight + state.qd_out[i] * e / (1.0 - e);
    EXPECT_GT(input, 50.0);
    EXPECT_GT(out, 1.0);
    // Printed precision: Qg, ETR, sublimation and SDmean with five decimals, the grids
    // with six significant digits, QDout with six decimals.
    const double tolerance = 0.5e-5 * double(qg.size() + etr.size() + sublimation.size() + 1) +
                             1e-5 * (input + 0.5 * mean_nfk + std::fabs(end)) +
                             0.5e-6 * (e / (1.0 - e) + 10.0);
    EXPECT_NEAR(input - out, end - start, tolerance);
  }
}

// The example's control file of torvavcz for days 1 to `end_day` with the
// replacements given.
std::string Control(int end_day,
                    const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string text = ValleyVczControl(end_day);
  for (const auto& [from, to] : replacements) text = With(text, from, to);
  return text;
}

// Two grids hold the same doubles, bit for bit; the first cell that differs
// is named.
void ExpectTheSameCells(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), [](double u, double v) {
    return std::memcmp(&u, &v, sizeof u) == 0;
  });
  EXPECT_TRUE(x == a.end()) << "cell " << (x - a.begin()) << ": " << std::setprecision(17) << *x
                            << " and " << *y;
}

// The replacements with which a run reads every state an earlier one wrote:
// the soil model's grids and section, the snow and the interception and the
// soil storage; the sunshine of the day so far ("SSDTemp") is read with them,
// and `name_sunshine` names it in the control file as well.
std::vector<std::pair<std::string, std::string>> ReadingEveryState(bool name_sunshine = true) {
  std::vector<std::pair<std::string, std::string>> r = {
      {"0   read control parameter: start from this section", "1   read control"},
      {"0   readgrid: start without snow", "1   readgrid"},
      {"0   start with empty storages", "1   start from the stored"},
      {"soil_storage soil_storage 0 0.5   relative soil water of the root zone, "
       "filled with 0.5\n3   write code: the grid of the last step at the end\n2",
       "soil_storage soil_storage 0 0.5\n3\n1"}};
  if (name_sunshine)
    r.push_back({"[standard_grids]\n7\n", "[standard_grids]\n8\nSSDTemp SSDTemp 0\n"});
  return r;
}

// Runs `control` in `dir` with the files of the earlier run's output `state`
// that the basin does not have.
void RunFromState(const fs::path& dir, const fs::path& state, const std::string& control) {
  PrepareValleyRun(dir, control, "run.ctl");
  CopyFilesNotThere(state, dir);
  RunVcz(dir, control);
}

// No rain, no return flow and no initial interflow storage, and a deficit
// above the scaled index in every cell: the saturation deficit only grows,
// by the base flow, so QB(t+1) = QB(t) exp(-QB(t)/m) and 1/QB grows by 1/m
// per step (by 1/m (1 + QB/(2m)) to first order). The transmissivities are
// raised so that QB prints with many digits.
TEST(TopmodelRecession, ADryBasinRecedesByTheTopmodelLaw) {
  TempDir dir;
  // SDini of each subbasin: SDmean / m is 6.5, 6.8 and 11.7 with the mean nFK.
  const std::string control =
      Control(4, {{"43   write code: the last grid at the end, daily sums\n1.0   scaling factor",
                   "43   write code: the last grid at the end, daily sums\n0.0   scaling factor"},
                  {"2e-8\t2e-8\t2e-8\tTkorr", "2e-5\t2e-5\t4e-3\tTkorr"},
                  {"0.5\t0.5\t0.5\tSUZini", "0\t0\t0\tSUZini"},
                  {"0.2\t0.2\t0.2\tSDini", "1.42\t1.48\t2.06\tSDini"},
                  {"0.5\t0.5\t0.5\tRrueck", "0\t0\t0\tRrueck"}});
  PrepareValleyRun(dir.path(), control, "run.ctl");
  RunVcz(dir.path(), control);

  // The precondition: the deficit of every cell is above 0 at the start,
  // SDini nFK averaged minus the scaled index (index - lambda) m.
  const Basin basin;
  const std::vector<double> w = ReadAsciiGrid(dir.file("output/zones.intern.rca"));
  const std::vector<double> nfk = ReadAsciiGrid(dir.file("output/soil_types.intern.fk"));
  const std::vector<double> index = ReadAsciiGrid(ExampleFile("topographic_index.asc"));
  const std::array<double, 4> sd_ini = {0, 1.42, 1.48, 2.06};
  for (int j = 1; j <= kSubbasins; ++j) {
    const double lambda = basin.Mean(j, w, [&](std::size_t k) { return index[k]; });
    const double sd_mean =
        sd_ini[std::size_t(j)] * basin.Mean(j, w, [&](std::size_t k) { return nfk[k]; });
    for (std::size_t k = 0; k < index.size(); ++k)
      if (basin.subbasin[k] == j) {
        ASSERT_GT(sd_mean - (index[k] - lambda) * kM[std::size_t(j)], 0.0) << j << " " << k;
      }
  }

  const std::vector<StatRow> qb = DatedStatRows(dir.file("output/soil_qb.stat"));
  ASSERT_EQ(qb.size(), 96u);
  for (int j = 1; j <= kSubbasins; ++j) {
    SCOPED_TRACE(j);
    const std::size_t c = std::size_t(j) - 1;
    const double m = kM[std::size_t(j)];
    EXPECT_GT(qb.back().v[c], 0.05);
    // The first step of a day follows the daily update of the vegetation,
    // which rescales the root zone's storages to the root depth of the day
    // (the grassland's and the forest's grow in May): the deficit still grows
    // by the base flow alone, in those steps too.
    double rise = 0.0, printed = 0.0;
    int steps = 0;
    for (std::size_t t = 0; t + 1 < qb.size(); ++t) {
      const double q = qb[t].v[c], next = qb[t + 1].v[c];
      // Both values are printed with five decimals.
      EXPECT_NEAR(next, q * std::exp(-q / m), 1.1e-5) << t;
      rise += 1.0 / next - 1.0 / q;
      printed += 0.5e-5 * (1.0 / (q * q) + 1.0 / (next * next));
      ++steps;
    }
    ASSERT_EQ(steps, 95);
    const double slope = rise / steps;
    EXPECT_NEAR(slope, 1.0 / m, qb.front().v[c] / (2.0 * m) / m + printed / steps);
    EXPECT_GT(slope, 1.0 / m);
  }
}

// The dry basin of the test above with root depths that change every day:
// the grassland's root zone becomes shallower in May (0.60 m on day 105, 0.40
// m on day 150), the forest's deepens. The root zone follows its depth at the
// end of every day and keeps the cell's water without touching the saturated
// zone, so the deficit of every cell still grows by the base flow alone, step
// by step, in double precision: SD(t + 1) - SD(t) is the same QB(t) in every
// cell of a subbasin, QB(t + 1) = QB(t) exp(-QB(t) / m), and QB(t) is the
// printed base flow. A run split at the end of day 2, across a change of root
// depth, goes on with the same state grids.
TEST(TopmodelRecession, WithChangingRootDepthsTheDeficitGrowsByTheBaseFlow) {
  const std::vector<std::pair<std::string, std::string>> dry = {
      {"WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1"},
      {"RootDepth = 0.25 0.25 0.40", "RootDepth = 0.25 0.60 0.40"},
      {"43   write code: the last grid at the end, daily sums\n1.0   scaling factor",
       "43   write code: the last grid at the end, daily sums\n0.0   scaling factor"},
      {"2e-8\t2e-8\t2e-8\tTkorr", "2e-5\t2e-5\t4e-3\tTkorr"},
      {"0.5\t0.5\t0.5\tSUZini", "0\t0\t0\tSUZini"},
      {"0.2\t0.2\t0.2\tSDini", "1.42\t1.48\t2.06\tSDini"},
      {"0.5\t0.5\t0.5\tRrueck", "0\t0\t0\tRrueck"},
      {"scn_age.asc   age of the canopy snow\n0", "scn_age.asc\n3"},
      {"scn_albedo.asc   albedo of the canopy snow\n0", "scn_albedo.asc\n3"}};
  auto every_step = dry;
  every_step.push_back({"soil_deficit   SD grid: saturation deficit [mm]\n3",
                        "soil_deficit   SD grid: saturation deficit [mm]\n2"});
  TempDir dir;
  const std::string control = Control(4, every_step);
  PrepareValleyRun(dir.path(), control, "run.ctl");
  RunVcz(dir.path(), control);

  const Basin basin;
  const std::vector<StatRow> qb = DatedStatRows(dir.file("output/soil_qb.stat"));
  ASSERT_EQ(qb.size(), 96u);
  // The deficit grids of the steps, in the order of their dates.
  std::vector<std::vector<double>> sd;
  for (int day = 1; day <= 4; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      char name[64];
      std::snprintf(name, sizeof name, "output/soil_deficit_202005%02d.%03d", day, hour);
      ASSERT_TRUE(fs::exists(dir.path() / name)) << name;
      sd.push_back(ReadDoubleGrid(dir.path() / name));
      ASSERT_EQ(sd.back().size(), basin.subbasin.size());
    }
  for (int j = 1; j <= kSubbasins; ++j) {
    SCOPED_TRACE(j);
    const double m = kM[std::size_t(j)];
    std::vector<double> rise;
    for (std::size_t t = 0; t + 1 < sd.size(); ++t) {
      double first = 0.0, worst = 0.0;
      bool any = false;
      for (std::size_t k = 0; k < basin.subbasin.size(); ++k) {
        if (basin.subbasin[k] != j) continue;
        const double d = sd[t + 1][k] - sd[t][k];
        if (!any) first = d;
        any = true;
        worst = std::max(worst, std::fabs(d - first));
      }
      ASSERT_TRUE(any);
      EXPECT_LT(worst, 1e-9) << "step " << t + 1;
      rise.push_back(first);
      // The table prints the base flow of step t + 1 with five decimals.
      EXPECT_NEAR(first, qb[t + 1].v[std::size_t(j) - 1], 0.51e-5) << t + 1;
    }
    for (std::size_t t = 0; t + 1 < rise.size(); ++t)
      EXPECT_NEAR(rise[t + 1], rise[t] * std::exp(-rise[t] / m), 1e-9) << t + 1;
  }

  // Split at the end of day 2: the second run reads the state grids and
  // section and the root zone as the first left them.
  TempDir whole, first, second;
  const std::string whole_control = Control(4, dry);
  PrepareValleyRun(whole.path(), whole_control, "run.ctl");
  RunVcz(whole.path(), whole_control);
  auto earlier = dry;
  earlier.push_back({"23   end hour\n4   day", "23   end hour\n2   day"});
  const std::string first_control = Control(4, earlier);
  PrepareValleyRun(first.path(), first_control, "run.ctl");
  RunVcz(first.path(), first_control);
  auto later = dry;
  later.push_back({"0   start hour\n1   day", "0   start hour\n3   day"});
  for (const auto& r : ReadingEveryState()) later.push_back(r);
  RunFromState(second.path(), first.path() / "output", Control(4, later));
  for (const char* name :
       {"soil_deficit", "soil_suz", "soil_sif", "soil_sbia", "soil_nfkia", "soil_ssp",
        "soil_storage", "soil_storage_old", "available_soil_moisture"}) {
    SCOPED_TRACE(name);
    const std::vector<double> a = ReadDoubleGrid(whole.path() / "output" / name);
    const std::vector<double> b = ReadDoubleGrid(second.path() / "output" / name);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 100u);
    for (std::size_t k = 0; k < a.size(); ++k)
      ASSERT_NEAR(a[k], b[k], 1e-12 * std::max(1.0, std::fabs(a[k]))) << k;
  }
  // The root zone did become shallower after the split, and no inactive
  // capacity is above 0.
  const std::vector<double> nfk_split =
      ReadDoubleGrid(first.path() / "output/available_soil_moisture");
  const std::vector<double> nfk_end =
      ReadDoubleGrid(whole.path() / "output/available_soil_moisture");
  const std::vector<double> nfkia = ReadDoubleGrid(whole.path() / "output/soil_nfkia");
  int shallower = 0;
  for (std::size_t k = 0; k < nfkia.size(); ++k) {
    if (basin.subbasin[k] == 0) continue;
    EXPECT_LE(nfkia[k], 0.0) << k;
    if (nfk_end[k] < nfk_split[k] - 1e-9) ++shallower;
  }
  EXPECT_GT(shallower, 10);
}

// One run of days 1 to 8 against a run up to hour 12 of day 5 and one from
// hour 13 of day 5 to day 8 that starts from the first one's state: the six
// state grids and the soil storage (read control 1) and the state section.
// The split lies in the dry day 5 (no infiltration marker is set), the
// radiation correction and the evapotranspiration (whose night steps use the
// relative sunshine of the day so far, which no state file holds) are off
// with the snow and the interception, whose states the snow tests chain.
// The root depths of the grassland change from day to day: the soil
// storage after the last infiltration and the usable field capacity that
// the daily update rescales are state files too. The interpolated precipitation of
// both runs is the same; the chained run starts from printed values, so the
// grids, the section and the runoff agree to the printed precision, and the
// peak flow of the whole run is the larger of the two parts.
TEST(TopmodelChainedRuns, TwoRunsChainedByTheStateEqualOneRun) {
  const std::vector<std::pair<std::string, std::string>> off = {
      {"[radiation_correction]\n1", "[radiation_correction]\n0"},
      {"[evapotranspiration]\n1   on", "[evapotranspiration]\n0   off"},
      {"[snow_model]\n1   on", "[snow_model]\n0   off"},
      {"[interception_model]\n1   switch", "[interception_model]\n0   switch"}};
  TempDir whole, first, second;
  const std::string control = Control(8, off);
  PrepareValleyRun(whole.path(), control, "run.ctl");
  RunVcz(whole.path(), control);
  std::vector<std::pair<std::string, std::string>> earlier = off;
  earlier.push_back({"23   end hour\n5   day", "12   end hour\n5   day"});
  const std::string first_control = Control(5, earlier);
  PrepareValleyRun(first.path(), first_control, "run.ctl");
  RunVcz(first.path(), first_control);

  std::vector<std::pair<std::string, std::string>> later = off;
  later.push_back({"0   start hour\n1   day", "13   start hour\n5   day"});
  later.push_back({"0   read control parameter: start from this section",
                   "1   read control parameter: the state grids and section"});
  // The soil storage read from the first run's grid.
  later.push_back(
      {"soil_storage soil_storage 0 0.5   relative soil water of the root zone, "
       "filled with 0.5\n3   write code: the grid of the last step at the end\n2",
       "soil_storage soil_storage 0 0.5\n3\n1"});
  const std::string second_control = Control(8, later);
  PrepareValleyRun(second.path(), second_control, "run.ctl");
  for (const char* name :
       {"soil_deficit", "soil_suz", "soil_sif", "soil_sbia", "soil_nfkia", "soil_ssp",
        "soil_storage", "soil_state.ftz", "soil_storage_old", "available_soil_moisture"})
    fs::copy_file(first.path() / "output" / name, second.path() / name);
  RunVcz(second.path(), second_control);

  const Basin basin;
  // mm grids to 1e-3 mm (the restart reads six significant digits of
  // deficits of some hundred mm), shares to 1e-5.
  const std::vector<std::pair<const char*, double>> grids = {
      {"soil_deficit", 1e-3}, {"soil_suz", 1e-3}, {"soil_sif", 1e-3},    {"soil_nfkia", 1e-3},
      {"soil_sbia", 1e-5},    {"soil_ssp", 1e-5}, {"soil_storage", 1e-5}};
  const std::vector<double> nfkia_a = ReadAsciiGrid(whole.file("output/soil_nfkia"));
  const std::vector<double> nfkia_b = ReadAsciiGrid(second.file("output/soil_nfkia"));
  for (const auto& [name, tolerance] : grids) {
    SCOPED_TRACE(name);
    const std::vector<double> a = ReadAsciiGrid(whole.file(std::string("output/") + name));
    const std::vector<double> b = ReadAsciiGrid(second.file(std::string("output/") + name));
    ASSERT_EQ(a.size(), b.size());
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (basin.subbasin[k] == 0) continue;
      // The content of an inactive part without capacity (below 1e-6 mm, a
      // rounding residue) holds no water.
      if (std::string(name) == "soil_sbia" && std::fabs(nfkia_a[k]) < 1e-6 &&
          std::fabs(nfkia_b[k]) < 1e-6)
        continue;
      const double excess = std::fabs(a[k] - b[k]) - (tolerance + 1e-5 * std::fabs(a[k]));
      if (excess > worst) {
        worst = excess;
        at = k;
      }
    }
    EXPECT_EQ(worst, 0.0) << "cell " << at << ": " << a[at] << " and " << b[at] << " nFKia "
                          << nfkia_a[at] << " and " << nfkia_b[at];
  }
  const SoilState a = ReadSoilState(whole.file("output/soil_state.ftz"));
  const SoilState b = ReadSoilState(second.file("output/soil_state.ftz"));
  for (int j = 1; j <= kSubbasins; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(a.qd_out[std::size_t(j)], b.qd_out[std::size_t(j)], 1e-5);
    ASSERT_EQ(a.records[std::size_t(j)].size(), b.records[std::size_t(j)].size());
    for (std::size_t k = 0; k < a.records[std::size_t(j)].size(); ++k)
      for (int f = 0; f < 5; ++f)
        EXPECT_NEAR(a.records[std::size_t(j)][k][std::size_t(f)],
                    b.records[std::size_t(j)][k][std::size_t(f)], 1e-4)
            << k << " " << f;
  }
  {
    const std::vector<StatRow> pa = DatedStatRows(whole.file("output/precipitation.stat"));
    const std::vector<StatRow> pb = DatedStatRows(second.file("output/precipitation.stat"));
    for (std::size_t t = 0; t < pb.size(); ++t)
      for (std::size_t c = 0; c < pb[t].v.size(); ++c)
        EXPECT_NEAR(pa[t + 4 * 24 + 13].v[c], pb[t].v[c], 2e-5) << "precipitation " << t;
  }
  // Total runoff of the days 6 to 8, step by step.
  const std::vector<StatRow> qa = DatedStatRows(whole.file("output/soil_qg.stat"));
  const std::vector<StatRow> qb = DatedStatRows(second.file("output/soil_qg.stat"));
  ASSERT_EQ(qa.size(), 8u * 24u);
  ASSERT_EQ(qb.size(), 3u * 24u + 11u);
  for (std::size_t t = 0; t < qb.size(); ++t)
    for (std::size_t c = 0; c < qb[t].v.size(); ++c)
      EXPECT_NEAR(qa[t + 4 * 24 + 13].v[c], qb[t].v[c], 2e-5) << t;

  const std::vector<double> peak = ReadAsciiGrid(whole.file("output/peakflow"));
  const std::vector<double> peak1 = ReadAsciiGrid(first.file("output/peakflow"));
  const std::vector<double> peak2 = ReadAsciiGrid(second.file("output/peakflow"));
  for (std::size_t k = 0; k < peak.size(); ++k)
    if (basin.subbasin[k] != 0) {
      EXPECT_NEAR(peak[k], std::max(peak1[k], peak2[k]), 1e-4 * (1.0 + peak[k])) << k;
    }
}

// The example with every sub-model of its own on (Penman-Monteith,
// interception, snow, soil, routing) and grids in double precision, once
// uninterrupted over four days and once split in two runs, at the end of
// day 2 and at noon of day 2. The second run reads every state the first
// wrote (every read control parameter on; the sunshine of the day so far,
// "SSDTemp", is state too, named in the control file at noon and not at
// midnight, where the night steps use the last day's mean of it); the
// grassland's root depth changes every day. Both write the same state grids,
// byte for byte, and the same table rows.
TEST(TopmodelChainedRuns, ASplitRunContinuesExactly) {
  const std::vector<std::pair<std::string, std::string>> common = {
      {"WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1"},
      // The canopy snow's age and albedo are state the interception reads.
      {"scn_age.asc   age of the canopy snow\n0", "scn_age.asc\n3"},
      {"scn_albedo.asc   albedo of the canopy snow\n0", "scn_albedo.asc\n3"}};
  const auto control = [&](int end_day, std::vector<std::pair<std::string, std::string>> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return Control(end_day, more);
  };
  TempDir whole;
  const std::string whole_control = control(4, {});
  PrepareValleyRun(whole.path(), whole_control, "run.ctl");
  RunVcz(whole.path(), whole_control);

  struct Split {
    const char* first_end;     // the first run ends with this step
    const char* second_start;  // the second run starts with this step
    bool name_sunshine;        // "SSDTemp" named in the control file
  };
  for (const Split& split : {Split{"23   end hour\n2   day", "0   start hour\n3   day", false},
                             Split{"12   end hour\n2   day", "13   start hour\n2   day", true}}) {
    SCOPED_TRACE(split.first_end);
    TempDir first, second;
    const std::string first_control = control(2, {{"23   end hour\n2   day", split.first_end}});
    PrepareValleyRun(first.path(), first_control, "run.ctl");
    RunVcz(first.path(), first_control);

    std::vector<std::pair<std::string, std::string>> later = ReadingEveryState(split.name_sunshine);
    later.insert(later.begin(), {"0   start hour\n1   day", split.second_start});
    RunFromState(second.path(), first.path() / "output", control(4, later));

    for (const char* name :
         {"soil_deficit", "soil_suz", "soil_sif", "soil_sbia", "soil_nfkia", "soil_ssp",
          "soil_storage", "soil_storage_old", "available_soil_moisture", "interception_storage.asc",
          "snow_solid", "snow_total", "SSDTemp"}) {
      SCOPED_TRACE(name);
      const std::vector<double> a = ReadDoubleGrid(whole.path() / "output" / name);
      ASSERT_GT(a.size(), 100u);
      ExpectTheSameCells(a, ReadDoubleGrid(second.path() / "output" / name));
    }
    // The soil model's section with its mean deficits, and the routing's.
    EXPECT_TRUE(ReadFile((whole.path() / "output" / "soil_state.ftz").string()) ==
                ReadFile((second.path() / "output" / "soil_state.ftz").string()));
    // The rows of every table of the second run are those of the whole run.
    int rows = 0;
    for (const std::string& name : FilesIn(second.path() / "output")) {
      if (name.size() < 5 || name.substr(name.size() - 5) != ".stat") continue;
      SCOPED_TRACE(name);
      int part_rows = 0;
      const std::vector<std::string> unlike =
          RowsUnlikeTheWholeRun(ReadFile((whole.path() / "output" / name).string()),
                                ReadFile((second.path() / "output" / name).string()), part_rows);
      EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
      rows += part_rows;
    }
    EXPECT_GT(rows, 100);
  }
}

// The valley with Penman-Monteith split at midnight between 8 and 9 May, the
// continued run reading every state without naming the sunshine of the day
// ("SSDTemp"): the night steps take the last day's mean relative sunshine
// from the state, so every dated row of every table of the continued run is
// the uninterrupted run's, and every grid it writes and its storage-content
// file are the whole run's, bit for bit: the subbasins' mean deficits are
// state, not taken again from the deficit grid. The interception runs once without its canopy snow
// (method 12) and once with the example's own (method 22), whose canopy
// snow takes the mean temperature of the last day: that window is state,
// written with every state of the interception's storage, also one at the
// end of a day inside the run. Days 7 to 10 keep the runs short.
class TopmodelMidnightSplit : public ::testing::TestWithParam<bool> {};

TEST_P(TopmodelMidnightSplit, PrintsTheValuesOfTheWholeRun) {
  const bool canopy_snow = GetParam();
  const auto control = [canopy_snow](const std::string& start, int end_day, bool continued) {
    std::string text = ValleyVczControl(end_day);
    if (canopy_snow) {
      // The canopy snow's age and albedo are state as well.
      text = With(text, "scn_age.asc   age of the canopy snow\n0", "scn_age.asc\n3");
      text = With(text, "scn_albedo.asc   albedo of the canopy snow\n0", "scn_albedo.asc\n3");
    } else {
      const std::size_t from = text.find("scn_temperature.asc   sub-canopy temperature\n");
      const std::string last = "1.0   LAI scaling factor\n";
      const std::size_t to = text.find(last);
      EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
      text.erase(from, to + last.size() - from);
      text = With(text, "22   method", "12   method");
    }
    text = With(text, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    text = With(text, "0   start hour\n1   day", start);
    if (continued)
      for (const auto& [a, b] : ReadingEveryState(false)) text = With(text, a, b);
    return text;
  };
  TempDir whole, first, second;
  const std::string whole_control = control("0   start hour\n7   day", 10, false);
  PrepareValleyRun(whole.path(), whole_control, "run.ctl");
  RunVcz(whole.path(), whole_control);
  const std::string first_control = control("0   start hour\n7   day", 8, false);
  PrepareValleyRun(first.path(), first_control, "run.ctl");
  RunVcz(first.path(), first_control);
  RunFromState(second.path(), first.path() / "output",
               control("0   start hour\n9   day", 10, true));

  int rows = 0, grids = 0;
  for (const std::string& name : FilesIn(second.path() / "output")) {
    SCOPED_TRACE(name);
    const fs::path a = whole.path() / "output" / name;
    const fs::path b = second.path() / "output" / name;
    const bool table = name.ends_with(".stat") || name.ends_with(".txt");
    if (table && name != "state_manifest.txt") {
      int part_rows = 0;
      const std::vector<std::string> unlike =
          RowsUnlikeTheWholeRun(ReadFile(a.string()), ReadFile(b.string()), part_rows);
      EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
      rows += part_rows;
      continue;
    }
    // The storage-content file: the routing's and the soil model's sections
    // with the subbasins' mean deficits, byte for byte.
    if (name == "soil_state.ftz") {
      EXPECT_TRUE(ReadFile(a.string()) == ReadFile(b.string()));
      continue;
    }
    // Grids: binary doubles, 12 header values and the cells. The peak flow
    // is the highest of the run's own steps; the set-up's ".intern." grids
    // belong to the start day.
    if (table || name == "peakflow" || Has(name, ".intern.")) continue;
    ++grids;
    ExpectTheSameCells(ReadDoubleGrid(a.string()), ReadDoubleGrid(b.string()));
  }
  EXPECT_GT(rows, 1000);
  EXPECT_GT(grids, 30);
  if (!canopy_snow) return;
  EXPECT_TRUE(fs::exists(second.path() / "output" / "canopy_temperature_window"));
  // The interception's storage written under its own name at the end of
  // every day, by a run that goes on to 9 May 2 h: the window goes with it at
  // midnight 8/9 May and is the one the first run ended with.
  TempDir day_ends;
  const std::string day_end_control =
      With(With(control("0   start hour\n7   day", 9, false),
                "interception_storage.asc   water held on the leaves\n3   write code: the last "
                "grid at the end",
                "interception_storage.asc\n4   write code: at the end of every day"),
           "23   end hour\n9   day", "2   end hour\n9   day");
  PrepareValleyRun(day_ends.path(), day_end_control, "run.ctl");
  RunVcz(day_ends.path(), day_end_control);
  for (const char* name : {"interception_storage.asc", "canopy_temperature_window"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFile((first.path() / "output" / name).string()) ==
                ReadFile((day_ends.path() / "output" / name).string()));
  }
}

INSTANTIATE_TEST_SUITE_P(TopmodelChainedRuns, TopmodelMidnightSplit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithTheCanopySnow" : "WithoutTheCanopySnow";
                         });

// A short run with every state in double precision (hours 0 to 2 of day 1)
// and the run that goes on from its output folder (hours 3 to 5).
// `first_hour` and `last_hour` move the period of the first run or the
// start of the continued one.
std::string ShortRunControl(bool continued, int first_hour = 3, int last_hour = 2) {
  std::vector<std::pair<std::string, std::string>> r = {
      {"WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1"},
      {"scn_age.asc   age of the canopy snow\n0", "scn_age.asc\n3"},
      {"scn_albedo.asc   albedo of the canopy snow\n0", "scn_albedo.asc\n3"},
      {"23   end hour\n1   day",
       (continued ? "5" : std::to_string(last_hour)) + "   end hour\n1   day"}};
  if (continued) {
    r.push_back({"0   start hour\n1   day", std::to_string(first_hour) + "   start hour\n1   day"});
    for (const auto& x : ReadingEveryState(false)) r.push_back(x);
  }
  return Control(1, r);
}

RunResult RunVczIn(const fs::path& dir, const std::string& prefix = "") {
  return RunCommand(prefix + "OMP_NUM_THREADS=2 timeout 300 " + Vcz("run.ctl"), dir.string());
}

// The run that goes on from the output folder `state`; empty when it ends
// with status 0, else its status and output.
std::string ContinueFrom(const fs::path& dir, const fs::path& state,
                         const std::string& control = ShortRunControl(true)) {
  PrepareValleyRun(dir, control, "run.ctl");
  CopyFilesNotThere(state, dir);
  const RunResult r = RunVczIn(dir);
  return r.status == 0 ? std::string() : std::to_string(r.status) + "\n" + r.output;
}

// A run killed just before its n-th file goes into place (the test switch
// TORVA_FAIL_STATE_WRITE), for each of the last writes of the run, where it
// writes its state, and for one in the middle of the run: the folder holds no half-written
// file, and the next run from it either ends with a FATAL entry or goes on
// exactly like the run from the whole state (the same bytes in every file).
TEST(TopmodelStateWrites, AKillAtAnyWriteLeavesTheStateWholeOrRefused) {
  TempDir whole, continued;
  PrepareValleyRun(whole.path(), ShortRunControl(false), "run.ctl");
  ASSERT_EQ(RunVczIn(whole.path()).status, 0);
  ASSERT_EQ(ContinueFrom(continued.path(), whole.path() / "output"), "");
  const std::vector<std::string> expected = FilesIn(continued.path() / "output");
  ASSERT_GT(expected.size(), 50u);

  // kill(n): true when the run was killed at its n-th rename. Its folder
  // already holds the state of an earlier run (after hour 1), so that a kill
  // between two state files leaves files of two dates.
  TempDir older;
  PrepareValleyRun(older.path(), ShortRunControl(false, 3, 1), "run.ctl");
  ASSERT_EQ(RunVczIn(older.path()).status, 0);
  const auto kill = [&](int n, const fs::path& dir) {
    PrepareValleyRun(dir, ShortRunControl(false), "run.ctl");
    for (const auto& e : fs::directory_iterator(older.path() / "output"))
      fs::copy_file(e.path(), dir / "output" / e.path().filename());
    const RunResult r = RunVczIn(dir, "TORVA_FAIL_STATE_WRITE=" + std::to_string(n) + " ");
    EXPECT_TRUE(r.status == 0 || r.status == 128 + 9) << r.status << r.output;
    return r.status != 0;
  };
  // The number of renames of the run: the first n at which it is not killed, less 1.
  int low = 1, high = 32;
  while (true) {
    TempDir probe;
    if (!kill(high, probe.path())) break;
    low = high;
    high *= 2;
    ASSERT_LT(high, 100000);
  }
  while (high - low > 1) {
    TempDir probe;
    const int mid = (low + high) / 2;
    (kill(mid, probe.path()) ? low : high) = mid;
  }
  const int renames = low;
  ASSERT_GT(renames, 20);
  std::vector<int> positions = {renames / 2};
  for (int n = renames - 5; n <= renames; ++n) positions.push_back(n);
  int refused = 0;
  for (int n : positions) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    TempDir killed, next;
    ASSERT_TRUE(kill(n, killed.path()));
    const std::string failure = ContinueFrom(next.path(), killed.path() / "output");
    if (!failure.empty()) {
      EXPECT_TRUE(Has(failure, "Program aborted with exit code ")) << failure;
      ++refused;
      continue;
    }
    EXPECT_EQ(FilesIn(next.path() / "output"), expected);
    for (const std::string& name : expected)
      EXPECT_EQ(ReadFile((next.path() / "output" / name).string()),
                ReadFile((continued.path() / "output" / name).string()))
          << name;
  }
  EXPECT_GT(refused, 0);
}

// The state manifest of a run: a state that is not the one it lists ends
// the continued run with a FATAL naming the file and what differs; a state
// without a manifest (written before states carried one) is read with one
// WARNING.
TEST(TopmodelStateWrites, AStateThatIsNotItsManifestIsRefused) {
  TempDir whole;
  PrepareValleyRun(whole.path(), ShortRunControl(false), "run.ctl");
  const RunResult first = RunVczIn(whole.path());
  ASSERT_EQ(first.status, 0) << first.output;
  const fs::path state = whole.path() / "output";
  const std::string manifest = ReadFile((state / "state_manifest.txt").string());
  EXPECT_TRUE(
      Has(manifest, WholeStateManifestHead("torvavcz", "2020-05-01 02 h", "2020-05-01 03 h")))
      << manifest;
  EXPECT_TRUE(Has(manifest, "  soil_state.ftz\n")) << manifest;
  EXPECT_TRUE(Has(manifest, "  scn_age.asc\n")) << manifest;
  // The size listed for the storage file is its size.
  const std::string size = std::to_string(fs::file_size(state / "soil_state.ftz"));
  EXPECT_TRUE(Has(manifest, " " + size + "  ")) << manifest;

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    std::string control;
    int status;
    std::string entry;
  };
  const auto flip_byte = [](const fs::path& file) {
    std::string text = ReadFile(file.string());
    text[text.size() / 2] = text[text.size() / 2] == '1' ? '2' : '1';
    WriteFile(file.string(), text);
  };
  const std::vector<Case> cases = {
      {"a listed file is missing", [](const fs::path& d) { fs::remove(d / "soil_state.ftz"); },
       ShortRunControl(true), 21,
       "the state file \"./soil_state.ftz\" listed in the state "
       "manifest \"./state_manifest.txt\" is missing"},
      {"a file of another size",
       [](const fs::path& d) {
         WriteFile((d / "scn_age.asc").string(), ReadFile((d / "scn_age.asc").string()) + " ");
       },
       ShortRunControl(true), 71, "the state file \"./scn_age.asc\" has "},
      {"a changed byte, same size", [&](const fs::path& d) { flip_byte(d / "soil_state.ftz"); },
       ShortRunControl(true), 71, "(same size, other content)"},
      {"a run starting at another hour", [](const fs::path&) {}, ShortRunControl(true, 4), 71,
       "goes on with step 2020-05-01 03 h (the state manifest \"./state_manifest.txt\"), but "
       "this run starts with step 2020-05-01 04 h"},
      {"an incomplete state",
       [](const fs::path& d) {
         WriteFile((d / "state_manifest.txt").string(),
                   "torva state manifest\nprogram             torvavcz\nstatus              "
                   "incomplete (a run began)\n");
       },
       ShortRunControl(true), 71, "is not whole"},
      {"no manifest", [](const fs::path& d) { fs::remove(d / "state_manifest.txt"); },
       ShortRunControl(true), 0, "has no state manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PrepareValleyRun(dir.path(), c.control, "run.ctl");
    CopyFilesNotThere(state, dir.path());
    c.change(dir.path());
    const RunResult r = RunVczIn(dir.path());
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(Has(r.output, c.entry)) << r.output;
    if (c.status != 0)
      EXPECT_TRUE(Has(r.output, "Program aborted with exit code " + std::to_string(c.status)));
    else
      EXPECT_EQ(CountOf(r.output, "has no state manifest"), 1u) << r.output;
  }
}

// The canopy snow's temperature window of a state without manifest (the
// window's own checks): missing, it ends the continued run with 21 naming
// it; a count of grids held that is no whole number of 1 or more, with 22.
TEST(TopmodelStateWrites, TheCanopySnowsTemperatureWindowIsReadWholeOrRefused) {
  TempDir whole;
  PrepareValleyRun(whole.path(), ShortRunControl(false), "run.ctl");
  ASSERT_EQ(RunVczIn(whole.path()).status, 0);
  const fs::path state = whole.path() / "output";
  fs::remove(state / "state_manifest.txt");
  const std::string window = ReadFile((state / "canopy_temperature_window").string());
  // Binary doubles: 12 header values (the 12th the level count L, here the
  // 24 steps of a day), then L + 1 values per cell, level 0 the count held.
  ASSERT_GT(window.size(), 12 * sizeof(double));
  std::vector<double> values(window.size() / sizeof(double));
  std::memcpy(values.data(), window.data(), values.size() * sizeof(double));
  ASSERT_EQ(values[11], 24.0);
  std::size_t held = 0;
  for (std::size_t k = 12; k < values.size() && held == 0; k += 25)
    if (values[k] != values[5]) held = k;
  ASSERT_GT(held, 0u);
  // The first run held the grids of its three steps.
  EXPECT_EQ(values[held], 3.0);
  values[held] = 0.5;
  std::string broken(window.size(), '\0');
  std::memcpy(broken.data(), values.data(), window.size());

  const std::vector<std::pair<std::string, int>> cases = {{"", 21}, {broken, 22}};
  for (const auto& [content, status] : cases) {
    SCOPED_TRACE(status);
    TempDir dir;
    PrepareValleyRun(dir.path(), ShortRunControl(true), "run.ctl");
    CopyFilesNotThere(state, dir.path(), "canopy_temperature_window");
    if (!content.empty()) WriteFile((dir.path() / "canopy_temperature_window").string(), content);
    const RunResult r = RunVczIn(dir.path());
    EXPECT_EQ(r.status, status) << r.output;
    EXPECT_TRUE(Has(r.output, "canopy_temperature_window")) << r.output;
    EXPECT_TRUE(Has(r.output, "Program aborted with exit code " + std::to_string(status)));
  }
}

// Every folder a continued run reads state from is checked against its own
// manifest, not only the soil model's: here the snow model keeps its total
// storage in snowstate/, beside the soil's state in the run's folder.
TEST(TopmodelStateWrites, EveryStateFolderTheRunReadsIsChecked) {
  const auto control = [](bool continued) {
    return With(ShortRunControl(continued), "snow_total   total snow storage",
                "snowstate/snow_total");
  };
  TempDir whole;
  PrepareValleyRun(whole.path(), control(false), "run.ctl");
  fs::create_directories(whole.path() / "output/snowstate");
  const RunResult first = RunVczIn(whole.path());
  ASSERT_EQ(first.status, 0) << first.output;
  const fs::path snow = whole.path() / "output/snowstate";
  ASSERT_TRUE(Has(ReadFile((snow / "state_manifest.txt").string()), "  snow_total\n"));

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // of the snow's folder
    int status;
    const char* entry;  // expected, or with status 0 the one not expected
  };
  const Case cases[] = {
      {"as written", [](const fs::path&) {}, 0, "state manifest \"snowstate/"},
      {"a changed byte",
       [](const fs::path& d) {
         std::string grid = ReadFile((d / "snow_total").string());
         grid[grid.size() / 2] ^= 1;
         WriteFile((d / "snow_total").string(), grid);
       },
       71, "the state file \"snowstate/snow_total\" has the checksum "},
      {"no manifest", [](const fs::path& d) { fs::remove(d / "state_manifest.txt"); }, 0,
       "the state in \"snowstate\" has no state manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PrepareValleyRun(dir.path(), control(true), "run.ctl");
    CopyFilesNotThere(whole.path() / "output", dir.path());
    fs::copy(snow, dir.path() / "snowstate");
    fs::create_directories(dir.path() / "output/snowstate");
    c.change(dir.path() / "snowstate");
    const RunResult r = RunVczIn(dir.path());
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status != 0) {
      EXPECT_TRUE(Has(r.output, c.entry)) << r.output;
      EXPECT_TRUE(Has(r.output, "Program aborted with exit code " + std::to_string(c.status)));
    } else if (std::string(c.name) == "as written") {
      EXPECT_FALSE(Has(r.output, c.entry)) << r.output;
    } else {
      EXPECT_EQ(CountOf(r.output, c.entry), 1u) << r.output;
      EXPECT_EQ(CountOf(r.output, "has no state manifest"), 1u) << r.output;
    }
  }
}

// A file system that takes no more than a given size per file (RLIMIT_FSIZE,
// its signal ignored so that the writes fail): at every size below that of
// the state file the run ends with a FATAL entry naming the file it could
// not write, never with status 0, and leaves no temporary file or lock.
TEST(TopmodelStateWrites, AFullFileSystemEndsTheRunWithAFatalNamingTheFile) {
  TempDir whole;
  PrepareValleyRun(whole.path(), ShortRunControl(false), "run.ctl");
  ASSERT_EQ(RunVczIn(whole.path()).status, 0);
  const auto state_size = fs::file_size(whole.path() / "output/soil_state.ftz");
  for (std::uintmax_t kb : {std::uintmax_t{0}, std::uintmax_t{4}, std::uintmax_t{16},
                            state_size / 2048, state_size / 1024 - 1}) {
    SCOPED_TRACE(std::to_string(kb) + " kB");
    TempDir dir;
    PrepareValleyRun(dir.path(), ShortRunControl(false), "run.ctl");
    const RunResult r = RunCommand("bash -c \"trap '' XFSZ; ulimit -f " + std::to_string(kb) +
                                       "; OMP_NUM_THREADS=2 exec " + Vcz("run.ctl") + "\"",
                                   dir.path().string());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "Program aborted with exit code " + std::to_string(r.status)))
        << r.output;
    // The entry names the file it could not write: the control file's copy
    // or an output (a stack as "write error output/<name>").
    EXPECT_TRUE(Has(r.output, "error closing run.ctl.intern\n") || Has(r.output, "\"output/") ||
                Has(r.output, "write error output/"))
        << r.output;
    for (const std::string& name : FilesIn(dir.path() / "output"))
      EXPECT_FALSE(Has(name, ".partial") || name == "torva.lock") << name;
  }
}

// Two runs into one folder: the second ends at its set-up with FATAL 76
// naming the folder and the first run; the first's files are those of a run
// alone. A lock left by a process that has ended is taken over.
TEST(TopmodelStateWrites, OneRunPerOutputFolder) {
  TempDir alone, both;
  const std::string control = Control(4, {});
  PrepareValleyRun(alone.path(), control, "run.ctl");
  ASSERT_EQ(RunVczIn(alone.path()).status, 0);

  PrepareValleyRun(both.path(), control, "run.ctl");
  fs::copy_file(both.path() / "run.ctl", both.path() / "second.ctl");
  // The second starts once the first holds the folder.
  const fs::path lock = both.path() / "output/torva.lock";
  const RunResult r =
      RunCommand("{ (OMP_NUM_THREADS=2 " + Vcz("run.ctl") +
                     " > first.log 2>&1; echo $? > first.status) & "
                     "while [ ! -e output/torva.lock ]; do sleep 0.01; done; OMP_NUM_THREADS=2 " +
                     Vcz("second.ctl") + "; echo \"second: $?\"; wait; }",
                 both.path().string());
  EXPECT_TRUE(Has(r.output, "second: 76")) << r.output;
  EXPECT_TRUE(Has(r.output, "the output folder output/ is in use by another run (host "))
      << r.output;
  EXPECT_EQ(ReadFile(both.file("first.status")), "0\n") << ReadFile(both.file("first.log"));
  EXPECT_FALSE(fs::exists(lock));
  const std::vector<std::string> files = FilesIn(alone.path() / "output");
  EXPECT_EQ(FilesIn(both.path() / "output"), files);
  for (const std::string& name : files)
    EXPECT_EQ(ReadFile((both.path() / "output" / name).string()),
              ReadFile((alone.path() / "output" / name).string()))
        << name;

  // A lock of a process that is gone (a child of the shell that has ended).
  const RunResult gone = RunCommand("true & echo $!; wait", ".");
  std::array<char, 256> host{};
  ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
  WriteFile(lock.string(), std::string(host.data()) + " " + gone.output);
  const RunResult after = RunVczIn(both.path());
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_TRUE(Has(after.output, "the output folder output/ was locked by host ")) << after.output;
  EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace torva::test
