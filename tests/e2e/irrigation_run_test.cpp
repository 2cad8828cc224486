// Irrigation in the example basin (valley.ctl: the valley floor's grassland,
// entry 1 a schedule from the rivers and the reservoir in subbasin 3, entry
// 2 soil moisture from groundwater in subbasins 1 and 2) on 1 May 2020 from
// 0 to 5 h, with the schedule moved to 1 May and the soil-moisture entry
// made to start (refill below the water content at 0.2 m suction, up to
// that at 0.1 m). The amounts are written every step. The suite's set-up
// runs torvavzo on 1, 2 and 3 processes, once with the surface-water
// statistic off and once without the routing. (The precipitation that the
// amounts are added to: tests/lateral/irrigate_test.cpp; the interpolator
// writes it before irrigation.)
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

constexpr int kLastHour = 5;
const char kSchedule[] = "1 floor_schedule 1 2 20 3.45 1 5 10 24";
const char kSoilMoisture[] = "2 floor_soil_moisture 3 1 150 3.45";
const char kSurfaceStatistic[] = "irrigation_sw.stat 2001";

std::string Control() {
  std::string c = With(ValleyControl(1), "23   end hour\n1   day",
                       std::to_string(kLastHour) + "   end hour\n1   day");
  c = With(c, kSchedule, "1 floor_schedule 1 2 20 3.45 1 5 1 24");
  c = With(c, kSoilMoisture, "2 floor_soil_moisture 3 1 0.2 0.1");
  c = WithFullLake(c);
  return With(c, "irrigation\n0   write code", "irrigation\n2   write code");
}

std::string Hourly(const std::string& stem, int hour) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_20200501.%03d", stem.c_str(), hour);
  return name;
}

class IrrigationRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite() {
    delete runs_;
    runs_ = nullptr;
  }
  static const SoilRun& R(const std::string& key) { return runs_->at(key); }
  static std::map<std::string, SoilRun>* runs_;
};

std::map<std::string, SoilRun>* IrrigationRun::runs_ = nullptr;

void IrrigationRun::SetUpTestSuite() {
  runs_ = new std::map<std::string, SoilRun>;
  std::map<std::string, SoilRun>& r = *runs_;
  const std::string control = Control();
  for (int np = 1; np <= 3; ++np) r["np" + std::to_string(np)] = RunSoil(control, np);
  r["statistic_off"] = RunSoil(With(control, kSurfaceStatistic, "irrigation_sw.stat 0"), 1);
  const std::size_t start = control.find("[routing_model]\n");
  const std::size_t end = control.find("[special_output]", start);
  r["no_routing"] =
      RunSoil(control.substr(0, start) +
                  "[routing_model]\n0   method: off\n60   interval [min]\n\n" + control.substr(end),
              1);
}

TEST_F(IrrigationRun, RunsEndNormallyAndWithoutRoutingWithCode60) {
  for (const char* key : {"np1", "np2", "np3", "statistic_off"})
    EXPECT_EQ(R(key).result.status, 0) << key << "\n" << R(key).result.output;
  const RunResult& no_routing = R("no_routing").result;
  EXPECT_EQ(no_routing.status, 60) << no_routing.output;
  EXPECT_TRUE(Has(no_routing.output, "if irrigation is modelled, also routing has to be modelled!"))
      << no_routing.output;
}

TEST_F(IrrigationRun, AmountsStatisticsAndRoutedDischargeDoNotDependOnTheProcesses) {
  std::vector<std::string> files = {"irrigation_gw.stat", "irrigation_sw.stat",
                                    "discharge.stat",     "reservoir_3.txt",
                                    "abstraction_3.txt",  "routing_balance.txt"};
  for (int hour = 0; hour <= kLastHour; ++hour) files.push_back(Hourly("irrigation", hour));
  for (const std::string& f : files) {
    const std::string one = ReadFile((R("np1").Output() / f).string());
    EXPECT_FALSE(one.empty()) << f;
    for (const char* key : {"np2", "np3"})
      EXPECT_EQ(ReadFile((R(key).Output() / f).string()), one) << f << " " << key;
  }
  // The routing state at the head of process 0's storage file (the rest is
  // the soil state of the process's own strip).
  const auto routing_state = [](const SoilRun& run) {
    const std::string text = ReadFile((run.Output() / "soil_storage.ftz_0").string());
    EXPECT_EQ(text.rfind("[routing_model]\n", 0), 0u) << text.substr(0, 200);
    return text.substr(0, text.find("\n[", 1) + 1);
  };
  EXPECT_GT(Lines(routing_state(R("np1"))).size(), 5u);
  for (const char* key : {"np2", "np3"})
    EXPECT_EQ(routing_state(R(key)), routing_state(R("np1"))) << key;
  // The lake's water-level/volume table, in the run directory.
  const std::string table = ReadFile((R("np1").dir->path() / "W_V_Table_01.dat").string());
  EXPECT_FALSE(table.empty());
  for (const char* key : {"np2", "np3"})
    EXPECT_EQ(ReadFile((R(key).dir->path() / "W_V_Table_01.dat").string()), table) << key;
}

// The lake of valley.ctl with the groundwater model (its heads see the
// ponding storage) and irrigation from it: every row of its table closes,
// V - V of the row before (V0 = 50000 m3 before the first) = Qin - Qout -
// Irrig - Abstr + QGW + PREC - ETR = dV to the printed digits, and Err is 0
// to round-off (1e-9 of the volumes). Irrigation takes water from the lake
// from the second hour on.
TEST_F(IrrigationRun, EveryRowOfTheLakeTableClosesWithGroundwaterAndIrrigation) {
  const std::vector<std::string> lines =
      Lines(ReadFile((R("np1").Output() / "reservoir_3.txt").string()));
  double before = 50000.0;
  double irrigated = 0.0;
  int rows = 0;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::vector<double> v;
    for (double x = 0.0; in >> x;) v.push_back(x);
    if (v.size() != 34u) continue;
    SCOPED_TRACE(lines[i]);
    // Columns from 0: V 6, Qin 7, Qout 10, Irrig 13, QGW 16, ETR 19, PREC 22,
    // dV 25, Abstr 28, Err 31 (m3).
    double scale = std::fabs(before);
    for (int k : {6, 7, 10, 13, 16, 19, 22, 28}) scale += std::fabs(v[std::size_t(k)]);
    const double booked = v[7] - v[10] - v[13] - v[28] + v[16] + v[22] - v[19];
    EXPECT_NEAR(v[6] - before, booked, 1e-5 * scale);
    EXPECT_NEAR(v[25], booked, 1e-5 * scale);
    EXPECT_LE(std::fabs(v[31]), 1e-9 * scale) << "Err " << v[31];
    irrigated += v[13];
    before = v[6];
    ++rows;
  }
  EXPECT_EQ(rows, kLastHour + 1);
  EXPECT_GT(irrigated, 0.0);
}

// The routing network's balance closes every step and over the run while
// irrigation takes water from the rivers and the lake.
TEST_F(IrrigationRun, TheRoutingBalanceClosesWithTheWithdrawals) {
  const RunResult r = RunCommand(kRoutingBalanceCheck, R("np1").dir->path().string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, std::to_string(kLastHour + 1) + " rows, 0 open, run closed"))
      << r.output;
}

TEST_F(IrrigationRun, WithdrawalsDoNotDependOnTheSurfaceWaterStatistic) {
  EXPECT_FALSE(fs::exists(R("statistic_off").Output() / "irrigation_sw.stat"));
  std::vector<std::string> files = {"discharge.stat", "reservoir_3.txt", "irrigation_gw.stat"};
  for (int hour = 0; hour <= kLastHour; ++hour) files.push_back(Hourly("irrigation", hour));
  for (const std::string& f : files)
    EXPECT_EQ(ReadFile((R("statistic_off").Output() / f).string()),
              ReadFile((R("np1").Output() / f).string()))
        << f;
}

TEST_F(IrrigationRun, ScheduleGivesOneMmAnHourOnceTheReservoirOffersWaterAndRefillsAreHeld) {
  const std::vector<double> codes = ReadAsciiGrid(R("np1").dir->path() / "irrigation_codes.asc");
  const std::size_t cells = codes.size();
  std::vector<double> held(cells, 0.0);
  for (int hour = 0; hour <= kLastHour; ++hour) {
    SCOPED_TRACE(hour);
    const std::vector<double> a = ReadAsciiGrid(R("np1").Output() / Hourly("irrigation", hour));
    ASSERT_EQ(a.size(), cells);
    int scheduled = 0;
    int refilled = 0;
    for (std::size_t i = 0; i < cells; ++i) {
      if (codes[i] == -9999.0) {
        EXPECT_EQ(a[i], -9999.0) << i;
      } else if (codes[i] == 1.0) {
        // 24 mm a day in hourly steps. In the first step no routing step has
        // filled the river or the reservoir yet: nothing on offer, nothing
        // given; then the reservoir's 50000 m3 cover the zone's demand of
        // 70 cells x 1 mm over its 389 cells.
        EXPECT_EQ(a[i], hour == 0 ? 0.0 : 1.0) << i;
        ++scheduled;
      } else if (codes[i] == 2.0) {
        // A refill, once set, is the same every hour.
        if (held[i] == 0.0) held[i] = a[i];
        EXPECT_EQ(a[i], held[i]) << i;
        if (a[i] > 0.0) ++refilled;
      } else {
        EXPECT_EQ(a[i], 0.0) << i;
      }
    }
    EXPECT_EQ(scheduled, 70);
    EXPECT_GT(refilled, 0);
  }
}

}  // namespace
}  // namespace torva::test
