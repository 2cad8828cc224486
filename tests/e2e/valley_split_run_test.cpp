// torvavzo on the example basin with every sub-model its control file
// switches on (radiation correction, Penman-Monteith, interception with
// canopy snow, snow, sealing, the Richards soil model with ponding, surface
// routing and groundwater in two sub-steps, irrigation, the lake, discharge
// routing and the assimilated radar grid of 3 May 12 h), from 2 May 18 h to
// 3 May 16 h, grids in double precision; the grassland's root depth and leaf
// area change from day to day. The run split in two, at midnight and after
// 3 May 12 h, on 1, 2 and 3 processes, the second part reading every state
// the first wrote (every read control parameter on, the sunshine of the day
// so far as the grid "SSDTemp"), writes the state grids of the uninterrupted
// run on one process (to 1e-12) and the rows of its tables, digit for digit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The second part of a split: from `start` on, reading every state.
std::string SecondPart(const std::string& start) {
  std::string text = With(WholeValleyControl(), "18   start hour\n2   day", start);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"0   readgrid: start without snow", "1   readgrid"},
           {"0   start with empty storages", "1   start from the stored"},
           {"0   storage grids start at 0", "1   storage grids"},
           {"0   storage grids start from ini_gw_level", "1   storage grids"},
           {"0   grid read parameter: the start heads", "1   grid read parameter: the start heads"},
           {"0   readgrids: the lake's volume", "1   readgrids: the lake's volume"},
           {"[standard_grids]\n25\n", "[standard_grids]\n26\nSSDTemp SSDTemp 0\n"}})
    text = With(text, from, to);
  return text;
}

struct SplitPart {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  fs::path Out() const { return dir->path() / "output"; }
};

// Runs `control` on `np` processes; `state` is the output of an earlier run,
// whose files the run directory gets where it has none of that name;
// `prepare` writes input files of its own into the run directory.
SplitPart Start(const std::string& control, int np, const fs::path* state = nullptr,
                const std::function<void(const fs::path&)>& prepare = {}) {
  SplitPart run;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  if (prepare) prepare(run.dir->path());
  // Processes of equal speed: both parts have the same strips, whose
  // storage files each process reads back.
  WriteFile((run.dir->path() / "MpiSpeedFactor.dat").string(), "1\n");
  if (state != nullptr) CopyFilesNotThere(*state, run.dir->path());
  run.result = RunCommand("OMP_NUM_THREADS=1 timeout 300 " + MpiVzo(np, "run.ctl"),
                          run.dir->path().string());
  return run;
}

struct Split {
  const char* name;
  const char* first_end;     // the first part ends with this step
  const char* second_start;  // the second part starts with this step
};
const Split kSplits[] = {
    {"at midnight", "23   end hour\n2   day", "0   start hour\n3   day"},
    {"after 3 May 12 h", "12   end hour\n3   day", "13   start hour\n3   day"}};

class ValleySplitRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    whole_ = new SplitPart(Start(WholeValleyControl(), 1));
    parts_ = new std::map<std::pair<int, int>, SplitPart>;
    for (int np : {1, 2, 3})
      for (int s = 0; s < 2; ++s) {
        const SplitPart first =
            Start(With(WholeValleyControl(), "16   end hour\n3   day", kSplits[s].first_end), np);
        EXPECT_EQ(first.result.status, 0) << np << " " << s << "\n" << first.result.output;
        const fs::path state = first.Out();
        (*parts_)[{np, s}] = Start(SecondPart(kSplits[s].second_start), np, &state);
      }
  }
  static void TearDownTestSuite() {
    delete whole_;
    delete parts_;
  }
  static SplitPart* whole_;
  static std::map<std::pair<int, int>, SplitPart>* parts_;
};
SplitPart* ValleySplitRun::whole_ = nullptr;
std::map<std::pair<int, int>, SplitPart>* ValleySplitRun::parts_ = nullptr;

bool IsTable(const std::string& name) {
  const auto ends = [&](const std::string& tail) {
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends(".stat") || ends(".txt");
}

TEST_F(ValleySplitRun, EveryStateGridIsTheUninterruptedRuns) {
  ASSERT_EQ(whole_->result.status, 0) << whole_->result.output;
  for (const auto& [key, part] : *parts_) {
    SCOPED_TRACE("processes " + std::to_string(key.first) + ", split " + kSplits[key.second].name);
    ASSERT_EQ(part.result.status, 0) << part.result.output;
    int grids = 0;
    for (const std::string& name : FilesIn(part.Out())) {
      // The partition, the per-process storage files and the daily grids
      // (of a part of a day) are no state.
      if (IsTable(name) || name.rfind("MPIRegions", 0) == 0 ||
          name.rfind("soil_storage.ftz", 0) == 0 || name.find("_2005.") != std::string::npos ||
          !fs::exists(whole_->Out() / name))
        continue;
      SCOPED_TRACE(name);
      const std::vector<double> a = BinaryCells((whole_->Out() / name).string());
      const std::vector<double> b = BinaryCells((part.Out() / name).string());
      ASSERT_EQ(a.size(), b.size());
      double worst = 0.0;
      std::size_t at = 0;
      for (std::size_t k = 0; k < a.size(); ++k) {
        const double excess = std::fabs(a[k] - b[k]) - 1e-12 * std::max(1.0, std::fabs(a[k]));
        if (excess > worst || std::isnan(excess)) {
          worst = std::isnan(excess) ? 1.0 : excess;
          at = k;
        }
      }
      EXPECT_EQ(worst, 0.0) << "cell " << at << ": " << a[at] << " and " << b[at];
      ++grids;
    }
    // The states of every sub-model were among them.
    for (const char* state : {"theta", "ponding", "groundwater_distance", "gw_head_1", "gw_head_2",
                              "snow_total", "interception_storage.asc", "scn_load.asc",
                              "canopy_temperature_window", "sdisp", "SSDTemp"})
      EXPECT_TRUE(fs::exists(part.Out() / state)) << state;
    EXPECT_GT(grids, 40);
    // The canopy snow's temperature window is the same file on every
    // process count.
    const std::string window = "canopy_temperature_window";
    EXPECT_EQ(ReadFile((part.Out() / window).string()),
              ReadFile((parts_->at({1, key.second}).Out() / window).string()));
  }
}

TEST_F(ValleySplitRun, EveryTableRowIsTheUninterruptedRunsRow) {
  ASSERT_EQ(whole_->result.status, 0) << whole_->result.output;
  for (const auto& [key, part] : *parts_) {
    SCOPED_TRACE("processes " + std::to_string(key.first) + ", split " + kSplits[key.second].name);
    ASSERT_EQ(part.result.status, 0) << part.result.output;
    int rows = 0;
    for (const std::string& name : FilesIn(part.Out())) {
      if (!IsTable(name)) continue;
      SCOPED_TRACE(name);
      int part_rows = 0;
      const std::vector<std::string> unlike =
          RowsUnlikeTheWholeRun(ReadFile((whole_->Out() / name).string()),
                                ReadFile((part.Out() / name).string()), part_rows);
      EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
      rows += part_rows;
    }
    // Among them the routing's and the lake's.
    for (const char* table : {"discharge.stat", "reservoir_3.txt", "routing_balance.txt",
                              "surfrout_qg.stat", "soil_theta.txt", "gw_control_point.txt"})
      EXPECT_TRUE(fs::exists(part.Out() / table)) << table;
    EXPECT_GT(rows, 250);
  }
}

// One tracer, of 3 units per litre in the water reaching the ground and 1.5
// in the spring's inflow (a tracer column of its own in inflow.txt), through
// the rain of 3 May 13 to 18 h, split after 15 h, with valley.ctl's
// interception before the snow (method 22: the snow's tracer input is the
// throughfall's of the same step) and its irrigation (whose river water and
// its tracer are the routing's of the step before). The tracer files of
// the snow, the interception and the sealing's surface storage (which the
// second part reads back) are the uninterrupted run's byte for byte, those
// of soil and aquifer to 1e-12, and every table row for row, on 1 and 3
// processes.
std::string WithTracer(std::string text) {
  text = With(text, "[substance_transport]\n0   no tracers",
              "[substance_transport]\n1\nCl non_radioactive non_evaporating min_conc = 0 "
              "max_conc = 1000 mg/l soilini = 2 gwini = 5 statcode = 2001 gridcode = 3 path = tr_ "
              "statext = sta gridext = stk");
  text = With(text, "[variable_grids]\n2\n",
              "[variable_grids]\n3\nconcflux_tracer_1_input concflux_tracer_1_input 0 3.0\n0   "
              "write code\n2   read code: filled\n");
  return With(With(text, "18   start hour\n2   day", "13   start hour\n3   day"),
              "16   end hour\n3   day", "18   end hour\n3   day");
}

// The largest difference of two binary grids or stacks beyond 1e-12 of the
// value, 0 when there is none.
double Excess(const fs::path& a_file, const fs::path& b_file) {
  const std::vector<double> a = BinaryCells(a_file.string());
  const std::vector<double> b = BinaryCells(b_file.string());
  if (a.size() != b.size()) return 1.0;
  double worst = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double excess = std::fabs(a[k] - b[k]) - 1e-12 * std::max(1.0, std::fabs(a[k]));
    if (excess > worst || std::isnan(excess)) worst = std::isnan(excess) ? 1.0 : excess;
  }
  return worst;
}

void InflowWithTracer(const fs::path& dir) {
  std::string text = ReadFile(SourceDir() + "/examples/valley/inflow.txt");
  std::string out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::size_t end = text.find('\n', at);
    out += text.substr(at, end - at) + (line >= 2 ? " 1.5\n" : "\n");
    at = end == std::string::npos ? text.size() : end + 1;
  }
  WriteFile((dir / "inflow.txt").string(), out);
}

// The tracer run (valley.ctl through WithTracer and `variant`) whole and
// split after 15 h on 1 and 3 processes: every tracer file within 1e-12 of
// the whole run's and every table row equal, the files `identical` byte for
// byte. Without `state_lacks` in the first part's state the second part ends
// with the FATAL 21 that names it; with `older_state`, a state of the kind
// written before the routing kept the irrigation's river water is taken too.
void ExpectTracerSplitEqualsTheWholeRun(const std::function<std::string(std::string)>& variant,
                                        const std::vector<const char*>& identical,
                                        const char* state_lacks, bool older_state) {
  const SplitPart whole =
      Start(variant(WithTracer(WholeValleyControl())), 1, nullptr, InflowWithTracer);
  ASSERT_EQ(whole.result.status, 0) << whole.result.output;
  std::string written;
  for (const std::string& name : FilesIn(whole.Out())) written += " " + name;
  for (const char* name : identical)
    ASSERT_TRUE(fs::exists(whole.Out() / name)) << name << " not among" << written;
  const std::string second_control =
      variant(With(WithTracer(SecondPart("18   start hour\n2   day")), "13   start hour\n3   day",
                   "16   start hour\n3   day"));
  for (int np : {1, 3}) {
    SCOPED_TRACE("processes " + std::to_string(np));
    const SplitPart first = Start(With(variant(WithTracer(WholeValleyControl())),
                                       "18   end hour\n3   day", "15   end hour\n3   day"),
                                  np, nullptr, InflowWithTracer);
    ASSERT_EQ(first.result.status, 0) << first.result.output;
    const fs::path state = first.Out();
    const SplitPart second = Start(second_control, np, &state, InflowWithTracer);
    ASSERT_EQ(second.result.status, 0) << second.result.output;
    int tracer_files = 0;
    for (const std::string& name : FilesIn(second.Out())) {
      SCOPED_TRACE(name);
      // The tracers' tables end in ".sta".
      const bool table = IsTable(name) || name.ends_with(".sta");
      if (table || name.rfind("tr_", 0) == 0) {
        ASSERT_TRUE(fs::exists(whole.Out() / name));
      }
      if (table) {
        int rows = 0;
        const std::vector<std::string> unlike =
            RowsUnlikeTheWholeRun(ReadFile((whole.Out() / name).string()),
                                  ReadFile((second.Out() / name).string()), rows);
        EXPECT_TRUE(unlike.empty()) << unlike.size() << " rows, first: " << unlike.front();
      } else if (name.rfind("tr_", 0) == 0) {
        EXPECT_EQ(Excess(whole.Out() / name, second.Out() / name), 0.0);
        ++tracer_files;
      }
    }
    for (const char* name : identical)
      EXPECT_TRUE(ReadFile((second.Out() / name).string()) ==
                  ReadFile((whole.Out() / name).string()))
          << name;
    for (const char* name : {"tr_cl_unsat.stk", "tr_cl_routi.sta"})
      EXPECT_TRUE(fs::exists(second.Out() / name)) << name;
    EXPECT_GE(tracer_files, 9);
    if (np != 1) continue;
    // The first part's state without its manifest, so that the readers
    // themselves meet what is changed below.
    fs::remove(first.Out() / "state_manifest.txt");
    if (older_state) {
      // A state written before the routing kept the irrigation's river
      // water is still taken, with a WARNING.
      for (const std::string& name : FilesIn(first.Out())) {
        if (name.rfind("soil_storage.ftz", 0) != 0) continue;
        const std::string text = ReadFile((first.Out() / name).string());
        const std::size_t at = text.find("river water for irrigation\n");
        if (at == std::string::npos) continue;
        const std::size_t end = text.find("\n\n", at);
        WriteFile((first.Out() / name).string(), text.substr(0, at) + text.substr(end + 1));
      }
      const SplitPart older = Start(second_control, np, &state, InflowWithTracer);
      EXPECT_EQ(older.result.status, 0) << older.result.output;
      EXPECT_NE(older.result.output.find("holds no river water for irrigation"), std::string::npos)
          << older.result.output;
    }
    fs::remove(first.Out() / state_lacks);
    const SplitPart lacking = Start(second_control, np, &state, InflowWithTracer);
    EXPECT_EQ(lacking.result.status, 21) << lacking.result.output;
    EXPECT_NE(lacking.result.output.find(state_lacks), std::string::npos) << lacking.result.output;
  }
}

TEST(ValleyTracerSplitRun, TheContinuedRunWritesTheTracerFilesAndTablesOfTheWholeRun) {
  ExpectTracerSplitEqualsTheWholeRun([](std::string text) { return text; },
                                     {"tr_cl_Silti.stk", "tr_cl_snow_.stk", "tr_cl_inter.stk"},
                                     "tr_cl_Silti.stk", true);
}

// Without the sealing the surface routing keeps the tracer of the standing
// water in a grid of its own, which the second part reads back.
TEST(ValleyTracerSplitRun, WithoutTheSealingTheSurfaceRoutingsTracerGridIsState) {
  ExpectTracerSplitEqualsTheWholeRun(
      [](std::string text) {
        return With(text, "[SiltingUpModel]\n1   on", "[SiltingUpModel]\n0   off");
      },
      {"tr_cl__surface_storagestk", "tr_cl_snow_.stk", "tr_cl_inter.stk"},
      "tr_cl__surface_storagestk", false);
}

}  // namespace
}  // namespace torva::test
