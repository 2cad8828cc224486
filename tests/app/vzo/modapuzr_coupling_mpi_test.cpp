// The time loop of torvavzo coupled with a partner: the partner (a thread of
// the test on process 0) writes a grid and its command file for every
// interval; the model waits for them, reads the grid on every process,
// deletes both files, computes the step and answers. At the end of the run,
// and only there, both finish files hold "Command=Finish;". The end with 98
// of "StopWithoutSaving" ends the process and is tested on the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/application_fixture.h"
#include "app/vzo/modapuzr.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/grid_table.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

using test::ReadFile;
using test::SharedDir;
using test::WriteFile;

using VzoApp = test::AppUnderTest<RichardsApplication>;

// Steps of the example temperature from 1.5.2020 0 h to 2 h.
constexpr int kStepsPerPeriod = 3;

// A 4 x 3 grid of the set-up double's domain holding `value` everywhere.
std::string GridText(int value) {
  std::string text =
      "ncols 3\nnrows 4\nxllcorner 424000\nyllcorner 5149000\ncellsize 100\n"
      "NODATA_value -9999\n";
  const std::string v = std::to_string(value);
  for (int r = 0; r < 4; ++r) text += v + " " + v + " " + v + "\n";
  return text;
}

// Written under a temporary name and renamed, so the model never reads half a file.
void WriteWhole(const std::string& path, const std::string& text) {
  WriteFile(path + ".part", text);
  std::filesystem::rename(path + ".part", path);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The partner: for interval i (from 1) it writes the grid of value 10 i and
// the command commands[i - 1] (the last one again when the list is shorter),
// then waits for the model's reply, keeps its content and removes it. It
// stops at the finish content, or after `limit` replies.
class Partner {
 public:
  Partner(const SharedDir& dir, std::vector<std::string> commands, int limit)
      : dir_(dir), commands_(std::move(commands)), limit_(limit) {}

  void WriteInterval(int i) {
    WriteWhole(dir_.file("exchange.asc"), GridText(10 * i));
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(i), commands_.size()) - 1;
    WriteWhole(dir_.file("command.txt"), "Command=" + commands_[k] + ";\n");
  }

  void Run() {
    for (int i = 1; i <= limit_; ++i) {
      const std::string reply = dir_.file("reply.txt");
      // Generous bound so that a fault of the model cannot hang the test.
      for (int look = 0; look < 20000 && !Exists(reply); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!Exists(reply)) return;
      const std::string content = ReadFile(reply);
      replies.push_back(content);
      if (content == "Command=Finish;") return;
      // The model has taken the grid and the command file of this interval.
      grid_left_over = grid_left_over || Exists(dir_.file("exchange.asc"));
      command_left_over = command_left_over || Exists(dir_.file("command.txt"));
      std::filesystem::remove(reply);
      WriteInterval(i + 1);
    }
  }

  std::vector<std::string> replies;
  bool grid_left_over = false;
  bool command_left_over = false;

 private:
  const SharedDir& dir_;
  std::vector<std::string> commands_;
  int limit_;
};

class CouplingTest : public testing::Test {
 protected:
  std::string Section() const {
    return "[ExternalCoupling]\n1 coupling on\n" + dir_.file("command.txt") +
           " semaphore file\n1 wait [ms]\nI every step\n60 partner step\n1 grid to read\n" +
           dir_.file("exchange.asc") + " RelCellArea 0 0\n0 grids to write\n0 statistics\n" +
           dir_.file("reply.txt") + " reply file\nGo reply\n";
  }
  // Builds the application with coupling and `spin_up`, collecting the value
  // of the exchanged grid that every step sees.
  void Build(const std::string& spin_up) {
    t_.app.output_directory = dir_.file("");
    const std::string text = test::TemperatureControl() + Section() + spin_up;
    ASSERT_EQ(test::Construct(t_.app, dir_, text, "torvavzo"), -1) << t_.screen.str();
    t_.app.snow->on_step = [this](const ModelDate&) {
      const GridTable& table = t_.app.grid_table();
      seen_.push_back((*table[table.Search("RelCellArea")].data)[4][2]);
    };
  }
  int RunWith(Partner& partner) {
    const bool here = par::Rank() == 0;
    if (here) partner.WriteInterval(1);
    std::thread thread;
    if (here) thread = std::thread([&] { partner.Run(); });
    int result = -1;
    const int thrown = test::FatalCode([&] { result = t_.app.run(); });
    if (thrown != -1) result = thrown;
    if (here) thread.join();
    return result;
  }
  // Checks of process 0, which alone talks to the partner.
  void ExpectFinishFiles() {
    if (par::Rank() != 0) return;
    EXPECT_EQ(ReadFile(dir_.file("reply.txt")), "Command=Finish;");
    EXPECT_EQ(ReadFile(dir_.file("reply.txt_Done")), "Command=Finish;");
  }
  static bool Root() { return par::Rank() == 0; }

  SharedDir dir_;
  test::AppCase<VzoApp> t_;
  std::vector<double> seen_;
};

TEST_F(CouplingTest, EveryStepWaitsReadsAndAnswers) {
  Build("");
  Partner partner(dir_, {"Continue"}, 10);
  EXPECT_EQ(RunWith(partner), 0) << t_.screen.str();
  EXPECT_EQ(seen_, (std::vector<double>{10.0, 20.0, 30.0}));
  ExpectFinishFiles();
  t_.app.ClearMemory();
  if (!Root()) return;
  EXPECT_EQ(partner.replies, (std::vector<std::string>{"Go", "Go", "Command=Finish;"}));
  EXPECT_FALSE(partner.grid_left_over);
  EXPECT_FALSE(partner.command_left_over);
  EXPECT_FALSE(Exists(dir_.file("exchange.asc")));
  EXPECT_FALSE(Exists(dir_.file("command.txt")));
  EXPECT_NE(
      t_.screen.str().find("waiting for external synchronisation file " + dir_.file("command.txt")),
      std::string::npos);
}

// The end of a spin-up run that starts again is an ordinary interval: the
// finish files come once, after the last step of the last run.
TEST_F(CouplingTest, SpinUpAnswersEachRunAndFinishesOnce) {
  Build("[SpinUp]\n1 switch\n0 pre\n2 runs\n1 class grid\nelevation_model 100 none\n");
  Partner partner(dir_, {"Continue"}, 10);
  EXPECT_EQ(RunWith(partner), 0) << t_.screen.str();
  EXPECT_EQ(seen_.size(), 2u * kStepsPerPeriod);
  std::vector<std::string> expected(2 * kStepsPerPeriod - 1, "Go");
  expected.push_back("Command=Finish;");
  if (Root()) {
    EXPECT_EQ(partner.replies, expected);
  }
  ExpectFinishFiles();
  t_.app.ClearMemory();
}

// "Finish" in the second step of a spin-up of three runs: that step is the
// last one, no run starts again, and the run ends with 99.
TEST_F(CouplingTest, FinishEndsTheRunAfterThatStep) {
  Build("[SpinUp]\n1 switch\n0 pre\n3 runs\n1 class grid\nelevation_model 100 none\n");
  Partner partner(dir_, {"Continue", "Finish"}, 10);
  EXPECT_EQ(RunWith(partner), kCodeStoppedAtStep) << t_.screen.str();
  EXPECT_EQ(seen_, (std::vector<double>{10.0, 20.0}));
  if (Root()) {
    EXPECT_EQ(partner.replies, (std::vector<std::string>{"Go", "Command=Finish;"}));
  }
  ExpectFinishFiles();
  EXPECT_EQ(t_.screen.str().find("SpinUp reached end"), std::string::npos);
  t_.app.ClearMemory();
}

}  // namespace
}  // namespace torva
