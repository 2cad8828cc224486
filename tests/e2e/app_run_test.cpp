// Runs of both programs through the application frame on the example basin
// with every sub-model switched off and one interpolator: construction,
// every step, the end of run, the Ctrl-C menu driven by the interrupt
// signal, and the failures of construction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace torva::test {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Example(const std::string& name) { return SourceDir() + "/examples/valley/" + name; }

// The example basin for 1.5.2020 0 h to `end` with every sub-model off and
// the temperature interpolated by inverse distances; `extra` is appended.
std::string ValleyControl(const std::string& end = "23\n1\n5\n2020\n",
                          const std::string& extra = "") {
  std::string text =
      "[output_interval]\n1\n1\n0\n0\n\n"
      "[output_list]\n0\n"
      "[coordinates]\n46.5\n7.5\n15\n0\n"
      "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
      "[model_time]\n0\n1\n5\n2020\n" +
      end + "[zone_grid]\n" + Example("zones.asc") + "\n[elevation_model]\n" +
      Example("elevation.asc") + "\n[standard_grids]\n0\n[variable_grids]\n0\n" +
      ReadFile(Example("landuse_table.txt")) + ReadFile(Example("soil_table.txt"));
  for (const char* section :
       {"radiation_correction", "RegionalSuperposition", "evapotranspiration", "snow_model",
        "interception_model", "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel",
        "irrigation", "groundwater_flow", "routing_model", "special_output", "data_assimilation",
        "soil_model"})
    text += "[" + std::string(section) + "]\n0 method\n60 interval\n";
  text +=
      "[substance_transport]\n0\n"
      "[precipitation_correction]\n0\n0\n0\n0\n0\n0\n"
      "[infiltration_model]\n0\n"
      "[temperature]\n1 method\n" +
      Example("temperature.txt") +
      " station file\nr.txt regression\ntemperature_grid result grid\n0\n1.0\n"
      "temperature.stat 0\n9000\n2\n0.4\n10000\n0\n1\n-60\n-61\n60\n61\n0  SzenUse\n";
  return text + extra;
}

// A control file that lacks a general section ends construction with 17.
TEST(AppRun, MissingRequiredSectionEndsWithSeventeen) {
  TempDir dir;
  std::string text = ValleyControl();
  text.replace(text.find("[output_interval]"), 17, "[no_output]");
  WriteFile(dir.file("run.ctl"), text);
  for (const std::string& command : {Vzo("run.ctl"), MpiVzo(2, "run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    RunResult r = RunCommand(command, dir.path());
    EXPECT_EQ(r.status, 17) << r.output;
    EXPECT_TRUE(Has(r.output, "error in control file, ")) << r.output;
    EXPECT_TRUE(Has(r.output, "exceptions in ModellApplication::init() caught!"));
  }
}

// Waits for the set-up to load grids and tables (branch setup) and for the
// interpolation per step (branch meteostep).
TEST(AppRun, DISABLED_AllSubModelsOffRunEveryStepAndEndWithZero) {
  TempDir dir;
  WriteFile(dir.file("run.ctl"), ValleyControl());
  RunResult vzo = RunCommand(Vzo("run.ctl"), dir.path());
  EXPECT_EQ(vzo.status, 0) << vzo.output;
  EXPECT_TRUE(Has(vzo.output, "end of initialization reached..."));
  EXPECT_TRUE(Has(vzo.output, "reached end of simulation sucessfully"));
  EXPECT_TRUE(Has(vzo.output, "deleting modules..."));
  EXPECT_TRUE(Has(vzo.output, "exitcode 0"));

  RunResult vcz = RunCommand(Vcz("run.ctl"), dir.path());
  EXPECT_EQ(vcz.status, 0) << vcz.output;
  EXPECT_TRUE(Has(vcz.output, "end of simulation reached successfully!"));
  EXPECT_TRUE(Has(vcz.output, "now removing modules...o.k.\n\nthe end."));
  EXPECT_TRUE(Has(vcz.output, "exitcode 0"));
}

// Waits for the set-up to load grids and tables (branch setup).
TEST(AppRun, DISABLED_ASubModelSwitchedOnIsNotAvailableYet) {
  TempDir dir;
  std::string text = ValleyControl();
  text.replace(text.find("[snow_model]\n0"), 14, "[snow_model]\n1");
  WriteFile(dir.file("run.ctl"), text);
  RunResult r = RunCommand(Vzo("run.ctl"), dir.path());
  EXPECT_EQ(r.status, 990 % 256) << r.output;
  EXPECT_TRUE(Has(r.output, "the snow model (section [snow_model], method 1) is not available"));
}

// The program runs a long period in the background; once construction has
// ended the shell sends the interrupt signal and the answer follows on
// standard input. Waits for the set-up (branch setup) and the interpolation
// per step (branch meteostep).
TEST(AppRun, DISABLED_InterruptSignalAndTheMenuAnswers) {
  struct Case {
    std::string program;
    std::string built;  // the last entry of construction
    std::string answer;
    int status;
    std::string shown;
  };
  const std::string kVzoBuilt = "end of initialization reached...";
  const std::string kVczBuilt = "initializing module data_assimilation";
  const std::vector<Case> cases = {
      {Vzo("run.ctl"), kVzoBuilt, "1", 99, "reached end of simulation sucessfully"},
      {Vzo("run.ctl"), kVzoBuilt, "2", 98,
       "program manually killed by pressing Ctrl-C and selecting 2!"},
      {Vzo("run.ctl"), kVzoBuilt, "3", 0, "exitcode 0"},
      {Vcz("run.ctl"), kVczBuilt, "1", 99, "end of simulation reached successfully!"},
      {Vcz("run.ctl"), kVczBuilt, "2", 98,
       "program manually killed by pressing Ctrl-C and selecting 2!"},
  };
  TempDir dir;
  WriteFile(dir.file("run.ctl"), ValleyControl("23\n15\n5\n2020\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " answer " + c.answer);
    const std::string script =
        "rm -f answer out.txt; mkfifo answer; " + c.program +
        " < answer > out.txt 2>&1 & pid=$!; exec 3> answer; until grep -q '" + c.built +
        "' out.txt; do sleep 0.05; done; kill -INT $pid; echo " + c.answer +
        " >&3; exec 3>&-; wait $pid; status=$?; cat out.txt; echo \"status $status\"";
    RunResult r = RunCommand(script, dir.path());
    EXPECT_TRUE(Has(r.output, "Cntr-C pressed! please wait...")) << r.output;
    EXPECT_TRUE(Has(r.output, "choose one of the above options: "));
    EXPECT_TRUE(Has(r.output, c.shown));
    EXPECT_TRUE(Has(r.output, "status " + std::to_string(c.status)));
  }
}

}  // namespace
}  // namespace torva::test
