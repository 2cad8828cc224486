// torvavzo coupled with a partner, a shell script started by the test: the
// partner writes an exchange grid and its command file for every interval and
// waits for the model's answer. The model reads the grid, renames it with the
// date of the step, deletes the command file, computes the step and answers;
// after the last step both finish files hold "Command=Finish;". "Finish"
// ends the run with 99 after that step, "StopWithoutSaving" at once with 98.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace torva::test {
namespace {

// The example basin, 1.5.2020 0 h to 2 h (three hourly steps), every
// sub-model off, the temperature by inverse distances, coupled every step.
// The zone and elevation grids are copies in the run directory, where the
// set-up writes its files beside them.
std::string CoupledControl(const TempDir& dir) {
  std::filesystem::copy_file(ExampleFile("zones.asc"), dir.file("zones.asc"));
  std::filesystem::copy_file(ExampleFile("elevation.asc"), dir.file("elevation.asc"));
  std::string text =
      "[output_interval]\n1\n1\n0\n0\n\n"
      "[output_list]\n0\n"
      "[coordinates]\n46.5\n7.5\n15\n0\n"
      "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
      "[model_time]\n0\n1\n5\n2020\n2\n1\n5\n2020\n"
      "[zone_grid]\n" +
      dir.file("zones.asc") + "\n[elevation_model]\n" + dir.file("elevation.asc") +
      "\n[standard_grids]\n0\n[variable_grids]\n0\n" + ReadFile(ExampleFile("landuse_table.txt")) +
      ReadFile(ExampleFile("soil_table.txt")) + "[region_transition_distance]\n1000\n" +
      SubModelsOff();
  text += "[temperature]\n1 method\n" + ExampleFile("temperature.txt") +
          " station file\nr.txt regression\ntemperature_grid result grid\n0\n1.0\n"
          "temperature.stat 0\n9000\n2\n0.4\n10000\n0\n1\n-60\n-61\n60\n61\n0  "
          "SzenUse\n"
          "[ExternalCoupling]\n1 coupling on\ncommand.txt semaphore file\n5 wait "
          "[ms]\n"
          "I every step\n60 partner step\n1 grid to read\n"
          "exchange.asc [elevation_model] 0 1\n1 grid to write\n"
          "partner_temperature.asc temperature Sum\n0 statistics\n"
          "reply.txt reply file\nGo reply\n";
  return text;
}

// partner.sh FIRST FINISH_AT: writes the grid and the command FIRST, then for
// every answer "Go" the next grid and "Continue" (or "Finish" in interval
// FINISH_AT); each answer is appended to answers.txt. It stops at the finish
// answer, for a first command that ends the model at once, and when the
// model has ended without the finish answer (model.done). Files appear
// by renaming, so the model never reads half of one.
const char* kPartner = R"(first=$1; finish_at=$2
cp elevation.asc x.tmp; mv x.tmp exchange.asc
printf "Command=$first;" > c.tmp; mv c.tmp command.txt
[ "$first" = StopWithoutSaving ] && exit 0
i=1; looks=0
while [ $looks -lt 6000 ]; do
  if [ -e reply.txt ]; then
    answer=$(cat reply.txt); echo "$answer" >> answers.txt
    [ "$answer" = "Command=Finish;" ] && exit 0
    [ -e exchange.asc ] && echo "grid left over" >> answers.txt
    [ -e command.txt ] && echo "command left over" >> answers.txt
    rm reply.txt; i=$((i + 1)); command=Continue
    [ $i -eq $finish_at ] && command=Finish
    cp elevation.asc x.tmp; mv x.tmp exchange.asc
    printf "Command=$command;" > c.tmp; mv c.tmp command.txt
    looks=0
  else
    [ -e model.done ] && { echo "model ended" >> answers.txt; exit 0; }
    sleep 0.01; looks=$((looks + 1))
  fi
done
echo "partner gave up" >> answers.txt
)";

struct CoupledRun {
  RunResult result;
  std::string answers;
};

CoupledRun RunCoupled(const TempDir& dir, const std::string& program, const std::string& first,
                      int finish_at) {
  WriteFile(dir.file("partner.sh"), kPartner);
  // One group, so that the partner and the model both run in the run directory.
  const std::string script = "{ sh partner.sh " + first + " " + std::to_string(finish_at) +
                             " & partner=$!; " + program +
                             " > out.txt 2>&1; status=$?; touch model.done; wait $partner; "
                             "cat out.txt; echo \"status $status\"; }";
  CoupledRun run{RunCommand(script, dir.path()), {}};
  if (std::filesystem::exists(dir.file("answers.txt")))
    run.answers = ReadFile(dir.file("answers.txt"));
  return run;
}

void ExpectFinishFiles(const TempDir& dir) {
  EXPECT_EQ(ReadFile(dir.file("reply.txt")), "Command=Finish;");
  EXPECT_EQ(ReadFile(dir.file("reply.txt_Done")), "Command=Finish;");
}

// Number of renamed exchange grids of hour `hour` of 1.5.2020.
int RenamedGrids(const TempDir& dir, const std::string& hour) {
  int count = 0;
  const std::string prefix = "exchange.asc_2020_05_01_" + hour + "_";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

TEST(CouplingRun, EveryStepIsExchangedAndAnsweredToTheFinish) {
  std::vector<std::string> partner_grids;
  for (const std::string& program : {Vzo("run.ctl"), MpiVzo(2, "run.ctl"), MpiVzo(3, "run.ctl")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteFile(dir.file("run.ctl"), CoupledControl(dir));
    const CoupledRun run = RunCoupled(dir, program, "Continue", 0);
    EXPECT_TRUE(Has(run.result.output, "status 0")) << run.result.output << run.answers;
    EXPECT_EQ(run.answers, "Go\nGo\nCommand=Finish;\n");
    ExpectFinishFiles(dir);
    for (const char* hour : {"00", "01", "02"}) EXPECT_EQ(RenamedGrids(dir, hour), 1) << hour;
    EXPECT_FALSE(std::filesystem::exists(dir.file("exchange.asc")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("command.txt")));
    EXPECT_TRUE(Has(run.result.output, "waiting for external synchronisation file command.txt"));
    partner_grids.push_back(ReadFile(dir.file("partner_temperature.asc")));
  }
  // The grid handed to the partner is gathered from every process: the same
  // file on 1, 2 and 3 processes.
  ASSERT_EQ(partner_grids.size(), 3u);
  EXPECT_FALSE(partner_grids[0].empty());
  EXPECT_EQ(partner_grids[1], partner_grids[0]);
  EXPECT_EQ(partner_grids[2], partner_grids[0]);
}

TEST(CouplingRun, FinishEndsAfterThatStepWithNinetyNine) {
  TempDir dir;
  WriteFile(dir.file("run.ctl"), CoupledControl(dir));
  const CoupledRun run = RunCoupled(dir, Vzo("run.ctl"), "Continue", 2);
  EXPECT_TRUE(Has(run.result.output, "status 99")) << run.result.output << run.answers;
  EXPECT_EQ(run.answers, "Go\nCommand=Finish;\n");
  ExpectFinishFiles(dir);
  EXPECT_EQ(RenamedGrids(dir, "02"), 0);
  EXPECT_TRUE(Has(run.result.output, "reached end of simulation sucessfully"));
}

TEST(CouplingRun, StopWithoutSavingEndsAtOnceWithNinetyEight) {
  for (const std::string& program : {Vzo("run.ctl"), MpiVzo(2, "run.ctl")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WriteFile(dir.file("run.ctl"), CoupledControl(dir));
    const CoupledRun run = RunCoupled(dir, program, "StopWithoutSaving", 0);
    EXPECT_TRUE(Has(run.result.output, "status 98")) << run.result.output;
    EXPECT_TRUE(Has(run.result.output, "program manually killed"));
    EXPECT_FALSE(Has(run.result.output, "reached end of simulation sucessfully"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("reply.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("reply.txt_Done")));
  }
}

}  // namespace
}  // namespace torva::test
