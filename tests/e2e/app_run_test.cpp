// Runs of both programs through the application frame on the example basin
// (examples/valley/valley.ctl, every sub-model switched off): construction,
// every step, the end of run, the Ctrl-C menu driven by the interrupt signal,
// and the failures of construction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

// The run directory: the basin's files and the control file as run.ctl.
void Prepare(const TempDir& dir, const std::string& control) {
  PrepareValleyRun(dir.path(), control, "run.ctl");
}

// Two OpenMP threads: the tests run side by side.
std::string Threads(const std::string& command) { return "OMP_NUM_THREADS=2 " + command; }

// A control file that lacks a general section ends construction with 17.
TEST(AppRun, MissingRequiredSectionEndsWithSeventeen) {
  TempDir dir;
  std::string text = ValleyControl(1);
  text.replace(text.find("[output_interval]"), 17, "[no_output]");
  Prepare(dir, text);
  for (const std::string& command : {Vzo("run.ctl"), MpiVzo(2, "run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    RunResult r = RunCommand(command, dir.path());
    EXPECT_EQ(r.status, 17) << r.output;
    EXPECT_TRUE(Has(r.output, "error in control file, ")) << r.output;
    EXPECT_TRUE(Has(r.output, "exceptions in ModellApplication::init() caught!"));
  }
}

TEST(AppRun, AllSubModelsOffRunEveryStepAndEndWithZero) {
  TempDir dir;
  Prepare(dir, ValleyControl(1));
  RunResult vzo = RunCommand(Threads(Vzo("run.ctl")), dir.path());
  EXPECT_EQ(vzo.status, 0) << vzo.output;
  EXPECT_TRUE(Has(vzo.output, "end of initialization reached..."));
  EXPECT_TRUE(Has(vzo.output, "reached end of simulation sucessfully"));
  EXPECT_TRUE(Has(vzo.output, "deleting modules..."));
  EXPECT_TRUE(Has(vzo.output, "exitcode 0"));

  WriteFile(dir.file("run_vcz.ctl"), ValleyVczControl(1));
  RunResult vcz = RunCommand(Threads(Vcz("run_vcz.ctl")), dir.path());
  EXPECT_EQ(vcz.status, 0) << vcz.output;
  EXPECT_TRUE(Has(vcz.output, "end of simulation reached successfully!"));
  EXPECT_TRUE(Has(vcz.output, "now removing modules...o.k.\n\nthe end."));
  EXPECT_TRUE(Has(vcz.output, "exitcode 0"));
}

TEST(AppRun, TheLastSubModelBuiltEndsTheRunWithItsSectionFault) {
  TempDir dir;
  // Data assimilation is built last: every sub-model before it is built,
  // then its section, switched on without its rule count, ends the run.
  Prepare(dir, With(ValleyControl(1), "[data_assimilation]\n0   method: off\n",
                    "[data_assimilation]\n1   on\n"));
  RunResult r = RunCommand(Threads(Vzo("run.ctl")), dir.path());
  EXPECT_EQ(r.status, 17) << r.output;
  EXPECT_TRUE(Has(r.output, "initializing module data_assimilation")) << r.output;
  EXPECT_TRUE(Has(r.output,
                  "error in control file, number of data-assimilation rules ; "
                  "data_assimilationnot found!"))
      << r.output;
}

// A control file of the example for the whole period with seven more
// temperature interpolators: their progress entries make the output after
// construction (12 lines a step) much larger than a pipe holds, so the
// program, writing into a pipe, cannot get far ahead of its reader.
std::string LongOutputControl(std::string text) {
  text.replace(text.find("[meteo_data_count]\n5"), 20, "[meteo_data_count]\n12");
  std::string names, sections;
  for (int k = 1; k <= 7; ++k) {
    const std::string name = "extra_" + std::to_string(k);
    names += name + "\n";
    sections += "[" + name + "]\n1\ntemperature.txt\nnone\n" + name +
                "_grid\n0\n1.0\nnone 0\n9000\n2\n0.5\n20000\n0\n1\n-60\n-60\n60\n60\n0\n\n";
  }
  const std::string last = "global_radiation\n";
  text.insert(text.find(last, text.find("[meteo_names]")) + last.size(), names);
  return text + sections;
}

// The program runs the whole period in the background, its output read line by
// line from a pipe, which holds far less than the output of the run. Once
// construction has ended, every line read sends the interrupt signal (one that
// arrives while a file is written is ignored by design) until the program
// reports it; then the answer goes to standard input. Every wait is bounded:
// a line must come within a minute, else the program is killed.
TEST(AppRun, InterruptSignalAndTheMenuAnswers) {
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
      {Vcz("run_vcz.ctl"), kVczBuilt, "1", 99, "end of simulation reached successfully!"},
      {Vcz("run_vcz.ctl"), kVczBuilt, "2", 98,
       "program manually killed by pressing Ctrl-C and selecting 2!"},
  };
  TempDir dir;
  Prepare(dir, LongOutputControl(ValleyControl()));
  WriteFile(dir.file("run_vcz.ctl"), LongOutputControl(ValleyVczControl()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " answer " + c.answer);
    std::string script = R"(
rm -f answer lines out.txt; mkfifo answer lines
OMP_NUM_THREADS=1 PROGRAM < answer > lines 2>&1 &
pid=$!
exec 3> answer 4< lines
state=0
while :; do
  IFS= read -r -t 60 line <&4; rc=$?
  [ $rc = 0 ] || break
  printf '%s\n' "$line" >> out.txt
  case "$line" in
    *'BUILT'*) [ $state = 0 ] && state=1 ;;
    *'Cntr-C pressed'*) [ $state = 1 ] && { echo ANSWER >&3; state=2; } ;;
  esac
  if [ $state = 1 ]; then kill -INT $pid; fi
done
[ $rc -gt 128 ] && kill -KILL $pid
printf '%s' "$line" >> out.txt
exec 3>&- 4<&-
wait $pid; status=$?
cat out.txt; echo; echo "status $status"
)";
    script.replace(script.find("PROGRAM"), 7, c.program);
    script.replace(script.find("BUILT"), 5, c.built);
    script.replace(script.find("ANSWER"), 6, c.answer);
    WriteFile(dir.file("interrupt.sh"), script);
    RunResult r = RunCommand("bash interrupt.sh", dir.path());
    EXPECT_TRUE(Has(r.output, "Cntr-C pressed! please wait...")) << r.output;
    EXPECT_TRUE(Has(r.output, "choose one of the above options: "));
    EXPECT_TRUE(Has(r.output, c.shown));
    EXPECT_TRUE(Has(r.output, "status " + std::to_string(c.status)));
  }
}

}  // namespace
}  // namespace torva::test
