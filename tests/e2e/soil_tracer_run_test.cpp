// torvavzo on the soil variant of the example basin (valley_soil_m2.ctl)
// with one non-evaporating tracer in the soil: the water reaching the
// ground carries 3 units per litre, the unsaturated layers start with 2 and
// the saturated ones with 5. The runs (8 to 15 h on 1, 2 and 3 processes;
// 16 to 23 h from the 15 h state; 8 to 23 h at once) are made once:
// - the files are the same on every process count;
// - the runoff's concentration lies within what its sources carry;
// - a second leg from the written state ends with the stack and the
//   tracer statistics of one run over both legs;
// - over the second leg the tracer of every subbasin balances: input less
//   the runoff's tracer less the change of the stack and of the runoff
//   concentration's store (tests/e2e/tracer_balance.py, numpy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

constexpr const char* kStack = "tr_cl_unsat.stk";
constexpr const char* kStatistic = "tr_cl_unsat.sta";

std::string Control() {
  std::string c = ReadFile(ExampleFile("valley_soil_m2.ctl"));
  c = With(c, "[substance_transport]\n0   no tracers",
           "[substance_transport]\n1\nCl non_radioactive non_evaporating min_conc = 0 "
           "max_conc = 1000 mg/l soilini = 2 gwini = 5 statcode = 2001 gridcode = 3 path = tr_ "
           "statext = sta gridext = stk");
  // The water reaching the ground carries 3 units per litre.
  c = With(c, "[variable_grids]\n2\n",
           "[variable_grids]\n3\nconcflux_tracer_1_input concflux_tracer_1_input 0 3.0\n0   "
           "write code\n2   read code: filled\n");
  return c;
}

std::string FirstLeg(const std::string& control) {
  return With(control, "\n23   end hour\n3   day", "\n15   end hour\n3   day");
}

std::string SecondLeg(const std::string& control) {
  return With(With(control, "\n8   start hour\n3   day", "\n16   start hour\n3   day"),
              "\n0   storage grids start from ini_gw_level",
              "\n1   storage grids from the first leg");
}

// `control` run from the end state and the tracer stack of `first`.
SoilRun RunFromState(const std::string& control, const SoilRun& first) {
  const fs::path state = first.Output();
  return RunSoil(control, 1, &state, [&](const fs::path& dir) {
    fs::copy_file(state / kStack, dir / kStack, fs::copy_options::overwrite_existing);
  });
}

// tests/e2e/tracer_balance.py over `second`, which went on from `first`.
RunResult TracerBalance(const SoilRun& first, const SoilRun& second) {
  return RunCommand("/usr/bin/python3 " + SourceDir() + "/tests/e2e/tracer_balance.py " +
                        second.dir->path().string() + " " + first.Output().string() + " " +
                        second.Output().string() + " 3.0 " + kStack + " " + kStatistic +
                        " soil_qg.stat",
                    second.dir->path().string());
}

class SoilTracerRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = Control();
    for (int np : {1, 2, 3}) legs_[np] = RunSoil(FirstLeg(control), np);
    if (legs_[1].result.status != 0) return;
    second_ = RunFromState(SecondLeg(control), legs_[1]);
    whole_ = RunSoil(control, 1);
  }
  static void TearDownTestSuite() {
    legs_.clear();
    second_ = {};
    whole_ = {};
  }
  static std::map<int, SoilRun> legs_;
  static SoilRun second_;
  static SoilRun whole_;
};

std::map<int, SoilRun> SoilTracerRun::legs_;
SoilRun SoilTracerRun::second_;
SoilRun SoilTracerRun::whole_;

TEST_F(SoilTracerRun, SameFilesOnEveryProcessCount) {
  for (int np : {1, 2, 3}) ASSERT_EQ(legs_[np].result.status, 0) << legs_[np].result.output;
  EXPECT_TRUE(fs::exists(legs_[1].Output() / kStack));
  EXPECT_TRUE(fs::exists(legs_[1].Output() / kStatistic));
  for (const auto& e : fs::directory_iterator(legs_[1].Output())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz", 0) == 0) continue;
    for (int np : {2, 3})
      EXPECT_TRUE(ReadFile((legs_[np].Output() / name).string()) == ReadFile(e.path().string()))
          << name << ", " << np;
  }
}

// The runoff mixes water of 2 (unsaturated soil), 3 (the water reaching
// the ground) and 5 units per litre (groundwater); a few hours of
// evapotranspiration concentrate it only a little.
TEST_F(SoilTracerRun, RunoffCarriesAMixtureOfItsSources) {
  ASSERT_EQ(legs_[1].result.status, 0) << legs_[1].result.output;
  const auto rows = DatedRows(ReadFile((legs_[1].Output() / kStatistic).string()));
  ASSERT_EQ(rows.size(), 8u);
  int positive = 0;
  for (const auto& [date, row] : rows)
    for (double c : row) {
      EXPECT_GE(c, 0.0) << date;
      EXPECT_LE(c, 5.5) << date;
      positive += c > 1.9 ? 1 : 0;
    }
  EXPECT_GT(positive, 8) << ReadFile((legs_[1].Output() / kStatistic).string());
}

TEST_F(SoilTracerRun, RestartGoesOnLikeOneRun) {
  ASSERT_EQ(second_.result.status, 0) << second_.result.output;
  ASSERT_EQ(whole_.result.status, 0) << whole_.result.output;
  for (const char* name : {kStack, "theta"})
    EXPECT_TRUE(ReadFile((second_.Output() / name).string()) ==
                ReadFile((whole_.Output() / name).string()))
        << name;
  const auto leg = DatedRows(ReadFile((second_.Output() / kStatistic).string()));
  const auto all = DatedRows(ReadFile((whole_.Output() / kStatistic).string()));
  ASSERT_EQ(leg.size(), 8u);
  for (const auto& [date, row] : leg) {
    const std::vector<double>& expected = all.at(date);
    ASSERT_EQ(row.size(), expected.size()) << date;
    for (std::size_t k = 0; k < row.size(); ++k)
      EXPECT_NEAR(row[k], expected[k], 1e-5 * std::abs(expected[k]) + 1.000001e-5)
          << date << " " << k;
  }
}

TEST_F(SoilTracerRun, TracerOfEverySubbasinBalances) {
  ASSERT_EQ(legs_[1].result.status, 0) << legs_[1].result.output;
  ASSERT_EQ(second_.result.status, 0) << second_.result.output;
  const RunResult balance = TracerBalance(legs_[1], second_);
  EXPECT_EQ(balance.status, 0) << balance.output;
  EXPECT_EQ(CountOf(balance.output, "subbasin "), 3u) << balance.output;
}

// The tracer of Control() in the soil and the two aquifer layers of
// valley_river_links.ctl (its re-infiltration off, which takes no tracer):
// 8 to 15 h on 1 and 3 processes, 16 to 23 h from the state the first leg
// wrote (the soil's, the heads, the tracer of both layers, what waits at the
// water table and the water the lower layer mixes it in), and 8 to 23 h at
// once.
std::string Groundwater() {
  std::string c = ReadFile(ExampleFile("valley_river_links.ctl"));
  c = With(c, "\n2   re-infiltration from rivers: along the river links, chain by chain\n",
           "\n0   re-infiltration from rivers: off\n");
  const std::string soil = Control();
  for (const char* section : {"[substance_transport]", "[variable_grids]"}) {
    const auto part = [&](const std::string& text) {
      const std::size_t at = text.find(section);
      return text.substr(at, text.find("\n[", at + 1) - at);
    };
    c = With(c, part(c), part(soil));
  }
  return c;
}

TEST(GroundwaterTracerRun, ASplitRunWritesTheFilesOfTheWholeRunOnEveryProcessCount) {
  const std::string control = Groundwater();
  std::map<int, SoilRun> legs;
  for (int np : {1, 3}) {
    legs[np] = RunSoil(FirstLeg(control), np);
    ASSERT_EQ(legs[np].result.status, 0) << legs[np].result.output;
  }
  const fs::path state = legs[1].Output();
  const SoilRun second =
      RunSoil(With(SecondLeg(control), "\n0   grid read parameter", "\n1   grid read parameter"), 1,
              &state, [&](const fs::path& dir) {
                for (const std::string& name : FilesIn(state))
                  if (!fs::exists(dir / name)) fs::copy_file(state / name, dir / name);
              });
  const SoilRun whole = RunSoil(control, 1);
  ASSERT_EQ(second.result.status, 0) << second.result.output;
  ASSERT_EQ(whole.result.status, 0) << whole.result.output;
  for (const std::string& name : FilesIn(legs[1].Output())) {
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz", 0) == 0) continue;
    EXPECT_TRUE(ReadFile((legs[3].Output() / name).string()) ==
                ReadFile((legs[1].Output() / name).string()))
        << name << " differs on 3 processes";
  }
  // The state at the end, and the tracer's concentration tables of the
  // layers row for row.
  for (const char* name :
       {"theta", kStack, "gw_head_1", "gw_head_2", "tr_cl_0grou.stk", "tr_cl_1grou.stk",
        "tr_cl_2grou.stk", "tr_tracer_water_2grou.stk", "tr_cl_wgrou.stk"}) {
    ASSERT_TRUE(fs::exists(whole.Output() / name)) << name;
    EXPECT_TRUE(ReadFile((second.Output() / name).string()) ==
                ReadFile((whole.Output() / name).string()))
        << name;
  }
  for (const char* name : {"tr_cl_grou1.sta", "tr_cl_grou2.sta"}) {
    const auto leg = DatedRows(ReadFile((second.Output() / name).string()));
    const auto all = DatedRows(ReadFile((whole.Output() / name).string()));
    ASSERT_EQ(leg.size(), 8u) << name;
    for (const auto& [date, row] : leg) EXPECT_EQ(row, all.at(date)) << name << " " << date;
  }
}

// The same basin with the discharge routing of valley.ctl (without its
// inflow and abstraction, whose files carry no tracer columns), which
// irrigation needs, and irrigation on: the soil-moisture entry pumps from
// groundwater wherever the soil lies below its water content at 0.05 m
// suction (up to that at 0.01 m), a refill every hour of a few
// hundredths of a mm; the schedule's day (1 May) is not in the run.
std::string Irrigated(std::string control) {
  const std::string valley = ReadFile(ExampleFile("valley.ctl"));
  const std::size_t from = valley.find("[routing_model]\n");
  std::string routing = valley.substr(from, valley.find("[special_output]", from) - from);
  for (const char* item : {"\n ZL 1 =", "\n AL 1 ="}) {
    const std::size_t at = routing.find(item);
    routing.erase(at, routing.find('\n', at + 1) - at);
  }
  const std::size_t start = control.find("[routing_model]\n");
  control.replace(start, control.find("[special_output]", start) - start, routing);
  control = With(control, "[irrigation]\n0   method: off: the routing is off",
                 "[irrigation]\n1   method: on");
  return With(control, "2 floor_soil_moisture 3 1 150 3.45", "2 floor_soil_moisture 3 1 0.05 0.01");
}

// The pumped water leaves the aquifer (the saturated layers) with its
// tracer and reaches the ground with the concentration the irrigation gave
// it: 8 to 9 h on 1 and 3 processes, 10 to 15 h from that state with the
// balance of every subbasin; and 8 to 9 h with one evaporating tracer of 5
// units per litre everywhere.
class IrrigatedTracerRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = Irrigated(Control());
    const std::string first = With(control, "\n23   end hour\n3   day", "\n9   end hour\n3   day");
    for (int np : {1, 3}) legs_[np] = RunSoil(first, np);
    if (legs_[1].result.status != 0) return;
    second_ = RunFromState(
        With(With(With(control, "\n8   start hour\n3   day", "\n10   start hour\n3   day"),
                  "\n23   end hour\n3   day", "\n15   end hour\n3   day"),
             "\n0   storage grids start from ini_gw_level",
             "\n1   storage grids from the first leg"),
        legs_[1]);
    std::string uniform = With(first, "non_evaporating min_conc = 0", "evaporating min_conc = 0");
    uniform = With(uniform, "soilini = 2 gwini = 5", "soilini = 5 gwini = 5");
    uniform_ =
        RunSoil(With(uniform, "concflux_tracer_1_input 0 3.0", "concflux_tracer_1_input 0 5.0"), 1);
  }
  static void TearDownTestSuite() {
    legs_.clear();
    second_ = {};
    uniform_ = {};
  }
  static std::map<int, SoilRun> legs_;
  static SoilRun second_;
  static SoilRun uniform_;
};

std::map<int, SoilRun> IrrigatedTracerRun::legs_;
SoilRun IrrigatedTracerRun::second_;
SoilRun IrrigatedTracerRun::uniform_;

// Irrigated in every hour of the second leg, in subbasins 1 and 2.
TEST_F(IrrigatedTracerRun, GroundwaterIsPumpedAndTheFilesDoNotDependOnTheProcesses) {
  for (int np : {1, 3}) ASSERT_EQ(legs_[np].result.status, 0) << legs_[np].result.output;
  ASSERT_EQ(second_.result.status, 0) << second_.result.output;
  const auto pumped = DatedRows(ReadFile((second_.Output() / "irrigation_gw.stat").string()));
  ASSERT_EQ(pumped.size(), 6u);
  for (const auto& [date, row] : pumped) {
    EXPECT_GT(row[0], 0.01) << date;
    EXPECT_GT(row[1], 0.01) << date;
  }
  for (const auto& e : fs::directory_iterator(legs_[1].Output())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz", 0) == 0) continue;
    EXPECT_TRUE(ReadFile((legs_[3].Output() / name).string()) == ReadFile(e.path().string()))
        << name;
  }
}

// The precipitation carries 3 units per litre and the pumped water what it
// took out of the aquifer: what the stack of the soil (aquifer included)
// gained is the precipitation's tracer less the runoff's. Pumped tracer
// booked nowhere, or irrigation water given the top layer's concentration,
// leaves a residual of about 0.3 units x mm in subbasins 1 and 2.
TEST_F(IrrigatedTracerRun, TheTracerOfEverySubbasinBalancesWithThePumping) {
  ASSERT_EQ(second_.result.status, 0) << second_.result.output;
  const RunResult balance = TracerBalance(legs_[1], second_);
  EXPECT_EQ(balance.status, 0) << balance.output;
  EXPECT_EQ(CountOf(balance.output, "subbasin "), 3u) << balance.output;
}

// One concentration everywhere stays that concentration: in the water of
// the irrigated zones (precipitation and pumped water), in every layer of
// every cell and in the runoff.
TEST_F(IrrigatedTracerRun, AUniformConcentrationIsCarriedUnchanged) {
  ASSERT_EQ(uniform_.result.status, 0) << uniform_.result.output;
  const auto pumped = DatedRows(ReadFile((uniform_.Output() / "irrigation_gw.stat").string()));
  ASSERT_EQ(pumped.size(), 2u);
  for (const auto& [date, row] : pumped) EXPECT_GT(row[0], 0.01) << date;
  for (const char* table : {"tr_cl_irrig.sta", kStatistic}) {
    const auto rows = DatedRows(ReadFile((uniform_.Output() / table).string()));
    ASSERT_EQ(rows.size(), 2u) << table;
    for (const auto& [date, row] : rows)
      for (double c : row)
        if (c != -9999.0) {
          EXPECT_NEAR(c, 5.0, 5e-6) << table << " " << date;
        }
  }
  const RunResult layers = RunCommand(
      "/usr/bin/python3 -c \"import sys, numpy as np; sys.path.insert(0, '" + SourceDir() +
          "/tests/e2e'); from soil_balance import NODATA, ascii_grid, binary_stack; "
          "s = binary_stack('output/" +
          kStack +
          "')[:, :, 1:]; "
          "cells = ascii_grid('zones.asc') != NODATA; "
          "d = np.abs(s[cells] - 5.0).max(); print('largest departure', d); "
          "sys.exit(0 if d < 1e-12 else 1)\"",
      uniform_.dir->path().string());
  EXPECT_EQ(layers.status, 0) << layers.output;
}

}  // namespace
}  // namespace torva::test
