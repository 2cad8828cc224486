// The example basin with its discharge routing (routing.txt in valley.ctl
// and valley_vcz.ctl: elements 1 and 2 into 3 with an external inflow, an
// abstraction and a reservoir, compared with observed discharge) on 3 May
// 2020 from 8 to 23 h, through the shower of the afternoon. Every program
// runs once per case in the suite's set-up:
// - torvavzo on the soil variant valley_soil_m2.ctl (whose state carries a
//   run on exactly) with the routing, the lake of valley.ctl (the storage
//   element of element 3 is lake 1) and the grid rule of data assimilation
//   of valley.ctl on, on 1, 2 and 3 processes;
// - torvavcz on valley_vcz.ctl (its grid rule on, its grids in double
//   precision) with the routing on and off;
// - each program once more with a slower channel from the junction whose
//   delays change with the discharge of the shower, whole and in two halves
//   (8 to 15 h and 16 to 23 h) chained by the state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

const char kRoutingOff[] = "[routing_model]\n0   method: off\n60   interval [min]\n\n";

std::string RoutingSection() { return ReadFile(ExampleFile("routing.txt")); }

// torvavcz's reservoir starts with more than the lake of routing.txt, each
// near the volume it runs at: the copy of routing.txt in valley_vcz.ctl.
constexpr char kLakeStart[] = "V0 = 1000 ";
constexpr char kReservoirStart[] = "V0 = 20000 ";
std::string VczRoutingSection() { return With(RoutingSection(), kLakeStart, kReservoirStart); }

// 3 May from 8 to 23 h.
std::string OnThirdOfMay(std::string control) {
  control = With(control, "0   start hour\n1   day", "8   start hour\n3   day");
  return With(control, "23   end hour\n15   day", "23   end hour\n3   day");
}

const char kAssimilationOff[] = "[data_assimilation]\n0   method: off\n60   interval [min]\n\n";

// `control` (a soil variant, ponding on) with the lake of valley.ctl: its
// grids and its section.
std::string WithTheLake(const std::string& control) {
  const std::string valley = ReadFile(ExampleFile("valley.ctl"));
  const std::size_t lake = valley.find("[lake_model]\n");
  EXPECT_NE(lake, std::string::npos) << "valley.ctl has no lake";
  if (lake == std::string::npos) return control;
  // One grid more than the variant lists: the lake codes.
  const std::string head = "[standard_grids]\n";
  const std::size_t count = control.find(head) + head.size();
  const std::string grids = control.substr(count, control.find('\n', count) - count);
  return With(
             With(control, head + grids + "\n", head + std::to_string(std::stoi(grids) + 1) + "\n"),
             "max_ponding_storage.asc max_ponding_storage 0\n",
             "max_ponding_storage_lake.asc max_ponding_storage 0\nlakes.asc lake_codes 0\n") +
         valley.substr(lake);
}

// The soil variant of torvavzo with the routing of valley.ctl and the
// example's grid rule of data assimilation (precipitation at 12 and 23 h).
std::string VzoRouting() {
  return With(With(ReadFile(ExampleFile("valley_soil_m2.ctl")), kRoutingOff, RoutingSection()),
              kAssimilationOff, ReadFile(ExampleFile("data_assimilation.txt")));
}

// The same with the lake of valley.ctl.
std::string VzoControl() { return WithTheLake(VzoRouting()); }

// valley_vcz.ctl without the sub-models whose state no state file holds (as
// the chained runs of the soil model's own test), its state grids in double
// precision.
std::string VczControl() {
  std::string c = With(OnThirdOfMay(ReadFile(ExampleFile("valley_vcz.ctl"))), "WriteAsciiGrids = 1",
                       "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  const std::vector<std::pair<std::string, std::string>> off = {
      {"[radiation_correction]\n1", "[radiation_correction]\n0"},
      {"[evapotranspiration]\n1   on", "[evapotranspiration]\n0   off"},
      {"[snow_model]\n1   on", "[snow_model]\n0   off"},
      {"[interception_model]\n1   switch", "[interception_model]\n0   switch"}};
  for (const auto& [from, to] : off) c = With(c, from, to);
  return c;
}

// The channel from the junction ten times longer and flatter, on tables of
// 20 rows from 10 l/s/km2: the shower moves its discharge across the rows
// where the delay of its sub-channels falls from 2 to 1 and to 0.
std::string Storm(const std::string& control) {
  return With(With(control, "0.001 1000 40 2   w-q", "10 1000 20 2   w-q"), "I=0.0888, L=2183",
              "I=0.002, L=20000");
}

std::string FirstHalf(const std::string& control) {
  return With(control, "23   end hour\n3   day", "15   end hour\n3   day");
}

std::string SecondHalf(const std::string& control, const std::string& read_from,
                       const std::string& read_to) {
  return With(With(control, "8   start hour\n3   day", "16   start hour\n3   day"), read_from,
              read_to);
}

struct RoutingRun {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  fs::path Out() const { return dir->path() / "output"; }
  std::string File(const std::string& name) const { return ReadFile((Out() / name).string()); }
};

RoutingRun Start(const std::string& control, const std::string& command,
                 const std::vector<fs::path>& state = {}) {
  RoutingRun run;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  // Processes of equal speed: the same strips in every run.
  WriteFile((run.dir->path() / "MpiSpeedFactor.dat").string(), "1\n");
  for (const fs::path& f : state)
    fs::copy_file(f, run.dir->path() / f.filename(), fs::copy_options::overwrite_existing);
  run.result = RunCommand("OMP_NUM_THREADS=1 timeout 300 " + command, run.dir->path().string());
  return run;
}

const char* const kVczState[] = {"soil_deficit",     "soil_suz",
                                 "soil_sbia",        "soil_sif",
                                 "soil_nfkia",       "soil_ssp",
                                 "soil_storage",     "soil_state.ftz",
                                 "soil_storage_old", "available_soil_moisture"};

class ValleyRoutingRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runs_ = new std::map<std::string, RoutingRun>;
    std::map<std::string, RoutingRun>& r = *runs_;
    const std::string vzo = VzoControl();
    r["vzo1"] = Start(vzo, Vzo("run.ctl"));
    r["vzo2"] = Start(vzo, MpiVzo(2, "run.ctl"));
    r["vzo3"] = Start(vzo, MpiVzo(3, "run.ctl"));
    // The halves with the lake: the second goes on from the soil columns
    // under the lake as the first left them.
    r["vzo_a"] = Start(FirstHalf(Storm(vzo)), Vzo("run.ctl"));
    std::vector<fs::path> state;
    // The soil variant's state, and the storage file of process 0 (its
    // routing section first).
    for (const char* f : kSoilStateFiles) state.push_back(r["vzo_a"].Out() / f);
    state.push_back(r["vzo_a"].Out() / "soil_storage.ftz_0");
    r["vzo_b"] = Start(SecondHalf(Storm(vzo), "\n0   storage grids start from ini_gw_level",
                                  "\n1   storage grids from the first half"),
                       Vzo("run.ctl"), state);
    r["vzo_storm"] = Start(Storm(vzo), Vzo("run.ctl"));
    const std::string vcz = VczControl();
    r["vcz"] = Start(vcz, Vcz("run.ctl"));
    r["vcz_storm"] = Start(Storm(vcz), Vcz("run.ctl"));
    r["vcz_off"] = Start(With(vcz, VczRoutingSection(), kRoutingOff), Vcz("run.ctl"));
    r["vcz_a"] = Start(FirstHalf(Storm(vcz)), Vcz("run.ctl"));
    state.clear();
    for (const char* f : kVczState) state.push_back(r["vcz_a"].Out() / f);
    std::string second =
        SecondHalf(Storm(vcz), "0   read control parameter: start from this section",
                   "1   read control parameter: the state grids and section");
    second = With(second,
                  "soil_storage soil_storage 0 0.5   relative soil water of the root zone, "
                  "filled with 0.5\n3   write code: the grid of the last step at the end\n2",
                  "soil_storage soil_storage 0 0.5\n3\n1");
    r["vcz_b"] = Start(second, Vcz("run.ctl"), state);
  }
  static void TearDownTestSuite() {
    delete runs_;
    runs_ = nullptr;
  }
  static const RoutingRun& Get(const std::string& name) {
    const RoutingRun& run = runs_->at(name);
    EXPECT_EQ(run.result.status, 0) << name << "\n" << run.result.output;
    return run;
  }
  static std::map<std::string, RoutingRun>* runs_;
};

std::map<std::string, RoutingRun>* ValleyRoutingRun::runs_ = nullptr;

// The routing section at the head of a storage content file: its lines up to
// the next section.
std::string RoutingState(const std::string& text) {
  EXPECT_EQ(text.rfind("[routing_model]\n", 0), 0u) << text.substr(0, 200);
  const std::size_t next = text.find("\n[", 1);
  return next == std::string::npos ? text : text.substr(0, next + 1);
}

const char* const kRoutingTables[] = {"discharge.stat", "reservoir_3.txt", "abstraction_3.txt",
                                      "routing_balance.txt"};

TEST_F(ValleyRoutingRun, BothProgramsWriteTheRoutingTablesAndTheirComparisonBlocks) {
  for (const char* name : {"vzo1", "vcz"}) {
    SCOPED_TRACE(name);
    const RoutingRun& run = Get(name);
    for (const char* table : kRoutingTables) EXPECT_GT(DatedRows(run.File(table)).size(), 15u);
    // The channel tables of the channel from the junction and of the inflow.
    EXPECT_TRUE(fs::exists(run.dir->path() / "wq_table.001"));
    EXPECT_TRUE(fs::exists(run.dir->path() / "wq_tabZL.001"));
    // Every shift of the blocks, recomputed from the table and the observed
    // file: subbasin 3 (the third zone column), observed column 1, no offset.
    const RunResult fit = RunCommand("/usr/bin/python3 " + SourceDir() +
                                         "/tests/e2e/routing_fit.py output/discharge.stat "
                                         "observed_discharge.txt 3 1 0",
                                     run.dir->path().string());
    EXPECT_EQ(fit.status, 0) << fit.output;
    EXPECT_TRUE(Has(fit.output, "16 rows, 21 shifts compared, 0 failures")) << fit.output;
  }
}

// V_t - V_(t-1) = Qin - Qout - Irrig - Abstr + QGW + PREC - ETR [m3] in every
// row, to the six digits of the printed values, and for the lake equal to dV,
// with Err 0 to round-off (1e-9 of the volumes); the first row starts from V0
// of the item. The reservoir of torvavcz books no lake terms (0); the lake of
// torvavzo books the water input, pond evaporation and ground exchange of
// its cells.
TEST_F(ValleyRoutingRun, EveryRowOfTheReservoirTableCloses) {
  const std::string awk =
      " 'function a(x) { return x < 0 ? -x : x } "
      "NR > 3 { d = $7 - v; r = $8 - $11 - $14 - $29 + $17 + $23 - $20; "
      "s = a($7) + a(v) + a($8) + a($11) + a($14) + a($29) + a($17) + a($23) + a($20); "
      "if (a(d - r) > 1e-5 * s || (L && (a(d - $26) > 1e-5 * s || a($32) > 1e-9 * s))) "
      "{ bad++; print \"row \" NR \": \" d \" against \" r \", dV \" $26 \", Err \" $32 } "
      "v = $7; n++; if ($17 != 0 || $23 != 0) lake++ } "
      "END { print n \" rows, \" bad + 0 \" open, \" lake + 0 \" with lake terms\"; "
      "exit bad > 0 }' output/reservoir_3.txt";
  for (const char* name : {"vzo1", "vcz"}) {
    SCOPED_TRACE(name);
    const bool lake = std::string(name) == "vzo1";
    // The start volume V0 of the item.
    const std::string v0 = std::string(lake ? kLakeStart : kReservoirStart).substr(5);
    const RunResult r =
        RunCommand(std::string("awk -v L=") + (lake ? "1" : "0") + " -v v=" + v0 + awk,
                   Get(name).dir->path().string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(
        Has(r.output, std::string("16 rows, 0 open, ") + (lake ? "16" : "0") + " with lake terms"))
        << r.output;
  }
}

// The network's balance table: Stored - Stored before - In + Out is 0 to
// 1e-9 of the four volumes in every row, and over the run; the first row
// starts from the volume of line 2. The shower of the afternoon moves the
// channels' discharge across rows of their 40-row tables (other delays).
// A second half starts from the volume the first half ended with.
TEST_F(ValleyRoutingRun, TheNetworkBalanceClosesEveryStepAndOverTheRun) {
  std::map<std::string, std::string> checked;
  for (const auto& [name, rows] : {std::pair{"vzo1", 16},
                                   {"vzo_storm", 16},
                                   {"vzo_a", 8},
                                   {"vzo_b", 8},
                                   {"vcz", 16},
                                   {"vcz_storm", 16},
                                   {"vcz_a", 8},
                                   {"vcz_b", 8}}) {
    SCOPED_TRACE(name);
    const RunResult r = RunCommand(kRoutingBalanceCheck, Get(name).dir->path().string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, std::to_string(rows) + " rows, 0 open, run closed")) << r.output;
    checked[name] = r.output;
  }
  const auto volume = [&](const std::string& name, const std::string& which) {
    const std::string& text = checked[name];
    const std::size_t at = text.find(which + " ");
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + which.size() + 1));
  };
  for (const std::string program : {"vzo", "vcz"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(volume(program + "_b", "start"), volume(program + "_a", "end"));
    EXPECT_EQ(volume(program + "_a", "start"), volume(program + "_storm", "start"));
  }
  // In the storm runs the mean outflow of subbasins 1 and 2 (mm, the
  // table's columns 1 and 2), which the channel takes, spans rows of its
  // table with different delays.
  for (const char* name : {"vzo_storm", "vcz_storm"}) {
    SCOPED_TRACE(name);
    const RoutingRun& run = Get(name);
    double low = 1e300, high = 0.0;
    for (const auto& [date, row] : DatedRows(run.File("discharge.stat"))) {
      ASSERT_GE(row.size(), 2u);
      low = std::min(low, 0.5 * (row[0] + row[1]));
      high = std::max(high, 0.5 * (row[0] + row[1]));
    }
    std::set<int> delays;
    for (const std::string& line : Lines(ReadFile((run.dir->path() / "wq_table.001").string()))) {
      std::istringstream in(line);
      int number = 0;
      double q_mm = 0.0;
      std::vector<std::string> rest;
      if (!(in >> number >> q_mm)) continue;
      for (std::string w; in >> w;) rest.push_back(w);
      if (rest.size() == 10u && q_mm >= low && q_mm <= high) delays.insert(std::stoi(rest[8]));
    }
    EXPECT_GE(delays.size(), 2u) << low << " .. " << high;
  }
}

// The lake's water-level/volume table equals one computed with numpy from the
// example's terrain, lake grid and ponding capacities.
TEST_F(ValleyRoutingRun, TheLakeTableFollowsTheTerrainOfItsCells) {
  const RoutingRun& run = Get("vzo1");
  const RunResult r = RunCommand("/usr/bin/python3 " + SourceDir() +
                                     "/tests/e2e/lake_wv_table.py elevation.asc lakes.asc "
                                     "max_ponding_storage_lake.asc 1 W_V_Table_01.dat",
                                 run.dir->path().string());
  EXPECT_EQ(r.status, 0) << r.output;
  // 15 m deep: 400 levels of 0.01 m, 500 of 0.02 m, 20 of 0.05 m and the bottom.
  EXPECT_TRUE(Has(r.output, "921 rows, 0 failures")) << r.output;
}

TEST_F(ValleyRoutingRun, TorvavzoWritesTheSameRoutingFilesOnOneTwoAndThreeProcesses) {
  const RoutingRun& one = Get("vzo1");
  // The lake's five cells: on three processes (of equal speed) in two
  // strips; on two all on process 0.
  EXPECT_TRUE(Has(one.result.output, "lakeCellsPerMPIRank[0] 5")) << one.result.output;
  EXPECT_TRUE(Has(Get("vzo3").result.output, "lakeCellsPerMPIRank[0] 4"));
  EXPECT_TRUE(Has(Get("vzo3").result.output, "lakeCellsPerMPIRank[1] 1"));
  for (const char* name : {"vzo2", "vzo3"}) {
    SCOPED_TRACE(name);
    const RoutingRun& run = Get(name);
    for (const char* table : kRoutingTables) EXPECT_EQ(run.File(table), one.File(table)) << table;
    // The lake's cells in the soil state.
    EXPECT_EQ(run.File("ponding"), one.File("ponding"));
    for (const char* file : {"wq_table.001", "wq_tabZL.001", "W_V_Table_01.dat"})
      EXPECT_EQ(ReadFile((run.dir->path() / file).string()),
                ReadFile((one.dir->path() / file).string()))
          << file;
    // The state carries every digit of the double grids' run: the subbasins'
    // runoff, summed over other strips, may differ in its last bits.
    std::istringstream a(RoutingState(one.File("soil_storage.ftz_0")));
    std::istringstream b(RoutingState(run.File("soil_storage.ftz_0")));
    std::vector<std::string> words_a{std::istream_iterator<std::string>(a), {}};
    std::vector<std::string> words_b{std::istream_iterator<std::string>(b), {}};
    ASSERT_EQ(words_a.size(), words_b.size());
    for (std::size_t k = 0; k < words_a.size(); ++k) {
      char* end_a = nullptr;
      char* end_b = nullptr;
      const double x = std::strtod(words_a[k].c_str(), &end_a);
      const double y = std::strtod(words_b[k].c_str(), &end_b);
      if (*end_a == '\0' && *end_b == '\0')
        EXPECT_NEAR(y, x, 1e-12 * std::fabs(x) + 1e-15) << "word " << k;
      else
        EXPECT_EQ(words_b[k], words_a[k]) << "word " << k;
    }
  }
  // The routing state holds the three elements' blocks.
  EXPECT_GT(Lines(RoutingState(one.File("soil_storage.ftz_0"))).size(), 5u);
}

TEST_F(ValleyRoutingRun, TheAssimilatedPrecipitationIsTheRadarGridOnEveryProcessCount) {
  const std::vector<double> radar = AsciiValues(ExampleFile("radar_precipitation_2020050323.asc"));
  for (const char* name : {"vzo1", "vzo2", "vzo3"}) {
    SCOPED_TRACE(name);
    const std::vector<double> last = BinaryCells((Get(name).Out() / "precipitation_grid").string());
    ASSERT_EQ(last.size(), radar.size());
    int cells = 0;
    for (std::size_t k = 0; k < radar.size(); ++k) {
      if (radar[k] == -9999.0) continue;
      EXPECT_EQ(last[k], radar[k]) << "cell " << k;
      ++cells;
    }
    EXPECT_EQ(cells, 1071);
  }
}

// The second half of a run split through the state files (the routing's,
// the soil model's and its grids, all in the digits that read back as the
// same numbers) writes the rows of the whole run, character for character,
// while the shower moves the slower channel across rows of its table.
TEST_F(ValleyRoutingRun, TwoHalvesChainedByTheStorageFileEqualTheWholeRun) {
  for (const auto& [whole, first, second] :
       {std::tuple{"vzo_storm", "vzo_a", "vzo_b"}, std::tuple{"vcz_storm", "vcz_a", "vcz_b"}}) {
    SCOPED_TRACE(second);
    Get(first);
    const RoutingRun& w = Get(whole);
    const RoutingRun& h = Get(second);
    for (const char* table : kRoutingTables) {
      SCOPED_TRACE(table);
      int rows = 0;
      const std::vector<std::string> unlike =
          RowsUnlikeTheWholeRun(w.File(table), h.File(table), rows);
      EXPECT_EQ(rows, 8);
      EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
    }
  }
}

// torvavcz has no lake: the routing gives nothing back to the other
// sub-models, whose files are the same with the routing off; the state file
// only gains the routing section in front.
TEST_F(ValleyRoutingRun, InTorvavczTheOtherSubModelsDoNotSeeTheRouting) {
  const RoutingRun& on = Get("vcz");
  const RoutingRun& off = Get("vcz_off");
  int compared = 0;
  for (const auto& e : fs::directory_iterator(off.Out())) {
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(fs::exists(on.Out() / name)) << name;
    // The state manifest lists the state file with its size and checksum.
    if (name == "state_manifest.txt") continue;
    std::string with_routing = on.File(name);
    if (name == "soil_state.ftz")
      with_routing = with_routing.substr(RoutingState(with_routing).size());
    EXPECT_EQ(with_routing, off.File(name)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 20);
  EXPECT_FALSE(fs::exists(off.Out() / "discharge.stat"));
}

}  // namespace
}  // namespace torva::test
