// The example basin with its discharge routing (routing.txt in valley.ctl
// and valley_vcz.ctl: elements 1 and 2 into 3 with an external inflow, an
// abstraction and a reservoir, compared with observed discharge) on 3 May
// 2020 from 8 to 23 h, through the shower of the afternoon. Every program
// runs once per case in the suite's set-up:
// - torvavzo on the soil variant valley_soil_m2.ctl (whose state carries a
//   run on exactly) with the routing on, on 1, 2 and 3 processes, and in two
//   halves (8 to 15 h and 16 to 23 h) chained by the state files;
// - torvavcz on valley_vcz.ctl with the routing on and off, and in the same
//   two halves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

const char kRoutingOff[] = "[routing_model]\n0   method: off\n60   interval [min]\n\n";

std::string RoutingSection() { return ReadFile(ExampleFile("routing.txt")); }

// 3 May from 8 to 23 h.
std::string OnThirdOfMay(std::string control) {
  control = With(control, "0   start hour\n1   day", "8   start hour\n3   day");
  return With(control, "23   end hour\n15   day", "23   end hour\n3   day");
}

// The soil variant of torvavzo with the routing of valley.ctl.
std::string VzoControl() {
  return With(ReadFile(ExampleFile("valley_soil_m2.ctl")), kRoutingOff, RoutingSection());
}

// valley_vcz.ctl without the sub-models whose state no state file holds (as
// the chained runs of the soil model's own test).
std::string VczControl() {
  std::string c = OnThirdOfMay(ReadFile(ExampleFile("valley_vcz.ctl")));
  const std::vector<std::pair<std::string, std::string>> off = {
      {"[radiation_correction]\n1", "[radiation_correction]\n0"},
      {"[evapotranspiration]\n1   on", "[evapotranspiration]\n0   off"},
      {"[snow_model]\n1   on", "[snow_model]\n0   off"},
      {"[interception_model]\n1   switch", "[interception_model]\n0   switch"}};
  for (const auto& [from, to] : off) c = With(c, from, to);
  return c;
}

std::string FirstHalf(const std::string& control) {
  return With(control, "23   end hour\n3   day", "15   end hour\n3   day");
}

std::string SecondHalf(const std::string& control, const std::string& read_from,
                       const std::string& read_to) {
  return With(With(control, "8   start hour\n3   day", "16   start hour\n3   day"), read_from,
              read_to);
}

struct Run {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  fs::path Out() const { return dir->path() / "output"; }
  std::string File(const std::string& name) const { return ReadFile((Out() / name).string()); }
};

Run Start(const std::string& control, const std::string& command,
          const std::vector<fs::path>& state = {}) {
  Run run;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  for (const fs::path& f : state)
    fs::copy_file(f, run.dir->path() / f.filename(), fs::copy_options::overwrite_existing);
  run.result = RunCommand("OMP_NUM_THREADS=1 timeout 300 " + command, run.dir->path().string());
  return run;
}

// The soil variant's state files (the storage file of process 0 holds the
// routing section first).
const char* const kVzoState[] = {"theta",           "hydraulic_heads", "geodetic_heads",
                                 "groundwater_distance", "groundwater_level", "theta_gwlevel",
                                 "baseflow",        "ponding",         "soil_storage.ftz_0"};
const char* const kVczState[] = {"soil_deficit", "soil_suz",     "soil_sbia",     "soil_sif",
                                 "soil_nfkia",   "soil_ssp",     "soil_storage",  "soil_state.ftz"};

class ValleyRoutingRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runs_ = new std::map<std::string, Run>;
    std::map<std::string, Run>& r = *runs_;
    const std::string vzo = VzoControl();
    r["vzo1"] = Start(vzo, Vzo("run.ctl"));
    r["vzo2"] = Start(vzo, MpiVzo(2, "run.ctl"));
    r["vzo3"] = Start(vzo, MpiVzo(3, "run.ctl"));
    r["vzo_a"] = Start(FirstHalf(vzo), Vzo("run.ctl"));
    std::vector<fs::path> state;
    for (const char* f : kVzoState) state.push_back(r["vzo_a"].Out() / f);
    r["vzo_b"] = Start(SecondHalf(vzo, "\n0   storage grids start from ini_gw_level",
                                  "\n1   storage grids from the first half"),
                       Vzo("run.ctl"), state);
    const std::string vcz = VczControl();
    r["vcz"] = Start(vcz, Vcz("run.ctl"));
    r["vcz_off"] = Start(With(vcz, RoutingSection(), kRoutingOff), Vcz("run.ctl"));
    r["vcz_a"] = Start(FirstHalf(vcz), Vcz("run.ctl"));
    state.clear();
    for (const char* f : kVczState) state.push_back(r["vcz_a"].Out() / f);
    std::string second =
        SecondHalf(vcz, "0   read control parameter: start from this section",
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
  static const Run& Get(const std::string& name) {
    const Run& run = runs_->at(name);
    EXPECT_EQ(run.result.status, 0) << name << "\n" << run.result.output;
    return run;
  }
  static std::map<std::string, Run>* runs_;
};

std::map<std::string, Run>* ValleyRoutingRun::runs_ = nullptr;

TEST_F(ValleyRoutingRun, Smoke) {
  for (const auto& [name, run] : *runs_) {
    EXPECT_EQ(run.result.status, 0) << name << "\n" << run.result.output;
  }
}

}  // namespace
}  // namespace torva::test
