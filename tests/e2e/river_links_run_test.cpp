// torvavzo on the example's variant with the groundwater model and
// re-infiltration along the river links (valley_river_links.ctl): the cells
// of every link are computed by one process in chain order, so 1, 2 and 3
// processes write the same files. And a run coupled with a partner that
// delivers the groundwater table ("GWTableExtern") every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

class RiverLinksRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = ReadFile(ExampleFile("valley_river_links.ctl"));
    for (int np : {1, 2, 3}) runs_[np] = RunSoil(control, np);
    four_threads_ = std::make_unique<ValleyRun>(RunValley(control, 1, 4));
    in_place_ = std::make_unique<SoilRun>(RunSoil(
        With(control, "\n2   re-infiltration from rivers: along the river links, chain by chain\n",
             "\n1   re-infiltration from rivers: exfiltration only\n"),
        1));
  }
  static void TearDownTestSuite() {
    runs_.clear();
    in_place_.reset();
    four_threads_.reset();
  }
  static std::map<int, SoilRun> runs_;
  // The same with switch 1: every river cell computed in its own strip.
  static std::unique_ptr<SoilRun> in_place_;
  // One process with four threads.
  static std::unique_ptr<ValleyRun> four_threads_;
};
std::map<int, SoilRun> RiverLinksRun::runs_;
std::unique_ptr<SoilRun> RiverLinksRun::in_place_;
std::unique_ptr<ValleyRun> RiverLinksRun::four_threads_;

TEST_F(RiverLinksRun, ProcessCountsWriteIdenticalFiles) {
  for (const auto& [np, run] : runs_) {
    ASSERT_EQ(run.result.status, 0) << np << "\n" << run.result.output;
    EXPECT_TRUE(Has(run.result.output, "exitcode 0")) << np;
  }
  int compared = 0;
  for (const auto& e : fs::directory_iterator(runs_.at(1).Output())) {
    const std::string name = e.path().filename().string();
    // The owner grid records the partition itself; the storage files are
    // one per process.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage", 0) == 0) continue;
    ++compared;
    const std::string one = ReadFile(e.path().string());
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile((runs_.at(np).Output() / name).string()), one) << name << ", " << np;
  }
  EXPECT_GE(compared, 20);
}

// The channel records that the river cells draw on are taken in chain
// order, whatever the number of threads.
TEST_F(RiverLinksRun, FourThreadsWriteWhatOneWrites) {
  ASSERT_EQ(four_threads_->result.status, 0) << four_threads_->result.output;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(runs_.at(1).Output())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("soil_storage", 0) == 0) continue;
    ++compared;
    // The tables name the control file, "run.ctl" there and "soil.ctl" here.
    std::string four = ReadFile(four_threads_->Out(name).string());
    for (std::size_t p = four.find("run.ctl"); p != std::string::npos; p = four.find("run.ctl", p))
      four.replace(p, 7, "soil.ctl");
    EXPECT_EQ(four, ReadFile(e.path().string())) << name;
  }
  EXPECT_GE(compared, 20);
}

// Without water in the channels re-infiltration takes nothing, so computing
// the river cells chain by chain in the ghost rows, their state sent there
// and back, must give what computing them in place gives, to the bit.
TEST_F(RiverLinksRun, ChainsInGhostRowsGiveWhatCellsInPlaceGive) {
  ASSERT_EQ(in_place_->result.status, 0) << in_place_->result.output;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(in_place_->Output())) {
    const std::string name = e.path().filename().string();
    ++compared;
    EXPECT_EQ(ReadFile((runs_.at(1).Output() / name).string()), ReadFile(e.path().string()))
        << name;
  }
  EXPECT_GE(compared, 20);
}

// The rivers lie below the water table in places and take water from the
// aquifer there; without the routing their channels carry nothing to give.
TEST_F(RiverLinksRun, RiversTakeWaterFromTheAquiferAndGiveNone) {
  const SoilRun& run = runs_.at(1);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const auto gwex = DatedRows(ReadFile((run.Output() / "soil_gwex.stat").string()));
  const auto gwin = DatedRows(ReadFile((run.Output() / "soil_gwin.stat").string()));
  ASSERT_EQ(gwex.size(), 16u);
  ASSERT_EQ(gwin.size(), 16u);
  double largest = 0.0;
  for (const auto& [date, row] : gwex)
    for (double v : row) {
      EXPECT_GE(v, 0.0) << date;
      largest = std::max(largest, v);
    }
  EXPECT_GT(largest, 0.0);
  for (const auto& [date, row] : gwin)
    for (double v : row) EXPECT_EQ(v, 0.0) << date;
}

// A spin-up of valley_river_links.ctl whose response units are the land-use
// codes: units that spread over every strip, with cells in the chains of
// the river links, on 1 and 3 processes.
class RiverLinksSpinUpRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string control =
        With(ReadFile(ExampleFile("valley_river_links.ctl")), "[standard_grids]\n27\n",
             "[standard_grids]\n28\nlanduse.asc HydrologicResponseUnits 0\n");
    control +=
        "\n[SpinUp]\n1   switch: on\n0   no temperature pre-spin-up\n1   pass\n"
        "0   the units are the standard grid HydrologicResponseUnits\n";
    // Processes of equal speed: the same strips in every run.
    const auto equal_speeds = [](const fs::path& dir) {
      WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
    };
    for (int np : {1, 3}) runs_[np] = RunSoil(control, np, nullptr, equal_speeds);
  }
  static void TearDownTestSuite() { runs_.clear(); }
  static std::map<int, SoilRun> runs_;
};
std::map<int, SoilRun> RiverLinksSpinUpRun::runs_;

// The units are numbered over the domain cells in the order their codes are
// first met from the north, and the first cell of each is its master; cells
// outside the domain (the gap between the valley's two arms within a row
// included) are in no unit. Both process counts write these grids and
// every other file alike.
TEST_F(RiverLinksSpinUpRun, UnitsOfTheDomainAndIdenticalFilesOnOneAndThreeProcesses) {
  for (const auto& [np, run] : runs_) ASSERT_EQ(run.result.status, 0) << np << run.result.output;
  const AsciiGridFile zones = LoadAsciiGrid(ExampleFile("zones.asc"));
  const AsciiGridFile codes = LoadAsciiGrid(ExampleFile("landuse.asc"));
  std::vector<double> units(codes.v.size(), zones.nodata), masters = units;
  std::map<double, double> number;
  int gaps = 0;  // domain-less cells between domain cells of a row
  for (int r = 1; r <= zones.nrows; ++r) {
    int first = 0, last = 0;
    for (int c = 1; c <= zones.ncols; ++c) {
      if (zones.at(r, c) == zones.nodata) continue;
      if (first == 0) first = c;
      last = c;
    }
    for (int c = first; first > 0 && c <= last; ++c) {
      const auto k = static_cast<std::size_t>((r - 1) * zones.ncols + c - 1);
      if (zones.at(r, c) == zones.nodata) {
        ++gaps;
        continue;
      }
      const auto [it, added] = number.emplace(codes.at(r, c), number.size() + 1.0);
      units[k] = it->second;
      if (added) masters[k] = it->second;
    }
  }
  EXPECT_GT(gaps, 0);
  ASSERT_GE(number.size(), 2u);
  for (const auto& [np, run] : runs_) {
    EXPECT_EQ(ReadDoubleGrid((run.Output() / "landuse.asc").string(), zones.ncols, zones.nrows),
              units)
        << np;
    EXPECT_EQ(ReadDoubleGrid((run.Output() / "MasterHydrologicResponseUnits").string(), zones.ncols,
                             zones.nrows),
              masters)
        << np;
  }
  int compared = 0;
  for (const auto& e : fs::directory_iterator(runs_.at(1).Output())) {
    const std::string name = e.path().filename().string();
    // The partition itself, the storage files and each process's part of
    // a grid are the process count's own.
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage", 0) == 0 ||
        name.ends_with("_000"))
      continue;
    ++compared;
    EXPECT_EQ(ReadFile((runs_.at(3).Output() / name).string()), ReadFile(e.path().string()))
        << name;
  }
  EXPECT_GE(compared, 20);
}

// valley_river_links.ctl with the discharge routing of valley.ctl, so that
// the channels carry water, and with the water table started in the middle
// of layer (10 - 1) / 1.2 + 1 + 1 = 9, at least 0.65 m deep and so below the
// river beds (0.5 m); `reinfiltration` is the switch.
std::string ChannelsWithWater(int reinfiltration) {
  const auto routing = [](const std::string& text) {
    const std::size_t start = text.find("[routing_model]\n");
    const std::size_t end = text.find("[special_output]", start);
    EXPECT_NE(end, std::string::npos);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : text.substr(start, end - start);
  };
  std::string control = ReadFile(ExampleFile("valley_river_links.ctl"));
  control = With(control, routing(control), routing(ReadFile(ExampleFile("valley.ctl"))));
  control = With(control, "\n6.0   ini_gw_level", "\n1.2   ini_gw_level");
  return With(control, "\n2   re-infiltration from rivers",
              "\n" + std::to_string(reinfiltration) + "   re-infiltration from rivers");
}

// An ASCII grid of the basin's files with every value v other than no-data
// replaced by f(v).
std::string MappedGrid(const std::string& name, const std::function<double(double)>& f) {
  const std::vector<std::string> lines = Lines(ReadFile(ExampleFile(name)));
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < 6) {
      text += lines[i] + "\n";
      continue;
    }
    std::istringstream in(lines[i]);
    std::string row;
    for (double v; in >> v;) {
      std::ostringstream cell;
      cell << (v == -9999.0 ? v : f(v));
      row += (row.empty() ? "" : "\t") + cell.str();
    }
    text += row + "\n";
  }
  return text;
}

// The river beds 1000 times as conductive as the example's (1e-3 1/s): a
// river cell below whose bed the water table lies would take far more than
// its channel carries.
void ConductiveBeds(const fs::path& dir) {
  WriteFile((dir / "kolmation.asc").string(),
            MappedGrid("kolmation.asc", [](double v) { return v * 1000.0; }));
}

// Re-infiltration from channels that carry water and whose capacity binds:
// the cells of a link draw on its channel in chain order, so one and four
// threads, one and three processes, and switch 3 (which takes river water
// like switch 2) on four threads all write the same files.
class RiverLinksWithWaterRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string control = ChannelsWithWater(2);
    reference_ = std::make_unique<SoilRun>(RunSoil(control, 1, nullptr, ConductiveBeds));
    others_.emplace_back("4 threads", RunSoil(control, 1, nullptr, ConductiveBeds, 4));
    others_.emplace_back("3 processes", RunSoil(control, 3, nullptr, ConductiveBeds));
    others_.emplace_back("switch 3, 4 threads",
                         RunSoil(ChannelsWithWater(3), 1, nullptr, ConductiveBeds, 4));
  }
  static void TearDownTestSuite() {
    reference_.reset();
    others_.clear();
  }
  void SetUp() override { ASSERT_EQ(reference_->result.status, 0) << reference_->result.output; }
  static std::unique_ptr<SoilRun> reference_;
  static std::vector<std::pair<std::string, SoilRun>> others_;
};
std::unique_ptr<SoilRun> RiverLinksWithWaterRun::reference_;
std::vector<std::pair<std::string, SoilRun>> RiverLinksWithWaterRun::others_;

// In the last hour the river cells below whose bed the water table lies
// would draw kolmation x (depth of the table - depth of the bed) x width x
// cell size through their beds, far more than the channels hold: the cells
// first in their chains take what the channel has, the others nothing.
TEST_F(RiverLinksWithWaterRun, TheChannelsCapacityBinds) {
  const fs::path dir = reference_->dir->path();
  const std::vector<double> taken =
      BinaryCells((reference_->Output() / "river_infiltration").string());
  const std::vector<double> table =
      BinaryCells((reference_->Output() / "groundwater_distance").string());
  const std::vector<double> links = AsciiValues(ExampleFile("river_links.asc"));
  const std::vector<double> depth = AsciiValues(ExampleFile("river_depth.asc"));
  const std::vector<double> width = AsciiValues(ExampleFile("river_width.asc"));
  const std::vector<double> kolmation = AsciiValues((dir / "kolmation.asc").string());
  ASSERT_EQ(taken.size(), links.size());
  ASSERT_EQ(table.size(), links.size());
  constexpr double kCell = 100.0;   // [m]
  constexpr double kStep = 3600.0;  // [s]
  double demand = 0.0;              // [m3/s]
  double inflow = 0.0;              // [m3/s]
  int below = 0;
  int dry = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (!(links[i] > 0.0)) continue;
    inflow += taken[i] / 1000.0 / kStep * kCell * kCell;
    if (-table[i] <= depth[i]) continue;
    ++below;
    demand += kolmation[i] * (-table[i] - depth[i]) * width[i] * kCell;
    if (taken[i] == 0.0) ++dry;
  }
  EXPECT_GT(inflow, 0.0);
  EXPECT_GE(below, 40);
  EXPECT_GT(demand, 20.0 * inflow) << demand << " m3/s wanted, " << inflow << " m3/s taken";
  EXPECT_GE(dry, below / 2);
}

TEST_F(RiverLinksWithWaterRun, ThreadsProcessesAndSwitchThreeWriteIdenticalFiles) {
  for (const auto& [name, run] : others_) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    int compared = 0;
    for (const auto& e : fs::directory_iterator(reference_->Output())) {
      const std::string file = e.path().filename().string();
      // The owner grid records the partition; the storage files are one
      // per process.
      if (file.rfind("MPIRegions", 0) == 0 || file.rfind("soil_storage", 0) == 0) continue;
      ++compared;
      EXPECT_TRUE(ReadFile((run.Output() / file).string()) == ReadFile(e.path().string())) << file;
    }
    EXPECT_GE(compared, 30);
  }
}

// `control` with one more line after the line `after` in [standard_grids].
std::string WithStandardGrid(std::string control, const std::string& after,
                             const std::string& line) {
  const std::string header = "[standard_grids]\n";
  const std::size_t at = control.find(header);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return control;
  const std::size_t count_end = control.find('\n', at + header.size());
  const std::size_t count_start = at + header.size();
  const int count = std::stoi(control.substr(count_start, count_end - count_start));
  const std::size_t digits = std::to_string(count).size();
  control.replace(count_start, digits, std::to_string(count + 1));
  return With(control, after + "\n", after + "\n" + line + "\n");
}

// `control` (a variant of valley_river_links.ctl) writing, every hour under
// dated names, the terms of the water balances of the snow cover and the
// soil that tests/e2e/soil_step_balance.py reads.
std::string BalanceEveryHour(std::string control) {
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"precipitation_grid   result grid, also its file name\n13",
       "precipitation_grid   result grid, also its file name\n12"},
      {"snow_outflow   outflow of the snow cover\n3",
       "snow_outflow   outflow of the snow cover\n12"},
      {"\n13   Writegrid ETR for", "\n12   Writegrid ETR for"},
      {"\n13   Writegrid evaporation real for", "\n12   Writegrid evaporation real for"},
      {"\ntheta\n3   write code", "\ntheta\n2   write code"},
      {"\nponding\n3   write code", "\nponding\n2   write code"},
      {"snow_total   total snow storage\n3", "snow_total   total snow storage\n2"},
      {"\n43   Writegrid snow evaporation for", "\n12   Writegrid snow evaporation for"}};
  for (const auto& [from, to] : codes) control = With(control, from, to);
  for (const std::string grid :
       {"directflow", "interflow", "baseflow", "river_infiltration", "river_exfiltration"})
    control = With(control, "\n" + grid + "\n13   write code", "\n" + grid + "\n12   write code");
  return control;
}

// Chain order with the layered snow and heat of valley_frost.ctl (its river
// beds, switch 2), and with the permafrost thaw depth (ChannelsWithWater(2),
// whose channels carry water for the river cells to take, with the snow
// model and the temperatures of frost_temperature.txt, so that the shower
// of the afternoon falls as snow and melts in the evening, a thaw
// coefficient of 0.05 m per square root of a snow-free day and a thaw depth
// of 0.3 m at the start): the link cells carry their snow stacks and thaw
// depth to the process that computes their chain and back. The permafrost
// runs write the terms of the water balances every hour in double
// precision.
class ChainOrderWithSnowAndPermafrostRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string frost =
        WithStandardGrid(ReadFile(ExampleFile("valley_frost.ctl")), "river_links.asc river_links 0",
                         "kolmation.asc kolmation 0");
    frost = With(frost, "\n0   re-infiltration from rivers: off",
                 "\n2   re-infiltration from rivers: along the river links");
    std::string permafrost = BalanceEveryHour(
        With(ChannelsWithWater(2), "\ntemperature.txt\n", "\nfrost_temperature.txt\n"));
    permafrost = WithStandardGrid(permafrost, "river_links.asc river_links 0",
                                  "thaw_coefficient.asc ThawCoeffPermaFrost 0");
    permafrost = WithStandardGrid(permafrost, "thaw_coefficient.asc ThawCoeffPermaFrost 0",
                                  "thaw_depth.asc PermafrostThawDepth 0");
    permafrost = With(permafrost, "[snow_model]\n0   off", "[snow_model]\n1   on");
    permafrost +=
        "\n[permafrost]\n1   thaw depth = coefficient x square root of the snow-free days\n"
        "30   Min_Snow_Age_Refreeze\n5   Max_SWE_SnowFree\nthaw_depth.stat 2001\n"
        "1e-9   reduced k_sat (in m/s)\n";
    const auto thaw = [](const fs::path& dir) {
      WriteFile((dir / "thaw_coefficient.asc").string(),
                MappedGrid("zones.asc", [](double) { return 0.05; }));
      WriteFile((dir / "thaw_depth.asc").string(),
                MappedGrid("zones.asc", [](double) { return 0.3; }));
    };
    for (int np : {1, 3}) {
      snow_[np] = RunSoil(frost, np);
      permafrost_[np] = RunSoil(permafrost, np, nullptr, thaw);
    }
  }
  static void TearDownTestSuite() {
    snow_.clear();
    permafrost_.clear();
  }
  static void ExpectSameFiles(std::map<int, SoilRun>& runs) {
    for (const auto& [np, run] : runs) {
      ASSERT_EQ(run.result.status, 0) << np << "\n" << run.result.output;
      EXPECT_TRUE(Has(run.result.output, "exitcode 0")) << np;
    }
    int compared = 0;
    for (const auto& e : fs::directory_iterator(runs.at(1).Output())) {
      const std::string name = e.path().filename().string();
      // Files of one process each.
      if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage", 0) == 0 ||
          name.rfind("T_Lower_Boundary_Condition_", 0) == 0)
        continue;
      ++compared;
      EXPECT_TRUE(ReadFile((runs.at(3).Output() / name).string()) == ReadFile(e.path().string()))
          << name;
    }
    EXPECT_GE(compared, 30);
  }
  static std::map<int, SoilRun> snow_, permafrost_;
};
std::map<int, SoilRun> ChainOrderWithSnowAndPermafrostRun::snow_;
std::map<int, SoilRun> ChainOrderWithSnowAndPermafrostRun::permafrost_;

// The shower of the afternoon lies as snow on link cells at 18 h.
TEST_F(ChainOrderWithSnowAndPermafrostRun, LayeredSnowOnOneAndThreeProcesses) {
  ExpectSameFiles(snow_);
  std::istringstream in(ReadFile((snow_.at(1).Output() / "swes_20200503.018").string()));
  std::string word;
  double value = 0.0;
  for (int k = 0; k < 12; ++k) in >> word >> value;
  std::vector<double> levels;
  while (in >> value) levels.push_back(value);
  const std::vector<double> links = AsciiValues(ExampleFile("river_links.asc"));
  ASSERT_EQ(levels.size(), 4 * links.size());
  int covered = 0;
  for (std::size_t i = 0; i < links.size(); ++i)
    if (links[i] > 0.0 && levels[4 * i] > 0.0) ++covered;
  EXPECT_GE(covered, 10);
}

// The thaw depth follows the snow-free days, and the link cells take it
// along.
TEST_F(ChainOrderWithSnowAndPermafrostRun, PermafrostOnOneAndThreeProcesses) {
  ExpectSameFiles(permafrost_);
  const auto rows = DatedRows(ReadFile((permafrost_.at(1).Output() / "thaw_depth.stat").string()));
  ASSERT_FALSE(rows.empty());
  for (const auto& [date, row] : rows)
    for (double v : row) EXPECT_GT(v, 0.0) << date;
}

// Step by step from 9 to 23 h (the state before the first step is not
// written), the snow cover balances its water with what it hands to the
// ground, and the soil columns theirs with that and the river water their
// link cells take in chain order, on one and on three processes.
TEST_F(ChainOrderWithSnowAndPermafrostRun, SnowAndSoilWaterBalanceWithTheRiverWaterTaken) {
  for (const auto& [np, run] : permafrost_) {
    SCOPED_TRACE(testing::Message() << np << " processes");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const RunResult balance =
        RunCommand("/usr/bin/python3 " + SourceDir() + "/tests/e2e/soil_step_balance.py " +
                       run.dir->path().string() + " 8 23",
                   run.dir->path().string());
    EXPECT_EQ(balance.status, 0) << balance.output;
    EXPECT_EQ(CountOf(balance.output, "step "), 15u) << balance.output;
    // The positive values of a written grid, summed [mm].
    const auto summed = [&](const std::string& name) {
      double sum = 0.0;
      for (double v : BinaryCells((run.Output() / name).string())) sum += v > 0.0 ? v : 0.0;
      return sum;
    };
    EXPECT_GT(summed("river_infiltration.sum"), 10.0);
    // The snow of the shower lies at 18 h and has partly melted by 23 h.
    EXPECT_GT(summed("snow_total_20200503.018"), summed("snow_total_20200503.023") + 1000.0);
  }
}

// In 2 sub-steps per hour, with the channels that carry water (switch 2):
// the run sums written for the river water taken and given and for the
// groundwater recharge hold every sub-step, each subbasin's mean over its
// cells the sum of its column of GWIN, GWEX and GWN.
TEST(RiverLinksSubSteps, RunSumsOfTheRiverExchangeAndRechargeAreTheirTables) {
  std::string control = ChannelsWithWater(2);
  control = With(control, "groundwater_recharge\n43   write code",
                 "groundwater_recharge\n13   write code");
  control += "\n[soil_surface_groundwater_substeps]\n2   sub-steps per step\n";
  const SoilRun run = RunSoil(control, 1, nullptr, ConductiveBeds);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::vector<double> totals =
      ExpectRunSumsAreTableSums(run.Output(), {{"river_infiltration.sum", "soil_gwin.stat"},
                                               {"river_exfiltration.sum", "soil_gwex.stat"},
                                               {"groundwater_recharge.sum", "soil_gwn.stat"}});
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_GT(totals[0], 0.1);
  EXPECT_GT(totals[2], 1e-2);
}

// The partner: the table grid (`table.asc`) as "gwtable.asc" and a command
// for every interval, until the model's finish answer.
const char* kTablePartner = R"(deliver() {
  cp table.asc x.tmp; mv x.tmp gwtable.asc
  printf "Command=Continue;" > c.tmp; mv c.tmp command.txt
}
deliver; looks=0
while [ $looks -lt 6000 ]; do
  if [ -e reply.txt ]; then
    answer=$(cat reply.txt)
    [ "$answer" = "Command=Finish;" ] && exit 0
    rm reply.txt; deliver; looks=0
  else
    [ -e model.done ] && exit 0
    sleep 0.01; looks=$((looks + 1))
  fi
done
)";

// The Richards variant of method 2 over three hours, coupled every step with
// a partner that holds the water table 0.35 m below the surface: the table
// the soil model starts every step from, instead of 6 m deep.
TEST(ExternalGroundwaterTableRun, ThePartnersTableMovesTheWaterTable) {
  std::string control = With(ReadFile(ExampleFile("valley_soil_m2.ctl")), "23   end hour\n3   day",
                             "10   end hour\n3   day");
  control +=
      "\n[ExternalCoupling]\n1 coupling on\ncommand.txt semaphore file\n5 wait [ms]\n"
      "I every step\n60 partner step\n1 grid to read\ngwtable.asc GWTableExtern 0 1\n"
      "0 grids to write\n0 statistics\nreply.txt reply file\nGo reply\n";
  TempDir dir;
  PrepareValleyRun(dir.path(), control, "soil.ctl");
  WriteFile(dir.file("partner.sh"), kTablePartner);
  // The table 0.35 m below the surface of every basin cell.
  const std::string script =
      "awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) "
      "printf \"%s%s\", ($i == -9999 ? $i : $i - 0.35), (i < NF ? \" \" : \"\\n\") }' "
      "elevation.asc > table.asc && { sh partner.sh & partner=$!; OMP_NUM_THREADS=1 timeout 300 " +
      MpiVzo(2, "soil.ctl") +
      " > out.txt 2>&1; status=$?; touch model.done; wait $partner; cat out.txt; "
      "echo \"status $status\"; }";
  const RunResult r = RunCommand(script, dir.path().string());
  ASSERT_TRUE(Has(r.output, "status 0")) << r.output;
  // The depth of the table at the end, in every basin cell: the partner's
  // 0.35 m, moved by the last hour's flows by about a layer (0.1 m) at most,
  // where the soil model alone starts it 6 m deep.
  const std::vector<double> depth = BinaryCells(dir.file("output/groundwater_distance"));
  const std::vector<double> zones = AsciiValues(ExampleFile("zones.asc"));
  ASSERT_EQ(depth.size(), zones.size());
  int cells = 0;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] == -9999.0) continue;
    ++cells;
    EXPECT_NEAR(depth[i], -0.4, 0.1) << i;
  }
  EXPECT_GT(cells, 100);
}

}  // namespace
}  // namespace torva::test
